#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace lumavex::test {

// An answer as it came over the wire.
struct ProbeResponse {
    int status = 0;
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
    std::string header(const std::string& name) const;
};

// One client connection to a server on 127.0.0.1, sending whatever bytes a test writes:
// requests a library would never send included.
class ProbeConnection final {
public:
    explicit ProbeConnection(std::uint16_t port);
    ~ProbeConnection();
    ProbeConnection(const ProbeConnection&) = delete;
    ProbeConnection& operator=(const ProbeConnection&) = delete;

    bool connected() const { return m_socket >= 0; }
    bool send(std::string_view bytes);
    // Reads one answer (with no body when `head_only`); nullopt when the connection closed
    // first or nothing whole came within `wait`.
    std::optional<ProbeResponse> read(bool head_only = false,
                                      std::chrono::milliseconds wait = std::chrono::milliseconds(10000));
    // True when the server closes the connection within `wait` (it reads as ended).
    bool closed_within(std::chrono::milliseconds wait);
    int socket() const { return m_socket; }

private:
    bool fill(std::chrono::steady_clock::time_point deadline);

    int m_socket = -1;
    std::string m_buffer;
};

// A GET (or another method) on a new connection, with extra header lines ("Name: value\r\n").
std::optional<ProbeResponse> probe(std::uint16_t port, std::string_view target, std::string_view extra_headers = {},
                                   std::string_view method = "GET");

// A loopback port no one listens on now (the system's choice, given back at once).
std::uint16_t free_port();

// "Basic ..." for a user and password.
std::string basic_authorization(std::string_view user, std::string_view password);

} // namespace lumavex::test
