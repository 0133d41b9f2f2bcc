/*
 * Runs one GET and reports the body, the failure stage and kind, and the HTTP status. The address
 * is split first, and a bad one fails before any connection. Every exchange setting must succeed
 * or the call fails as a send error. The status is parsed from the header block even when the
 * transfer failed.
 */
#include "web/fetch_bytes.h"

#include <chrono>
#include <charconv>

#include "web/url_split.h"

namespace lumavex {

namespace {

constexpr std::chrono::seconds phase_timeout{30};

int status_of(std::string_view block)
{
    // "HTTP/1.1 200 OK"
    int code = 0;
    // "HTTP/1.1 200 OK" has the code at bytes 9 to 11, giving 200; a shorter block or a non-digit
    // leaves 0.
    if (block.size() >= 12)
        std::from_chars(block.data() + 9, block.data() + 12, code);
    return code;
}

} // namespace

FetchedBody fetch_body(const Text& address, const std::atomic<bool>* cancel, int timeout_seconds, const ProxyRoute& route)
{
    FetchedBody fetched;
    const auto parts = split_url(address);
    if (!parts) {
        fetched.failure = HttpFailure::bad_url;
        fetched.error = HttpError::bad_url;
        return fetched;
    }
    HttpExchange exchange = open_exchange(route);
    // The chain stops at the first setter that fails, and any of them reports as a send failure.
    if (!exchange.is_open() || !exchange.set_phase_timeout(timeout_seconds > 0 ? std::chrono::seconds(timeout_seconds) : phase_timeout)
        || !exchange.set_url(parts->request_url) || !exchange.set_verb("GET")
        || !exchange.set_follow_redirects(true) || !exchange.set_header_lines({})
        || !exchange.set_cancel_flag(cancel)) {
        fetched.failure = HttpFailure::send;
        fetched.error = HttpError::send;
        return fetched;
    }
    HttpResult result = exchange.perform({});
    fetched.failure = result.failure;
    fetched.error = result.error;
    fetched.http_status = status_of(result.header_block);
    // The body is handed out only when the exchange had no failure.
    if (result.failure == HttpFailure::none)
        fetched.body = std::move(result.body);
    return fetched;
}

} // namespace lumavex
