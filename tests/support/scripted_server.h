#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumavex::test {

// A request exactly as it arrived: request line and header lines in order, without line ends.
struct RecordedRequest {
    std::string request_line;
    std::vector<std::string> header_lines;
    std::string body;

    // The value of the first header line of that name (letter case ignored); "" when none.
    std::string header(std::string_view name) const;
    // The header lines except those the client forms itself (Host, Content-Length).
    std::vector<std::string> lines_besides_host_and_length() const;
};

// What the server does with one connection.
struct Reply {
    std::string bytes;                          // sent as they are
    std::chrono::milliseconds delay_before{0};  // wait before the first byte
    std::size_t cut_after = std::string::npos;  // send only this many bytes, then close
    std::chrono::milliseconds trickle{0};       // pause after every byte sent
    std::size_t pace_bytes = 0;                 // with pace_delay: after the head, send this many bytes, then pause
    std::chrono::milliseconds pace_delay{0};
    bool hang = false;                          // after the bytes, keep the connection open and silent
};

// A complete HTTP/1.1 response with Content-Length and "Connection: close".
Reply http_reply(std::string status_line, std::vector<std::string> headers, std::string body);

// What a mirror answers to the downloader's "Range:bytes=N-" line for `file`: 206 with the
// bytes from N on, or 416 naming the file's size when N is at or past its end.
Reply range_reply(const RecordedRequest& request, const std::string& file);

// An HTTP server on an ephemeral loopback port, in a thread of its own, that records every
// request and answers each connection as the handler scripts it. One connection at a time.
class ScriptedServer final {
public:
    using Handler = std::function<Reply(const RecordedRequest&)>;

    explicit ScriptedServer(Handler handler);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    int port() const { return m_port; }
    std::string root() const; // "http://127.0.0.1:<port>"

    std::vector<RecordedRequest> requests() const;

private:
    void serve();
    void answer(int connection);

    Handler m_handler;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    std::vector<RecordedRequest> m_requests;
    std::thread m_thread;
};

} // namespace lumavex::test
