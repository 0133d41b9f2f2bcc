#pragma once

#include <string>
#include <variant>
#include <vector>

#include "platform/text.h"

namespace lumavex {

// Where the program finds the catalogue site and its maker's version page. Every routine
// takes these from here, so a test can aim a whole window at a server of its own.
struct AppContext {
    Text site_root;   // scheme and host (and port), no trailing slash
    Text update_host; // host[:port] of the version page, reached over plain HTTP
};

// The built-in addresses (the demo catalogue site unless the build says otherwise).
AppContext default_app_context();

// Reads `--site-root URL` and `--update-host HOST[:PORT]` on top of the defaults. Returns
// the context, or a message that says what is wrong with the command line.
std::variant<AppContext, std::string> parse_command_line(const std::vector<std::string>& arguments);

} // namespace lumavex
