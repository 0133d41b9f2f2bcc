/*
 * Decides whether the options aim at the local demo and how each request is routed, and checks the
 * two address options from the command line, returning a bad_address error that keeps the raw
 * value.
 */
#include "catalogue/site_options.h"

#include "platform/codepage.h"
#include "web/url_split.h"

namespace lumavex {

bool site_is_local_demo(const SiteOptions& site)
{
    // Only an exact match counts: an https root, or another spelling of the host, is not the demo.
    return !site.local_host.empty() && site.site_root == ascii("http://") + site.local_host;
}

ProxyRoute route_to(const Text& address, const SiteOptions& site)
{
    if (!site.local_host.empty()) {
        const auto parts = split_url(address);
        // local_host must carry a port, since a port is always appended to the parsed host; a
        // match returns the default, direct route.
        if (parts && parts->host + ":" + std::to_string(parts->port) == site.local_host.bytes())
            return {};
    }
    return {.proxy = site.proxy.bytes(), .environment = true};
}

namespace {

ServiceError bad_address(const std::string& value)
{
    ServiceError error;
    error.kind = ServiceErrorKind::bad_address;
    error.address = value;
    return error;
}

} // namespace

Outcome<Text> parse_site_root(const std::string& value)
{
    // A scheme and a host with nothing after them but a slash, which is dropped: the
    // site's paths are appended to it.
    std::string root = value;
    if (root.ends_with('/'))
        root.pop_back();
    const Text text = from_utf8(root);
    const std::size_t after_scheme = root.find("://");
    if (!split_url(text) || after_scheme == std::string::npos
        || root.find_first_of("/?#", after_scheme + 3) != std::string::npos || root.find('@') != std::string::npos)
        return bad_address(value);
    return text;
}

Outcome<Text> parse_update_host(const std::string& value)
{
    if (value.empty() || value.find_first_of("/?#@") != std::string::npos
        || !split_url(from_utf8("http://" + value + "/")))
        return bad_address(value);
    return from_utf8(value);
}

} // namespace lumavex
