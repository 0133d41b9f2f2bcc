#pragma once

#include <string>
#include <string_view>

#include "catalogue/site_options.h"

namespace lumavex {

// The library keys a novel by the site it belongs to, not by the address the site has today:
// these sites move to new domains often, and a move must keep the shelf. There are two: the
// demo catalogue this program serves itself, and the catalogue site, whatever its address.
inline constexpr std::string_view demo_site_identity = "demo";
inline constexpr std::string_view catalogue_site_identity = "site";

// The identity of the site the options aim at: "demo" for the program's own demo catalogue,
// "site" for any other address.
std::string site_identity(const SiteOptions& site);

} // namespace lumavex
