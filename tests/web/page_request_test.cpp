/*
 * Exercises http_request and the charset step against ScriptedServer, a loopback server that
 * records each request it receives and answers with a Reply built by the test's lambda. Each test
 * builds a server, makes one or more calls, then reads server.requests() in arrival order to check
 * request lines, headers and bodies. The returned PageResult carries the page text, status,
 * cookies, header block, redirect target and the kind of failure. A port taken from a server that
 * has gone out of scope serves as an address where nothing listens, and default_request_lines
 * fixes the exact lines a request carries besides Host and Content-Length.
 */
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "support/text_literals.h"
#include "support/text_printer.h"

#include "platform/codepage.h"
#include "support/scripted_server.h"
#include "web/charset_labels.h"
#include "web/charset_step.h"
#include "web/page_request.h"

using namespace lumavex;

namespace {

// A GET's page text, empty on any failure.
Text http_request_text(const Text& url)
{
    // Only page_text is kept and the status and failure kind are dropped, so here a failed call
    // and an empty page look alike.
    return http_request(PageRequest{.url = url}).page_text;
}

} // namespace
using lumavex::test::http_reply;
using lumavex::test::RecordedRequest;
using lumavex::test::Reply;
using lumavex::test::ScriptedServer;

namespace {

using lumavex::test::t;

using lumavex::test::raw;

using lumavex::test::gbk;

// Judging by the header block checked in StatusTextAndResponseHeaders, http_reply writes the given
// headers and then adds Content-Length and Connection: close itself.
Reply ok_page(std::string body, std::vector<std::string> headers = {})
{
    return http_reply("HTTP/1.1 200 OK", std::move(headers), std::move(body));
}

// A port on loopback where nothing listens.
int closed_port()
{
    // The handler's empty Reply never matters: no request is sent before probe is destroyed at
    // return.
    ScriptedServer probe([](const RecordedRequest&) { return Reply{}; });
    return probe.port(); // the server closes its listener when it goes
}

// Order matters. Tests compare lines_besides_host_and_length() against this array element by
// element, and a form POST puts its Content-Type line between index 3 and index 4.
const char* const default_request_lines[] = {
    "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)",
    "Accept: text/html, application/xhtml+xml, */*",
    "Accept-Encoding: gbk, GB2312",
    "Accept-Language: zh-cn",
    "Cache-Control: no-cache",
};

} // namespace

TEST(FetchPage, SendsExactlyTheFiveDefaultLinesAndReadsAGbkPage)
{
    ScriptedServer server([](const RecordedRequest&) { return ok_page(gbk("<html>小说列表</html>")); });
    // The reply body is GBK bytes and the expected text holds the same characters, so a page with
    // no charset declaration is read in code page 936.
    EXPECT_EQ(http_request_text(t(server.root() + "/sort/23")), t("<html>小说列表</html>"));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].request_line, "GET /sort/23 HTTP/1.1");
    // Host must name the numeric loopback address with the server's port; it is checked apart from
    // the lines compared below.
    EXPECT_EQ(requests[0].header("Host"), "127.0.0.1:" + std::to_string(server.port()));
    // Every other line is compared in order, so an added, dropped or reordered default line fails
    // here.
    EXPECT_EQ(requests[0].lines_besides_host_and_length(),
              std::vector<std::string>(std::begin(default_request_lines), std::end(default_request_lines)));
}

TEST(FetchPage, FailuresGiveEmptyText)
{
    // Three kinds of bad input: a port with no listener, text that is not a URL, and an empty URL.
    // All give empty text because the helper keeps nothing but page_text.
    EXPECT_EQ(http_request_text(t("http://127.0.0.1:" + std::to_string(closed_port()) + "/")), Text{});
    EXPECT_EQ(http_request_text(t("not a url")), Text{});
    EXPECT_EQ(http_request_text(Text{}), Text{});
}

TEST(HttpRequest, ObjectNames)
{
    ScriptedServer server([](const RecordedRequest&) { return ok_page("x"); });
    // The table pins how the object name is built. With nothing after the host, or with a '?' or
    // '#' straight after it, the line is 'GET /' and the rest is dropped. After a path, '#' is
    // escaped as %23 rather than cut as a fragment, a tab becomes %09, a space %20 and the GBK
    // keyword's bytes are percent-escaped, while an existing %41 and a '..' segment stay as
    // written.
    const struct {
        std::string tail; // after the site root
        std::string request_line;
    } cases[] = {
        {"", "GET / HTTP/1.1"},
        {"?keyword=a", "GET / HTTP/1.1"},
        {"/?keyword=a&page=2", "GET /?keyword=a&page=2 HTTP/1.1"},
        {"/index.php?keyword=" + gbk("斗破 苍穹"), "GET /index.php?keyword=%B6%B7%C6%C6%20%B2%D4%F1%B7 HTTP/1.1"},
        {"/a/../b%41\t", "GET /a/../b%41%09 HTTP/1.1"},
        // "#" is part of what the server receives, like the rest of the extra information.
        {"/p#fragment", "GET /p%23fragment HTTP/1.1"},
        {"/index.php?keyword=C#", "GET /index.php?keyword=C%23 HTTP/1.1"},
        {"/?keyword=C#&page=2", "GET /?keyword=C%23&page=2 HTTP/1.1"},
        {"#top", "GET / HTTP/1.1"},
        {"?a#b", "GET / HTTP/1.1"},
    };
    // Each tail goes through raw, so GBK bytes, a tab or a '#' reach http_request unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        EXPECT_EQ(http_request({.url = raw(server.root() + c.tail)}).page_text, t("x"));
    }
    const auto requests = server.requests();
    // One request per case, in order, so the i-th recorded request line answers the i-th case.
    ASSERT_EQ(requests.size(), std::size(cases));
    for (std::size_t i = 0; i < requests.size(); ++i)
        EXPECT_EQ(requests[i].request_line, cases[i].request_line);
}

