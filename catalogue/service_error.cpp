/*
 * Maps the failures of the HTTP exchange and of downloads onto the service's one error type, and
 * gives an error's host from its address. error_of_download forwards response and network failures
 * to error_of_exchange so that both paths classify them alike; file, busy and stopped failures are
 * mapped here.
 */
#include "catalogue/service_error.h"

namespace lumavex {

std::string ServiceError::host() const
{
    std::string_view rest = address;
    if (const std::size_t scheme = rest.find("://"); scheme != std::string_view::npos)
        rest.remove_prefix(scheme + 3);
    return std::string(rest.substr(0, rest.find_first_of("/?#")));
}

ServiceError error_of_exchange(HttpError error, HttpFailure stage, int http_status, std::string address)
{
    ServiceError e;
    e.address = std::move(address);
    e.http_status = http_status;
    switch (error) {
    case HttpError::none:
        // A response arrived; what is wrong is its status.
        e.kind = ServiceErrorKind::http_status;
        break;
    case HttpError::bad_url:
        e.kind = ServiceErrorKind::bad_address;
        break;
    case HttpError::resolve:
        e.kind = ServiceErrorKind::resolve;
        break;
    case HttpError::connect:
    case HttpError::send:
        e.kind = ServiceErrorKind::connect;
        break;
    case HttpError::tls:
        e.kind = ServiceErrorKind::tls;
        break;
    case HttpError::timeout:
        e.kind = ServiceErrorKind::timeout;
        // A timeout records its phase: read and response stages keep theirs, and any other stage,
        // none included, counts as connect.
        e.phase = stage == HttpFailure::read       ? TimeoutPhase::read
            : stage == HttpFailure::response       ? TimeoutPhase::response
                                                   : TimeoutPhase::connect;
        break;
    case HttpError::no_response:
        e.kind = ServiceErrorKind::no_response;
        break;
    case HttpError::redirects:
        e.kind = ServiceErrorKind::redirects;
        break;
    case HttpError::read:
        e.kind = ServiceErrorKind::read;
        break;
    case HttpError::cancelled:
        e.kind = ServiceErrorKind::cancelled;
        break;
    }
    return e;
}

ServiceError error_of_download(const DownloadError& failure)
{
    ServiceError e;
    switch (failure.kind) {
    case DownloadErrorKind::file:
        e.kind = ServiceErrorKind::file;
        e.os_error = failure.os_error;
        e.path = failure.path;
        break;
    case DownloadErrorKind::busy:
        e.kind = ServiceErrorKind::busy;
        e.path = failure.path;
        break;
    case DownloadErrorKind::stopped:
        e.kind = ServiceErrorKind::cancelled;
        break;
    case DownloadErrorKind::answer:
        return error_of_exchange(HttpError::none, HttpFailure::none, failure.http_status, failure.address);
    case DownloadErrorKind::network:
        return error_of_exchange(failure.http_error, failure.stage, failure.http_status, failure.address);
    }
    // Only the file, busy and stopped cases get here; the other two have already returned a whole
    // error with the address.
    e.address = failure.address;
    return e;
}

} // namespace lumavex
