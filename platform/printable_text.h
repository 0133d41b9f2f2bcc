#pragma once

#include <string>
#include <string_view>

namespace lumavex {

// Text fit for one line of a terminal, for names that come from outside (an archive's
// entries, a file name, a site's title): every byte of a character that a terminal acts on
// instead of showing becomes a \xNN escape (upper-case hex), and so does every byte that is
// not part of well-formed UTF-8. Escaped are the C0 controls (line breaks and ESC among
// them), DEL, the C1 controls (U+0080 to U+009F, which some terminals read as ESC [), the
// line and paragraph separators (U+2028, U+2029) and the marks that reorder text
// (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069), which could make a name
// show as another. Everything else, Chinese and emoji included, stays as it is; a backslash
// too. The result is well-formed UTF-8.
std::string printable_text(std::string_view utf8);

// Whether printable_text escapes the character: a terminal acts on it instead of showing it.
bool acts_on_terminal(char32_t code_point);

// The length of the well-formed UTF-8 sequence at the start of `bytes` (no overlong forms, no
// surrogates, nothing above U+10FFFF) with its code point; 0 when none starts there.
std::size_t utf8_sequence(std::string_view bytes, char32_t& code_point);

} // namespace lumavex