TEST(HttpRequest, VerbsBodiesAndContentType)
{
    ScriptedServer server([](const RecordedRequest&) { return ok_page("ok"); });
    // The NUL in the middle checks that body_bytes is sent by its length and not cut at the zero.
    const Bytes bytes = {'b', 0, 'y'};
    const Text url = t(server.root() + "/p");
    http_request({.url = url, .verb = HttpVerb::post, .body_text = t("a=1&b=书")});
    // Both bodies are given; body_bytes is the one sent. The caller's lowercase content-type is
    // written as 'Content-Type' at the front of the lines.
    http_request({.url = url, .verb = HttpVerb::post, .body_text = t("ignored"), .body_bytes = bytes,
                  .extra_headers = t("content-type: text/plain")});
    http_request({.url = url, .verb = HttpVerb::head});
    http_request({.url = url, .verb = HttpVerb::put, .body_text = t("put body")});
    http_request({.url = url, .verb = HttpVerb::delete_});
    http_request({.url = url, .verb = HttpVerb::get});
    http_request({.url = url}); // GET unless told otherwise

    const auto r = server.requests();
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[0].request_line, "POST /p HTTP/1.1");
    EXPECT_EQ(r[0].body, gbk("a=1&b=书"));
    // The text body goes out in code page 936: 'a=1&b=' is 6 bytes and the last character 2 more,
    // giving 8.
    EXPECT_EQ(r[0].header("Content-Length"), "8");
    EXPECT_EQ(r[0].header("Expect"), "");
    // The form Content-Type is inserted after the fourth default line, before Cache-Control, not
    // appended at the end.
    EXPECT_EQ(r[0].lines_besides_host_and_length(),
              (std::vector<std::string>{default_request_lines[0], default_request_lines[1], default_request_lines[2],
                                        default_request_lines[3], "Content-Type: application/x-www-form-urlencoded",
                                        default_request_lines[4]}));
    // body_bytes wins over body_text; the caller's Content-Type, in any case, is the only one.
    EXPECT_EQ(r[1].body, std::string("b\0y", 3));
    EXPECT_EQ(r[1].lines_besides_host_and_length().front(), "Content-Type: text/plain");
    // Six lines: the caller's Content-Type plus the five defaults, so no form Content-Type is
    // added beside it.
    EXPECT_EQ(r[1].lines_besides_host_and_length().size(), 6u);
    EXPECT_EQ(r[2].request_line, "HEAD /p HTTP/1.1");
    EXPECT_EQ(r[3].request_line, "PUT /p HTTP/1.1");
    EXPECT_EQ(r[3].body, "put body");
    EXPECT_EQ(r[4].request_line, "DELETE /p HTTP/1.1");
    EXPECT_EQ(r[5].request_line, "GET /p HTTP/1.1");
    EXPECT_EQ(r[6].request_line, "GET /p HTTP/1.1");
    // The form Content-Type appears exactly on the POST that relied on body_text. The body_bytes
    // POST, which brings its own type, and every other verb carry none.
    for (const auto& request : r)
        EXPECT_EQ(request.header("Content-Type") == "application/x-www-form-urlencoded",
                  request.request_line.starts_with("POST") && request.body != std::string("b\0y", 3))
            << request.request_line;
}

TEST(HttpRequest, CallerHeadersAndCredentials)
{
    ScriptedServer server([](const RecordedRequest&) { return ok_page("ok"); });
    // extra_headers holds CR LF separated lines in lowercase. Each is sent in capitalized form,
    // and User-Agent takes the place of the default one rather than being added.
    http_request({.url = t(server.root()), .extra_headers = t("user-agent: mine\r\nx-requested-with: y")});
    // default_headers = false drops all five default lines.
    http_request({.url = t(server.root()), .default_headers = false});

    const auto r = server.requests();
    ASSERT_EQ(r.size(), 2u);
    // The caller's lines come first in their own order, followed by the defaults they did not
    // replace.
    EXPECT_EQ(r[0].lines_besides_host_and_length(),
              (std::vector<std::string>{"User-Agent: mine", "X-Requested-With: y", default_request_lines[1],
                                        default_request_lines[2], default_request_lines[3], default_request_lines[4]}));
    EXPECT_TRUE(r[1].lines_besides_host_and_length().empty()) << "without default lines curl adds none of its own";
}

