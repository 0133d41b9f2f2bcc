#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "catalogue/site_options.h"
#include "settings/effective_settings.h"

namespace lumavex {

// The bundled demo catalogue as the front end that serves it shows it to the settings: the
// settings never serve it themselves.
struct DemoCatalogue {
    bool served = false; // served already
    // "127.0.0.1:<port>", serving it first when it is not served yet; called only when a
    // value names the demo (may throw what serving throws).
    std::function<std::string()> host;
};

// Turns the settings in use into the addresses the catalogue service takes. The value demo
// names the bundled demo catalogue, reached on loopback and never through a proxy. An
// update_host of demo names the demo's own version page; when the site is not the demo, the
// demo is asked for only with `version_page` (a caller about to ask it) or when it is served
// already, and else the update host stays empty: nothing newer than this program's own
// version is there to find. Throws nothing of its own.
SiteOptions site_options_for(const EffectiveSettings& settings, const DemoCatalogue& demo,
                             std::int32_t timeout_seconds = 0, bool version_page = false);

} // namespace lumavex
