#include "demo/served_site.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace lumavex::demo {

ServedSite::ServedSite(SiteOptions options) : m_site(options)
{
    const int port = m_site.bind(0);
    if (port <= 0)
        throw std::runtime_error("the demo catalogue cannot listen on 127.0.0.1");
    m_host = "127.0.0.1:" + std::to_string(port);
    m_thread = std::thread([this] {
        m_site.serve();
        m_ended = true;
    });
    // Serving has begun before the constructor returns, so that the destructor's stop()
    // always finds something to stop.
    while (!m_site.running() && !m_ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!m_site.running()) {
        m_thread.join();
        throw std::runtime_error("the demo catalogue cannot be served on " + m_host);
    }
}

ServedSite::~ServedSite()
{
    m_site.stop();
    m_thread.join();
}

DemoOnDemand::DemoOnDemand() = default;
DemoOnDemand::~DemoOnDemand() = default;

std::string DemoOnDemand::host()
{
    if (!m_site) {
        SiteOptions options = site_options_from_environment();
        // The program's requests come one after another, often seconds apart: a new
        // connection each costs nothing on loopback, and the demo stops at once at the end.
        options.one_request_per_connection = true;
        m_site = std::make_unique<ServedSite>(options);
    }
    return m_site->host();
}

SiteOptions site_options_from_environment()
{
    SiteOptions options;
    if (const char* throttle = std::getenv("LUMAVEX_DEMO_THROTTLE")) {
        const std::string_view text(throttle);
        std::size_t bytes = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bytes);
        if (error == std::errc() && end == text.data() + text.size())
            options.throttle_bytes_per_second = bytes;
    }
    if (const char* reposts = std::getenv("LUMAVEX_DEMO_REPOST")) {
        if (auto list = parse_reposts(reposts))
            options.reposts = std::move(*list);
    }
    if (const char* newer = std::getenv("LUMAVEX_DEMO_NEWER"))
        options.newer_version = std::string_view(newer) == "1";
    return options;
}

} // namespace lumavex::demo
