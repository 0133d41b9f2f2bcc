#pragma once

#include <string>
#include <variant>
#include <vector>

#include "catalogue/site_options.h"

namespace lumavex {

// Where the program finds the catalogue site and its maker's version page. Every routine
// takes these from here, so a test can aim a whole window at a server of its own.
using AppContext = SiteOptions;

// The built-in addresses (the demo catalogue site unless the build says otherwise).
AppContext default_app_context();

// What `--help` and `--version` print on stdout, after which the program ends at once.
struct InfoRequest {
    std::string text;
};

// Reads `--site-root URL` and `--update-host HOST[:PORT]` on top of the defaults. Returns
// the context, the text that `--help` or `--version` asks for, or a message that says what
// is wrong with the command line.
std::variant<AppContext, std::string, InfoRequest> parse_command_line(const std::vector<std::string>& arguments);

} // namespace lumavex
