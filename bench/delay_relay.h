#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace lumavex::bench {

// A TCP relay on loopback that puts a network's round trip between its clients and a
// server: every byte reaches the other side half a round trip after it was sent, and the
// first bytes of a new connection wait one round trip more, as a connection's handshake
// costs one. Loopback alone would hide what a new connection and each request cost.
class DelayRelay final {
public:
    DelayRelay(int upstream_port, std::chrono::milliseconds round_trip);
    ~DelayRelay();
    DelayRelay(const DelayRelay&) = delete;
    DelayRelay& operator=(const DelayRelay&) = delete;

    int port() const { return m_port; }
    // Connections accepted so far.
    int connections() const { return m_connections; }

private:
    void accept_loop();
    void relay(int client);

    int m_upstream_port;
    std::chrono::milliseconds m_round_trip;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_connections{0};
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<std::thread> m_relays;
};

} // namespace lumavex::bench
