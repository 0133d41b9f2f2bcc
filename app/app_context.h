#pragma once

#include <string>
#include <variant>
#include <vector>

#include "catalogue/site_options.h"
#include "settings/effective_settings.h"

namespace lumavex {

// Where the program finds the catalogue site and its maker's version page. Every routine
// takes these from here, so a test can aim a whole window at a server of its own.
using AppContext = SiteOptions;

// What `--help` and `--version` print on stdout, after which the program ends at once.
struct InfoRequest {
    std::string text;
};

// What the command line asks of a run: the settings it gives (checked; they beat the
// settings file) and whether the settings window opens at start (`--settings`, the menu
// entry's action).
struct StartRequest {
    SettingOverrides options;
    bool open_settings = false;
    bool open_downloads = false; // `--downloads`: the 下载 window
    bool open_shelf = false;     // `--shelf`: the 书架 window
};

// Reads `--site-root URL|demo`, `--update-host HOST[:PORT]|demo` and `--settings`. Returns
// what the run is to do, the text that `--help` or `--version` asks for, or a message that
// says what is wrong with the command line.
std::variant<StartRequest, std::string, InfoRequest> parse_command_line(const std::vector<std::string>& arguments);

} // namespace lumavex
