#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace lumavex {

// Decodes bytes by a character-set name as pages declare it: the registered IANA names and
// their common aliases, in any letter case. nullopt when the name is unknown. Malformed
// sequences become U+FFFD; zero bytes are decoded like any other.
std::optional<std::u16string> decode_charset(const Bytes& bytes, std::string_view charset_name);

} // namespace lumavex
