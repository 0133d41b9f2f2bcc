#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "settings/effective_settings.h"

namespace lumavex::cli {

struct ServeRequest {
    std::optional<std::string> listen; // HOST:PORT; absent: the settings' serve_listen, else 127.0.0.1:8399
    std::optional<bool> auth;          // --auth: true, --no-auth: false; absent: a password off loopback only
};

// The address the catalogue listens on when neither the command line nor the settings name one.
inline constexpr const char* default_serve_listen = "127.0.0.1:8399";

// Serves the library as an OPDS catalogue until Ctrl-C: prints one line with the catalogue's
// address (and the user name and password when one is asked), and on Ctrl-C returns
// exit_interrupted once the responses being sent have ended.
int serve_catalogue(const CommandContext& context, const ServeRequest& request, const EffectiveSettings& settings,
                    const std::filesystem::path& settings_file);

} // namespace lumavex::cli
