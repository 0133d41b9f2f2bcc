#pragma once

#include <filesystem>
#include <string>

#include "cli/commands.h"
#include "settings/effective_settings.h"

namespace lumavex::cli {

// `config list|get KEY|set KEY VALUE|unset KEY|path`: the settings file of both programs.
struct ConfigRequest {
    std::string action; // list, get, set, unset or path
    std::string key;
    std::string value;
};

// `options` are the settings the command line gave (they show as the origin "option");
// `file` is the settings file. `set` checks the value as the options are checked: a bad one
// ends with exit_usage and the reason, and the file stays as it was. Warnings about the file
// go to context.err (for set and unset, about the file as the change leaves it).
int config_command(const CommandContext& context, const ConfigRequest& request, const SettingOverrides& options,
                   const std::filesystem::path& file);

// Writes each warning about the settings file as one line on `err`.
void write_settings_warnings(std::ostream& err, const SettingsFile& file);

} // namespace lumavex::cli
