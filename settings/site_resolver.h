#pragma once

#include <cstdint>
#include <memory>

#include "catalogue/site_options.h"
#include "settings/effective_settings.h"

namespace lumavex::demo {
class ServedSite;
}

namespace lumavex {

// Turns the settings in use into the addresses the catalogue service takes. The value demo
// is the bundled demo catalogue: the resolver serves it itself on a free loopback port from
// the first time a value names it until the resolver goes, so that no second process has to
// be started or is left behind. Requests to it never go through a proxy.
class SiteResolver final {
public:
    SiteResolver();
    ~SiteResolver();
    SiteResolver(const SiteResolver&) = delete;
    SiteResolver& operator=(const SiteResolver&) = delete;

    // The service's options for these settings. An update_host of demo names the demo's own
    // version page; when the site is not the demo, it starts the demo only with
    // `version_page` (a caller that is about to ask it) and else leaves the update host
    // empty: nothing newer than this program's own version is there to find. Throws
    // std::runtime_error when the demo cannot be served.
    SiteOptions resolve(const EffectiveSettings& settings, std::int32_t timeout_seconds = 0, bool version_page = false);

    // Whether the demo catalogue is served.
    bool serves_demo() const { return m_demo != nullptr; }

private:
    Text demo_host();

    std::unique_ptr<demo::ServedSite> m_demo;
};

} // namespace lumavex
