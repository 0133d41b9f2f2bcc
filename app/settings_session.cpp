#include "app/settings_session.h"

namespace lumavex {

SettingsSession::SettingsSession(std::filesystem::path file, SettingOverrides options)
    : m_file(std::move(file))
    , m_options(std::move(options))
    , m_stored(read_settings_file(m_file))
    , m_effective(m_options, m_stored)
{
}

std::string SettingsSession::saved_value(SettingKey key) const
{
    const auto stored = m_stored.values.find(key);
    return stored != m_stored.values.end() ? stored->second : built_in_value(key);
}

const std::string* SettingsSession::option(SettingKey key) const
{
    const auto given = m_options.find(key);
    return given == m_options.end() ? nullptr : &given->second;
}

AppContext SettingsSession::context()
{
    return site_options_for(m_effective, {m_demo.serving(), [this] { return m_demo.host(); }});
}

SettingsWrite SettingsSession::save(const std::map<SettingKey, std::string>& values)
{
    SettingsChanges changes;
    std::vector<SettingKey> changed;
    for (const auto& [key, value] : values) {
        if (value != saved_value(key))
            changed.push_back(key);
        if (value == built_in_value(key))
            changes.emplace_back(key, std::nullopt);
        else
            changes.emplace_back(key, value);
    }
    const SettingsWrite written = change_settings_file(m_file, changes);
    if (written.ok())
        for (const SettingKey key : changed)
            m_options.erase(key);
    m_stored = read_settings_file(m_file);
    m_effective = EffectiveSettings(m_options, m_stored);
    return written;
}

} // namespace lumavex
