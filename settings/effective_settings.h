#pragma once

#include <array>
#include <map>
#include <string>

#include "settings/setting_keys.h"
#include "settings/settings_file.h"

namespace lumavex {

// Where a value in use comes from: a command-line option beats the settings file, the file
// beats the built-in value.
enum class SettingOrigin { option, file, built_in };

struct EffectiveValue {
    std::string value; // UTF-8, as check_setting stores it
    SettingOrigin origin = SettingOrigin::built_in;
};

// The values given on the command line, already checked.
using SettingOverrides = std::map<SettingKey, std::string>;

// Every key's value in use and its origin.
class EffectiveSettings final {
public:
    EffectiveSettings(const SettingOverrides& options, const SettingsFile& file);

    const EffectiveValue& operator[](SettingKey key) const { return m_values[static_cast<std::size_t>(key)]; }
    const std::string& value(SettingKey key) const { return (*this)[key].value; }

private:
    std::array<EffectiveValue, setting_keys.size()> m_values;
};

} // namespace lumavex
