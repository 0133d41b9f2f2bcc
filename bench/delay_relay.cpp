/*
 * Puts a delay on loopback TCP. DelayRelay listens on a port the kernel picks; for each accepted
 * client it opens a connection to the upstream port and runs two DelayedPipe objects, one per
 * direction. Each pipe has a reader that stamps every received piece with its due time and a
 * writer thread that sends the pieces in order once due, the two sharing a queue under a mutex. A
 * single atomic stop flag, polled every 50 ms by the accept loop and every reader, lets the
 * destructor end everything. The destructor joins the acceptor before the relay threads so none is
 * added while they are joined.
 */
#include "delay_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <stdexcept>
#include <string>

namespace lumavex::bench {

namespace {

using Clock = std::chrono::steady_clock;

// Gives -1, with the socket closed, when the server cannot be reached. TCP_NODELAY keeps small
// pieces from being held back and merged, so each leaves at its due time.
int connect_loopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// One direction of a relayed connection: what is read from `from` is written to `to` once
// its time has come. Ends when `from` ends; then shuts `to` down for writing.
class DelayedPipe final {
public:
    // Construction is the whole job: it blocks until the source ends or the stop flag is set, then
    // waits for the writer to send what is queued.
    DelayedPipe(int from, int to, Clock::duration delay, Clock::time_point not_before, const std::atomic<bool>& stopping)
        : m_from(from), m_to(to), m_delay(delay), m_not_before(not_before), m_stopping(stopping)
    {
        m_writer = std::thread([this] { write_loop(); });
        read_loop();
        m_writer.join();
    }

private:
    struct Piece {
        Clock::time_point due;
        std::string bytes;
    };

    void read_loop()
    {
        char buffer[65536];
        while (!m_stopping) {
            pollfd p{m_from, POLLIN, 0};
            // The 50 ms timeout brings the loop back to the stop flag; errors and timeouts alike
            // just retry.
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ::recv(m_from, buffer, sizeof buffer, 0);
            std::lock_guard lock(m_mutex);
            // Zero means the peer closed; below zero means an error. Either way the writer drains
            // the queue, then shuts down.
            if (n <= 0) {
                m_ended = true;
                break;
            }
            // Due time is now plus the delay, but not before m_not_before. With a 100 ms round
            // trip, a client's first bytes leave 150 ms after the connection; later bytes leave 50
            // ms after they arrive.
            m_queue.push_back({std::max(Clock::now() + m_delay, m_not_before), std::string(buffer, static_cast<std::size_t>(n))});
            m_changed.notify_all();
        }
        std::lock_guard lock(m_mutex);
        m_ended = true;
        m_changed.notify_all();
    }

    void write_loop()
    {
        std::unique_lock lock(m_mutex);
        while (true) {
            // The writer leaves only when the source has ended and the queue is empty, so bytes
            // read before the end are still delivered.
            m_changed.wait(lock, [this] { return !m_queue.empty() || m_ended; });
            if (m_queue.empty())
                break;
            Piece piece = std::move(m_queue.front());
            m_queue.pop_front();
            // The lock is released while sleeping and sending, so the reader keeps queueing
            // meanwhile.
            lock.unlock();
            std::this_thread::sleep_until(piece.due);
            std::size_t sent = 0;
            while (sent < piece.bytes.size()) {
                const ssize_t n = ::send(m_to, piece.bytes.data() + sent, piece.bytes.size() - sent, MSG_NOSIGNAL);
                // A failed send drops the rest of that piece; the writer goes on with the queue
                // until the end.
                if (n <= 0)
                    break;
                sent += static_cast<std::size_t>(n);
            }
            lock.lock();
        }
        ::shutdown(m_to, SHUT_WR);
    }

    int m_from;
    int m_to;
    Clock::duration m_delay;
    Clock::time_point m_not_before;
    // A reference to the relay's flag, so one store in the destructor reaches every pipe.
    const std::atomic<bool>& m_stopping;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Piece> m_queue;
    bool m_ended = false;
    std::thread m_writer;
};

} // namespace

// Binding to port 0 lets the kernel choose; getsockname then reads the chosen port for port().
DelayRelay::DelayRelay(int upstream_port, std::chrono::milliseconds round_trip)
    : m_upstream_port(upstream_port), m_round_trip(round_trip)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listener, 64) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("the relay cannot listen");
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { accept_loop(); });
}

DelayRelay::~DelayRelay()
{
    // With the flag set, the acceptor leaves within one poll. Each relay thread ends once both of
    // its pipes see the flag or their ends.
    m_stopping = true;
    m_acceptor.join();
    std::lock_guard lock(m_mutex);
    for (std::thread& t : m_relays)
        t.join();
    ::close(m_listener);
}

void DelayRelay::accept_loop()
{
    while (!m_stopping) {
        pollfd p{m_listener, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int client = ::accept(m_listener, nullptr, nullptr);
        if (client < 0)
            continue;
        // Counts every accepted connection, including one whose upstream connection then fails.
        ++m_connections;
        std::lock_guard lock(m_mutex);
        m_relays.emplace_back([this, client] { relay(client); });
    }
}

void DelayRelay::relay(int client)
{
    const int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const int upstream = connect_loopback(m_upstream_port);
    if (upstream < 0) {
        ::close(client);
        return;
    }
    // Each direction carries half the round trip.
    const auto half = std::chrono::duration_cast<Clock::duration>(m_round_trip) / 2;
    // The client's first bytes leave once its handshake would have taken a round trip.
    const Clock::time_point handshake_done = Clock::now() + m_round_trip;
    // Upstream to client, with no extra wait: the epoch time point loses every max(). The lambda
    // captures locals by reference and is joined before they go out of scope.
    std::thread back([&] { DelayedPipe(upstream, client, half, Clock::time_point{}, m_stopping); });
    DelayedPipe(client, upstream, half, handshake_done + half, m_stopping);
    back.join();
    ::close(upstream);
    ::close(client);
}

} // namespace lumavex::bench
