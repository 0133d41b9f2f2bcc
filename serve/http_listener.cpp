/*
 * Serves HTTP/1.0 and 1.1 over blocking sockets, one thread per connection. listen() binds one
 * socket and starts an acceptor thread, which waits until fewer than max_connections are open and
 * then gives each accepted socket a thread. That thread reads request heads, calls the handler and
 * writes each answer, sending file bodies with sendfile(). stop() writes once to an eventfd,
 * m_wake, which wakes the acceptor's poll and every connection waiting for a head, so all threads
 * can be joined. m_mutex guards the connection list, and m_changed is signalled when a connection
 * ends or stopping begins.
 */
#include "serve/http_listener.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <ctime>

namespace lumavex::serve {

namespace {

// How many connections the system queues for accept(): the 33rd client waits there until a
// connection of the 32 closes, instead of being refused.
constexpr int listen_backlog = 128;
// What one recv() takes at most; a head is read in such pieces until its empty line.
constexpr std::size_t receive_piece = 4096;
// sendfile() is asked for at most this much at once (the system's own cap is a little under 2 GiB).
constexpr std::size_t sendfile_piece = std::size_t{1} << 30;
// After a refusal, what is still read and thrown away so that the client sees the answer
// rather than a reset, and for how long.
constexpr std::size_t drain_bytes = 64 * 1024;
constexpr int drain_milliseconds = 1000;

// Turns a deadline into a poll() timeout: a deadline already past gives 0, so poll only checks,
// and the result is capped at 2^30 ms so it fits an int.
int milliseconds_until(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() <= 0 ? 0 : static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30));
}

// Loops because send() may take only part of the bytes. MSG_NOSIGNAL turns a closed peer into an
// error instead of SIGPIPE. MSG_MORE, used when a file follows, lets the kernel hold the head back
// to go out with the first file bytes.
bool send_all(int socket, std::string_view bytes, bool more)
{
    while (!bytes.empty()) {
        const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL | (more ? MSG_MORE : 0));
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return false; // the client went, or took nothing for the stall time (SO_SNDTIMEO)
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// sendfile() advances `position` itself. A return of 0 means the file ended before `length`, and
// counts as failure so that the connection closes instead of leaving the client waiting for
// promised bytes.
bool send_file(int socket, int fd, std::int64_t offset, std::int64_t length)
{
    auto position = static_cast<off_t>(offset);
    auto left = static_cast<std::uint64_t>(length);
    while (left > 0) {
        const ssize_t sent = ::sendfile(socket, fd, &position, std::min<std::uint64_t>(left, sendfile_piece));
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false; // the client went, stalled, or the file became shorter than promised
        left -= static_cast<std::uint64_t>(sent);
    }
    return true;
}

// Ends the connection after a refusal: no more is sent, and what the client still sends is
// read for a moment so that closing does not reset the connection before the answer arrives.
void close_gently(int socket)
{
    ::shutdown(socket, SHUT_WR);
    // Only reading is left: the loop ends after drain_bytes, at drain_milliseconds from its start,
    // or when the client closes or fails, whichever comes first.
    char piece[receive_piece];
    std::size_t drained = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(drain_milliseconds);
    while (drained < drain_bytes) {
        pollfd wait{socket, POLLIN, 0};
        if (::poll(&wait, 1, milliseconds_until(deadline)) <= 0)
            break;
        const ssize_t got = ::recv(socket, piece, sizeof piece, 0);
        if (got <= 0)
            break;
        drained += static_cast<std::size_t>(got);
    }
}

// HTTP/1.1 stays open unless Connection mentions close; HTTP/1.0 stays open only when it mentions
// keep-alive. The test is a case-insensitive substring search, so "Keep-Alive" on a 1.0 request
// keeps the connection.
bool wants_keep_alive(const HttpRequest& request)
{
    const std::string* connection = request.header("connection");
    const auto has = [&](std::string_view token) {
        if (connection == nullptr)
            return false;
        std::string lower = *connection;
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return lower.find(token) != std::string::npos;
    };
    return request.minor_version >= 1 ? !has("close") : has("keep-alive");
}

} // namespace

