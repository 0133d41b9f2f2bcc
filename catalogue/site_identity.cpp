/*
 * Gives the library key: the demo identity for the local demo, else the catalogue's.
 */
#include "catalogue/site_identity.h"

namespace lumavex {

std::string site_identity(const SiteOptions& site)
{
    return std::string(site_is_local_demo(site) ? demo_site_identity : catalogue_site_identity);
}

} // namespace lumavex