// Basic credentials answer a server that asks for them (401); they never go out unasked.
TEST(HttpRequest, ServerCredentialsOnlyWhenAsked)
{
    ScriptedServer server([](const RecordedRequest& r) {
        const bool is_private = r.request_line.find(" /private ") != std::string::npos;
        // The handler accepts one exact Basic value, which the client must build from the
        // user_name and password it was given. Any other or absent Authorization gets a 401 with a
        // Basic challenge.
        if (is_private && r.header("Authorization") != "Basic dTpw")
            return http_reply("HTTP/1.1 401 Unauthorized", {"WWW-Authenticate: Basic realm=\"novels\""}, "denied");
        return ok_page(is_private ? "secret" : "open");
    });
    // Sends a GET with the given credentials; the status text is copied out only when a target is
    // passed.
    auto request = [&](const std::string& path, const char* user, const char* password, Text* status = nullptr) {
        PageResult result = http_request({.url = t(server.root() + path), .user_name = t(user), .password = t(password)});
        if (status != nullptr)
            *status = result.status_text;
        return result.page_text;
    };
    Text status;
    // This call sends two requests: the first without Authorization, the second in answer to the
    // 401.
    EXPECT_EQ(request("/private", "u", "p", &status), t("secret"));
    EXPECT_EQ(status, t("200 OK"));
    EXPECT_EQ(request("/open", "u", "p"), t("open"));
    // The 401 is the final response here, so its body and status text become the result rather
    // than a failure.
    EXPECT_EQ(request("/private", "u", "", &status), t("denied")) << "a user name without a password sets none";
    EXPECT_EQ(status, t("401 Unauthorized"));
    // A POST answers the challenge with its body again.
    EXPECT_EQ(http_request({.url = t(server.root() + "/private"), .verb = HttpVerb::post, .body_text = t("a=1"),
                            .user_name = t("u"), .password = t("p")})
                  .page_text,
              t("secret"));

    const auto r = server.requests();
    // Six requests. The first private GET makes two, /open one and the GET with no password one.
    // The POST makes two: r[4] without credentials and r[5] with them.
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[0].header("Authorization"), "") << "not before the server asks";
    EXPECT_EQ(r[1].request_line, "GET /private HTTP/1.1");
    EXPECT_EQ(r[1].header("Authorization"), "Basic dTpw");
    EXPECT_EQ(r[2].header("Authorization"), "") << "a server that does not ask gets none";
    EXPECT_EQ(r[3].header("Authorization"), "");
    EXPECT_EQ(r[4].header("Authorization"), "");
    EXPECT_EQ(r[5].request_line, "POST /private HTTP/1.1");
    EXPECT_EQ(r[5].header("Authorization"), "Basic dTpw");
    // The retried POST carries its body again, not an empty one.
    EXPECT_EQ(r[5].body, "a=1");
}