std::optional<ListenAddress> parse_listen_address(std::string_view text)
{
    std::string_view host;
    std::string_view port;
    if (text.starts_with('[')) {
        const std::size_t close = text.find("]:");
        if (close == std::string_view::npos)
            return std::nullopt;
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const std::size_t colon = text.rfind(':');
        if (colon == std::string_view::npos || text.find(':') != colon)
            return std::nullopt;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    unsigned number = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    // The port must be all digits up to 65535; 0 passes, and listen() then reports the port the
    // system chose.
    if (host.empty() || port.empty() || error != std::errc() || end != port.data() + port.size() || number > 65535)
        return std::nullopt;
    return ListenAddress{std::string(host), static_cast<std::uint16_t>(number)};
}

// The inverse of parse_listen_address: a host containing a colon is put in brackets, so ("::1",
// 80) gives "[::1]:80".
std::string address_text(const ListenAddress& address)
{
    const bool v6 = address.host.find(':') != std::string::npos;
    return (v6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

// Besides the two names, any dotted IPv4 address whose first byte is 127 counts, such as
// 127.1.2.3.
bool is_loopback(std::string_view host)
{
    if (host == "localhost" || host == "::1")
        return true;
    in_addr v4{};
    const std::string text(host);
    return ::inet_pton(AF_INET, text.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

HttpListener::HttpListener(Handler handler) : HttpListener(std::move(handler), Limits{}) {}

HttpListener::HttpListener(Handler handler, Limits limits) : m_handler(std::move(handler)), m_limits(limits) {}

HttpListener::~HttpListener()
{
    stop();
}

std::optional<ListenError> HttpListener::listen(const ListenAddress& address)
{
    const auto fail = [&](ListenError::Kind kind, int os_error) {
        return ListenError{kind, os_error, address_text(address)};
    };
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* found = nullptr;
    // AI_NUMERICHOST resolves no names, so "localhost" is mapped by hand and any other name fails
    // as bad_address. Only the first result is used.
    const std::string host = address.host == "localhost" ? "127.0.0.1" : address.host;
    const std::string port = std::to_string(address.port);
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr)
        return fail(ListenError::Kind::bad_address, 0);
    const int socket = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        const int error = errno;
        ::freeaddrinfo(found);
        return fail(ListenError::Kind::system, error);
    }
    const int on = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // An IPv6 socket then takes IPv6 only, so binding "::" leaves the IPv4 port free for another
    // socket.
    if (found->ai_family == AF_INET6)
        ::setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    const int bound = ::bind(socket, found->ai_addr, found->ai_addrlen);
    // errno is saved before freeaddrinfo(), which may change it.
    const int bind_error = errno;
    ::freeaddrinfo(found);
    if (bound != 0 || ::listen(socket, listen_backlog) != 0) {
        const int error = bound != 0 ? bind_error : errno;
        ::close(socket);
        switch (error) {
        case EADDRINUSE:
            return fail(ListenError::Kind::in_use, error);
        case EADDRNOTAVAIL:
            return fail(ListenError::Kind::not_available, error);
        case EACCES:
        case EPERM:
            return fail(ListenError::Kind::not_permitted, error);
        default:
            return fail(ListenError::Kind::system, error);
        }
    }
    // Reads back the bound port, which differs from address.port when 0 asked the system to
    // choose.
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length);
    m_port = ntohs(local.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&local)->sin6_port
                                               : reinterpret_cast<sockaddr_in*>(&local)->sin_port);
    // The eventfd must exist before the acceptor starts, because that thread polls it from its
    // first iteration.
    m_wake = ::eventfd(0, EFD_CLOEXEC);
    if (m_wake < 0) {
        const int error = errno;
        ::close(socket);
        return fail(ListenError::Kind::system, error);
    }
    m_listen_socket = socket;
    m_acceptor = std::thread([this] { accept_loop(); });
    return std::nullopt;
}

void HttpListener::stop()
{
    // call_once runs the body once however often stop() is called, for example explicitly and then
    // from the destructor.
    std::call_once(m_stopped, [this] {
        // The eventfd is never read, so after this write it stays readable and every later poll on
        // it sees the stop at once.
        m_stopping = true;
        if (m_wake >= 0) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
        }
        {
            // Notifying under the lock means an acceptor between its predicate check and its wait
            // cannot miss the change.
            std::lock_guard lock(m_mutex);
            m_changed.notify_all();
        }
        // The acceptor is joined first so that no connection is added after the list is taken
        // below.
        if (m_acceptor.joinable())
            m_acceptor.join();
        // The threads are joined outside the lock, because each one takes m_mutex to mark itself
        // finished; joining while holding it would never return.
        std::list<Connection> connections;
        {
            std::lock_guard lock(m_mutex);
            connections.swap(m_connections);
        }
        for (Connection& connection : connections)
            if (connection.thread.joinable())
                connection.thread.join();
        // Sockets close only after every thread that polls them has been joined.
        if (m_listen_socket >= 0)
            ::close(m_listen_socket);
        if (m_wake >= 0)
            ::close(m_wake);
        m_listen_socket = -1;
        m_wake = -1;
    });
}

