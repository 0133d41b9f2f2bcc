#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace lumavex::cli {

// A size as a person types it: a whole number of bytes, or one with a unit of 1024s
// (K, M, G, T, in either letter case, optionally followed by "iB" or "B"): "1048576",
// "512K", "100M", "4G", "4GiB". nullopt for anything else, for zero, and for a size too
// large to count.
std::optional<std::uint64_t> parse_byte_size(std::string_view text);

} // namespace lumavex::cli
