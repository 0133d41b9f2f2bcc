/*
 * Formats byte counts and ratios as text using integer arithmetic only, so the output does not
 * depend on floating point or locale. byte_figure chooses the largest unit the count reaches,
 * exact_figure appends the raw count once a unit is used, and ratio_figure rounds a quotient to
 * the nearest whole number.
 */
#include "cli/byte_figures.h"

namespace lumavex {

std::string byte_figure(std::uint64_t bytes)
{
    static const char* const units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    if (bytes < 1024)
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    std::uint64_t unit = 1024;
    std::size_t index = 0;
    // The unit grows while the count holds at least 1024 of the next one, stopping at EiB.
    while (index + 1 < std::size(units) && bytes / unit >= 1024) {
        unit *= 1024;
        ++index;
    }
    const std::uint64_t whole = bytes / unit;
    // The remainder is scaled to 1024ths of the unit, then to tenths, rounding down; e.g. 4000
    // bytes gives whole 3, remainder 928, and 928*10/1024 = 9, so "3.9 KiB".
    const std::uint64_t tenths = (bytes % unit) / (unit / 1024) * 10 / 1024;
    return std::to_string(whole) + "." + std::to_string(tenths) + " " + units[index];
}

std::string exact_figure(std::uint64_t bytes)
{
    return bytes < 1024 ? byte_figure(bytes) : byte_figure(bytes) + " (" + std::to_string(bytes) + " bytes)";
}

std::string ratio_figure(std::uint64_t expanded, std::uint64_t compressed)
{
    if (compressed == 0)
        return "-";
    const std::uint64_t whole = expanded / compressed;
    const std::uint64_t rest = expanded % compressed;
    // Comparing rest with compressed - rest tests rest*2 >= compressed without overflowing, so
    // halves round up; e.g. 7 and 2 give whole 3, rest 1, so "4:1".
    return std::to_string(whole + (rest >= compressed - rest ? 1 : 0)) + ":1";
}

} // namespace lumavex
