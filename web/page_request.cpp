/*
 * Runs one HTTP exchange through the platform client and builds the header block it sends.
 * http_request checks the URL, sets up an HttpExchange one step at a time, and performs it with
 * the body. The steps are proxy, phase timeout, URL, verb, cancel flag, credentials, cookie store,
 * redirects and header lines. The first step the client refuses ends the call through the fail
 * lambda. From a response it reads the status line, scans every header line for cookies and the
 * redirect target, merges cookies and decodes the body into page text.
 */
#include "web/page_request.h"

#include <chrono>

#include "pattern/pattern_matcher.h"
#include "pattern/site_patterns.h"
#include "platform/codepage.h"
#include "platform/http_client.h"
#include "platform/text_numbers.h"
#include "web/charset_step.h"
#include "web/cookies.h"
#include "web/header_block.h"
#include "web/text_helpers.h"
#include "web/url_split.h"

namespace lumavex {

namespace {

// Used whenever PageRequest::timeout_seconds is 0 or negative.
constexpr std::int32_t default_timeout_seconds = 30;

// A default line, appended with its CR LF only when its key does not occur in the block built so
// far; post_only lines are appended for POST alone.
struct DefaultHeader {
    const char* key; // searched in the block, letter case ignored
    const char* line;
    bool post_only;
};

// Appended in this order. Most keys end in ": ", so a caller's name suppresses the default only
// when colon and space follow it; the Content-Type key ends at the colon.
constexpr DefaultHeader default_header_lines[] = {
    {"User-Agent: ", "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)", false},
    {"Accept: ", "Accept: text/html, application/xhtml+xml, */*", false},
    {"Accept-Encoding: ", "Accept-Encoding: gbk, GB2312", false},
    {"Accept-Language: ", "Accept-Language: zh-cn", false},
    {"Content-Type:", "Content-Type: application/x-www-form-urlencoded", true},
    {"Cache-Control: ", "Cache-Control: no-cache", false},
};

// Splits at CR LF and drops empty pieces, so the trailing CR LF and blank lines give no entry: "A:
// 1\r\n\r\nB: 2\r\n" gives "A: 1" and "B: 2".
std::vector<std::string> header_lines_for_client(const Text& block)
{
    std::vector<std::string> lines;
    for (const Text& line : split_text(block, ascii("\r\n"))) {
        if (!line.empty())
            lines.push_back(line.bytes());
    }
    return lines;
}

} // namespace

Text verb_text(HttpVerb verb)
{
    switch (verb) {
    case HttpVerb::get:
        return ascii("GET");
    case HttpVerb::post:
        return ascii("POST");
    case HttpVerb::head:
        return ascii("HEAD");
    case HttpVerb::put:
        return ascii("PUT");
    case HttpVerb::options:
        return ascii("OPTIONS");
    case HttpVerb::delete_:
        return ascii("DELETE");
    case HttpVerb::trace:
        return ascii("TRACE");
    case HttpVerb::connect:
        return ascii("CONNECT");
    }
    // Reached only for a value outside the listed enumerators, which is then sent as GET.
    return ascii("GET");
}

Text build_request_header_block(const Text& extra_headers, HttpVerb verb, const Text& cookies,
                                bool default_headers, bool normalise_headers)
{
    const Text crlf = ascii("\r\n");
    // The caller's lines get a closing CR LF so each default starts on its own line; with no
    // caller lines the block starts empty.
    Text block = extra_headers.empty() ? Text{} : extra_headers + crlf;
    if (default_headers) {
        for (const DefaultHeader& header : default_header_lines) {
            if (header.post_only && verb != HttpVerb::post)
                continue;
            // The key is searched anywhere in the block, ignoring case, so it also counts when it
            // ends a longer header name or sits inside a value.
            if (find_text(block, ascii(header.key), 0, Case::ignore_ascii) == Text::npos)
                block += ascii(header.line) + crlf;
        }
    }
    // Runs before the connection rule and before the cookie line is appended, so the cookie line
    // is not renamed here.
    if (normalise_headers)
        block = normalise_header_names(block);
    block = apply_connection_rule(block);
    return append_cookie_line(block, cookies);
}

PageResult http_request(const PageRequest& request)
{
    PageResult out;
    out.cookies = request.cookies;

    // A failure before anything was sent is a stage of the engine's own: the address, or the
    // client refused what the request asks for (the request could not be sent). The failure
    // is told by its kind alone; the status text stays the response's, empty when none came.
    auto fail = [&](HttpFailure stage) {
        // A failed exchange never reports page text, even when a body arrived.
        out.page_text = {};
        // Only the first failure is recorded. After perform has set failure and error, a later
        // call keeps the client's own values and only clears the page text.
        if (out.failure == HttpFailure::none) {
            out.failure = stage;
            out.error = stage == HttpFailure::bad_url ? HttpError::bad_url : HttpError::send;
        }
        return out;
    };

    // Checked first, so a missing client reports a send failure even for a URL that would not
    // split.
    if (!HttpExchange::client_available())
        return fail(HttpFailure::send);

    const auto parts = split_url(request.url);
    if (!parts)
        return fail(HttpFailure::bad_url);

    // The session, with the proxy as the caller gave it.
    HttpExchange exchange = open_exchange({request.proxy.bytes(), request.environment_proxy});
    if (!exchange.is_open())
        return fail(HttpFailure::send);

    // A timeout_seconds of 0 or -5 gives 30 s, and 12 gives 12 s.
    const std::int32_t seconds = request.timeout_seconds > 0 ? request.timeout_seconds : default_timeout_seconds;
    if (!exchange.set_phase_timeout(std::chrono::seconds(seconds)))
        return fail(HttpFailure::send);

    // The connection: the URL goes to the client, once.
    if (!exchange.set_url(parts->request_url))
        return fail(HttpFailure::send);

    if (!exchange.set_verb(verb_text(request.verb).bytes()) || !exchange.set_cancel_flag(request.cancel))
        return fail(HttpFailure::send);

    // Credentials are set only when user name and password are both non-empty; a name alone is
    // ignored.
    if (!request.user_name.empty() && !request.password.empty()
        && !exchange.set_server_credentials(request.user_name.bytes(), request.password.bytes()))
        return fail(HttpFailure::send);
    if (!request.proxy_user_name.empty() && !request.proxy_password.empty()
        && !exchange.set_proxy_credentials(request.proxy_user_name.bytes(), request.proxy_password.bytes()))
        return fail(HttpFailure::send);
    // The client's cookie store is switched on only when the request carries cookies.
    if (!exchange.set_cookie_store(!request.cookies.empty()))
        return fail(HttpFailure::send);
    if (!exchange.set_follow_redirects(!request.no_redirect))
        return fail(HttpFailure::send);

    const Text block = build_request_header_block(request.extra_headers, request.verb, request.cookies,
                                                  request.default_headers, request.normalise_headers);
    if (!exchange.set_header_lines(header_lines_for_client(block)))
        return fail(HttpFailure::send);

    // body_bytes is sent whenever it is non-empty; body_text is used only otherwise.
    const std::string body = !request.body_bytes.empty()
        ? std::string(request.body_bytes.begin(), request.body_bytes.end())
        : request.body_text.bytes();
    HttpResult result = exchange.perform(body);
    out.timed_out = result.timed_out;
    out.failure = result.failure;
    out.error = result.error;
    // A read failure goes on with the partial response. The other failures return through fail,
    // which keeps the client's failure and error because out.failure is already set.
    switch (result.failure) {
    case HttpFailure::none:
    case HttpFailure::read:
        break;
    case HttpFailure::bad_url:
        return fail(HttpFailure::bad_url);
    case HttpFailure::send:
        return fail(HttpFailure::send);
    case HttpFailure::response:
        return fail(HttpFailure::response);
    }

    // A read that failed goes on with the bytes read so far; `failure` says it was cut off.
    if (result.header_block.empty())
        return out;

    // The header bytes are cut at the first NUL, or kept whole when there is none, and decoded as
    // code page 936.
    const Text header_block = Text::from_cp936_bytes(result.header_block.substr(0, result.header_block.find('\0')));
    out.response_headers = header_block;

    // The status text follows the protocol token and its space ("HTTP/1.1 ").
    constexpr std::size_t status_start = 9;
    // The search starts no later than the block's end, so a block shorter than nine bytes is not
    // searched past its end.
    const std::size_t line_end = find_text(header_block, ascii("\r\n"), std::min(status_start, header_block.size()));
    // For "HTTP/1.1 200 OK\r\n" the line end is at 15, which gives the six bytes "200 OK"; with no
    // CR LF the rest of the block is taken.
    out.status_text = header_block.substr(status_start, line_end == Text::npos ? Text::npos : line_end - status_start);

    // The first three bytes of the status text, "200" in that example, give the status code.
    out.http_status = text_to_int(out.status_text.substr(0, 3));

    // Every line, the status line included, goes through the scan that collects set cookies and
    // the Location target.
    for (const Text& line : split_text(header_block, ascii("\r\n")))
        examine_response_line(line, out.returned_cookies, out.redirect_target);
    finish_cookies(out.cookies, out.returned_cookies, request.merge_cookies);

    out.response_bytes = std::move(result.body);
    out.page_text = page_text_of(out.response_bytes);
    return out;
}

} // namespace lumavex
