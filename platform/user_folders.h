#pragma once

#include <string>

namespace lumavex {

// The user's download folder (UTF-8, no trailing separator), found as desktops find it:
// XDG_DOWNLOAD_DIR of the user-dirs.dirs file in $XDG_CONFIG_HOME (or ~/.config), else
// ~/Downloads. Used where the window system's own lookup is not at hand.
std::string user_download_folder();

// The folder of the user's settings files (UTF-8, no trailing separator): $XDG_CONFIG_HOME
// when it is an absolute path, else ~/.config.
std::string user_config_folder();

} // namespace lumavex
