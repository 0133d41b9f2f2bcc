#pragma once

#include <ostream>

#include "platform/codepage.h"
#include "platform/text.h"

namespace lumavex {

// GoogleTest prints a Text as its UTF-8 reading, so a failed comparison is legible.
inline void PrintTo(const Text& text, std::ostream* out)
{
    *out << '"' << to_utf8(text) << '"';
}

} // namespace lumavex
