/*
 * Keeps one run's settings: the file's path, the command line's overrides, what the file held when
 * last read, and the effective settings built from those two. save chains plan_save, write_save
 * and take_save; the middle step touches only its plan, so it can run off the session's thread.
 */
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
    return take_save(write_save(plan_save(values)));
}

SettingsSession::PlannedSave SettingsSession::plan_save(const std::map<SettingKey, std::string>& values) const
{
    PlannedSave plan;
    plan.file = m_file;
    for (const auto& [key, value] : values) {
        // Example: built-in 3, file holds 5, window saves 3: the key counts as changed and is
        // removed from the file as nullopt.
        if (value != saved_value(key))
            plan.changed.push_back(key);
        if (value == built_in_value(key))
            plan.changes.emplace_back(key, std::nullopt);
        else
            plan.changes.emplace_back(key, value);
    }
    return plan;
}

SettingsSession::WrittenSave SettingsSession::write_save(const PlannedSave& plan)
{
    WrittenSave saved;
    saved.written = change_settings_file(plan.file, plan.changes);
    saved.stored = read_settings_file(plan.file);
    saved.changed = plan.changed;
    return saved;
}

SettingsWrite SettingsSession::take_save(WrittenSave saved)
{
    // A failed write keeps the command line's values, yet the reread file and the rebuilt
    // effective settings are taken either way.
    if (saved.written.ok())
        for (const SettingKey key : saved.changed)
            m_options.erase(key);
    m_stored = std::move(saved.stored);
    m_effective = EffectiveSettings(m_options, m_stored);
    return saved.written;
}

} // namespace lumavex
