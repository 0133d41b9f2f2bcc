#pragma once

#include <filesystem>
#include <memory>
#include <thread>

namespace lumavex::bench {

// An HTTPS server on loopback that answers every GET with what a plain HTTP server on
// `upstream_port` answers: the demo site over TLS, with a certificate made for the bench.
// Connections are kept alive as the demo site keeps its own.
class TlsFront final {
public:
    TlsFront(int upstream_port, const std::filesystem::path& certificate, const std::filesystem::path& key);
    ~TlsFront();
    TlsFront(const TlsFront&) = delete;
    TlsFront& operator=(const TlsFront&) = delete;

    int port() const { return m_port; }

private:
    struct Server;
    std::unique_ptr<Server> m_server;
    int m_port = 0;
    std::thread m_thread;
};

// Makes a self-signed certificate for 127.0.0.1 and its key (with the openssl tool);
// false when that fails.
bool make_certificate(const std::filesystem::path& certificate, const std::filesystem::path& key);

} // namespace lumavex::bench
