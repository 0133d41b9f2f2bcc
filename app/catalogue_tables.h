#pragma once

#include <array>
#include <cstdint>

namespace lumavex {

// The categories of the category box, in the box's order, with the number by which the
// site addresses each.
struct CategoryEntry {
    const char* name; // UTF-8
    int number;
};

inline constexpr std::array<CategoryEntry, 7> category_table = {{
    {"都市·娱乐", 23},
    {"武侠·仙侠", 25},
    {"奇幻·玄幻", 26},
    {"科幻·灵异", 27},
    {"历史·军事", 28},
    {"竞技·游戏", 29},
    {"二次元", 55},
}};

// Text colours of the tip label, 0x00BBGGRR (red in the low byte), drawn by numbers 1 to 7.
inline constexpr std::array<std::uint32_t, 7> tip_colour_table = {
    0xFF8080, 0xFFA8FF, 0x00E080, 0x0000FF, 0xFF0000, 0xFF0090, 0x000000,
};

// The tip label's colour at start: colour 6 of the table.
inline constexpr std::uint32_t tip_start_colour = 0xFF0090;

// The colour of the two other labels.
inline constexpr std::uint32_t label_colour = 0x0000FF;

} // namespace lumavex
