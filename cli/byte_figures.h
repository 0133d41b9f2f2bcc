#pragma once

#include <cstdint>
#include <string>

namespace lumavex {

// A size for a person: "512 bytes", "3.9 KiB", "100.0 MiB", "5.0 GiB" (units of 1024, one
// decimal, rounded down; the same in every locale).
std::string byte_figure(std::uint64_t bytes);

// The figure with the exact count after it when they differ: "512 bytes",
// "5.0 GiB (5368709120 bytes)".
std::string exact_figure(std::uint64_t bytes);

// "1344143:1": how many times `expanded` is `compressed`, rounded to the nearest whole
// number ("0:1" when less than half).
std::string ratio_figure(std::uint64_t expanded, std::uint64_t compressed);

} // namespace lumavex
