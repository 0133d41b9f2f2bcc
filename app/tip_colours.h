#pragma once

#include <array>
#include <cstdint>

namespace lumavex {

// Text colours of the tip label, 0x00BBGGRR (red in the low byte), drawn by numbers 1 to 7.
inline constexpr std::array<std::uint32_t, 7> tip_colour_table = {
    0xFF8080, 0xFFA8FF, 0x00E080, 0x0000FF, 0xFF0000, 0xFF0090, 0x000000,
};

// The tip label's colour at start: colour 6 of the table.
inline constexpr std::uint32_t tip_start_colour = 0xFF0090;

// The colour of the two other labels.
inline constexpr std::uint32_t label_colour = 0x0000FF;

} // namespace lumavex