// Joins and removes connections whose threads have marked themselves finished. m_connections is a
// list, so erasing one element leaves the iterators that other threads hold valid.
void HttpListener::reap_finished()
{
    // With m_mutex held: a finished thread has nothing left to do but return.
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        if (it->finished) {
            it->thread.join();
            it = m_connections.erase(it);
        } else {
            ++it;
        }
    }
}

void HttpListener::accept_loop()
{
    while (!m_stopping) {
        {
            std::unique_lock lock(m_mutex);
            reap_finished();
            // Holds the acceptor while max_connections are open; further clients wait in the
            // listen backlog until a connection thread ends and notifies m_changed. Reaping again
            // after the wait frees entries of threads that ended meanwhile.
            m_changed.wait(lock, [this] { return m_stopping || m_open.load() < m_limits.max_connections; });
            reap_finished();
        }
        if (m_stopping)
            break;
        pollfd waits[2] = {{m_listen_socket, POLLIN, 0}, {m_wake, POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0 && errno != EINTR)
            break;
        // A stop is checked before a waiting client, so no connection is accepted once stopping
        // has begun.
        if ((waits[1].revents & POLLIN) != 0)
            break;
        if ((waits[0].revents & POLLIN) == 0)
            continue;
        const int socket = ::accept4(m_listen_socket, nullptr, nullptr, SOCK_CLOEXEC);
        // When descriptors or memory run out, the wait of up to 100 ms on the eventfd still ends
        // at once on stop; any other accept failure is simply retried.
        if (socket < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors or memory: wait a moment rather than spin.
                pollfd wake{m_wake, POLLIN, 0};
                ::poll(&wake, 1, 100);
            }
            continue;
        }
        timeval stall{};
        // The stall limit in milliseconds is split into a timeval: 2500 ms gives 2 s and 500000
        // µs. A send or sendfile that makes no progress for that long then fails.
        stall.tv_sec = static_cast<time_t>(m_limits.send_stall.count() / 1000);
        stall.tv_usec = static_cast<suseconds_t>((m_limits.send_stall.count() % 1000) * 1000);
        ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &stall, sizeof stall);
        const int on = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // The lock is held while the thread starts, so the thread's final lock waits until
        // it->thread is assigned, and reap_finished never joins an empty thread object.
        std::lock_guard lock(m_mutex);
        ++m_open;
        m_connections.emplace_back();
        const auto it = std::prev(m_connections.end());
        // The thread holds a list iterator, which stays valid because only reap_finished and stop
        // remove entries, and reap_finished removes only finished ones.
        it->thread = std::thread([this, socket, it] {
            serve_connection(socket);
            ::close(socket);
            std::lock_guard end_lock(m_mutex);
            it->finished = true;
            --m_open;
            m_changed.notify_all();
        });
    }
}

