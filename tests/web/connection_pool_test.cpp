// The process's pool of connections: what it keeps for the requests that follow.
#include <barrier>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "platform/http_client.h"

using namespace lumavex;

namespace {

// An HTTP server on loopback that keeps its connections open and takes a while to answer, so
// that requests made together are under way at the same time; it counts the connections
// its requests came on.
class KeepingServer final {
public:
    explicit KeepingServer(int threads)
    {
        m_server.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
        m_server.set_keep_alive_max_count(100);
        m_server.set_keep_alive_timeout(2); // stopping the server waits for its idle connections this long
        m_server.set_logger([this](const httplib::Request& request, const httplib::Response&) {
            std::lock_guard lock(m_mutex);
            m_connections.insert(request.remote_port);
        });
        m_server.Get("/page", [](const httplib::Request&, httplib::Response& response) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            response.set_content("page", "text/plain");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~KeepingServer()
    {
        m_server.stop();
        m_thread.join();
    }
    KeepingServer(const KeepingServer&) = delete;
    KeepingServer& operator=(const KeepingServer&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/page"; }
    std::size_t connections() const
    {
        std::lock_guard lock(m_mutex);
        return m_connections.size();
    }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::set<int> m_connections;
};

} // namespace

// Eight threads read three rounds of pages together, as a search with eight jobs does: the
// eight connections of the first round all stay in the pool and carry the other rounds.
TEST(ConnectionPool, MoreThanFourConnectionsAtOnceAreAllKept)
{
    constexpr int threads = 8;
    constexpr int rounds = 3;
    KeepingServer server(threads + 2);
    std::barrier round_done(threads);
    std::vector<int> failures(threads, 0);
    std::vector<std::thread> readers;
    for (int i = 0; i < threads; ++i) {
        readers.emplace_back([&, i] {
            for (int round = 0; round < rounds; ++round) {
                HttpExchange exchange{std::string()};
                exchange.set_phase_timeout(std::chrono::seconds(10));
                exchange.set_url(server.url());
                if (exchange.perform("").error != HttpError::none)
                    ++failures[i];
                round_done.arrive_and_wait(); // every connection is back in the pool
            }
        });
    }
    for (std::thread& t : readers)
        t.join();
    for (int i = 0; i < threads; ++i)
        EXPECT_EQ(failures[i], 0) << "reader " << i;
    EXPECT_EQ(server.connections(), static_cast<std::size_t>(threads));
}
