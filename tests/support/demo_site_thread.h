#pragma once

#include <stdexcept>
#include <thread>

#include "demo/site_server.h"

namespace lumavex::test {

// The demo catalogue site on a free loopback port, served by a thread of the test's own for
// as long as the object lives.
class DemoSite final {
public:
    explicit DemoSite(demo::SiteOptions options = {}) : m_site(options)
    {
        if (m_site.bind(0) <= 0)
            throw std::runtime_error("the demo site cannot listen");
        m_thread = std::thread([this] { m_site.serve(); });
    }
    ~DemoSite()
    {
        m_site.stop();
        m_thread.join();
    }
    DemoSite(const DemoSite&) = delete;
    DemoSite& operator=(const DemoSite&) = delete;

    demo::SiteServer& operator*() { return m_site; }
    demo::SiteServer* operator->() { return &m_site; }

private:
    demo::SiteServer m_site;
    std::thread m_thread;
};

} // namespace lumavex::test
