/*
 * Checks an absolute http or https URL and splits it into scheme, host, port and request target,
 * then rebuilds the URL handed to the client with an explicit port. parse_port validates the port
 * digits and encode_for_wire percent-encodes the target.
 */
#include "web/url_split.h"


#include "platform/codepage.h"

namespace lumavex {

namespace {

bool is_control_or_space(unsigned char byte)
{
    return byte <= 0x20 || byte == 0x7F;
}

// Empty digits give the scheme's default port. The bound check after each digit keeps port from
// overflowing int, so "70000" fails at its fifth digit, "0080" gives 80, and 0 is rejected.
std::optional<int> parse_port(std::string_view digits, int default_port)
{
    if (digits.empty())
        return default_port;
    int port = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        port = port * 10 + (c - '0');
        if (port > 65535)
            return std::nullopt;
    }
    if (port == 0)
        return std::nullopt;
    return port;
}

} // namespace

std::string encode_for_wire(std::string_view bytes)
{
    // "#" too: the client would take it for the start of a fragment and cut it off.
    return percent_encode(bytes, [](unsigned char byte) { return byte >= 0x80 || is_control_or_space(byte) || byte == '#'; });
}

std::optional<UrlParts> split_url(const Text& url)
{
    const std::string_view text = url.view();
    UrlParts parts;
    std::size_t pos;
    if (starts_with(url, ascii("http://"), Case::ignore_ascii)) {
        pos = 7;
    } else if (starts_with(url, ascii("https://"), Case::ignore_ascii)) {
        parts.secure = true;
        pos = 8;
    } else {
        return std::nullopt;
    }

    // The authority runs to the first "/", "?" or "#", or to the end; everything up to its last
    // "@" is user information and is dropped.
    const std::size_t authority_end = std::min(text.find_first_of("/?#", pos), text.size());
    std::string_view authority = text.substr(pos, authority_end - pos);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);

    std::string_view host = authority;
    std::string_view port_digits;
    // A bracketed host is an IPv6 literal: the brackets are removed, and only ":port" or nothing
    // may follow the "]".
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = authority.substr(1, close - 1);
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return std::nullopt;
            port_digits = rest.substr(1);
        }
    } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        // Otherwise the last colon splits host from port; "h:" leaves empty digits and so gets the
        // default port.
        host = authority.substr(0, colon);
        port_digits = authority.substr(colon + 1);
    }
    if (host.empty())
        return std::nullopt;
    for (char c : host) {
        if (is_control_or_space(static_cast<unsigned char>(c)) || c == '\\')
            return std::nullopt;
    }
    const auto port = parse_port(port_digits, parts.secure ? 443 : 80);
    if (!port)
        return std::nullopt;
    parts.port = *port;
    parts.host = to_utf8(Text::from_cp936_bytes(host));

    const std::string_view rest = text.substr(authority_end);
    if (!rest.starts_with('/'))
        parts.object_name = "/";
    else
        parts.object_name = encode_for_wire(rest);
    const bool ipv6 = parts.host.find(':') != std::string::npos;
    parts.request_url = std::string(parts.secure ? "https://" : "http://") + (ipv6 ? "[" : "") + parts.host
        + (ipv6 ? "]" : "") + ":" + std::to_string(parts.port) + parts.object_name;
    return parts;
}

} // namespace lumavex
