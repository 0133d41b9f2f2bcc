#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace lumavex {

// Decodes bytes in an encoding of the WHATWG Encoding Standard, named as the standard names
// it ("UTF-8", "windows-1252", "Shift_JIS", "EUC-KR", "replacement", ...; letter case
// ignored), with ICU's converter for that encoding. A byte order mark of the encoding at the
// start is dropped; malformed sequences become U+FFFD; zero bytes are decoded like any other.
// "replacement" reads any non-empty input as one U+FFFD. nullopt for a name that is no
// encoding of the standard, and for one whose converter this ICU lacks.
std::optional<std::u16string> decode_charset(const Bytes& bytes, std::string_view encoding_name);

} // namespace lumavex
