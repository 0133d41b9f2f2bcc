#pragma once

#include <string_view>

namespace lumavex {

// The encoding that a character-set label names in the WHATWG Encoding Standard, by its name
// there ("UTF-8", "GBK", "windows-1252", "Shift_JIS", "replacement", ...). The label is
// matched without letter case and without the ASCII white space around it. Empty when it
// names no encoding of the standard.
std::string_view encoding_for_label(std::string_view label);

} // namespace lumavex
