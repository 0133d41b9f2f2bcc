#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumavex::serve {

// One request as it came in: its head only (the server takes no request bodies).
struct HttpRequest {
    std::string method;
    std::string target;     // as received: path and query, nothing decoded
    int minor_version = 1;  // HTTP/1.x
    std::vector<std::pair<std::string, std::string>> headers; // names in lower case, values trimmed

    // The first header of that name (lower case), or nullptr.
    const std::string* header(std::string_view name) const;
    std::string_view path() const;  // the target before '?'
    std::string_view query() const; // after '?', empty when none
};

// What a request head can be found to be, read from the bytes up to and including its empty line.
enum class HeadProblem {
    none,
    malformed,       // no request line, a header line without a colon, a control byte, a folded line
    version,         // not HTTP/1.0 or HTTP/1.1
    has_body,        // Content-Length above 0 or Transfer-Encoding: a body this server does not read
};

struct ParsedHead {
    HeadProblem problem = HeadProblem::none;
    HttpRequest request;
};
ParsedHead parse_request_head(std::string_view head);

// A file that the response sends from disk: an open descriptor it owns and closes.
class OpenFile final {
public:
    OpenFile() = default;
    explicit OpenFile(int fd) : m_fd(fd) {}
    ~OpenFile();
    OpenFile(OpenFile&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    OpenFile& operator=(OpenFile&& other) noexcept;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// The answer to one request. Either `body` or, when `file` is open, `file_length` bytes of it
// from `file_offset`. Content-Length, Date and Connection are added by the listener.
struct HttpResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    OpenFile file;
    std::int64_t file_offset = 0;
    std::int64_t file_length = 0;

    static HttpResponse text(int status, std::string body);
};

// The reason phrase of a status this server sends ("Not Found").
std::string_view reason_phrase(int status);

// A time as HTTP writes it: "Sun, 06 Nov 1994 08:49:37 GMT" (seconds since the epoch, UTC).
std::string http_date(std::int64_t seconds);
// Reads such a time; nullopt when the text is not one.
std::optional<std::int64_t> parse_http_date(std::string_view text);

// Percent-decodes a query value ('+' is a space); nullopt when an escape is malformed or the
// result holds a NUL.
std::optional<std::string> percent_decode(std::string_view text);
// Percent-encodes every byte outside RFC 3986's unreserved set.
std::string percent_encode(std::string_view bytes);
// The decoded value of `name` in a query ("a=1&b=2"); nullopt when absent or malformed.
std::optional<std::string> query_value(std::string_view query, std::string_view name);

} // namespace lumavex::serve
