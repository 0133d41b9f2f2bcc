/*
 * Carries out the config command: path prints where the settings file is, set and unset rewrite
 * one key in that file, and get and list report the settings as they take effect. Every change
 * goes through change, which warns when a file that was not valid TOML was kept aside, turns each
 * write failure into a CommandError with status 1, and then rereads the file so its warnings
 * describe what the change left. Reads merge the command-line overrides with the stored file in
 * EffectiveSettings, so each value comes with its origin. Output follows context.form: JSON, a
 * table or plain lines.
 */
#include "cli/config_command.h"

#include <cstring>

#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "platform/printable_text.h"
#include "settings/setting_words.h"
#include "settings/settings_file.h"

namespace lumavex::cli {

namespace {

using Json = nlohmann::ordered_json;

// Maps a setting's name to its key. An unknown name is a usage error (status 2) whose message
// lists every known setting; the name goes through printable_text before it reaches stderr.
SettingKey known_key(const std::string& name)
{
    const std::optional<SettingKey> key = key_named(name);
    if (!key)
        throw CommandError(exit_usage, "unknown setting \"" + printable_text(name) + "\" (the settings are " + key_list() + ")");
    return *key;
}

// Builds the JSON value from a setting's text. A number setting becomes an integer. A flag is true
// only for the exact text "true", so any other text, such as "yes", becomes false. Anything else
// stays a string.
Json value_json(SettingKey key, const std::string& value)
{
    if (form_of(key) == SettingForm::number)
        return std::stoi(value);
    if (form_of(key) == SettingForm::flag)
        return value == "true";
    return value;
}

Json entry_json(SettingKey key, const EffectiveValue& effective)
{
    return Json{{"key", key_name(key)}, {"value", value_json(key, effective.value)}, {"origin", origin_name(effective.origin)}};
}

std::string path_text(const std::filesystem::path& path)
{
    return printable_text(path.native());
}

// Returned rather than thrown, so that both need_settings_file and the no_settings_file write
// failure throw the same words.
CommandError no_settings_file()
{
    return CommandError(exit_failed, "there is no settings file: neither XDG_CONFIG_HOME nor HOME names a folder for it");
}

// An empty path is taken to mean there is no settings file, so path, set and unset cannot go on.
void need_settings_file(const std::filesystem::path& file)
{
    if (file.empty())
        throw no_settings_file();
}

// Writes one key to the file; a value of nullopt removes the key, which is how unset works. On
// success it warns about the file as it now stands and returns exit_done.
int change(const CommandContext& context, const std::filesystem::path& file, SettingKey key,
           const std::optional<std::string>& value)
{
    need_settings_file(file);
    const SettingsWrite written = change_settings_file(file, {{key, value}});
    // A file that was not valid TOML is kept aside whether or not the write then succeeded, so
    // kept_aside is read from the value or from the error.
    const std::filesystem::path& kept_aside = written.ok() ? written.value().kept_aside : written.error().kept_aside;
    if (!kept_aside.empty())
        context.err << "lumavex-cli: warning: " << path_text(file) << " was not valid TOML; it is kept as "
                    << path_text(kept_aside) << "\n";
    if (!written.ok()) {
        const SettingsWriteFailure& failure = written.error();
        switch (failure.kind) {
        case SettingsWriteKind::no_settings_file:
            throw no_settings_file();
        case SettingsWriteKind::read_only:
            throw CommandError(exit_failed, path_text(failure.path) + " is read-only; it is left as it is (make it writable to change settings)");
        case SettingsWriteKind::not_regular:
            throw CommandError(exit_failed, "cannot write " + path_text(failure.path) + ": not a regular file");
        // Leaves the switch for the general message, which carries the system's words for
        // os_error.
        case SettingsWriteKind::system:
            break;
        }
        throw CommandError(exit_failed, "cannot write " + path_text(failure.path) + ": " + std::strerror(failure.os_error));
    }
    // Rereads the file after the change, so the warnings describe what the write left and not what
    // was there before.
    write_settings_warnings(context.err, read_settings_file(file));
    return exit_done;
}

} // namespace

void write_settings_warnings(std::ostream& err, const SettingsFile& file)
{
    for (const SettingsWarning& warning : file.warnings)
        err << "lumavex-cli: warning: " << printable_text(describe_warning(warning)) << "\n";
}

int config_command(const CommandContext& context, const ConfigRequest& request, const SettingOverrides& options,
                   const std::filesystem::path& file)
{
    // JSON gets the path in its native form, so a program receives the exact name; plain output
    // passes it through printable_text.
    if (request.action == "path") {
        need_settings_file(file);
        if (context.form == OutputForm::json)
            write_json(context.out, Json{{"path", file.native()}});
        else
            context.out << path_text(file) << "\n";
        return exit_done;
    }
    if (request.action == "set") {
        const SettingKey key = known_key(request.key);
        // The value is checked before anything is written, so a rejected value leaves the file
        // untouched and ends with status 2.
        const CheckedValue checked = check_setting(key, request.value);
        if (!checked.ok())
            throw CommandError(exit_usage, std::string(key_name(key)) + " " + describe_problem(checked.problem, request.value));
        return change(context, file, key, checked.value);
    }
    if (request.action == "unset")
        return change(context, file, known_key(request.key), std::nullopt);

    // Any action other than path, set, unset or get falls through to list. For get, an unknown key
    // fails here, before the file is read.
    const std::optional<SettingKey> wanted =
        request.action == "get" ? std::optional<SettingKey>(known_key(request.key)) : std::nullopt;
    const SettingsFile stored = read_settings_file(file);
    write_settings_warnings(context.err, stored);
    // settings[key] gives the effective value together with its origin; settings.value(key) gives
    // only the text.
    const EffectiveSettings settings(options, stored);
    if (wanted) {
        const SettingKey key = *wanted;
        if (context.form == OutputForm::json)
            write_json(context.out, entry_json(key, settings[key]));
        else
            context.out << printable_text(settings.value(key)) << "\n";
        return exit_done;
    }
    // list
    if (context.form == OutputForm::json) {
        Json list = Json::array();
        for (const SettingKey key : setting_keys)
            list.push_back(entry_json(key, settings[key]));
        write_json(context.out, list);
        return exit_done;
    }
    // Each row holds key, value and origin; the table form adds a header row, while plain lines do
    // not.
    std::vector<Row> rows;
    for (const SettingKey key : setting_keys)
        rows.push_back({std::string(key_name(key)), settings.value(key), std::string(origin_name(settings[key].origin))});
    if (context.form == OutputForm::table)
        write_table(context.out, {"key", "value", "origin"}, rows);
    else
        write_lines(context.out, rows);
    return exit_done;
}

} // namespace lumavex::cli
