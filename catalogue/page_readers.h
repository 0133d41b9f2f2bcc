#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "catalogue/novel_row.h"
#include "catalogue/service_error.h"
#include "platform/text.h"

namespace lumavex {

// What the catalogue site's pages say, read with the site's patterns. Each reader scrapes
// with a matcher of its own; a page that does not hold what is looked for gives the empty
// result stated. A page the patterns give up on (the engine's limits, on a page too large
// or too hostile to search) is an error of kind page_too_large, never a shorter result; its
// address is the caller's to fill in (at_address). `site_root` is the one the page was read
// from: the listing patterns hold it.

// The error with the page's address filled in.
ServiceError at_address(ServiceError error, const Text& address);

// The number of pages that a category's first page names: its last-page link, or else its
// first page link; 0 when it has neither or the number is not a number.
Outcome<std::int32_t> read_category_page_count(const Text& site_root, const Text& first_page);

// The paging of a search's first result page.
struct SearchPaging {
    bool has_last_page_link = false; // false: the results fit on the first page
    std::int32_t last_page = 0;      // the last page's number; 0 when it is not a number
};
Outcome<SearchPaging> read_search_paging(const Text& first_result_page);

// Hands `sink` one row per novel of a listing page, in the page's order, and gives their
// number. The number of novels is taken once, before the first row; no row is handed out of
// a page that fails.
using NovelRowSink = std::function<void(const NovelRow&)>;
Outcome<std::size_t> read_category_rows(const Text& site_root, const Text& page, const NovelRowSink& sink);
Outcome<std::size_t> read_search_rows(const Text& site_root, const Text& page, const NovelRowSink& sink);

// The cover address on a novel's page, as found (not completed or checked): the first
// match of the first cover pattern that matches. None when neither pattern matches.
Outcome<std::optional<Text>> read_cover_address(const Text& novel_page);

// The novel's title as its page shows it; empty when the page shows none.
Outcome<Text> read_novel_title(const Text& novel_page);

// The two mirror links of a download page; both empty when the page does not hold them
// side by side.
struct MirrorLinks {
    Text first;  // the link labelled 线路一
    Text second; // the link labelled 线路二
};
Outcome<MirrorLinks> read_mirror_links(const Text& download_page);

// The versions a version page lists, as numbers, in the page's order; a version text that
// does not begin with a number counts as 0.
Outcome<std::vector<double>> read_listed_versions(const Text& version_page);

// The largest of the listed versions; none when the page lists none.
std::optional<double> newest_version(std::vector<double> versions);

// Whether a listed version counts as newer than this program's own version: only when it
// exceeds it by more than a hair (1e-7), so that 1.050 or a rounding error does not.
bool is_newer_than_own_version(double version);
inline constexpr double newer_version_threshold = 0.0000001;

} // namespace lumavex
