#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace lumavex {

// How far an exchange got before it failed.
enum class HttpFailure {
    none,
    bad_url,  // the address cannot be used (not http or https, malformed); nothing was sent
    send,     // resolving, connecting, the TLS handshake or sending the request failed
    response, // the request went out but no usable response header block arrived: none, one
              // that is no HTTP, or a redirect or challenge that could not be followed
    read,     // the response headers arrived, then reading the body failed
};

// What went wrong, by kind, for a caller that tells the user why.
enum class HttpError {
    none,
    bad_url,   // the address cannot be used
    resolve,   // the host (or the proxy) name could not be resolved
    connect,   // no connection could be made (refused, unreachable)
    tls,       // the TLS handshake or the certificate check failed
    timeout,   // a phase ran out of time; `failure` tells which stage it was in
    send,      // the request could not be sent
    no_response, // the request went out and no usable response came back (none, no HTTP)
    redirects, // too many redirects, or one that cannot be followed
    read,      // the body was cut off
    cancelled, // the caller's cancel flag was set
};

struct HttpResult {
    HttpFailure failure = HttpFailure::none;
    HttpError error = HttpError::none;
    Bytes body;               // the final response's body as received so far, transfer coding removed
    std::string header_block; // the final response's header block: status line, header lines and an
                              // empty line, each ended by CR LF (also where the server sent a bare
                              // LF); empty when none arrived
    bool timed_out = false;   // a phase ran out of time
};

// One HTTP/1.1 exchange through libcurl.
//
// Every exchange of the process draws on one pool of connections, resolved names and TLS
// sessions: a request to a host that was asked before reuses its open connection (when the
// server keeps it alive), from any thread. Exchanges may run on several threads at once; one
// exchange belongs to one thread at a time.
//
// The setters mirror the stages of a request so that the caller can tell which one the
// client refused; each returns false when the client refuses the setting. Nothing touches
// the network before perform(). The client adds no header of its own besides Host,
// Content-Length and, where set, Authorization and Proxy-Authorization; it undoes no content
// coding, does not follow redirects unless told to, and speaks only http and https, also on
// redirects.
class HttpExchange final {
public:
    // Whether the client library can speak HTTP at all.
    static bool client_available();

    // `proxy`: "host:port" of an HTTP proxy that http and https requests go through (https
    // as a tunnel); empty: a direct connection, whatever proxy the environment names.
    explicit HttpExchange(std::string proxy);

    // An exchange through the proxy the system is configured with (the proxy variables of
    // the environment), or directly when it names none.
    static HttpExchange with_system_proxy();
    ~HttpExchange();
    HttpExchange(const HttpExchange&) = delete;
    HttpExchange& operator=(const HttpExchange&) = delete;
    HttpExchange(HttpExchange&&) noexcept;
    HttpExchange& operator=(HttpExchange&&) noexcept;

    bool is_open() const { return m_state != nullptr; }

    // Bounds each phase, not the whole exchange: resolving and connecting, sending, waiting
    // for the response, reading. The clock starts again when the connection is made, when a
    // request or a piece of its body goes out, when a response header line arrives and when
    // body bytes arrive, so a large response that keeps arriving is not cut off. Expiry ends
    // the exchange as a failure of the stage it was in.
    bool set_phase_timeout(std::chrono::milliseconds timeout);
    // Bounds resolving and connecting on their own, when they need another bound.
    bool set_connect_timeout(std::chrono::milliseconds timeout);

    // The client's agent name; a User-Agent line among the header lines takes its place.
    bool set_agent_name(const std::string& agent);

    // Streaming: the final response's header block goes to `on_headers` once it is complete,
    // and every piece of its body (at most `max_chunk` bytes) to `on_chunk` instead of into
    // the result. Either returning false ends the exchange at once (a read failure).
    bool set_streaming(std::size_t max_chunk, std::function<bool(const std::string& header_block)> on_headers,
                       std::function<bool(const char* data, std::size_t size)> on_chunk);

    // While perform() runs, `on_idle` is called every `interval`, whether or not bytes arrive
    // (within a few milliseconds; never from inside a callback of the client library).
    // Returning false ends the exchange at once, as a failure of the stage it was in.
    bool set_idle_routine(std::chrono::milliseconds interval, std::function<bool()> on_idle);

    // While perform() runs, the exchange looks at `flag` after every wait of at most 50 ms
    // and ends as cancelled once it is set. Not owned; must outlive perform().
    bool set_cancel_flag(const std::atomic<bool>* flag);

    // The absolute http or https URL as it goes to the client, its request target already
    // percent-encoded; handed to the client as it is. A URL the client cannot use makes
    // perform() fail as a bad URL.
    bool set_url(const std::string& url);

    // The verb of the request line ("GET" unless set).
    bool set_verb(const std::string& verb);

    // Basic credentials for the server (or the proxy) of this exchange only, sent when it asks
    // for them (401 or 407) and never with the first request.
    bool set_server_credentials(const std::string& user, const std::string& password);
    bool set_proxy_credentials(const std::string& user, const std::string& password);

    // The client's own cookie store for this exchange: off, it neither stores nor sends
    // cookies; on, cookies set by a response are sent on a redirect within the exchange.
    bool set_cookie_store(bool enabled);

    bool set_follow_redirects(bool follow);

    // Header lines without line ends, sent in this order. A line of the form "Name:" with
    // an empty value is sent as it stands. Refused: a line without a colon, or with a CR or
    // LF inside it.
    bool set_header_lines(const std::vector<std::string>& lines);

    // Sends the request with `body` (no body when empty, except for POST, which then sends
    // an empty one) and reads the whole response.
    HttpResult perform(const std::string& body);

    struct State;

private:
    std::unique_ptr<State> m_state;
};

// The value of the first line named `name` (letter case ignored) of a raw response header
// block, without the white space around it; empty when there is none.
std::string_view response_header_field(std::string_view block, std::string_view name);

// How an exchange reaches its server.
struct ProxyRoute {
    std::string proxy;        // "host:port" of an HTTP proxy (https through it as a tunnel)
    bool environment = false; // with no proxy named: true takes the proxy variables of the
                              // environment as curl reads them (http_proxy, https_proxy,
                              // all_proxy, no_proxy); false connects directly
};

// An exchange that goes the way `route` says.
HttpExchange open_exchange(const ProxyRoute& route);

// Redirects followed within one exchange: as many as common browsers and clients allow;
// beyond it a redirect loop ends the exchange.
inline constexpr long max_redirects = 10;

} // namespace lumavex
