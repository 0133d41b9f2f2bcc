#pragma once

#include <string>
#include <string_view>

#include "platform/text.h"

namespace lumavex {

// Code page 936 conversions. Code page 936 here is ICU's "windows-936-2000", which maps
// byte 0x80 to U+20AC like the Windows code page does.
//
// Decoding never fails: an invalid or unassigned byte sequence becomes U+FFFD.
// Encoding never fails: a character the code page lacks becomes "?".

// UTF-16LE code units of the text, followed by one zero unit; empty Bytes for empty Text.
// Decoding stops at the text's first zero byte.
Bytes to_utf16(const Text& text);

// The code units (byte count / 2, rounded down) up to the first zero unit, encoded into
// code page 936. A base character followed by combining marks is composed first (NFC over
// that cluster only), so e + U+0301 becomes the precomposed é where the code page has it.
Text from_utf16(const Bytes& units);

// The same two conversions on in-memory strings, for the regex engine and the decoders.
std::u16string decode_cp936(const Text& text);
Text encode_cp936(std::u16string_view units);

// Text from UTF-8 (source literals, Qt, file names) and back. Invalid UTF-8 becomes U+FFFD
// first, and then "?".
Text from_utf8(std::string_view utf8);
std::string to_utf8(const Text& text);

} // namespace lumavex
