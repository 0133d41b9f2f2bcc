#include "web/page_request.h"

#include <chrono>

#include "pattern/pattern_matcher.h"
#include "pattern/site_patterns.h"
#include "platform/codepage.h"
#include "platform/http_client.h"
#include "platform/ui_events.h"
#include "web/charset_step.h"
#include "web/cookies.h"
#include "web/header_block.h"
#include "web/text_helpers.h"
#include "web/url_split.h"

namespace lumavex {

namespace {

constexpr std::int32_t default_timeout_seconds = 30;

struct DefaultHeader {
    const char* key; // searched in the block, letter case ignored
    const char* line;
    bool post_only;
};

constexpr DefaultHeader default_header_lines[] = {
    {"User-Agent: ", "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)", false},
    {"Accept: ", "Accept: text/html, application/xhtml+xml, */*", false},
    {"Accept-Encoding: ", "Accept-Encoding: gbk, GB2312", false},
    {"Accept-Language: ", "Accept-Language: zh-cn", false},
    {"Content-Type:", "Content-Type: application/x-www-form-urlencoded", true},
    {"Cache-Control: ", "Cache-Control: no-cache", false},
};

constexpr std::int32_t post_method = 1;

// The failure messages; their numbers are part of the texts.
enum class Failure {
    client_unavailable, // 700
    bad_url,            // 701
    session,            // 702
    connection,         // 703
    request,            // 704
    timeouts,           // 705
    credentials,        // 707
    cookie_option,      // 708
    redirect_option,    // 709
    headers,            // 710
    send,               // 711
    no_response,        // 712
    read,               // 713
};

Text failure_message(Failure failure)
{
    switch (failure) {
    case Failure::client_unavailable:
        return from_utf8("700 当前系统不支持WinHttp服务!");
    case Failure::bad_url:
        return from_utf8("701 解析URL地址失败!");
    case Failure::session:
        return from_utf8("702 创建WinHttp会话失败!");
    case Failure::connection:
        return from_utf8("703 创建WinHttp连接失败!");
    case Failure::request:
        return from_utf8("704 创建WinHttp请求失败!");
    case Failure::timeouts:
        return from_utf8("705 设置超时时间失败!");
    case Failure::credentials:
        return from_utf8("707 设置代理凭证失败!");
    case Failure::cookie_option:
        return from_utf8("708 禁止自动设置Cookies失败!");
    case Failure::redirect_option:
        return from_utf8("709 重定向设置失败!");
    case Failure::headers:
        return from_utf8("710 设置协议头失败!");
    case Failure::send:
        return from_utf8("711 发送请求失败!");
    case Failure::no_response:
        return from_utf8("712 服务器未响应!");
    case Failure::read:
        return from_utf8("713 读取数据失败!");
    }
    return {};
}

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

Text verb_for_method(std::int32_t method)
{
    static const char* const verbs[] = {"GET", "POST", "HEAD", "PUT", "OPTIONS", "DELETE", "TRACE", "CONNECT"};
    if (method < 0 || method > 7)
        return ascii("GET");
    return ascii(verbs[method]);
}

Text build_request_header_block(const Text& extra_headers, std::int32_t method, const Text& cookies,
                                bool default_headers, bool normalise_headers)
{
    const Text crlf = ascii("\r\n");
    Text block = extra_headers.empty() ? Text{} : extra_headers + crlf;
    if (default_headers) {
        for (const DefaultHeader& header : default_header_lines) {
            if (header.post_only && method != post_method)
                continue;
            if (find_text(block, ascii(header.key), 0, Case::ignore_ascii) == Text::npos)
                block += ascii(header.line) + crlf;
        }
    }
    if (normalise_headers)
        block = normalise_header_names(block);
    block = apply_connection_rule(block);
    return append_cookie_line(block, cookies);
}

Text proxy_list_for(const Text& proxy, bool secure)
{
    if (proxy.empty())
        return {};
    return secure ? proxy : ascii("http=") + proxy;
}

Text fetch_page(const Text& url)
{
    return http_request(url);
}

Text http_request(const Text& url, std::int32_t method, const Text& body_text, Text* cookies, Text* returned_cookies,
                  const Text& extra_headers, Text* response_headers, bool no_redirect, const Text& user_name,
                  const Text& password, const Text& proxy, const Text& proxy_user_name, const Text& proxy_password,
                  std::int32_t timeout_seconds, Text* redirect_target, Text* status_text, Bytes* response_bytes,
                  bool merge_cookies, bool default_headers, const Bytes& body_bytes, bool normalise_headers)
{
    // Omitted in/out and output parameters are written into these and dropped.
    Text cookies_dropped, returned_dropped, headers_dropped, redirect_dropped, status_dropped;
    Bytes bytes_dropped;
    Text& cookie_text = cookies ? *cookies : cookies_dropped;
    Text& returned = returned_cookies ? *returned_cookies : returned_dropped;
    Text& headers_out = response_headers ? *response_headers : headers_dropped;
    Text& redirect_out = redirect_target ? *redirect_target : redirect_dropped;
    Text& status_out = status_text ? *status_text : status_dropped;
    Bytes& bytes_out = response_bytes ? *response_bytes : bytes_dropped;

    if (!HttpExchange::client_available()) {
        status_out = failure_message(Failure::client_unavailable);
        return {};
    }

    // Every stage entered from the URL split on lets the UI handle its events once on the
    // way out, however the exchange ends (but for a refused option, which leaves at once).
    int stages_entered = 0;
    auto leave = [&stages_entered](Text result) {
        for (int i = 0; i < stages_entered; ++i)
            process_pending_events();
        return result;
    };
    auto fail = [&](Failure failure) {
        status_out = failure_message(failure);
        return leave({});
    };

    ++stages_entered; // URL split
    const auto parts = split_url(url);
    if (!parts)
        return fail(Failure::bad_url);

    ++stages_entered; // session
    HttpExchange exchange(proxy_list_for(proxy, parts->secure).bytes());
    if (!exchange.is_open())
        return fail(Failure::session);

    ++stages_entered; // timeouts
    const std::int32_t seconds = timeout_seconds > 0 ? timeout_seconds : default_timeout_seconds;
    if (!exchange.set_phase_timeout(std::chrono::seconds(seconds)))
        return fail(Failure::timeouts);

    ++stages_entered; // connection
    if (!exchange.connect(parts->secure, parts->host, parts->port))
        return fail(Failure::connection);

    ++stages_entered; // request
    if (!exchange.open_request(verb_for_method(method).bytes(), parts->object_name))
        return fail(Failure::request);

    // A refused option ends the exchange at once, without handling any UI events.
    auto refuse = [&](Failure failure) {
        status_out = failure_message(failure);
        return Text{};
    };
    if (!user_name.empty() && !password.empty()
        && !exchange.set_server_credentials(user_name.bytes(), password.bytes()))
        return refuse(Failure::credentials);
    if (!proxy_user_name.empty() && !proxy_password.empty()
        && !exchange.set_proxy_credentials(proxy_user_name.bytes(), proxy_password.bytes()))
        return refuse(Failure::credentials);
    if (!exchange.set_cookie_store(!cookie_text.empty()))
        return refuse(Failure::cookie_option);
    if (!exchange.set_follow_redirects(!no_redirect))
        return refuse(Failure::redirect_option);

    ++stages_entered; // header block
    const Text block = build_request_header_block(extra_headers, method, cookie_text, default_headers, normalise_headers);
    if (!exchange.set_header_lines(header_lines_for_client(block)))
        return fail(Failure::headers);

    ++stages_entered; // send
    const std::string body = !body_bytes.empty() ? std::string(body_bytes.begin(), body_bytes.end()) : body_text.bytes();
    HttpResult result = exchange.perform(body);
    switch (result.failure) {
    case HttpFailure::none:
    case HttpFailure::read:
        break;
    case HttpFailure::bad_url:
        return fail(Failure::bad_url);
    case HttpFailure::send:
        return fail(Failure::send);
    case HttpFailure::response:
        ++stages_entered; // response
        return fail(Failure::no_response);
    }

    ++stages_entered; // response
    if (result.failure == HttpFailure::read)
        status_out = failure_message(Failure::read); // goes on with the bytes read so far

    ++stages_entered; // header read
    if (result.header_block.empty())
        return leave({});

    const Text header_block = Text::from_cp936_bytes(result.header_block.substr(0, result.header_block.find('\0')));
    headers_out = header_block;

    // The status text follows the protocol token and its space ("HTTP/1.1 ").
    constexpr std::size_t status_start = 9;
    const std::size_t line_end = find_text(header_block, ascii("\r\n"), std::min(status_start, header_block.size()));
    status_out = header_block.substr(status_start, line_end == Text::npos ? Text::npos : line_end - status_start);

    for (const Text& line : split_text(header_block, ascii("\r\n"))) {
        examine_response_line(line, returned, redirect_out);
        process_pending_events();
    }
    finish_cookies(cookie_text, returned, merge_cookies);

    bytes_out = std::move(result.body);
    return leave(page_text_of(bytes_out));
}

} // namespace lumavex
