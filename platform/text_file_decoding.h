#pragma once

#include <string>
#include <string_view>

namespace lumavex {

// How a text file's bytes were read.
enum class TextEncoding { utf8, utf8_with_bom, utf16le, utf16be, gb18030 };

// "UTF-8", "UTF-8 with BOM", "UTF-16LE", "UTF-16BE", "GB18030".
const char* text_encoding_name(TextEncoding encoding);

struct DecodedText {
    std::string utf8;
    TextEncoding encoding = TextEncoding::utf8;
};

// Decides a text file's encoding from its bytes and converts it to UTF-8:
// - a UTF-8 byte order mark: UTF-8;
// - a UTF-16 byte order mark (FF FE little-endian, FE FF big-endian): UTF-16;
// - UTF-16 without one, told by the zero bytes of its line breaks (0A 00 little-endian, 00 0A
//   big-endian), or of its ASCII characters when it has no line break;
// - otherwise UTF-8 when the bytes are well-formed UTF-8 (plain ASCII included);
// - otherwise GB18030, the superset of GBK (code page 936) whose four-byte sequences reach
//   every Unicode character, so a novel's rare characters survive.
// The byte order mark is dropped. Malformed sequences become U+FFFD; every other character,
// line ends and zero bytes included, comes out as it went in. Takes the bytes by value: a
// UTF-8 file is handed back without a copy.
DecodedText decode_text_file(std::string bytes);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values above
// U+10FFFF).
bool is_well_formed_utf8(std::string_view bytes);

} // namespace lumavex
