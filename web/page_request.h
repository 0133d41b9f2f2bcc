#pragma once

#include <cstdint>

#include "platform/text.h"

namespace lumavex {

// GETs a URL with every request default and returns the page text; empty Text on any
// failure. Reports nothing else.
Text fetch_page(const Text& url);

// One complete HTTP exchange. Returns the page text: the body read as code page 936, or
// decoded again with the character set that a meta tag in its first 1024 bytes declares
// (other than "gbk" and "gb2312"); empty Text when the exchange fails.
//
// Pointer parameters are the caller's variables; nullptr stands for an omitted one. An
// output is written only by the step that produces it, so one that no step reaches keeps the
// caller's value. `status_text` receives the response's status text ("404 Not Found") or a
// numbered failure message ("711 发送请求失败!"). `returned_cookies` is appended to.
//
// Processes the pending UI events after each response header line, after the character-set
// step, and on the way out once for every stage the exchange entered.
Text http_request(const Text& url,
                  std::int32_t method = 0,               // index into the verb table; GET outside 0..7
                  const Text& body_text = {},            // sent when body_bytes is empty
                  Text* cookies = nullptr,               // in/out: sent; receives the merged set
                  Text* returned_cookies = nullptr,      // out: pairs the response set, "; "-joined
                  const Text& extra_headers = {},        // caller's header lines, CR LF separated
                  Text* response_headers = nullptr,      // out: the response header block
                  bool no_redirect = false,
                  const Text& user_name = {},            // Basic credentials towards the server,
                  const Text& password = {},             // used only when both are non-empty
                  const Text& proxy = {},                // host:port; empty for a direct connection
                  const Text& proxy_user_name = {},      // Basic credentials towards the proxy,
                  const Text& proxy_password = {},       // used only when both are non-empty
                  std::int32_t timeout_seconds = 0,      // per phase; 0 or less: 30 s
                  Text* redirect_target = nullptr,       // out: the response's Location value
                  Text* status_text = nullptr,           // out: status text or failure message
                  Bytes* response_bytes = nullptr,       // out: the raw body
                  bool merge_cookies = true,
                  bool default_headers = true,
                  const Bytes& body_bytes = {},          // sent instead of body_text when non-empty
                  bool normalise_headers = true);

// The verb of the request line for a method index.
Text verb_for_method(std::int32_t method);

// The request header block as it goes to the client (steps of the header block, without the
// client's own Host and Content-Length lines).
Text build_request_header_block(const Text& extra_headers, std::int32_t method, const Text& cookies,
                                bool default_headers, bool normalise_headers);

// The proxy list handed to the client: the proxy itself for an https request, "http=" and
// the proxy for a plain one; empty for a direct connection.
Text proxy_list_for(const Text& proxy, bool secure);

} // namespace lumavex
