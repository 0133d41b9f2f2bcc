#pragma once

#include <optional>
#include <string>

#include "platform/text.h"

namespace lumavex {

struct UrlParts {
    bool secure = false;     // the scheme is https
    std::string host;        // as it goes to the client: UTF-8, IPv6 literals without brackets
    int port = 0;            // the scheme's default port when the URL names none
    std::string object_name; // the request target as it goes on the wire
    std::string request_url; // scheme, host, port and object name: the URL the client is given
};

// Splits an absolute http or https URL (the scheme in any letter case) and makes the URL
// that goes to the client from it, once. The object name is
// the path followed by everything after it, from its "?" or "#"; "/" alone when the path is
// empty, also when a query or "#" follows the host directly. User information before the host
// is dropped: credentials travel only as the caller passes them. Bytes of 0x80 and above,
// spaces, control characters and "#" in the object name are percent-encoded as the bytes
// they are, so a "#" in a keyword reaches the server as "%23".
// nullopt when the URL cannot be split: another scheme, no host, a bad port.
std::optional<UrlParts> split_url(const Text& url);

// Percent-encodes the bytes of 0x80 and above, spaces, control characters and "#"; every
// other byte stays as it is.
std::string encode_for_wire(std::string_view bytes);

} // namespace lumavex
