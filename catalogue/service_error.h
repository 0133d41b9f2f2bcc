#pragma once

#include <filesystem>
#include <string>

#include "download/resumable_downloader.h"
#include "platform/failure.h"
#include "platform/http_client.h"

namespace lumavex {

struct PageResult;
struct FetchedBody;

// Why an operation of the catalogue service has no result. The front ends find the words.
enum class ServiceErrorKind {
    bad_address,   // the address cannot be used (not http or https, malformed)
    resolve,       // the host name could not be resolved
    connect,       // no connection could be made, or the request could not be sent
    timeout,       // a phase ran out of time: `phase` tells which
    tls,           // the TLS handshake or the certificate check failed
    no_response,   // no usable response came back (nothing, or no HTTP)
    redirects,     // a redirect loop, or a redirect that cannot be followed
    read,          // the response was cut off
    http_status,   // the server answered with `http_status`, not 2xx
    not_catalogue, // the page was read, but it is not a page of the catalogue site
    page_too_large, // the page was read, but it is too large (or too hostile) to search whole
    cancelled,     // the job was cancelled
    file,          // a file could not be opened or written: `os_error` and `path`
    busy,          // another transfer, of this process or another, is writing the file at `path`
};

// The stage an exchange was in when its time ran out.
enum class TimeoutPhase { connect, response, read };

// A failure of the catalogue service; a file error may come without an address.
struct ServiceError : Failure<ServiceErrorKind> {
    TimeoutPhase phase = TimeoutPhase::connect;

    // "host[:port]" of the address, for words such as "cannot connect to HOST".
    std::string host() const;
};

// A job's result: the value, or why there is none.
template <class T>
using Outcome = Result<T, ServiceError>;

// The error of a failed exchange; nullopt-like `none` results are not errors, so these take
// only failures.
ServiceError error_of_exchange(HttpError error, HttpFailure stage, int http_status, std::string address);
// The error of a transfer that failed, with the downloader's facts (its address and path).
ServiceError error_of_download(const DownloadError& failure);

} // namespace lumavex
