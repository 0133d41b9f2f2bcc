#pragma once

#include <vector>

#include "platform/text.h"

namespace lumavex {

// Small Text helpers of the header and cookie steps. They work byte-wise, with double-byte
// characters kept whole, and count letter case. A mark that does not occur gives empty Text.

// The pieces between the separators, in order: two separators in a row give an empty piece,
// a separator at the start gives an empty first piece, a separator at the end gives no empty
// last piece, and empty Text gives no pieces.
std::vector<Text> split_text(const Text& text, const Text& separator);

Text text_after_last(const Text& text, const Text& mark);
Text text_before_first(const Text& text, const Text& mark);

// The text between the first `left` and the first `right` that follows it.
Text text_between(const Text& text, const Text& left, const Text& right);

} // namespace lumavex
