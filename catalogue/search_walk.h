#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "catalogue/catalogue_service.h"

namespace lumavex {

// A keyword search over all its result pages, on the job's thread. The first result address
// tells the paging: without a last-page link its rows are the result, else pages 1 to N.
//
// One at a time (`jobs` 1), the first address is read, then read again for its rows or pages
// 1 to N in order, as a browser walks the site. With more jobs the pages are read on that
// many connections at once: the first pages already while the first address is read, so
// that the connections are open once the paging is known; rows still reach `page_rows` in
// page order. The first page that fails, in page order, ends the walk with its error.
Outcome<CatalogueService::SearchPages> walk_search(const SiteOptions& site, const Text& keyword, int jobs,
                                                   const Job& job,
                                                   const std::function<void(std::int32_t, const std::vector<NovelRow>&)>& page_rows);

} // namespace lumavex
