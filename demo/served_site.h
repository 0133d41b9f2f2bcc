#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "demo/site_server.h"

namespace lumavex::demo {

// The demo site served on a free loopback port by a thread of its own, from construction to
// destruction: the catalogue a program serves itself when no other site is configured.
class ServedSite final {
public:
    // Throws std::runtime_error when no loopback port can be bound or serving fails.
    explicit ServedSite(SiteOptions options);
    // Stops serving and waits for the thread.
    ~ServedSite();
    ServedSite(const ServedSite&) = delete;
    ServedSite& operator=(const ServedSite&) = delete;

    // "127.0.0.1:<port>".
    std::string host() const { return m_host; }
    SiteServer& server() { return m_site; }

private:
    SiteServer m_site;
    std::string m_host;
    std::atomic<bool> m_ended{false};
    std::thread m_thread;
};

// The demo catalogue of a program that serves it only once something names it: served from
// the first host() until this object goes, with the environment's options.
class DemoOnDemand final {
public:
    DemoOnDemand();
    ~DemoOnDemand();
    DemoOnDemand(const DemoOnDemand&) = delete;
    DemoOnDemand& operator=(const DemoOnDemand&) = delete;

    // "127.0.0.1:<port>", serving the demo first when it is not served yet. Throws
    // std::runtime_error when it cannot be served.
    std::string host();
    bool serving() const { return m_site != nullptr; }

private:
    std::unique_ptr<ServedSite> m_site;
};

// The demo's options from the environment: LUMAVEX_DEMO_THROTTLE=BYTES (archive bytes per
// second, 0 or unset: as fast as possible), LUMAVEX_DEMO_NEWER=1 (the version page lists
// a newer release) and LUMAVEX_DEMO_REPOST=LIST (novels posted again, as parse_reposts reads
// the list: "1001,1002+5,1003-7").
SiteOptions site_options_from_environment();

} // namespace lumavex::demo
