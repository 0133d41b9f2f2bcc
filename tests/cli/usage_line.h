#pragma once

#include <string>

namespace lumavex::test {

// What lumavex-cli prints after a usage error's message.
inline const std::string usage_line =
    "usage: lumavex-cli [--site-root URL] [--update-host HOST[:PORT]] [--json] [--table] COMMAND [ARGS]\n"
    "       (lumavex-cli --help lists the commands)\n";

} // namespace lumavex::test