TEST(HttpRequest, ProxyListsAndTheEnvironment)
{
    ScriptedServer proxy([](const RecordedRequest& r) {
        // Every CONNECT is refused, so an https URL through this proxy never gets a tunnel.
        if (r.request_line.starts_with("CONNECT"))
            return http_reply("HTTP/1.1 403 Forbidden", {}, "");
        // A plain request without Proxy-Authorization gets a 407 challenge.
        if (r.header("Proxy-Authorization").empty())
            return http_reply("HTTP/1.1 407 Proxy Authentication Required", {"Proxy-Authenticate: Basic realm=\"p\""},
                              "who are you");
        return ok_page("via proxy");
    });
    const Text proxy_address = t("127.0.0.1:" + std::to_string(proxy.port()));
    Text status;
    // A .invalid name cannot resolve, so the page can only come from the proxy answering in the
    // site's place.
    EXPECT_EQ(http_request({.url = t("http://novels.invalid/a?b=1"), .proxy = proxy_address,
                            .proxy_user_name = t("pu"), .proxy_password = t("pp")})
                  .page_text,
              t("via proxy"));
    // An https URL goes through CONNECT. The proxy's 403 to it counts as a send failure and leaves
    // no status text.
    const PageResult tunnelled = http_request({.url = t("https://novels.invalid/s"), .proxy = proxy_address});
    EXPECT_EQ(tunnelled.failure, HttpFailure::send);
    EXPECT_EQ(tunnelled.status_text, Text{}) << "no response, no status text";

    // With no proxy given the connection is direct, whatever the environment names.
    ScriptedServer site([](const RecordedRequest&) { return ok_page("direct"); });
    // Both spellings are set. The call below names no proxy and must still go straight to site.
    setenv("http_proxy", ("http://" + proxy_address.bytes()).c_str(), 1);
    setenv("HTTP_PROXY", ("http://" + proxy_address.bytes()).c_str(), 1);
    EXPECT_EQ(http_request_text(t(site.root() + "/d")), t("direct"));
    // Removed at once, since the environment is shared by the whole test process.
    unsetenv("http_proxy");
    unsetenv("HTTP_PROXY");

    const auto r = proxy.requests();
    // Three requests: the proxied GET twice, without and then with proxy credentials, and the
    // CONNECT. The call made with the environment set adds none.
    ASSERT_EQ(r.size(), 3u);
    // The proxy credentials answer the proxy's 407; the first request goes without them.
    EXPECT_EQ(r[0].request_line, "GET http://novels.invalid/a?b=1 HTTP/1.1");
    EXPECT_EQ(r[0].header("Proxy-Authorization"), "");
    // No Proxy-Connection header is added to proxied requests.
    EXPECT_EQ(r[0].header("Proxy-Connection"), "");
    EXPECT_EQ(r[1].request_line, "GET http://novels.invalid/a?b=1 HTTP/1.1");
    EXPECT_EQ(r[1].header("Proxy-Authorization"), "Basic cHU6cHA=");
    // The tunnel request names the host with the https port 443.
    EXPECT_EQ(r[2].request_line, "CONNECT novels.invalid:443 HTTP/1.1");
    EXPECT_EQ(site.requests().size(), 1u);
}

TEST(HttpRequest, StatusTextAndResponseHeaders)
{
    ScriptedServer server([](const RecordedRequest&) {
        // A header value may hold GBK bytes; it comes back as text in response_headers.
        return http_reply("HTTP/1.1 404 Not Found", {"Set-Cookie: a=1; path=/", "Set-Cookie: b=2", gbk("X-Extra: 书")},
                          gbk("没有这一页"));
    });
    const PageResult result = http_request({.url = t(server.root() + "/none")});
    const Text &page = result.page_text, &status = result.status_text, &returned = result.returned_cookies,
               &headers = result.response_headers;
    // A 404 still yields its body as page text: an error status is not a failure.
    EXPECT_EQ(page, t("没有这一页"));
    EXPECT_EQ(status, t("404 Not Found"));
    // returned_cookies joins the name=value pair of each Set-Cookie in order with '; ' and drops
    // attributes such as path.
    EXPECT_EQ(returned, t("a=1; b=2"));
    // response_headers is the whole block as received, from the status line to the blank line,
    // including the lines http_reply added.
    EXPECT_EQ(headers, t("HTTP/1.1 404 Not Found\r\nSet-Cookie: a=1; path=/\r\nSet-Cookie: b=2\r\nX-Extra: 书\r\n"
                         "Content-Length: 10\r\nConnection: close\r\n\r\n"));
}

// Header lines that end in a bare LF (or mix both ends) reach the header and cookie steps
// with CR LF line ends.
TEST(HttpRequest, HeaderLinesEndingInABareLineFeed)
{
    ScriptedServer server([](const RecordedRequest&) {
        Reply reply;
        // The status line and three header lines end in a bare LF and one Set-Cookie in CR LF, so
        // both line ends meet in one block.
        reply.bytes = "HTTP/1.1 200 OK\nSet-Cookie: a=1\r\nSet-Cookie: b=2; path=/\nLocation: /next\n"
                      "Content-Length: 2\nConnection: close\n\nok";
        return reply;
    });
    const PageResult result = http_request({.url = t(server.root())});
    const Text &status = result.status_text, &returned = result.returned_cookies, &headers = result.response_headers,
               &redirect = result.redirect_target;
    EXPECT_EQ(result.page_text, t("ok"));
    EXPECT_EQ(status, t("200 OK"));
    EXPECT_EQ(returned, t("a=1; b=2"));
    EXPECT_EQ(redirect, t("/next"));
    // Each line end comes back as CR LF, the blank line that closes the block included.
    EXPECT_EQ(headers, t("HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2; path=/\r\nLocation: /next\r\n"
                         "Content-Length: 2\r\nConnection: close\r\n\r\n"));
}

