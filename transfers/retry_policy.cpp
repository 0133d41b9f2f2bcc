/*
 * Sorts a catalogue service failure into worth another attempt or not; run_novel_transfer asks it,
 * together with the retry count, before each retry.
 */
#include "transfers/retry_policy.h"

namespace lumavex {

bool is_transient(const ServiceError& error)
{
    switch (error.kind) {
    case ServiceErrorKind::connect:
    case ServiceErrorKind::timeout:
    case ServiceErrorKind::no_response:
    case ServiceErrorKind::read:
        return true;
    case ServiceErrorKind::http_status:
        // Only server errors 500 through 599 may pass; a 404, say, is outside the range and gives
        // false.
        return error.http_status >= 500 && error.http_status <= 599;
    case ServiceErrorKind::bad_address:
    case ServiceErrorKind::resolve:
    case ServiceErrorKind::tls:
    case ServiceErrorKind::redirects:
    case ServiceErrorKind::not_catalogue:
    case ServiceErrorKind::page_too_large:
    case ServiceErrorKind::cancelled:
    case ServiceErrorKind::file:
    case ServiceErrorKind::busy:
        return false;
    }
    return false;
}

} // namespace lumavex
