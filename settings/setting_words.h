#pragma once

#include <string>
#include <string_view>

#include "settings/effective_settings.h"
#include "settings/settings_file.h"

namespace lumavex {

// The English words of the settings, for the command-line program and for what both programs
// write to stderr. Every value and path in them is escaped as printable_text escapes it.

// Why a value cannot be used, one line: `needs http://HOST[:PORT], https://HOST[:PORT] or
// demo, not "ftp://x"`. A proxy with credentials is not repeated.
std::string describe_problem(ValueProblem problem, std::string_view value);

// A warning about the settings file, one line that names the file, the line and the key:
// `/home/u/.config/lumavex/config.toml:3: site_root: needs ...; the built-in value is used`.
std::string describe_warning(const SettingsWarning& warning);

// "option", "file" or "built-in".
std::string_view origin_name(SettingOrigin origin);

// "site_root, update_host, proxy, download_folder, search_jobs".
std::string key_list();

} // namespace lumavex
