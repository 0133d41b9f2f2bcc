#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "platform/text.h"

namespace lumavex {

// Where the front ends find the catalogue site and the maker's version page.
struct SiteOptions {
    Text site_root;   // scheme and host (and port), no trailing slash
    Text update_host; // host[:port] of the version page, reached over plain HTTP
    // How long one phase of a request (connecting, waiting for the answer, each wait for the
    // next bytes) may take; 0: the built-in limits (30 s for pages and pictures, 60 s of
    // silence for a download).
    std::int32_t timeout_seconds = 0;
};

// The built-in addresses (the demo catalogue site unless the build says otherwise).
SiteOptions default_site_options();

// A `--site-root` value (UTF-8): "http://HOST[:PORT]" or "https://HOST[:PORT]", a trailing
// slash dropped. The site root, or a message that says what is wrong with the value.
std::variant<Text, std::string> parse_site_root(const std::string& value);

// An `--update-host` value (UTF-8): "HOST" or "HOST:PORT". The host, or a message.
std::variant<Text, std::string> parse_update_host(const std::string& value);

} // namespace lumavex
