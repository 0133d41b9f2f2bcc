#pragma once

#include <filesystem>
#include <string>

namespace lumavex {

// The user's download folder (UTF-8, no trailing separator), found as desktops find it:
// XDG_DOWNLOAD_DIR of the user-dirs.dirs file in $XDG_CONFIG_HOME (or ~/.config), else
// ~/Downloads; empty without either (HOME unset). Used where the window system's own lookup
// is not at hand.
std::string user_download_folder();

// The folder of the user's settings files (UTF-8, no trailing separator): $XDG_CONFIG_HOME
// when it is an absolute path, else ~/.config; empty when HOME is unset or not absolute too
// (a file is then never put in the root folder or the working directory).
std::string user_config_folder();

// The folder of the user's data files (UTF-8, no trailing separator): $XDG_DATA_HOME when it
// is an absolute path, else ~/.local/share; empty as user_config_folder is.
std::string user_data_folder();

// The storage folder downloads go to when none is chosen: on Windows "D:\Lumavex目录",
// elsewhere "Lumavex目录" in the user's download folder. The only folder of downloads the
// program makes itself. Empty when there is no download folder (HOME unset).
std::filesystem::path default_storage_folder();

} // namespace lumavex
