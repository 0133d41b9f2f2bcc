#pragma once

#include <cstdint>

#include "platform/text.h"

namespace lumavex {

// The addresses of the catalogue site's pages. `site_root` is the scheme and host without a
// trailing slash; every text is inserted as it stands (no escaping: the request engine
// percent-encodes what the wire needs).

// A category's first page, which also tells how many pages the category has.
Text category_first_page_address(const Text& site_root, int category_number);
// Page `page` of a category; `page` is the page box's text, unchanged.
Text category_page_address(const Text& site_root, int category_number, const Text& page);

// The first search result address, which also tells how many result pages there are.
Text search_first_address(const Text& site_root, const Text& keyword);
// Result page `page` (from 1).
Text search_page_address(const Text& site_root, const Text& keyword, std::int32_t page);

// A novel's page, from its post id (a listing row gives the same address as its link).
Text post_page_address(const Text& site_root, const Text& post_id);
// The page with a novel's two mirror links.
Text download_page_address(const Text& site_root, const Text& post_id);

// The maker's page that lists the released versions, over plain HTTP.
Text version_page_address(const Text& update_host);

} // namespace lumavex
