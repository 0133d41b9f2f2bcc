/*
 * Holds the process-wide Ctrl-C flag and the guard that sends SIGINT to it, together with
 * describe, which renders a ServiceError as one English line. The handler only stores 1 in a
 * sig_atomic_t; code that awaits jobs polls that flag.
 */
#include "cli/service_calls.h"

#include <cstring>

#include "platform/files.h"

namespace lumavex::cli {

volatile std::sig_atomic_t interrupted = 0;

namespace {

void on_interrupt(int)
{
    interrupted = 1;
}

} // namespace

InterruptGuard::InterruptGuard()
{
    // Cleared first, so a Ctrl-C from an earlier command does not cancel the next one.
    interrupted = 0;
    // sa_flags stays 0. The previous action is saved in m_previous so the destructor can restore
    // it.
    struct sigaction action = {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &m_previous);
}

InterruptGuard::~InterruptGuard()
{
    sigaction(SIGINT, &m_previous, nullptr);
}

std::string describe(const ServiceError& error)
{
    const std::string host = error.host();
    switch (error.kind) {
    case ServiceErrorKind::bad_address:
        return "the address cannot be used";
    case ServiceErrorKind::resolve:
        return "cannot resolve the host name " + host;
    case ServiceErrorKind::connect:
        return "cannot connect to " + host;
    case ServiceErrorKind::timeout:
        switch (error.phase) {
        case TimeoutPhase::connect:
            return "timed out connecting to " + host;
        case TimeoutPhase::response:
            return "timed out waiting for " + host + " to answer";
        case TimeoutPhase::read:
            return "timed out reading from " + host;
        }
        // A timeout phase outside the three cases ends at the closing "unknown error" line.
        break;
    case ServiceErrorKind::tls:
        return "the TLS handshake with " + host + " failed";
    case ServiceErrorKind::no_response:
        return host + " gave no usable answer (not HTTP)";
    case ServiceErrorKind::redirects:
        return "too many redirects, or one that cannot be followed";
    case ServiceErrorKind::read:
        return "the answer from " + host + " was cut off";
    case ServiceErrorKind::http_status:
        return "the site answered HTTP " + std::to_string(error.http_status);
    case ServiceErrorKind::not_catalogue:
        return "not a page of the catalogue";
    case ServiceErrorKind::page_too_large:
        return "the page is too large to read";
    case ServiceErrorKind::cancelled:
        return "cancelled";
    case ServiceErrorKind::file:
        // An empty path means no download folder could be found, not that a write failed.
        if (error.path.empty())
            return "there is no download folder: HOME is not set; name one with --dir";
        return "cannot write " + error.path.string() + ": "
            + (error.os_error == not_regular_file_error ? "not a regular file" : std::strerror(error.os_error));
    case ServiceErrorKind::busy:
        return "already being downloaded by another lumavex process: " + error.path.string();
    }
    return "unknown error";
}

} // namespace lumavex::cli
