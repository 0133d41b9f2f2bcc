/*
 * Turns setting problems, settings-file warnings and value origins into one line of English each.
 * describe_warning builds a location prefix from the file's path, line and key, then adds the
 * sentence for the warning's kind. For a bad value it calls describe_problem, and for an unknown
 * key it calls key_list.
 */
#include "settings/setting_words.h"

#include <cstring>

#include "platform/printable_text.h"

namespace lumavex {

namespace {

std::string quoted(std::string_view value)
{
    // The value is escaped before the quotes are added, so the surrounding quotes themselves are
    // never escaped.
    return "\"" + printable_text(value) + "\"";
}

std::string path_text(const std::filesystem::path& path)
{
    // Uses the path's bytes as the system holds them, with no conversion, so a name that is not
    // UTF-8 still comes out escaped.
    return printable_text(path.native());
}

} // namespace

std::string describe_problem(ValueProblem problem, std::string_view value)
{
    switch (problem) {
    case ValueProblem::none:
        return "can be used";
    case ValueProblem::site_root:
        return "needs http://HOST[:PORT], https://HOST[:PORT] or demo, not " + quoted(value);
    case ValueProblem::update_host:
        return "needs HOST, HOST:PORT or demo, not " + quoted(value);
    case ValueProblem::proxy:
        return "needs HOST:PORT of an HTTP proxy, not " + quoted(value);
    case ValueProblem::proxy_credentials:
        return "needs HOST:PORT of an HTTP proxy; a user name or password is not supported";
    case ValueProblem::folder_not_absolute:
        return "needs an absolute path, not " + quoted(value);
    case ValueProblem::folder_not_utf8:
        return "needs a path in UTF-8, not " + quoted(value);
    case ValueProblem::search_jobs:
        // With max_search_jobs at 16, a file value of 0 gives: needs a whole number from 1 to 16,
        // not "0".
        return "needs a whole number from 1 to " + std::to_string(max_search_jobs) + ", not " + quoted(value);
    case ValueProblem::max_transfers:
        return "needs a whole number from 1 to " + std::to_string(max_transfers_setting) + ", not " + quoted(value);
    case ValueProblem::flag:
        return "needs true or false, not " + quoted(value);
    case ValueProblem::listen_address:
        return "needs a numeric HOST:PORT, e.g. 0.0.0.0:8399 or [::1]:8399, or nothing, not " + quoted(value);
    case ValueProblem::serve_password:
        return "needs 16 to 128 printable ASCII characters without spaces"; // the value itself is never shown
    case ValueProblem::not_flag:
        return "needs true or false without quotes";
    case ValueProblem::not_text:
        return "needs a text in quotes";
    case ValueProblem::not_number:
        return "needs a whole number without quotes";
    }
    // Reached only for a value outside the listed enumerators, since the switch has no default.
    return "cannot be used";
}

std::string describe_warning(const SettingsWarning& warning)
{
    std::string where = path_text(warning.path);
    if (warning.line > 0)
        where += ":" + std::to_string(warning.line);
    if (!warning.key.empty())
        where += ": " + printable_text(warning.key);
    switch (warning.kind) {
    case SettingsWarningKind::unreadable:
        return where + ": cannot be read (" + std::strerror(warning.os_error) + "); the built-in values are used";
    case SettingsWarningKind::not_regular:
        return where + ": not a regular file, so it is not read; the built-in values are used";
    case SettingsWarningKind::too_large:
        // Shifting by 20 turns bytes into whole MiB, rounding down: the reader's 1048576-byte
        // limit shows as 1.
        return where + ": larger than " + std::to_string(warning.limit >> 20)
            + " MiB, so it is not read; the built-in values are used until the file is saved again";
    case SettingsWarningKind::not_toml:
        return where + ": not valid TOML ("
            + (warning.parser_words.empty() ? "nested more than " + std::to_string(warning.limit) + " levels deep"
                                            : printable_text(warning.parser_words))
            + "); the built-in values are used until the file is saved again";
    case SettingsWarningKind::bad_value:
        return where + ": " + describe_problem(warning.problem, warning.value) + "; the built-in value is used";
    case SettingsWarningKind::unknown_key:
        return where + ": not a setting (the settings are " + key_list() + "); ignored";
    }
    return where;
}

std::string_view origin_name(SettingOrigin origin)
{
    switch (origin) {
    case SettingOrigin::option:
        return "option";
    case SettingOrigin::file:
        return "file";
    case SettingOrigin::built_in:
        return "built-in";
    }
    // Same fallback for a value outside the enumerators.
    return "built-in";
}

std::string key_list()
{
    std::string list;
    for (const SettingKey key : setting_keys)
        list += (list.empty() ? "" : ", ") + std::string(key_name(key));
    return list;
}

} // namespace lumavex
