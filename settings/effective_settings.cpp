/*
 * Settles every setting key once, at construction. A command-line override wins, then a value in
 * the settings file, then the built-in value, and each value keeps the origin that gave it.
 */
#include "settings/effective_settings.h"

namespace lumavex {

EffectiveSettings::EffectiveSettings(const SettingOverrides& options, const SettingsFile& file)
{
    for (const SettingKey key : setting_keys) {
        EffectiveValue& effective = m_values[static_cast<std::size_t>(key)];
        if (const auto option = options.find(key); option != options.end())
            effective = {option->second, SettingOrigin::option};
        else if (const auto stored = file.values.find(key); stored != file.values.end())
            effective = {stored->second, SettingOrigin::file};
        else
            effective = {built_in_value(key), SettingOrigin::built_in};
    }
}

} // namespace lumavex
