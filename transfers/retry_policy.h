#pragma once

#include <chrono>

#include "catalogue/service_error.h"

namespace lumavex {

// How often and after what pause a transfer tries again after a failure that may pass.
struct RetryPolicy {
    // Two more attempts: a dropped connection or a busy server rarely fails three times in a
    // row, and a site that is down is said after a few seconds, not a minute.
    int retries = 2;
    // The pause before the first retry; each later one waits twice as long as the one before.
    std::chrono::milliseconds first_pause{1000};

    std::chrono::milliseconds pause_before(int retry) const { return first_pause * (1 << (retry - 1)); }
};

// Whether trying again may help: the connection could not be made, timed out, was cut off or
// gave no answer, or the server failed (HTTP 5xx). Not a name that does not resolve, an
// answer of the site (4xx, not a catalogue page), TLS, a file the disk refused or a stop.
bool is_transient(const ServiceError& error);

} // namespace lumavex
