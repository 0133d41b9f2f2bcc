#pragma once

// The service's own reads of the site, shared by its operations: a page, a picture, a
// listing's rows, with failures as typed errors.

#include <atomic>
#include <cstdint>
#include <vector>

#include "catalogue/novel_row.h"
#include "catalogue/page_readers.h"
#include "catalogue/service_error.h"
#include "catalogue/site_options.h"
#include "platform/text.h"

namespace lumavex {

ServiceError cancelled_error(const Text& address);
ServiceError not_catalogue_error(const Text& address);

// GETs a page with every request default. A page is only what a 2xx response brought whole.
// The site's `timeout_seconds` bounds each phase (0: the engine's default); the request goes
// the way route_to says.
Outcome<Text> read_page(const Text& address, const std::atomic<bool>* cancel, const SiteOptions& site);

// GETs a picture: the body of a 2xx response.
Outcome<Bytes> read_picture(const Text& address, const std::atomic<bool>* cancel, const SiteOptions& site);

// The rows of a listing page; the error (with the page's address) of one that cannot be read.
using RowReader = Outcome<std::size_t> (*)(const Text& site_root, const Text& page, const NovelRowSink& sink);
Outcome<std::vector<NovelRow>> rows_of(RowReader reader, const Text& site_root, const Text& page, const Text& address);

} // namespace lumavex
