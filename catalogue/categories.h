#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace lumavex {

// A category of the catalogue site, with the number by which the site addresses it.
struct CategoryEntry {
    const char* name; // UTF-8
    int number;
};

// The categories in the order the category box lists them.
inline constexpr std::array<CategoryEntry, 7> category_table = {{
    {"都市·娱乐", 23},
    {"武侠·仙侠", 25},
    {"奇幻·玄幻", 26},
    {"科幻·灵异", 27},
    {"历史·军事", 28},
    {"竞技·游戏", 29},
    {"二次元", 55},
}};

// The category named by its number ("23") or its name ("都市·娱乐", UTF-8); none for anything else.
std::optional<CategoryEntry> find_category(std::string_view number_or_name);

} // namespace lumavex
