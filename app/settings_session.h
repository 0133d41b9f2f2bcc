#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "settings/effective_settings.h"
#include "settings/settings_file.h"
#include "demo/served_site.h"
#include "settings/site_resolver.h"

namespace lumavex {

// The settings of one run of the window program: the settings file, the values the command
// line gave, and the addresses they make for the main window (serving the bundled demo
// catalogue while it is the site or the version page's host).
class SettingsSession final {
public:
    SettingsSession(std::filesystem::path file, SettingOverrides options);

    const std::filesystem::path& file() const { return m_file; }
    // What the file said when it was read last (at start and after each save).
    const SettingsFile& stored() const { return m_stored; }
    const EffectiveSettings& effective() const { return m_effective; }

    // What the settings window shows for a key: the file's value, else the built-in one;
    // saving the window keeps it so.
    std::string saved_value(SettingKey key) const;
    // The command line's value, when it gives this key for the run.
    const std::string* option(SettingKey key) const;

    // The main window's addresses for the settings in use. Throws std::runtime_error when
    // the demo catalogue cannot be served.
    AppContext context();

    // Saves the settings window's values (each passed check_setting): a value equal to the
    // built-in one is removed from the file, any other is set in it. A value that differs
    // from saved_value() replaces the command line's for the rest of the run: the user's
    // latest word counts. The file is read again after writing.
    SettingsWrite save(const std::map<SettingKey, std::string>& values);

    // The same save in three steps, so that the window writes the file off its thread: what
    // to write (on the session's thread), the writing (any thread; touches no session), and
    // taking its result (on the session's thread again).
    struct PlannedSave {
        std::filesystem::path file;
        SettingsChanges changes;
        std::vector<SettingKey> changed; // the keys whose value differs from saved_value()
    };
    struct WrittenSave {
        SettingsWrite written = SettingsWritten{};
        SettingsFile stored; // the file read again after writing
        std::vector<SettingKey> changed;
    };
    PlannedSave plan_save(const std::map<SettingKey, std::string>& values) const;
    static WrittenSave write_save(const PlannedSave& plan);
    SettingsWrite take_save(WrittenSave saved);

private:
    std::filesystem::path m_file;
    SettingOverrides m_options;
    SettingsFile m_stored;
    EffectiveSettings m_effective;
    demo::DemoOnDemand m_demo;
};

} // namespace lumavex
