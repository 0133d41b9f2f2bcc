#pragma once

#include "platform/text.h"

namespace lumavex {

// One GET of an http or https address; the whole response body, whatever the status.
// Empty Bytes when the address is empty or not http(s), or the exchange fails (a body cut
// off halfway is not handed out). Redirects are followed, within the same bound as pages.
Bytes fetch_bytes(const Text& address);

} // namespace lumavex