TEST(HttpRequest, CookiesAreSentMergedAndCarriedAcrossARedirect)
{
    ScriptedServer server([](const RecordedRequest& r) {
        // The login answer sets s and redirects to /home, which sets b=3 on every request.
        if (r.request_line.starts_with("GET /login"))
            return http_reply("HTTP/1.1 302 Found", {"Set-Cookie: s=9; path=/", "Location: /home"}, "");
        return http_reply("HTTP/1.1 200 OK", {"Set-Cookie: b=3"}, "home");
    });
    // The caller's a=1 and b=2 are sent; the final response's b=3 then overrides b=2.
    const PageResult merged = http_request({.url = t(server.root() + "/login"), .cookies = t("a=1; b=2")});
    EXPECT_EQ(merged.page_text, t("home"));
    // The merge puts the response's cookies first and keeps a=1 after them. s=9, set by the
    // redirect response, is not in the list.
    EXPECT_EQ(merged.cookies, t("b=3; a=1"));
    EXPECT_EQ(merged.returned_cookies, t("b=3; a=1"));

    const PageResult unmerged = http_request({.url = t(server.root() + "/login")});
    // Without caller cookies nothing is merged, though the responses set cookies.
    EXPECT_EQ(unmerged.cookies, Text{});

    const auto r = server.requests();
    // Four requests: login and then home, once for each call.
    ASSERT_EQ(r.size(), 4u);
    // The caller's cookie string goes out as given.
    EXPECT_EQ(r[0].header("Cookie"), "a=1; b=2");
    // The redirect within the call carries the cookie its response set.
    EXPECT_NE(r[1].header("Cookie").find("s=9"), std::string::npos) << r[1].header("Cookie");
    // With no cookies the client stores none of its own.
    EXPECT_EQ(r[3].header("Cookie"), "");
}

TEST(HttpRequest, RedirectsFollowedOrNot)
{
    // Taken before the server starts, so the /gone redirect names a port where nothing listens.
    const int gone_port = closed_port();
    ScriptedServer server([gone_port](const RecordedRequest& r) {
        // The paths cover a followed 301, a target with an unsupported scheme, a redirect to
        // itself and a target that refuses connections.
        if (r.request_line.starts_with("GET /old"))
            return http_reply("HTTP/1.1 301 Moved Permanently", {"Location: /new", "X-From: old"}, "moved");
        if (r.request_line.starts_with("GET /ftp"))
            return http_reply("HTTP/1.1 302 Found", {"Location: ftp://127.0.0.1/file"}, "");
        if (r.request_line.starts_with("GET /loop"))
            return http_reply("HTTP/1.1 302 Found", {"Location: /loop"}, "");
        if (r.request_line.starts_with("GET /gone"))
            return http_reply("HTTP/1.1 302 Found", {"Location: http://127.0.0.1:" + std::to_string(gone_port) + "/"}, "");
        return ok_page("new page");
    });
    const PageResult followed = http_request({.url = t(server.root() + "/old")});
    EXPECT_EQ(followed.page_text, t("new page"));
    EXPECT_EQ(followed.redirect_target, Text{}) << "the final response has no Location";
    EXPECT_TRUE(starts_with(followed.response_headers, t("HTTP/1.1 200 OK\r\n")));
    // X-From is sent only on the 301, so its absence shows the block belongs to the final
    // response.
    EXPECT_EQ(find_text(followed.response_headers, t("X-From")), Text::npos) << "only the final response's block";

    // With no_redirect the 301 itself is the result: its body, status text and Location.
    const PageResult not_followed = http_request({.url = t(server.root() + "/old"), .no_redirect = true});
    EXPECT_EQ(not_followed.page_text, t("moved"));
    EXPECT_EQ(not_followed.redirect_target, t("/new"));
    EXPECT_EQ(not_followed.status_text, t("301 Moved Permanently"));
    Text status;

    // The address was fine; following the answer failed, as with a loop; a redirect to a
    // server that cannot be reached: the request went out, its answer led nowhere.
    for (const char* path : {"/ftp", "/loop", "/gone"}) {
        SCOPED_TRACE(path);
        const PageResult failed = http_request({.url = t(server.root() + path)});
        // All three count as response failures, not send failures, and none keeps the 3xx status
        // text.
        EXPECT_EQ(failed.failure, HttpFailure::response);
        EXPECT_EQ(failed.status_text, Text{});
    }
}

TEST(HttpRequest, BodiesAsTheServerSentThem)
{
    ScriptedServer server([](const RecordedRequest& r) {
        if (r.request_line.starts_with("GET /chunked")) {
            Reply reply;
            // Chunk sizes 3 and 2, then the 0 chunk that ends the body, so the page reads abc
            // followed by de.
            reply.bytes = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                          "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n";
            return reply;
        }
        if (r.request_line.starts_with("GET /gzip"))
            return ok_page(std::string("\x1F\x8B\x08\x00", 4), {"Content-Encoding: gzip"});
        // A NUL after two bytes: page text stops there, giving 'ab', while response_bytes keeps
        // all five.
        return ok_page(std::string("ab\0cd", 5));
    });
    EXPECT_EQ(http_request_text(t(server.root() + "/chunked")), t("abcde"));
    EXPECT_EQ(http_request({.url = t(server.root() + "/gzip")}).response_bytes, (Bytes{0x1F, 0x8B, 0x08, 0x00}));
    const PageResult zero = http_request({.url = t(server.root() + "/zero")});
    EXPECT_EQ(zero.page_text, t("ab"));
    EXPECT_EQ(zero.response_bytes, (Bytes{'a', 'b', 0, 'c', 'd'}));
}

