#pragma once

#include <atomic>

#include "platform/http_client.h"
#include "platform/text.h"

namespace lumavex {

// One GET of an http or https address and how it went.
struct FetchedBody {
    Bytes body;                                // the whole body; empty on any failure
    HttpFailure failure = HttpFailure::none;   // the stage a failure ended in
    HttpError error = HttpError::none;         // its kind
    int http_status = 0;                       // the final response's status, 0 when none
};

// One GET of an http or https address; the whole response body, whatever the status.
// Redirects are followed, within the same bound as pages. A body cut off halfway is not
// handed out. `cancel`, once set, ends the exchange as cancelled.
// `timeout_seconds` bounds each phase; 0 or less: 30 s. `route`: directly unless it says otherwise.
FetchedBody fetch_body(const Text& address, const std::atomic<bool>* cancel = nullptr, int timeout_seconds = 0,
                       const ProxyRoute& route = {});

} // namespace lumavex
