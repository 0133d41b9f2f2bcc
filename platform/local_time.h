#pragma once

#include <cstdint>

namespace lumavex {

// A local date and time, to the second.
struct LocalDateTime {
    int year = 1970;
    int month = 1; // 1 to 12
    int day = 1;   // 1 to 31
    int hour = 0;
    int minute = 0;
    int second = 0;

    friend bool operator==(const LocalDateTime&, const LocalDateTime&) = default;
};

// The present local date and time.
LocalDateTime local_now();

// Whole seconds from `from` to `to`, both read as local dates and times on the same clock.
std::int64_t seconds_between(const LocalDateTime& from, const LocalDateTime& to);

// `base` plus a number of seconds.
LocalDateTime add_seconds(const LocalDateTime& base, std::int64_t seconds);

// Milliseconds since the computer started, as a signed 32-bit count (it wraps).
std::int32_t tick_count();

} // namespace lumavex