TEST(HttpRequest, DeclaredCharacterSets)
{
    const std::string utf8_page = "<meta charset=\"utf-8\"><p>小说 \xEA\xB0\x80</p>"; // ends with a Hangul syllable
    const std::string gbk_only = "\x81\x40"; // a character of GBK that GB2312 lacks
    // 1100 spaces push the meta tag past the first 1024 bytes, where it is no longer looked for.
    const std::string padding(1100, ' ');
    const std::map<std::string, std::string> pages = {
        {"/utf8", utf8_page},
        {"/gb2312", "<meta charset=gb2312>" + gbk_only},
        {"/GB2312", "<meta charset=GB2312>" + gbk_only},
        {"/late", padding + utf8_page},
        {"/split", "<meta name=x\ncharset=utf-8>小"},
        {"/header-only", "<p>小</p>"},
        {"/unknown", "<meta charset=no-such-set>" + gbk_only},
    };
    ScriptedServer server([&pages](const RecordedRequest& r) {
        // Takes the path out of 'GET /path HTTP/1.1'. For 'GET /utf8 HTTP/1.1' the next space is
        // at index 9, so substr(4, 5) gives '/utf8'.
        const std::string path = r.request_line.substr(4, r.request_line.find(' ', 4) - 4);
        // Every page claims UTF-8 in Content-Type; the checks below show that header is never
        // consulted.
        return ok_page(pages.at(path), {"Content-Type: text/html; charset=utf-8"});
    });
    auto fetch = [&](const std::string& path) { return http_request_text(t(server.root() + path)); };

    // Decoded from UTF-8 into code page 936: the Chinese survives, and the Hangul syllable, which
    // code page 936 lacks, becomes '?'.
    EXPECT_EQ(fetch("/utf8"), t("<meta charset=\"utf-8\"><p>小说 ?</p>"));
    // A GBK label leaves the code page 936 reading alone, so the GBK-only pair 81 40 comes
    // through.
    EXPECT_EQ(fetch("/gb2312"), raw("<meta charset=gb2312>" + gbk_only)) << "not decoded a second time";
    EXPECT_EQ(fetch("/GB2312"), raw("<meta charset=GB2312>" + gbk_only)) << "a GBK label in any letter case";
    EXPECT_EQ(fetch("/late"), raw(padding + utf8_page)) << "beyond the first 1024 bytes";
    // A tag split across lines before charset gives no declaration, so the page stays as first
    // read.
    EXPECT_EQ(fetch("/split"), raw(pages.at("/split")));
    EXPECT_EQ(fetch("/header-only"), raw(pages.at("/header-only"))) << "the Content-Type header is not used";
    // An unknown label also leaves the page as first read.
    EXPECT_EQ(fetch("/unknown"), raw(pages.at("/unknown")));
}

// A declared name is a label of the WHATWG Encoding Standard, read without letter case and
// surrounding white space.
TEST(CharsetStep, LabelsNameTheEncodingsOfTheStandard)
{
    // Only exact labels match after trimming: cp936 is not a label of the standard, and neither is
    // 'utf 8' with its inner space nor gb2312 with a trailing 'x'.
    const struct {
        const char* label;
        const char* encoding; // "" for no encoding of the standard
    } cases[] = {
        {"gb2312", "GBK"},          {"GB2312", "GBK"},          {" \tGbK\r\n\f", "GBK"},
        {"x-gbk", "GBK"},           {"chinese", "GBK"},         {"csGB2312", "GBK"},
        {"csiso58gb231280", "GBK"}, {"gb_2312", "GBK"},         {"gb_2312-80", "GBK"},
        {"ISO-IR-58", "GBK"},       {"gb18030", "gb18030"},     {"utf8", "UTF-8"},
        {"unicode-1-1-utf-8", "UTF-8"}, {"latin1", "windows-1252"}, {"US-ASCII", "windows-1252"},
        {"iso_8859-1:1987", "windows-1252"}, {"iso-8859-9", "windows-1254"}, {"big5-hkscs", "Big5"},
        {"sjis", "Shift_JIS"},      {"windows-949", "EUC-KR"},  {"koi8_r", "KOI8-R"},
        {"logical", "ISO-8859-8-I"}, {"hz-gb-2312", "replacement"}, {"utf-16", "UTF-16LE"},
        {"x-user-defined", "x-user-defined"},
        {"cp936", ""},              {"no-such-set", ""},        {"", ""},
        {"utf 8", ""},              {"gb2312x", ""},
    };
    // The result must be the encoding's name exactly, or empty for a label outside the standard.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(encoding_for_label(c.label), std::string_view(c.encoding));
    }
}

