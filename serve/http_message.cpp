/*
 * Parses an HTTP/1.x request head into an HttpRequest and provides the text helpers the server
 * uses around it: reason phrases, IMF-fixdate formatting and parsing, percent escapes and query
 * lookup. parse_request_head checks the request line, then each header line, lower-casing names
 * and trimming values, and finally rejects a head that announces a body. On the first problem
 * found it returns at once, carrying whatever request fields were filled up to that point.
 * OpenFile owns one descriptor and closes it when destroyed or overwritten by a move. path, query
 * and query_value split the raw target, and nothing is decoded until percent_decode is applied to
 * a chosen value.
 */
#include "serve/http_message.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <ctime>

namespace lumavex::serve {

namespace {

// ASCII-only lower-casing: bytes outside A to Z, including UTF-8 bytes, pass unchanged, so the
// result does not depend on the locale.
char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Strips only spaces and tabs at both ends, so "  a b\t" gives "a b".
std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// RFC 9110's token characters: a method and a header name are made of them.
bool is_token(std::string_view text)
{
    constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
    return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
            || extra.find(c) != std::string_view::npos;
    });
}

// A field value may hold visible bytes, spaces, tabs and bytes of 0x80 and above; no other
// control byte (a NUL or a bare CR smuggles a second meaning past a proxy).
bool is_field_value(std::string_view text)
{
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7f;
    });
}

// An origin-form target must start with '/' and hold no space, control byte or DEL, while bytes
// 0x80 and above pass; "/a b" is refused because of its space.
bool is_target(std::string_view text)
{
    return !text.empty() && text.front() == '/' && std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte > 0x20 && byte != 0x7f;
    });
}

// Returns -1 for a byte that is not a hex digit, which lets percent_decode reject the escape.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Indexed by gmtime_r's tm_wday (0 is Sunday) and tm_mon (0 is January); parse_http_date also
// searches month_names and uses the position found as tm_mon.
constexpr std::array<const char*, 7> day_names = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> month_names = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

} // namespace

// A linear scan with an exact compare; because parse_request_head stores names in lower case,
// `name` must also be lower case. The pointer refers into `headers` and stays valid only while
// that vector is unchanged.
const std::string* HttpRequest::header(std::string_view name) const
{
    for (const auto& [key, value] : headers)
        if (key == name)
            return &value;
    return nullptr;
}

// "/a?b=1" gives "/a"; with no '?', find returns npos and the whole target is returned.
std::string_view HttpRequest::path() const
{
    const std::string_view all = target;
    return all.substr(0, all.find('?'));
}

// Only the first '?' splits, so "/a?x?y" has the query "x?y".
std::string_view HttpRequest::query() const
{
    const std::string_view all = target;
    const std::size_t mark = all.find('?');
    return mark == std::string_view::npos ? std::string_view() : all.substr(mark + 1);
}

ParsedHead parse_request_head(std::string_view head)
{
    ParsedHead parsed;
    HttpRequest& request = parsed.request;
    // Returns a copy of `parsed` with the problem set, so each early return carries the fields
    // read so far.
    const auto fail = [&parsed](HeadProblem problem) {
        parsed.problem = problem;
        return parsed;
    };
    std::size_t line_end = head.find("\r\n");
    if (line_end == std::string_view::npos)
        return fail(HeadProblem::malformed);
    const std::string_view line = head.substr(0, line_end);
    // The method ends at the first space, the version starts after the last space, and the target
    // lies between them. In "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is
    // substr(4, 2) = "/a". A line with one space or none is malformed.
    const std::size_t first_space = line.find(' ');
    const std::size_t last_space = line.rfind(' ');
    if (first_space == std::string_view::npos || first_space == last_space)
        return fail(HeadProblem::malformed);
    request.method = line.substr(0, first_space);
    request.target = line.substr(first_space + 1, last_space - first_space - 1);
    const std::string_view version = line.substr(last_space + 1);
    if (!is_token(request.method) || !is_target(request.target))
        return fail(HeadProblem::malformed);
    // Only the exact strings HTTP/1.1 and HTTP/1.0 are accepted. Any other "HTTP/..." version
    // yields `version`, and anything else yields `malformed`.
    if (version == "HTTP/1.1")
        request.minor_version = 1;
    else if (version == "HTTP/1.0")
        request.minor_version = 0;
    else if (version.starts_with("HTTP/"))
        return fail(HeadProblem::version);
    else
        return fail(HeadProblem::malformed);

    // Reads header lines until the empty line. A line without a closing CRLF is malformed. An
    // obsolete folded line starts with a space or tab, so its name is not a token and it is also
    // refused.
    std::size_t at = line_end + 2;
    while (at < head.size()) {
        line_end = head.find("\r\n", at);
        if (line_end == std::string_view::npos)
            return fail(HeadProblem::malformed);
        const std::string_view field = head.substr(at, line_end - at);
        at = line_end + 2;
        if (field.empty())
            break;
        const std::size_t colon = field.find(':');
        // is_field_value checks the whole line, name included, so a control byte anywhere in the
        // line is refused.
        if (colon == std::string_view::npos || !is_token(field.substr(0, colon)) || !is_field_value(field))
            return fail(HeadProblem::malformed);
        std::string name(field.substr(0, colon));
        std::transform(name.begin(), name.end(), name.begin(), lower);
        // Duplicate names are kept in order; header() returns the first.
        request.headers.emplace_back(std::move(name), std::string(trim(field.substr(colon + 1))));
    }
    // Any Transfer-Encoding, whatever its value, counts as a body.
    if (request.header("transfer-encoding") != nullptr)
        return fail(HeadProblem::has_body);
    // Content-Length must be all decimal digits and fit in 64 bits. "0" passes, "5" gives
    // has_body, and "5x" or an empty value gives malformed. Only the first Content-Length header
    // is checked.
    if (const std::string* length = request.header("content-length")) {
        std::uint64_t bytes = 0;
        const auto [end, error] = std::from_chars(length->data(), length->data() + length->size(), bytes);
        if (error != std::errc() || end != length->data() + length->size())
            return fail(HeadProblem::malformed);
        if (bytes > 0)
            return fail(HeadProblem::has_body);
    }
    return parsed;
}

