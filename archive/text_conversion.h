#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace lumavex {

// Whether an entry is a text file that extraction converts to UTF-8: its name ends in ".txt"
// in any letter case.
bool is_text_name(std::string_view utf8_name);

// Whether the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// Decides from a file's bytes, fed piece by piece, whether the conversion to UTF-8 leaves the
// file as it is: when it already is valid UTF-8 (with or without a byte order mark), when it
// starts with the UTF-8 byte order mark (a declaration stronger than a stray bad byte), or
// when it starts with a UTF-16 byte order mark (it is not code page 936 at all).
class Utf8Check final {
public:
    void feed(std::string_view bytes);
    // The answers for everything fed so far, as a whole file.
    bool valid() const { return !m_invalid && m_remaining == 0; }
    bool keep_as_is() const;

private:
    std::array<unsigned char, 3> m_first{};
    std::size_t m_seen = 0;
    bool m_invalid = false;
    int m_remaining = 0; // continuation bytes the current sequence still needs
    unsigned char m_low = 0x80;
    unsigned char m_high = 0xBF;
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

} // namespace lumavex