// The page text under each kind of declaration: GBK labels and unknown names keep the code
// page 936 reading as it is; every other label decodes the body once with its encoding.
TEST(CharsetStep, PageTextUnderADeclaredCharset)
{
    const std::string harry = gbk("哈利·波特") + "\x81\x40"; // "·" is A1 A4; 81 40 is GBK only
    const struct {
        const char* label;
        std::string payload;  // the body after the meta tag
        std::string expected; // the page text after it, code page 936
    } cases[] = {
        {"GB2312", harry, harry},
        {"gb_2312-80", harry, harry},
        {"X-GBK", harry, harry},
        {"chinese", harry, harry},
        {"cp936", harry, harry},
        {"no-such-set", harry, harry},
        {"utf-8", "哈利·波特", gbk("哈利·波特")},
        {"unicode-1-1-utf-8", "书", gbk("书")},
        // The latin1 and ascii labels are windows-1252: 80 is the euro sign, E9 is é.
        {"iso-8859-1", "\x80\xE9", gbk("€é")},
        {"latin1", "\x80\xE9", gbk("€é")},
        {"us-ascii", "\x80\xE9", gbk("€é")},
        {"big5", "\xA4\xA4\xA4\xE5", gbk("中文")},
        {"shift_jis", "\x93\xFA\x96\x7B", gbk("日本")},
        {"euc-kr", "\xA5\xE1", gbk("\u03B1")},       // α
        {"windows-1251", "\xE0", gbk("\u0430")},     // Cyrillic а
        // gb18030 reads GBK characters as GBK does; its four-byte sequences are characters
        // that code page 936 lacks.
        {"gb18030", harry + "\x81\x30\x81\x30", harry + "?"},
        // A meta tag stands in ASCII bytes, so a UTF-16 label there means UTF-8, and
        // x-user-defined means windows-1252, as browsers read them.
        {"utf-16", "书", gbk("书")},
        {"x-user-defined", "\xE9", gbk("é")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The label is wrapped in a meta tag; the expected text is that tag followed by the
        // payload in code page 936.
        const std::string meta = std::string("<meta charset=") + c.label + ">";
        const std::string body = meta + c.payload;
        // page_text_of runs the charset step alone on a byte body, with no server.
        EXPECT_EQ(page_text_of(Bytes(body.begin(), body.end())), raw(meta + c.expected));
    }
    // The replacement encoding reads the whole body as one replacement character.
    const std::string refused = "<meta charset=iso-2022-kr>\x1B$)C";
    // Even the meta tag is lost: the whole result is one '?'.
    EXPECT_EQ(page_text_of(Bytes(refused.begin(), refused.end())), t("?"));
}

TEST(HttpRequest, FailureStagesAndTheirMessages)
{
    ScriptedServer server([](const RecordedRequest& r) {
        Reply reply;
        if (r.request_line.starts_with("GET /hang")) {
            // The hanging reply is the only case that should set timed_out in the checks below.
            reply.hang = true;
        } else if (r.request_line.starts_with("GET /nothing")) {
            // Cut after zero bytes, the reply never begins, which counts as a response failure.
            reply.cut_after = 0;
        } else if (r.request_line.starts_with("GET /garbage")) {
            reply.bytes = "garbage\r\n\r\n"; // no HTTP at all
        } else {
            reply = ok_page(gbk("前半部分") + std::string(4000, 'x'));
            // Cut 8 bytes past the blank line that ends the head: the four GBK characters, two
            // bytes each, arrive and the x padding does not.
            reply.cut_after = reply.bytes.find("\r\n\r\n") + 4 + 8;
        }
        return reply;
    });
    // Bad URLs cover an unsupported scheme, no host and a port above 65535; none of them sends
    // anything.
    const struct {
        std::string url;
        HttpFailure failure;
        const char* message; // the status text: the response's, none without one
        const char* page;
    } cases[] = {
        {"ftp://127.0.0.1/x", HttpFailure::bad_url, "", ""},
        {"http://", HttpFailure::bad_url, "", ""},
        {"http://h:99999/", HttpFailure::bad_url, "", ""},
        {"http://127.0.0.1:" + std::to_string(closed_port()) + "/", HttpFailure::send, "", ""},
        {server.root() + "/hang", HttpFailure::response, "", ""},
        {server.root() + "/nothing", HttpFailure::response, "", ""},
        {server.root() + "/garbage", HttpFailure::response, "", ""},
        // Cut in the middle of the body: the partial text comes back with the status text.
        {server.root() + "/cut", HttpFailure::read, "200 OK", "前半部分"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // A one-second timeout keeps the /hang case short.
        const PageResult result = http_request({.url = t(c.url), .timeout_seconds = 1});
        EXPECT_EQ(result.failure, c.failure);
        EXPECT_EQ(result.status_text, t(c.message));
        EXPECT_EQ(result.timed_out, std::string_view(c.url).ends_with("/hang")) << "only a wait that ran out";
        EXPECT_EQ(result.page_text, t(c.page));
        EXPECT_EQ(result.redirect_target, Text{});
        if (std::string_view(c.page).empty()) {
            EXPECT_EQ(result.response_headers, Text{}) << "no step read a header block";
            EXPECT_EQ(result.response_bytes, Bytes{});
        }
    }
}

// Every failure also comes as a kind, so that a front end can say why without reading the
// numbered message.
TEST(HttpRequest, FailuresComeWithTheirKind)
{
    ScriptedServer missing([](const RecordedRequest&) { return http_reply("HTTP/1.1 404 Not Found", {}, "gone"); });
    ScriptedServer garbage([](const RecordedRequest&) {
        Reply reply;
        reply.bytes = "garbage\r\n\r\n";
        return reply;
    });
    ScriptedServer silent([](const RecordedRequest&) {
        Reply reply;
        reply.hang = true;
        return reply;
    });
    ScriptedServer cut([](const RecordedRequest&) {
        Reply reply = ok_page(std::string(1000, 'x'));
        // The cut falls 500 bytes before the end, inside the 1000-byte body and after the whole
        // head.
        reply.cut_after = reply.bytes.size() - 500;
        return reply;
    });
    // failure and error name the same outcome at two grains. send becomes connect, and response
    // splits into no_response and timeout. A 404 is no failure but still reports status 404, and a
    // cut body keeps the 200 already read.
    const struct {
        std::string url;
        HttpFailure failure;
        HttpError error;
        int status;
    } cases[] = {
        {missing.root() + "/x", HttpFailure::none, HttpError::none, 404},
        {"gopher://x/", HttpFailure::bad_url, HttpError::bad_url, 0},
        {"http://127.0.0.1:" + std::to_string(closed_port()) + "/", HttpFailure::send, HttpError::connect, 0},
        {garbage.root() + "/", HttpFailure::response, HttpError::no_response, 0},
        {silent.root() + "/", HttpFailure::response, HttpError::timeout, 0},
        {cut.root() + "/", HttpFailure::read, HttpError::read, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const PageResult result = http_request({.url = t(c.url), .timeout_seconds = 1});
        EXPECT_EQ(result.failure, c.failure);
        EXPECT_EQ(result.error, c.error);
        // http_status is 0 wherever no status line was read.
        EXPECT_EQ(result.http_status, c.status);
    }
}

// A cancel flag set from another thread ends a request that waits on a silent server at
// once, as cancelled, instead of after its timeout.
TEST(HttpRequest, ACancelFlagEndsAWaitingRequest)
{
    ScriptedServer silent([](const RecordedRequest&) {
        Reply reply;
        reply.hang = true;
        return reply;
    });
    std::atomic<bool> cancel{false};
    // Sets the flag 200 ms into the request, far ahead of the 30 s timeout.
    std::thread canceller([&cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel = true;
    });
    const auto started = std::chrono::steady_clock::now();
    const PageResult result = http_request({.url = t(silent.root() + "/"), .timeout_seconds = 30, .cancel = &cancel});
    const auto took = std::chrono::steady_clock::now() - started;
    // Joined before the checks, so the thread never outlives the flag it writes.
    canceller.join();
    EXPECT_EQ(result.error, HttpError::cancelled);
    // The 10 s bound allows for a slow machine while staying far under 30 s.
    EXPECT_LT(took, std::chrono::seconds(10)) << "ended by the flag, not by the 30 s timeout";
}

// The timeout bounds each phase on its own: the arrival of the response headers restarts the
// clock, so a body that follows them within the timeout is read even when the whole exchange
// takes longer. A body that does not follow in time still ends the read.
TEST(HttpRequest, TheTimeoutBoundsEachPhase)
{
    using std::chrono::milliseconds;
    // With the 2 s timeout below, the first case's head at 1.5 s and body 1.5 s later each fit
    // within a phase, though the exchange takes 3 s. In the second case the body comes 3 s after
    // the head and is not read.
    const struct {
        const char* name;
        milliseconds headers_after;
        milliseconds body_after_headers;
        const char* page;
    } cases[] = {
        {"headers at 1.5 s, body at 3.0 s", milliseconds(1500), milliseconds(1500), "the body"},
        {"headers at once, body at 3.0 s", milliseconds(0), milliseconds(3000), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server([&c](const RecordedRequest&) {
            Reply reply = ok_page("the body");
            // The head waits headers_after, then the body waits body_after_headers more.
            reply.delay_before = c.headers_after;
            reply.pace_bytes = reply.bytes.size(); // the head, a pause, then the whole body
            reply.pace_delay = c.body_after_headers;
            return reply;
        });
        const PageResult result = http_request({.url = t(server.root()), .timeout_seconds = 2});
        EXPECT_EQ(result.page_text, t(c.page));
        // The status text is kept in both cases, since the head always arrives in time.
        EXPECT_EQ(result.status_text, t("200 OK"));
    }
}
