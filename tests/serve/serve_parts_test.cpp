// The pieces of the shelf server that decide what is sent: the request head, Range, the
// password check, the listening address, Content-Disposition.
#include <gtest/gtest.h>

#include "serve/book_files.h"
#include "serve/http_listener.h"
#include "serve/http_message.h"
#include "serve/shelf_catalogue.h"
#include "serve/shelf_server.h"

namespace lumavex::serve {
namespace {

TEST(ServeParts, RequestHeads)
{
    struct Row {
        const char* name;
        std::string head;
        HeadProblem problem;
    };
    // Each head maps to one HeadProblem: any body, by length or chunked, is has_body, HTTP/2.0 is
    // version, and anything that breaks the line grammar (an absolute target, NUL or bare CR, a
    // folded line, a space before the colon, a missing version or a bad length) is malformed. The
    // NUL rows build the string with an explicit length so the embedded NUL does not end it.
    const Row rows[] = {
        {"plain GET", "GET /opds HTTP/1.1\r\nHost: a\r\n\r\n", HeadProblem::none},
        {"HTTP/1.0", "GET /opds HTTP/1.0\r\n\r\n", HeadProblem::none},
        {"empty body length", "GET /opds HTTP/1.1\r\nContent-Length: 0\r\n\r\n", HeadProblem::none},
        {"a body", "POST /opds HTTP/1.1\r\nContent-Length: 5\r\n\r\n", HeadProblem::has_body},
        {"chunked body", "GET /opds HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", HeadProblem::has_body},
        {"bad length", "GET /opds HTTP/1.1\r\nContent-Length: 5x\r\n\r\n", HeadProblem::malformed},
        {"HTTP/2", "GET /opds HTTP/2.0\r\n\r\n", HeadProblem::version},
        {"no version", "GET /opds\r\n\r\n", HeadProblem::malformed},
        {"absolute target", "GET http://a/opds HTTP/1.1\r\n\r\n", HeadProblem::malformed},
        {"NUL in target", std::string("GET /op\0ds HTTP/1.1\r\n\r\n", 24), HeadProblem::malformed},
        {"NUL in a value", std::string("GET /opds HTTP/1.1\r\nX: a\0b\r\n\r\n", 31), HeadProblem::malformed},
        {"bare CR in a value", "GET /opds HTTP/1.1\r\nX: a\rb\r\n\r\n", HeadProblem::malformed},
        {"folded line", "GET /opds HTTP/1.1\r\nX: a\r\n b\r\n\r\n", HeadProblem::malformed},
        {"space before colon", "GET /opds HTTP/1.1\r\nX : a\r\n\r\n", HeadProblem::malformed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parse_request_head(row.head).problem, row.problem);
    }
    // Header names match in any case, so RANGE is found as range, and the value comes back with
    // its surrounding spaces trimmed; path() leaves out the query, and query_value percent-decodes
    // it into UTF-8.
    const ParsedHead parsed = parse_request_head("GET /opds/search?q=%E4%B8%AD HTTP/1.1\r\nRANGE:  bytes=1-2 \r\n\r\n");
    ASSERT_EQ(parsed.problem, HeadProblem::none);
    EXPECT_EQ(parsed.request.path(), "/opds/search");
    EXPECT_EQ(query_value(parsed.request.query(), "q"), "中");
    ASSERT_NE(parsed.request.header("range"), nullptr);
    EXPECT_EQ(*parsed.request.header("range"), "bytes=1-2");
}

TEST(ServeParts, QueryValues)
{
    // A plus decodes to a space; a broken or cut-short escape and an escaped NUL give no value at
    // all rather than a partial one.
    EXPECT_EQ(query_value("q=a+b&page=2", "q"), "a b");
    EXPECT_EQ(query_value("q=a&page=2", "page"), "2");
    EXPECT_EQ(query_value("q=a", "page"), std::nullopt);
    EXPECT_EQ(query_value("q=%zz", "q"), std::nullopt); // a broken escape
    EXPECT_EQ(query_value("q=%4", "q"), std::nullopt);  // cut short
    EXPECT_EQ(query_value("q=a%00b", "q"), std::nullopt);
    // The space and the slash are escaped too, and each UTF-8 byte of the non-ASCII text becomes
    // its own %XX.
    EXPECT_EQ(percent_encode("作者 a/b"), "%E4%BD%9C%E8%80%85%20a%2Fb");
}

TEST(ServeParts, Ranges)
{
    struct Row {
        const char* header;
        ByteRange::Kind kind;
        std::int64_t first;
        std::int64_t last;
    };
    constexpr std::int64_t size = 100;
    // Traced against a 100-byte file: an open end or an end past 99 is clamped to 99, and a suffix
    // -N means the last N bytes, so -10 is 90-99 and -500 the whole 0-99. A start at 100 or a
    // suffix of 0 cannot be met. A reversed pair, several ranges, another unit, non-digits or a
    // number too large for int64 make the header ignored, so the whole file is sent.
    const Row rows[] = {
        {"bytes=0-9", ByteRange::Kind::part, 0, 9},
        {"bytes=90-", ByteRange::Kind::part, 90, 99},
        {"bytes=90-500", ByteRange::Kind::part, 90, 99},
        {"bytes=-10", ByteRange::Kind::part, 90, 99},
        {"bytes=-500", ByteRange::Kind::part, 0, 99},
        {"bytes=99-99", ByteRange::Kind::part, 99, 99},
        {"bytes=100-", ByteRange::Kind::unsatisfiable, 0, 0},
        {"bytes=-0", ByteRange::Kind::unsatisfiable, 0, 0},
        {"bytes=5-2", ByteRange::Kind::whole, 0, 0},
        {"bytes=0-1,5-6", ByteRange::Kind::whole, 0, 0},
        {"items=0-1", ByteRange::Kind::whole, 0, 0},
        {"bytes=a-b", ByteRange::Kind::whole, 0, 0},
        {"bytes=-", ByteRange::Kind::whole, 0, 0},
        {"bytes=-1-2", ByteRange::Kind::whole, 0, 0},
        {"bytes=99999999999999999999-", ByteRange::Kind::whole, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.header);
        const ByteRange range = parse_range(row.header, size);
        EXPECT_EQ(range.kind, row.kind);
        // first and last mean something only for a part, so other kinds are checked on kind alone.
        if (row.kind == ByteRange::Kind::part) {
            EXPECT_EQ(range.first, row.first);
            EXPECT_EQ(range.last, row.last);
        }
    }
    EXPECT_EQ(parse_range("bytes=0-", 0).kind, ByteRange::Kind::unsatisfiable); // nothing of an empty file
}

TEST(ServeParts, BasicCredentials)
{
    // "lumavex:secret-password-1234" and near misses, in Base64.
    struct Row {
        const char* name;
        std::string header;
        bool match;
    };
    // The scheme name matches in any case and the padding may be left off, but user and password
    // must both be present and equal in full; an empty header, another scheme or text that is not
    // Base64 never matches.
    const Row rows[] = {
        {"right", "Basic bHVtYXZleDpzZWNyZXQtcGFzc3dvcmQtMTIzNA==", true},
        {"scheme in lower case", "basic bHVtYXZleDpzZWNyZXQtcGFzc3dvcmQtMTIzNA==", true},
        {"no padding", "Basic bHVtYXZleDpzZWNyZXQtcGFzc3dvcmQtMTIzNA", true},
        {"wrong password", "Basic bHVtYXZleDpzZWNyZXQtcGFzc3dvcmQtMTIzNQ==", false},
        {"wrong user", "Basic YWRtaW46c2VjcmV0LXBhc3N3b3JkLTEyMzQ=", false},
        {"password alone", "Basic c2VjcmV0LXBhc3N3b3JkLTEyMzQ=", false},
        {"a prefix of it", "Basic bHVtYXZleDpzZWNyZXQ=", false},
        {"empty", "", false},
        {"other scheme", "Bearer bHVtYXZleDpzZWNyZXQtcGFzc3dvcmQtMTIzNA==", false},
        {"not Base64", "Basic !!!!", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(basic_credentials_match(row.header, "lumavex", "secret-password-1234"), row.match);
    }
}

TEST(ServeParts, ListenAddressesAndWhoNeedsThePassword)
{
    struct Row {
        const char* text;
        bool valid;
        bool password_by_default;
    };
    // Any 127.x.x.x address, [::1] and localhost count as loopback and serve without a password by
    // default; every other host, the all-addresses forms included, asks for one. A port is
    // required, IPv6 must be in brackets, neither host nor port may be empty, and a port above
    // 65535 is invalid.
    const Row rows[] = {
        {"127.0.0.1:8399", true, false}, {"127.5.6.7:1", true, false}, {"[::1]:8399", true, false},
        {"localhost:80", true, false},   {"0.0.0.0:8399", true, true}, {"192.168.1.5:8399", true, true},
        {"[::]:8399", true, true},       {"127.0.0.1", false, false},  {"::1:8399", false, false},
        {"a:99999", false, false},       {":8399", false, false},      {"127.0.0.1:", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const std::optional<ListenAddress> address = parse_listen_address(row.text);
        ASSERT_EQ(address.has_value(), row.valid);
        if (!address)
            continue;
        // With no choice given the host decides; an explicit true or false overrides it for every
        // address.
        EXPECT_EQ(password_required(*address, std::nullopt), row.password_by_default);
        EXPECT_TRUE(password_required(*address, true));
        EXPECT_FALSE(password_required(*address, false));
    }
}

TEST(ServeParts, DownloadNames)
{
    // The quoted filename keeps only plain ASCII, each run of other bytes becoming one underscore,
    // while filename* carries the full name percent-encoded as UTF-8. In the second case the
    // quote, the backslash and the CR LF pair each collapse to one underscore, and filename*
    // escapes them along with the colon and the space.
    EXPECT_EQ(content_disposition("斗破苍穹.epub"),
              "attachment; filename=\"_.epub\"; filename*=UTF-8''%E6%96%97%E7%A0%B4%E8%8B%8D%E7%A9%B9.epub");
    // Quotes, backslashes and line breaks cannot break out of the header.
    EXPECT_EQ(content_disposition("a\"b\\c\r\nSet-Cookie: x.zip"),
              "attachment; filename=\"a_b_c_Set-Cookie: x.zip\"; filename*=UTF-8''a%22b%5Cc%0D%0ASet-Cookie%3A%20x.zip");
}

TEST(ServeParts, BookKeysAreStableAndDistinct)
{
    // The same site and post id give the same key, and a change in either gives another.
    const std::string key = shelf_book_key("http://site.test", "1001");
    EXPECT_EQ(key, shelf_book_key("http://site.test", "1001"));
    EXPECT_NE(key, shelf_book_key("http://site.test", "1002"));
    EXPECT_NE(key, shelf_book_key("http://other.test", "1001"));
    EXPECT_NE(shelf_book_key("a", std::string_view("b\0c", 3)), shelf_book_key(std::string_view("a\0b", 3), "c")); // fields cannot run into each other
    // 36 characters is the UUID text form, 32 hex digits in groups of 8-4-4-4-12 joined by four
    // hyphens; index 14 starts the third group, where the version digit sits, and index 19 starts
    // the fourth, whose first digit is 8, 9, a or b for the standard variant.
    ASSERT_EQ(key.size(), 36U);
    EXPECT_EQ(key[14], '8'); // version 8
    EXPECT_NE(std::string("89ab").find(key[19]), std::string::npos);
}

} // namespace
} // namespace lumavex::serve
