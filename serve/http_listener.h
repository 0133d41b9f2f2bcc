#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "serve/http_message.h"

namespace lumavex::serve {

// Where to listen: a numeric IPv4 or IPv6 address (or "localhost") and a port.
struct ListenAddress {
    std::string host; // "0.0.0.0", "192.168.1.5", "::1" (no brackets)
    std::uint16_t port = 0;
};
// "HOST:PORT" or "[IPv6]:PORT"; nullopt when it is neither or the port is not 0 to 65535.
std::optional<ListenAddress> parse_listen_address(std::string_view text);
// "HOST:PORT", with brackets around an IPv6 host.
std::string address_text(const ListenAddress& address);
// True for 127.0.0.0/8, ::1 and localhost: only this machine can reach the address.
bool is_loopback(std::string_view host);

// Why the listener could not listen. The front ends find the words.
struct ListenError {
    enum class Kind {
        bad_address,   // not a numeric address of this machine's families
        in_use,        // another program listens there (EADDRINUSE)
        not_available, // no interface of this machine has the address (EADDRNOTAVAIL)
        not_permitted, // a port below 1024 without the right (EACCES)
        system,        // another refusal: `os_error`
    };
    Kind kind = Kind::system;
    int os_error = 0;
    std::string address; // as asked, "HOST:PORT"
};

// A small HTTP/1.1 server for GET and HEAD: one thread per open connection, at most
// `max_connections` of them; a connection past that waits in the system's queue until one
// closes. Each request head is read whole (at most `max_head_bytes`) and handed to the
// handler, whose answer is sent (a file with sendfile, never read whole); keep-alive
// connections wait at most `idle` for their next request. No request body is read: a request
// that has one is answered 400 and the connection closed.
class HttpListener final {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    struct Limits {
        int max_connections = 32;
        // A request line, or the request line and its headers, longer than this is refused:
        // browsers send 1 to 2 KiB, and 8 KiB is what common servers accept.
        std::size_t max_head_bytes = 8192;
        // Time a connection may stay silent, and the most that reading one head may take.
        std::chrono::milliseconds idle{30000};
        // Time one write may wait for the client to take bytes before the connection is dropped.
        std::chrono::milliseconds send_stall{30000};
    };

    explicit HttpListener(Handler handler);
    HttpListener(Handler handler, Limits limits);
    ~HttpListener(); // stop()
    HttpListener(const HttpListener&) = delete;
    HttpListener& operator=(const HttpListener&) = delete;

    // Listens and begins to accept. Call once.
    std::optional<ListenError> listen(const ListenAddress& address);
    // The port listened on (the one chosen when 0 was asked); 0 before listen().
    std::uint16_t port() const { return m_port; }
    // Stops accepting, closes connections that wait for a request, lets the responses being
    // sent end, and returns when every connection is closed. Safe to call more than once and
    // from any thread but a handler's.
    void stop();
    int open_connections() const { return m_open.load(); }

private:
    void accept_loop();
    void serve_connection(int socket);
    // Waits until the socket can be read, the idle time ran out or the listener stops.
    bool wait_readable(int socket, std::chrono::steady_clock::time_point deadline) const;
    bool send_response(int socket, const HttpRequest* request, HttpResponse& response, bool keep_alive) const;
    void reap_finished();

    Handler m_handler;
    Limits m_limits;
    int m_listen_socket = -1;
    int m_wake = -1; // an eventfd that becomes readable for good when the listener stops
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_open{0};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    struct Connection {
        std::thread thread;
        bool finished = false;
    };
    std::list<Connection> m_connections; // with m_mutex
    std::thread m_acceptor;
    std::once_flag m_stopped;
};

} // namespace lumavex::serve
