#include "web/fetch_bytes.h"

#include <chrono>

#include "platform/http_client.h"
#include "web/url_split.h"

namespace lumavex {

namespace {

constexpr std::chrono::seconds phase_timeout{30};

} // namespace

Bytes fetch_bytes(const Text& address)
{
    const auto parts = split_url(address);
    if (!parts)
        return {};
    HttpExchange exchange{std::string()};
    if (!exchange.is_open() || !exchange.set_phase_timeout(phase_timeout)
        || !exchange.set_url(parts->request_url) || !exchange.set_verb("GET")
        || !exchange.set_follow_redirects(true) || !exchange.set_header_lines({}))
        return {};
    HttpResult result = exchange.perform({});
    if (result.failure != HttpFailure::none)
        return {};
    return std::move(result.body);
}

} // namespace lumavex
