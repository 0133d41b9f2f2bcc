#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "archive/refusal.h"

namespace lumavex {

// Whether an entry is a text file that extraction converts to UTF-8: its name ends in ".txt"
// in any letter case.
bool is_text_name(std::string_view utf8_name);

// Whether the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// Whether bytes fed piece by piece are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF), as a whole.
class Utf8Check final {
public:
    void feed(std::string_view bytes);
    bool valid() const { return !m_invalid && m_remaining == 0; }

private:
    bool m_invalid = false;
    int m_remaining = 0; // continuation bytes the current sequence still needs
    unsigned char m_low = 0x80;
    unsigned char m_high = 0xBF;
};

// What converting a text file to UTF-8 does with it.
enum class TextEncoding {
    utf8,    // valid UTF-8 (with or without a byte order mark): written as it is
    cp936,   // valid code page 936 (GBK) and nothing else: converted
    utf16le, // starts with a UTF-16 byte order mark: converted, the mark dropped
    utf16be,
    unknown, // neither: written as it is, with a warning
};

struct TextVerdict {
    TextEncoding encoding = TextEncoding::utf8;
    TextDoubt doubt = TextDoubt::none; // for unknown: why
};

// Decides from a file's bytes, fed piece by piece, how to bring it to UTF-8 without ever
// guessing: a file that is valid UTF-8 stays; a byte order mark of UTF-16 says what it is;
// a file is read as code page 936 only when every byte of it is valid there and no line of
// it reads as UTF-8 Chinese. Anything else is unknown and stays as it is:
// - zero bytes (UTF-16 without a byte order mark, or no text at all; a text file in code
//   page 936 or UTF-8 has none);
// - a UTF-8 byte order mark over bytes that are not UTF-8, or a UTF-32 one;
// - bytes that are no code page 936 (0xFF, a lead byte without its second byte);
// - a file that is not UTF-8 as a whole but has a line that is: valid UTF-8 with a character
//   from the ranges Chinese text uses (U+2000 to U+206F, U+3000 to U+303F, U+3400 to U+4DBF,
//   U+4E00 to U+9FFF, U+FF00 to U+FFEF) and none from U+0100 to U+1FFF. Code page 936 text
//   that happens to be valid UTF-8 reads as letters of that lower range almost always, so a
//   line of it is not taken for UTF-8.
class TextSniffer final {
public:
    void feed(std::string_view bytes);
    TextVerdict verdict() const;

private:
    // The state of the current line read as UTF-8.
    struct Line {
        bool invalid = false;
        int remaining = 0;
        char32_t code_point = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        bool chinese = false;   // a character of the ranges above
        bool lower = false;     // a character of U+0100 to U+1FFF
        bool reads_as_utf8() const { return !invalid && remaining == 0 && chinese && !lower; }
    };
    void line_byte(unsigned char b);

    std::array<unsigned char, 4> m_first{};
    std::size_t m_seen = 0;
    Utf8Check m_utf8;
    bool m_zero = false;
    bool m_cp936_invalid = false;
    bool m_cp936_lead = false; // the last byte was a lead byte waiting for its second
    Line m_line;
    bool m_utf8_line = false;  // some finished line reads as UTF-8
};

// Code page 936 to UTF-8 in pieces. A double-byte character cut between two pieces is
// completed by the next one, so the output equals the conversion of the whole. Every byte
// below 0x80 (line ends and zero bytes included) comes out as the same byte; an invalid
// sequence becomes U+FFFD.
class Cp936ToUtf8 final {
public:
    std::string convert(std::string_view piece);
    // The output for a lead byte left at the very end; call once after the last piece.
    std::string finish();

private:
    std::string m_carry;
};

// UTF-16 (little- or big-endian) to UTF-8 in pieces; a byte order mark at the start is
// dropped. A unit or a surrogate pair cut between pieces is completed by the next one; an
// unpaired surrogate, and an odd byte at the end, become U+FFFD.
class Utf16ToUtf8 final {
public:
    explicit Utf16ToUtf8(bool big_endian) : m_big_endian(big_endian) {}
    std::string convert(std::string_view piece);
    // The output for what is left at the very end; call once after the last piece.
    std::string finish();

private:
    void put(std::string& out, char32_t code_point) const;

    bool m_big_endian = false;
    bool m_started = false;     // past the first unit (the byte order mark's place)
    int m_odd = -1;             // a first byte waiting for its second, or -1
    char16_t m_high = 0;        // a high surrogate waiting for its low one, or 0
};

} // namespace lumavex
