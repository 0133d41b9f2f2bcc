#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumavex::cli {

// The columns a UTF-8 text takes on a terminal: two for a wide or full-width character (a
// Chinese one), none for a combining mark, one for the rest.
std::size_t display_width(std::string_view utf8);

// The text followed by spaces up to `width` columns.
std::string pad_to_width(std::string_view utf8, std::size_t width);

} // namespace lumavex::cli
