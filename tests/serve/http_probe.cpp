#include "http_probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>

namespace lumavex::test {

std::string ProbeResponse::header(const std::string& name) const
{
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

ProbeConnection::ProbeConnection(std::uint16_t port)
{
    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On a failed connect the socket is closed and marked -1, so connected() reports false and the
    // destructor does not close it twice.
    if (::connect(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(m_socket);
        m_socket = -1;
    }
}

ProbeConnection::~ProbeConnection()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

bool ProbeConnection::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE. The loop
        // covers partial writes.
        const ssize_t sent = ::send(m_socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

bool ProbeConnection::fill(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd wait{m_socket, POLLIN, 0};
    // A deadline that has passed, a poll timeout or a poll error all end the wait without reading.
    if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0)
        return false;
    char piece[65536];
    const ssize_t got = ::recv(m_socket, piece, sizeof piece, 0);
    // A return of 0 means the peer closed the connection; it fails just like an error.
    if (got <= 0)
        return false;
    m_buffer.append(piece, static_cast<std::size_t>(got));
    return true;
}

std::optional<ProbeResponse> ProbeConnection::read(bool head_only, std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::size_t end = 0;
    // Reads until the blank line that ends the head; any body bytes already received stay in
    // m_buffer.
    while ((end = m_buffer.find("\r\n\r\n")) == std::string::npos)
        if (!fill(deadline))
            return std::nullopt;
    ProbeResponse response;
    // The head keeps the CRLF of its last header line, so the loop below finds an end for every
    // line.
    const std::string head = m_buffer.substr(0, end + 2);
    m_buffer.erase(0, end + 4);
    std::size_t line_end = head.find("\r\n");
    const std::string status_line = head.substr(0, line_end);
    // In "HTTP/1.1 200 OK" the code is at offsets 9 to 11, so a shorter line cannot hold one.
    if (status_line.size() < 12)
        return std::nullopt;
    std::from_chars(status_line.data() + 9, status_line.data() + 12, response.status);
    // Header names are lower-cased and leading spaces removed from values; a repeated name keeps
    // its last value.
    for (std::size_t at = line_end + 2; at < head.size(); at = line_end + 2) {
        line_end = head.find("\r\n", at);
        const std::string line = head.substr(at, line_end - at);
        const std::size_t colon = line.find(':');
        std::string name = line.substr(0, colon);
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ')
            value.erase(0, 1);
        response.headers[name] = value;
    }
    std::size_t length = 0;
    const std::string length_text = response.header("content-length");
    // A missing or non-numeric Content-Length leaves length at 0, since from_chars then writes
    // nothing.
    std::from_chars(length_text.data(), length_text.data() + length_text.size(), length);
    // Answers to HEAD and 304 answers carry no body even when they state a length.
    if (head_only || response.status == 304)
        length = 0;
    while (m_buffer.size() < length)
        if (!fill(deadline))
            return std::nullopt;
    response.body = m_buffer.substr(0, length);
    m_buffer.erase(0, length);
    return response;
}

bool ProbeConnection::closed_within(std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // Any data that arrives is read and dropped. A recv of 0 or an error means the connection
    // ended; a poll that times out means it did not end in time.
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd ready{m_socket, POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (::poll(&ready, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) <= 0)
            return false;
        char piece[4096];
        const ssize_t got = ::recv(m_socket, piece, sizeof piece, 0);
        if (got <= 0)
            return true;
    }
    return false;
}

std::optional<ProbeResponse> probe(std::uint16_t port, std::string_view target, std::string_view extra_headers,
                                   std::string_view method)
{
    ProbeConnection connection(port);
    if (!connection.connected())
        return std::nullopt;
    // Connection: close asks the server to end the connection after the answer. Each extra header
    // line must end in CRLF, and the final CRLF ends the head.
    std::string request = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1:"
        + std::to_string(port) + "\r\nConnection: close\r\n" + std::string(extra_headers) + "\r\n";
    if (!connection.send(request))
        return std::nullopt;
    return connection.read(method == "HEAD");
}

std::string basic_authorization(std::string_view user, std::string_view password)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string plain = std::string(user) + ":" + std::string(password);
    std::string out;
    std::size_t i = 0;
    // Base64: each 3 bytes become 4 characters, 6 bits each. For example, "Aladdin:open sesame" is
    // 19 bytes, so 6 full groups and 1 byte are left, giving QWxhZGRpbjpvcGVuIHNlc2FtZQ==.
    for (; i + 2 < plain.size(); i += 3) {
        const auto a = static_cast<unsigned char>(plain[i]);
        const auto b = static_cast<unsigned char>(plain[i + 1]);
        const auto c = static_cast<unsigned char>(plain[i + 2]);
        out += alphabet[a >> 2];
        out += alphabet[((a & 3) << 4) | (b >> 4)];
        out += alphabet[((b & 15) << 2) | (c >> 6)];
        out += alphabet[c & 63];
    }
    // A leftover of one byte gives two characters and "=="; a leftover of two bytes gives three
    // characters and "=".
    if (i < plain.size()) {
        const auto a = static_cast<unsigned char>(plain[i]);
        const auto b = i + 1 < plain.size() ? static_cast<unsigned char>(plain[i + 1]) : 0;
        out += alphabet[a >> 2];
        out += alphabet[((a & 3) << 4) | (b >> 4)];
        out += i + 1 < plain.size() ? alphabet[(b & 15) << 2] : '=';
        out += '=';
    }
    return "Basic " + out;
}

std::uint16_t free_port()
{
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The zeroed address asks for port 0, so bind lets the system choose a port, which getsockname
    // reads back. After close, nothing holds the port.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(socket);
    return ntohs(address.sin_port);
}

} // namespace lumavex::test
