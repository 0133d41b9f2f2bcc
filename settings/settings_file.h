#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/failure.h"
#include "settings/setting_keys.h"

namespace lumavex {

// The settings file both front ends read: $XDG_CONFIG_HOME/lumavex/config.toml, or
// ~/.config/lumavex/config.toml when XDG_CONFIG_HOME names no absolute path; empty when
// neither that nor HOME is set (there is then no settings file: none is read or written).
std::filesystem::path settings_file_path();

// Something in the settings file that the program cannot use; for what it concerns, the
// built-in value (or the command line's) is used instead.
enum class SettingsWarningKind {
    unreadable,  // the file exists but cannot be read: `os_error`
    not_regular, // the path names a pipe or a device, which is never read
    too_large,   // the file is over `limit` bytes (1 MiB): nothing of it is used
    not_toml,    // the file is no TOML: nothing of it is used; `parser_words`, or `limit` when
                 // it is nested deeper than that (too deep to read)
    bad_value,   // a key's value cannot be used: `problem`, `value`
    unknown_key, // a key that is no setting; it is kept when the file is written
};

// `path` is the settings file.
struct SettingsWarning : Failure<SettingsWarningKind> {
    std::uint32_t line = 0;                    // from 1; 0 when it concerns no line
    std::string key{};                         // the key of that line; empty when none can be told
    ValueProblem problem = ValueProblem::none; // bad_value
    std::string value{};                       // bad_value: the value as the file holds it, when it is
                                               // text and may be shown (never a proxy's credentials)
    std::string parser_words{};                // not_toml: the TOML parser's own description
};

// What the settings file says.
struct SettingsFile {
    std::filesystem::path path;
    bool exists = false;
    bool not_toml = false;                    // nothing of it is used
    std::map<SettingKey, std::string> values; // the keys with a value that can be used, as stored
    std::vector<SettingsWarning> warnings;
};
SettingsFile read_settings_file(const std::filesystem::path& path);

// Changes to the settings file, in order: a value sets the key (it must have passed
// check_setting), none removes it.
using SettingsChanges = std::vector<std::pair<SettingKey, std::optional<std::string>>>;

// Why the settings file could not be changed.
enum class SettingsWriteKind {
    no_settings_file, // there is no settings file (neither XDG_CONFIG_HOME nor HOME is set): no path
    read_only,        // the file has no write permission: it was left as it is; `os_error` is EACCES,
                      // what writing it would meet
    not_regular,      // the path names a pipe or a device, which is never written
    system,           // a system call refused: `os_error`
};

// `path` is what could not be written or read (the file, its folder, the temporary file
// beside it, or the name a broken file was to be kept under).
struct SettingsWriteFailure : Failure<SettingsWriteKind> {
    std::filesystem::path kept_aside{}; // where a file that was no TOML was moved before the failure
};

// What a change did besides the change itself.
struct SettingsWritten {
    std::filesystem::path kept_aside{}; // where a file that was no TOML was moved, when it was
};

using SettingsWrite = Result<SettingsWritten, SettingsWriteFailure>;

// Applies the changes to the file: the keys it holds besides them stay as they are (unknown
// ones and values that cannot be used too), comments do not. The file is read and replaced
// under a lock on its folder, so two writers at once each keep the other's change. A file
// that is no TOML (or over 1 MiB, or nested too deeply) is the user's text: it is renamed to
// NAME.broken-TIME first (each such file keeps a name of its own), and the new file holds the
// changes alone. A file without write permission is left as it is (read_only). The new
// content goes to a temporary file in the same folder, which then replaces the file, so that
// a reader never finds half a file; a new file is 0600, a replaced one keeps its mode; the
// folder is made (0700) when missing. Changes that change nothing leave the file (or its
// absence) as it is. A path that names a pipe or a device fails with not_regular.
SettingsWrite change_settings_file(const std::filesystem::path& path, const SettingsChanges& changes);

} // namespace lumavex
