#pragma once

#include <cstdint>

#include "platform/text.h"

namespace lumavex {

// Number conversions on Text. None of them depends on the process locale.

// Standard decimal reading: leading white space skipped, an optional sign, then the leading
// digits; 0 when there are none. A value beyond the 32-bit range is clamped to it.
std::int32_t text_to_int(const Text& text);

// Decimal, with a minus sign when negative and no leading zeros.
Text int_to_text(std::int64_t value);

// Standard decimal reading of a double: leading white space skipped, an optional sign,
// digits with at most one decimal point, an optional exponent; the longest such beginning
// is used and the rest ignored; 0 when the text does not begin with a number.
double text_to_double(const Text& text);

// General notation with up to 13 significant digits ("%.13g"): no trailing zeros, no
// trailing decimal point, exponent notation only below 1e-4 or from 1e13 on.
Text double_to_text(double value);

} // namespace lumavex