// True when data, a hang-up or an error is pending, so the following recv() reports it. False at
// the deadline, on a poll failure, or once stop() has written the eventfd. An interrupted poll is
// retried with the time still left.
bool HttpListener::wait_readable(int socket, std::chrono::steady_clock::time_point deadline) const
{
    for (;;) {
        pollfd waits[2] = {{socket, POLLIN, 0}, {m_wake, POLLIN, 0}};
        const int ready = ::poll(waits, 2, milliseconds_until(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || (waits[1].revents & POLLIN) != 0)
            return false;
        return (waits[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    }
}

// Serves requests on one connection until the client closes, the idle deadline passes, a refusal
// is sent, keep-alive ends or a send fails; the caller closes the socket.
void HttpListener::serve_connection(int socket)
{
    // A client that goes while a file is being sent must not end the process: sendfile()
    // has no MSG_NOSIGNAL, so this thread holds SIGPIPE back (the write fails with EPIPE).
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);

    // Bytes after one head stay here and begin the next request, so pipelined requests are served
    // in order.
    std::string buffer;
    for (;;) {
        // The idle deadline restarts for each request and covers the whole time spent reading its
        // head.
        const auto deadline = std::chrono::steady_clock::now() + m_limits.idle;
        std::size_t head_end = std::string::npos;
        for (;;) {
            // A client may send empty lines before a request line.
            while (buffer.starts_with("\r\n"))
                buffer.erase(0, 2);
            head_end = buffer.find("\r\n\r\n");
            // Reading stops once the head is complete or the buffer exceeds max_head_bytes; the
            // check below refuses both oversized cases.
            if (head_end != std::string::npos || buffer.size() > m_limits.max_head_bytes)
                break;
            if (!wait_readable(socket, deadline))
                return;
            char piece[receive_piece];
            const ssize_t got = ::recv(socket, piece, sizeof piece, 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return;
            buffer.append(piece, static_cast<std::size_t>(got));
        }
        // With max_head_bytes 8192, a head whose blank line ends at byte 8194 is refused, even
        // when fully read. The answer is 400 when no line end appears within the limit, and 431
        // when the request line fits but the headers do not.
        if (head_end == std::string::npos || head_end + 4 > m_limits.max_head_bytes) {
            const std::size_t line_end = buffer.find("\r\n");
            const bool line_too_long = line_end == std::string::npos || line_end > m_limits.max_head_bytes;
            HttpResponse refusal = line_too_long ? HttpResponse::text(400, "request line too long\n")
                                                 : HttpResponse::text(431, "request headers too large\n");
            send_response(socket, nullptr, refusal, false);
            close_gently(socket);
            return;
        }
        ParsedHead parsed = parse_request_head(std::string_view(buffer).substr(0, head_end + 4));
        // Only the head is consumed, because requests with a body are refused, so anything left
        // belongs to the next request.
        buffer.erase(0, head_end + 4);
        if (parsed.problem != HeadProblem::none) {
            HttpResponse refusal = parsed.problem == HeadProblem::version
                ? HttpResponse::text(505, "HTTP/1.0 and HTTP/1.1 only\n")
                : HttpResponse::text(400, parsed.problem == HeadProblem::has_body ? "no request body is taken\n"
                                                                                   : "malformed request\n");
            send_response(socket, nullptr, refusal, false);
            close_gently(socket);
            return;
        }
        const bool keep_alive = wants_keep_alive(parsed.request);
        HttpResponse response;
        try {
            // A throwing handler answers 500 and leaves the connection open, unlike a malformed
            // head.
            response = m_handler(parsed.request);
        } catch (...) {
            response = HttpResponse::text(500, "internal error\n");
        }
        // Once stopping has begun, the current answer is still sent but announces close, so the
        // thread ends and stop() can join it.
        const bool keep = keep_alive && !m_stopping;
        if (!send_response(socket, &parsed.request, response, keep) || !keep)
            return;
    }
}

// Builds the status line, Date, the handler's headers, Content-Length and Connection. The request
// is null for refusals, so a refusal is never treated as HEAD.
bool HttpListener::send_response(int socket, const HttpRequest* request, HttpResponse& response, bool keep_alive) const
{
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + std::string(reason_phrase(response.status))
        + "\r\nDate: " + http_date(std::time(nullptr)) + "\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    const bool has_file = static_cast<bool>(response.file);
    // For a 206 of bytes 100 to 199 this is 100, the length and not the end offset.
    const std::int64_t length = has_file ? response.file_length : static_cast<std::int64_t>(response.body.size());
    // A 304 carries no Content-Length, since it describes no body.
    if (response.status != 304)
        head += "Content-Length: " + std::to_string(length) + "\r\n";
    head += keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    const bool head_only = request != nullptr && request->method == "HEAD";
    // HEAD gets the same Content-Length as GET would, but no body.
    if (head_only || response.status == 304)
        return send_all(socket, head, false);
    if (!has_file) {
        // A body held in memory is sent together with the head in one send_all call.
        head += response.body;
        return send_all(socket, head, false);
    }
    // The head is sent with MSG_MORE when file bytes follow, then sendfile() sends exactly
    // `length` bytes from file_offset.
    return send_all(socket, head, length > 0) && send_file(socket, response.file.fd(), response.file_offset, length);
}

} // namespace lumavex::serve