OpenFile::~OpenFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept
{
    // The self-move check keeps the object from closing its own descriptor; otherwise the current
    // descriptor is closed before this object takes the other's and leaves it at -1.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

HttpResponse HttpResponse::text(int status, std::string body)
{
    HttpResponse response;
    response.status = status;
    response.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    response.body = std::move(body);
    return response;
}

std::string_view reason_phrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    // Any status not listed gets "Unknown" rather than an empty phrase.
    default: return "Unknown";
    }
}

std::string http_date(std::int64_t seconds)
{
    const auto time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&time, &parts);
    // The 29-character result fits easily; http_date(0) gives "Thu, 01 Jan 1970 00:00:00 GMT".
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", day_names[static_cast<std::size_t>(parts.tm_wday)],
                  parts.tm_mday, month_names[static_cast<std::size_t>(parts.tm_mon)], parts.tm_year + 1900,
                  parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

std::optional<std::int64_t> parse_http_date(std::string_view text)
{
    // Only the IMF-fixdate form, which is what this server sends and what clients echo.
    if (text.size() != 29 || text.substr(3, 2) != ", " || !text.ends_with(" GMT"))
        return std::nullopt;
    // Parses exactly `length` characters starting at `at`; a leftover non-digit gives nullopt.
    const auto number = [&](std::size_t at, std::size_t length) -> std::optional<int> {
        int value = 0;
        const auto [end, error] = std::from_chars(text.data() + at, text.data() + at + length, value);
        if (error != std::errc() || end != text.data() + at + length)
            return std::nullopt;
        return value;
    };
    std::tm parts{};
    const auto day = number(5, 2);
    const auto year = number(12, 4);
    const auto hour = number(17, 2);
    const auto minute = number(20, 2);
    const auto second = number(23, 2);
    const auto month = std::find(month_names.begin(), month_names.end(), text.substr(8, 3));
    if (!day || !year || !hour || !minute || !second || month == month_names.end() || text[7] != ' '
        || text[11] != ' ' || text[16] != ' ' || text[19] != ':' || text[22] != ':')
        return std::nullopt;
    parts.tm_mday = *day;
    parts.tm_mon = static_cast<int>(month - month_names.begin());
    parts.tm_year = *year - 1900;
    parts.tm_hour = *hour;
    parts.tm_min = *minute;
    parts.tm_sec = *second;
    // timegm reads the fields as UTC, so the result has no local time-zone shift.
    return static_cast<std::int64_t>(timegm(&parts));
}

std::optional<std::string> percent_decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // '+' becomes a space before any escape is read, so "%2B" yields a literal '+'; "a+b%41"
        // decodes to "a bA".
        if (c == '+') {
            c = ' ';
        } else if (c == '%') {
            // An escape needs two more bytes: in "a%4" the check sees i + 2 = 3 >= 3 and fails.
            if (i + 2 >= text.size())
                return std::nullopt;
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            c = static_cast<char>(high * 16 + low);
            i += 2;
        }
        // A NUL, which can only come from "%00", makes the whole value fail.
        if (c == '\0')
            return std::nullopt;
        out += c;
    }
    return out;
}

// Keeps RFC 3986 unreserved bytes and writes each other byte as two uppercase hex digits, so "a
// b/é" becomes "a%20b%2F%C3%A9". A space becomes %20, which percent_decode reads back.
std::string percent_encode(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.'
            || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 15];
        }
    }
    return out;
}

// Splits on '&' and compares each raw, undecoded name. The first match wins even when its value is
// malformed, and then nullopt is returned without looking further. A pair with no '=' gives an
// empty string. query_value("a=1&b=x%20y", "b") gives "x y".
std::optional<std::string> query_value(std::string_view query, std::string_view name)
{
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const std::size_t equals = pair.find('=');
        if (pair.substr(0, equals) == name)
            return percent_decode(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
    }
    return std::nullopt;
}

} // namespace lumavex::serve
