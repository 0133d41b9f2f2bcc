/*
 * Converts between local dates and a plain count of seconds since 1970-01-01, working on the
 * fields as they stand with no time zone, and reads the local clock and a millisecond tick.
 * seconds_of and add_seconds are inverses built on the same day count, so differences and sums
 * stay consistent with each other.
 */
#include "platform/local_time.h"

#include <chrono>
#include <ctime>

namespace lumavex {

namespace {

// Days from 1970-01-01 to a civil date (proleptic Gregorian), after Howard Hinnant.
std::int64_t days_from_civil(std::int64_t y, int m, int d)
{
    // Counts January and February as months 13 and 14 of the year before, so the leap day falls at
    // the end of a year; for example, 1970-03-01 gives 59.
    y -= m <= 2;
    // Floors the division for negative years, which plain integer division would round toward
    // zero.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

std::int64_t seconds_of(const LocalDateTime& t)
{
    // Fields are not range-checked, so an hour of 25 simply adds its seconds.
    return days_from_civil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

} // namespace

LocalDateTime local_now()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

std::int64_t seconds_between(const LocalDateTime& from, const LocalDateTime& to)
{
    return seconds_of(to) - seconds_of(from);
}

LocalDateTime add_seconds(const LocalDateTime& base, std::int64_t seconds)
{
    const std::int64_t total = seconds_of(base) + seconds;
    std::int64_t days = total / 86400;
    std::int64_t rest = total % 86400;
    // Integer division truncates toward zero, so a negative total is moved down one day; for
    // example, -1 gives day -1 with 86399 seconds, which is 1969-12-31 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Civil date from days since 1970-01-01, after Howard Hinnant.
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int year = static_cast<int>(yoe + era * 400 + (month <= 2));
    return {year, month, day, static_cast<int>(rest / 3600), static_cast<int>(rest % 3600 / 60),
            static_cast<int>(rest % 60)};
}

std::int32_t tick_count()
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    // Keeps the low 32 bits of the count, so the value turns negative after about 24.8 days and
    // then wraps around.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(ms));
}

} // namespace lumavex
