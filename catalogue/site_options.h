#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "catalogue/service_error.h"
#include "platform/http_client.h"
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
    // host:port of the HTTP proxy every request goes through; empty: the proxy variables of
    // the environment, as curl reads them.
    Text proxy{};
    // host:port of the demo catalogue that this program serves itself on loopback; requests
    // to it never go through a proxy. Empty when the program serves none.
    Text local_host{};
    // Where a download goes when the caller names no folder; empty: the default storage folder.
    std::filesystem::path download_folder{};
};

// Whether the site is the demo catalogue that the program serves itself.
bool site_is_local_demo(const SiteOptions& site);

// How a request for `address` reaches its server: directly when it is the program's own
// demo catalogue, else through the proxy the options name or the environment's.
ProxyRoute route_to(const Text& address, const SiteOptions& site);

// A `--site-root` value (UTF-8): "http://HOST[:PORT]" or "https://HOST[:PORT]", a trailing
// slash dropped. The site root, or a bad_address error of the value.
Outcome<Text> parse_site_root(const std::string& value);

// An `--update-host` value (UTF-8): "HOST" or "HOST:PORT". The host, or a bad_address error.
Outcome<Text> parse_update_host(const std::string& value);

} // namespace lumavex
