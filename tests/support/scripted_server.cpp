/*
 * Runs a loopback HTTP server whose replies a test scripts, recording what the client sent. serve
 * accepts one connection at a time and hands it to answer, which reads the head and any
 * Content-Length body, records the request under the mutex, asks the handler for a Reply and sends
 * it with that reply's delay, cut, trickle or pacing. Every wait checks m_stopping in short
 * slices, so the destructor ends the thread quickly.
 */
#include "support/scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace lumavex::test {

namespace {

// Case-insensitive but length-sensitive: "host" equals "Host" but not "Hosts".
bool iequals(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y)); });
}

std::string_view name_of(std::string_view line)
{
    return line.substr(0, line.find(':'));
}

// Waits for the socket to become readable; false on stop or timeout.
bool wait_readable(int fd, const std::atomic<bool>& stopping, std::chrono::milliseconds limit)
{
    // Polls in 50 ms slices so a stop is noticed within about that long, not only at the deadline.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!stopping && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) > 0)
            return true;
    }
    return false;
}

void sleep_unless_stopping(std::chrono::milliseconds duration, const std::atomic<bool>& stopping)
{
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (!stopping && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

} // namespace

std::string RecordedRequest::header(std::string_view name) const
{
    for (const std::string& line : header_lines) {
        if (iequals(name_of(line), name)) {
            // Only leading spaces are dropped from the value; trailing ones stay.
            std::string_view value = std::string_view(line).substr(line.find(':') + 1);
            while (!value.empty() && value.front() == ' ')
                value.remove_prefix(1);
            return std::string(value);
        }
    }
    return {};
}

std::vector<std::string> RecordedRequest::lines_besides_host_and_length() const
{
    std::vector<std::string> lines;
    for (const std::string& line : header_lines) {
        if (!iequals(name_of(line), "Host") && !iequals(name_of(line), "Content-Length"))
            lines.push_back(line);
    }
    return lines;
}

Reply http_reply(std::string status_line, std::vector<std::string> headers, std::string body)
{
    std::string bytes = std::move(status_line) + "\r\n";
    for (const std::string& h : headers)
        bytes += h + "\r\n";
    bytes += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    Reply reply;
    reply.bytes = std::move(bytes);
    return reply;
}

Reply range_reply(const RecordedRequest& request, const std::string& file)
{
    std::size_t from = 0;
    // Only the exact form "Range:bytes=" counts, and the last such line wins; stoull stops at the
    // dash. For a 100-byte file, bytes=40- gives 206 with bytes 40-99/100 and 60 bytes of body,
    // bytes=100- gives 416, and no Range line gives 206 for the whole file.
    for (const auto& line : request.header_lines)
        if (line.rfind("Range:bytes=", 0) == 0)
            from = std::stoull(line.substr(12));
    const std::string size = std::to_string(file.size());
    if (from >= file.size())
        return http_reply("HTTP/1.1 416 Range Not Satisfiable", {"Content-Range: bytes */" + size}, "");
    return http_reply("HTTP/1.1 206 Partial Content",
                      {"Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(file.size() - 1) + "/" + size},
                      file.substr(from));
}

ScriptedServer::ScriptedServer(Handler handler) : m_handler(std::move(handler))
{
    m_listener = socket(AF_INET, SOCK_STREAM, 0);
    if (m_listener < 0)
        throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, which getsockname then reports.
    address.sin_port = 0;
    if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(m_listener, 16) != 0)
        throw std::runtime_error("bind/listen");
    socklen_t length = sizeof address;
    getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

ScriptedServer::~ScriptedServer()
{
    // The thread notices the flag within one 50 ms poll; the listener is closed only after the
    // join, so serve never polls a closed descriptor.
    m_stopping = true;
    m_thread.join();
    close(m_listener);
}

std::string ScriptedServer::root() const
{
    return "http://127.0.0.1:" + std::to_string(m_port);
}

std::vector<RecordedRequest> ScriptedServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void ScriptedServer::serve()
{
    while (!m_stopping) {
        pollfd p{m_listener, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        const int connection = accept(m_listener, nullptr, nullptr);
        if (connection < 0)
            continue;
        answer(connection);
        close(connection);
    }
}

void ScriptedServer::answer(int connection)
{
    std::string received;
    std::size_t head_end = std::string::npos;
    char buffer[65536];
    // Reads until the blank line ending the head; on a stop, ten seconds of silence or a closed
    // connection, nothing is recorded or answered.
    while (head_end == std::string::npos) {
        if (!wait_readable(connection, m_stopping, std::chrono::seconds(10)))
            return;
        const ssize_t n = recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        received.append(buffer, static_cast<std::size_t>(n));
        head_end = received.find("\r\n\r\n");
    }

    RecordedRequest request;
    std::size_t pos = 0;
    bool first = true;
    while (pos < head_end) {
        const std::size_t end = received.find("\r\n", pos);
        std::string line = received.substr(pos, end - pos);
        if (first)
            request.request_line = std::move(line);
        else
            request.header_lines.push_back(std::move(line));
        first = false;
        pos = end + 2;
    }
    // Bytes that arrived with the head already count toward the body; the rest is read up to
    // Content-Length, and a short body is recorded as it is.
    request.body = received.substr(head_end + 4);
    const std::string length_text = request.header("Content-Length");
    const std::size_t content_length = length_text.empty() ? 0 : std::stoul(length_text);
    while (request.body.size() < content_length) {
        if (!wait_readable(connection, m_stopping, std::chrono::seconds(10)))
            break;
        const ssize_t n = recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        request.body.append(buffer, static_cast<std::size_t>(n));
    }

    {
        // Recorded before the handler runs and before any delay, so requests() already shows it
        // while the reply is held back.
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
    }
    const Reply reply = m_handler(request);
    sleep_unless_stopping(reply.delay_before, m_stopping);
    const std::size_t to_send = std::min(reply.cut_after, reply.bytes.size());
    if (reply.trickle.count() > 0) {
        for (std::size_t i = 0; i < to_send && !m_stopping; ++i) {
            // MSG_NOSIGNAL keeps a departed client from raising SIGPIPE; a failed send ends the
            // answer.
            if (send(connection, reply.bytes.data() + i, 1, MSG_NOSIGNAL) <= 0)
                return;
            sleep_unless_stopping(reply.trickle, m_stopping);
        }
    } else {
        const std::size_t step = reply.pace_bytes > 0 ? reply.pace_bytes : to_send;
        // The head goes at once; pacing starts with the body.
        const std::size_t head = reply.bytes.find("\r\n\r\n");
        // The first chunk ends after the head's blank line. Example: a 50-byte head and 100-byte
        // body with pace_bytes 30 go out as 50, 30, 30, 30, 10, with pace_delay after every chunk,
        // the head and the last included. Without a head marker the first chunk is simply step
        // long.
        std::size_t next_end = head == std::string::npos ? 0 : std::min(to_send, head + 4);
        std::size_t sent = 0;
        while (sent < to_send && !m_stopping) {
            const std::size_t end = next_end > sent ? next_end : std::min(to_send, sent + step);
            while (sent < end) {
                const ssize_t n = send(connection, reply.bytes.data() + sent, end - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    return;
                sent += static_cast<std::size_t>(n);
            }
            if (reply.pace_bytes > 0)
                sleep_unless_stopping(reply.pace_delay, m_stopping);
        }
    }
    if (reply.hang) {
        while (!m_stopping) {
            // Drain what the client sends, so a closed connection ends the wait.
            pollfd p{connection, POLLIN, 0};
            // recv returning zero or less means the client closed or failed, which ends the hang.
            if (poll(&p, 1, 50) > 0 && recv(connection, buffer, sizeof buffer, 0) <= 0)
                return;
        }
        return;
    }
    // Half-closes so the client sees the end of the reply while this side can still notice its
    // close.
    shutdown(connection, SHUT_WR);
    // Let the client read everything before the socket goes away.
    wait_readable(connection, m_stopping, std::chrono::seconds(2));
}

} // namespace lumavex::test
