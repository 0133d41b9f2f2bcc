#pragma once

#include <atomic>
#include <cstdint>

#include "platform/http_client.h"
#include "platform/text.h"

namespace lumavex {

// The verb of a request line.
enum class HttpVerb { get, post, head, put, options, delete_, trace, connect };

// The verb as it stands in the request line ("GET").
Text verb_text(HttpVerb verb);

// One HTTP exchange; every field has the default a plain GET uses.
struct PageRequest {
    Text url{};                        // the absolute URL
    HttpVerb verb = HttpVerb::get;
    Text body_text{};                  // sent as its code page 936 bytes when body_bytes is empty
    Bytes body_bytes{};                // sent instead of body_text when not empty
    Text cookies{};                    // the cookie text to send ("a=1; b=2")
    bool merge_cookies = true;         // merge `cookies` with the response's into PageResult::cookies
    Text extra_headers{};              // the caller's header lines, CR LF separated
    bool default_headers = true;       // add the default lines whose names the caller's lack
    bool normalise_headers = true;     // capitalise the header names
    bool no_redirect = false;          // true: the response of a redirect is the result
    Text user_name{};                  // Basic credentials towards the server, answered when it
    Text password{};                   // asks (401); used only when both are non-empty
    Text proxy{};                      // host:port of an HTTP proxy; empty: see environment_proxy
    bool environment_proxy = false;    // with no proxy: the environment's proxy variables as curl
                                       // reads them; false: a direct connection
    Text proxy_user_name{};            // Basic credentials towards the proxy, answered when it
    Text proxy_password{};             // asks (407); used only when both are non-empty
    std::int32_t timeout_seconds = 0;  // bounds each phase; 0 or less: 30 s
    const std::atomic<bool>* cancel = nullptr; // once set, the exchange ends as cancelled
};

// What came back. A field that no step of the exchange reached stays empty.
struct PageResult {
    Text page_text;        // the body read as code page 936, or decoded again with the character
                           // set a meta tag in its first 1024 bytes declares; empty on failure
    Text status_text;      // the response's status text ("404 Not Found"); empty when no response
                           // came (then `failure` and `error` say why)
    Text response_headers; // the response header block
    Text returned_cookies; // the name=value pairs the response set, "; "-joined
    Text cookies;          // the request's cookies, or the merged set after a merge
    Text redirect_target;  // the value of the response's Location line
    Bytes response_bytes;  // the raw body
    bool timed_out = false; // a phase ran out of time
    // The same failure as a kind, for a caller that tells the user why: the stage the
    // exchange ended in and what went wrong there. `http_status` is the final response's
    // status code, 0 when none arrived.
    HttpFailure failure = HttpFailure::none;
    HttpError error = HttpError::none;
    int http_status = 0;
};

// One complete HTTP exchange, on the caller's thread.
PageResult http_request(const PageRequest& request);

// The request header block as it goes to the client (the steps of the header block, without
// the client's own Host and Content-Length lines).
Text build_request_header_block(const Text& extra_headers, HttpVerb verb, const Text& cookies,
                                bool default_headers, bool normalise_headers);

} // namespace lumavex
