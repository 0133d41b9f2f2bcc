/*
 * Parses a size given on the command line into bytes: std::from_chars reads the leading digits,
 * one optional unit letter picks a power of 1024 as a shift, and only "", "B" or "iB" may follow
 * it. The product is checked against overflow before shifting.
 */
#include "cli/byte_size.h"

#include <charconv>
#include <limits>

namespace lumavex::cli {

std::optional<std::uint64_t> parse_byte_size(std::string_view text)
{
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // Text without leading digits, such as "K" or an empty string, is refused here.
    if (error != std::errc() || end == text.data())
        return std::nullopt;
    std::string_view unit = text.substr(static_cast<std::size_t>(end - text.data()));
    int shift = 0;
    if (!unit.empty()) {
        switch (unit.front()) {
        case 'K': case 'k': shift = 10; break;
        case 'M': case 'm': shift = 20; break;
        case 'G': case 'g': shift = 30; break;
        case 'T': case 't': shift = 40; break;
        default: return std::nullopt;
        }
        unit.remove_prefix(1);
        // After the letter, only nothing, "B" or "iB" may follow, so "4G", "4GB" and "4GiB" pass
        // while "4Gi" fails.
        if (unit != "" && unit != "B" && unit != "iB")
            return std::nullopt;
    }
    // Shifting the maximum right by the unit gives the largest number that still fits, e.g. 2^24 T
    // would need 64 bits and is refused.
    if (number == 0 || number > (std::numeric_limits<std::uint64_t>::max() >> shift))
        return std::nullopt;
    return number << shift;
}

} // namespace lumavex::cli
