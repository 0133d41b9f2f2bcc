/*
 * Reads a page or a picture of the site under the job's cancel flag and turns each failure into a
 * typed ServiceError carrying the address. Both reads check cancellation first, then an exchange
 * failure, then a status outside 2xx, so a cancelled read is reported as cancelled whatever the
 * exchange returned. rows_of collects a listing's rows through a row reader into a vector and
 * attaches the page's address to a reader error.
 */
#include "catalogue/page_reads.h"

#include "platform/codepage.h"
#include "web/fetch_bytes.h"
#include "web/page_request.h"

namespace lumavex {

ServiceError cancelled_error(const Text& address)
{
    ServiceError e;
    e.kind = ServiceErrorKind::cancelled;
    e.address = to_utf8(address);
    return e;
}

ServiceError not_catalogue_error(const Text& address)
{
    ServiceError e;
    e.kind = ServiceErrorKind::not_catalogue;
    e.address = to_utf8(address);
    return e;
}

Outcome<Text> read_page(const Text& address, const std::atomic<bool>* cancel, const SiteOptions& site)
{
    const ProxyRoute route = route_to(address, site);
    PageResult result = http_request(PageRequest{.url = address,
                                                 .proxy = from_utf8(route.proxy),
                                                 .environment_proxy = route.environment,
                                                 .timeout_seconds = site.timeout_seconds,
                                                 .cancel = cancel});
    // Checked before the failure, so that an exchange cut short by the flag reads as cancelled
    // rather than as whichever network error the cut produced.
    if (cancel != nullptr && cancel->load())
        return cancelled_error(address);
    if (result.failure != HttpFailure::none)
        return error_of_exchange(result.error, result.failure, result.http_status, to_utf8(address));
    // A response with status 404 arrives here with no failure and becomes an http_status error
    // holding 404.
    if (result.http_status < 200 || result.http_status > 299)
        return error_of_exchange(HttpError::none, HttpFailure::none, result.http_status, to_utf8(address));
    return std::move(result.page_text);
}

Outcome<Bytes> read_picture(const Text& address, const std::atomic<bool>* cancel, const SiteOptions& site)
{
    FetchedBody fetched = fetch_body(address, cancel, site.timeout_seconds, route_to(address, site));
    if (cancel != nullptr && cancel->load())
        return cancelled_error(address);
    if (fetched.failure != HttpFailure::none)
        return error_of_exchange(fetched.error, fetched.failure, fetched.http_status, to_utf8(address));
    if (fetched.http_status < 200 || fetched.http_status > 299)
        return error_of_exchange(HttpError::none, HttpFailure::none, fetched.http_status, to_utf8(address));
    return std::move(fetched.body);
}

Outcome<std::vector<NovelRow>> rows_of(RowReader reader, const Text& site_root, const Text& page, const Text& address)
{
    std::vector<NovelRow> rows;
    const Outcome<std::size_t> read = reader(site_root, page, [&rows](const NovelRow& row) { rows.push_back(row); });
    if (!read.ok())
        return at_address(read.error(), address);
    return rows;
}

} // namespace lumavex
