#pragma once

#include "platform/text.h"

namespace lumavex {

// The patterns the program scrapes the catalogue site and the version page with. They are
// the contract with the site's HTML. Where a pattern takes the site root it is inserted as
// it stands, without escaping: a dot in the host name matches any character.

// Category pages.
Text category_last_page_pattern(const Text& site_root); // group 2: number of the last page
Text category_page_link_pattern(const Text& site_root); // group 2 of match 1: number of pages
Text category_listing_pattern(const Text& site_root);   // 9 groups, one match per novel

// Search result pages.
Text search_last_page_pattern();                      // group 2: number of the last page
Text search_listing_pattern(const Text& site_root);   // 16 groups, one match per novel

// A novel's page: the cover address in group 1, tried in this order.
Text cover_pattern_1();
Text cover_pattern_2();

// A novel's page: its title in group 1, tried in this order (the heading, then the page's
// title, whose tail after " - " names the site).
Text novel_title_pattern_1();
Text novel_title_pattern_2();

// A novel's download page: the two mirror links in groups 1 and 2.
Text mirror_links_pattern();

// The version page: one version number in group 1 of each match.
Text version_pattern();

} // namespace lumavex
