#pragma once

#include <cstddef>
#include <string_view>

namespace lumavex::book {

// One character of UTF-8 text: its code point and its length in bytes. A byte that starts no
// well-formed sequence is read as a character of its own (code point invalid_char), so a walk
// always moves on.
struct Utf8Char {
    char32_t code = 0;
    std::size_t length = 0;
};
inline constexpr char32_t invalid_char = 0xFFFFFFFF;

// The character at `pos` (which must be inside the text).
Utf8Char char_at(std::string_view text, std::size_t pos);

// The number of characters.
std::size_t char_count(std::string_view text);

// Spaces a line may be indented with: ASCII space and tab, U+00A0, the typographic spaces
// U+2000 to U+200B, the ideographic space U+3000 and a stray byte order mark U+FEFF.
bool is_space_char(char32_t code);

// The text without the spaces (is_space_char) at its start, at its end, or both.
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
std::string_view trim(std::string_view text);

} // namespace lumavex::book
