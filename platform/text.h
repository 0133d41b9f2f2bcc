#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumavex {

// A counted byte array: page bodies, pictures, file chunks, UTF-16LE code units.
using Bytes = std::vector<std::uint8_t>;

// The program's own string: code page 936 (GBK) bytes. Lengths and positions count bytes.
//
// It is deliberately not a std::string: a UTF-8 literal must not pass as Text by mistake.
// Chinese literals become Text through from_utf8() (platform/codepage.h); bytes that are
// already code page 936 become Text through from_cp936_bytes().
class Text final {
public:
    static constexpr std::size_t npos = std::string::npos;

    Text() = default;

    // The bytes are taken as code page 936 as they stand; nothing is converted.
    static Text from_cp936_bytes(std::string bytes);
    static Text from_cp936_bytes(std::string_view bytes) { return from_cp936_bytes(std::string(bytes)); }

    // Bytes become Text up to their first zero byte (all of them when there is none).
    static Text from_bytes_until_zero(const Bytes& bytes);

    const std::string& bytes() const { return m_bytes; }
    std::string_view view() const { return m_bytes; }
    std::size_t size() const { return m_bytes.size(); }
    bool empty() const { return m_bytes.empty(); }
    unsigned char at(std::size_t pos) const { return static_cast<unsigned char>(m_bytes[pos]); }

    // Bytes [pos, pos + count), clipped to the text.
    Text substr(std::size_t pos, std::size_t count = npos) const;

    Text& operator+=(const Text& other);
    friend Text operator+(Text left, const Text& right) { return left += right; }
    friend bool operator==(const Text&, const Text&) = default;
    friend std::strong_ordering operator<=>(const Text&, const Text&) = default;

private:
    explicit Text(std::string bytes) : m_bytes(std::move(bytes)) {}

    std::string m_bytes;
};

// Text of an ASCII literal, whose bytes are the same in UTF-8 and code page 936. Chinese
// literals go through from_utf8() (platform/codepage.h) instead.
Text ascii(std::string_view literal);

// Searches treat a byte of 0x80 or above together with the byte after it as one
// character, so a match never starts on the second byte of a double-byte character.
enum class Case { sensitive, ignore_ascii };

// Position (0-based byte) of the first occurrence of needle that starts at a character
// boundary at or after `from`, which must itself be a character boundary; npos when none.
// An empty needle is found at `from` when `from` is within the text.
std::size_t find_text(const Text& haystack, const Text& needle, std::size_t from = 0,
                      Case letter_case = Case::sensitive);

// Like find_text, but the last occurrence.
std::size_t find_last_text(const Text& haystack, const Text& needle, Case letter_case = Case::sensitive);

// The text with every occurrence of `what` (searched as find_text does, left to right,
// non-overlapping) replaced by `with`.
Text replace_all(const Text& text, const Text& what, const Text& with, Case letter_case = Case::sensitive);

// Whether two byte strings are equal when the ASCII letters are folded (header names, schemes).
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// Whether `text` begins with `prefix`, compared byte for byte.
bool starts_with(const Text& text, const Text& prefix, Case letter_case = Case::sensitive);
bool ends_with(const Text& text, const Text& suffix);

// The ASCII space and the full-width space (bytes A1 A1) removed from both ends.
Text trim_spaces(const Text& text);

// The length in bytes of the character that starts at `pos` of code page 936 bytes: two for
// a lead byte of 0x80 or above that has a byte after it, one otherwise. Every walk over Text
// steps with it, so that none lands on the second byte of a double-byte character.
std::size_t character_length(std::string_view bytes, std::size_t pos);

// The bytes with each byte for which `escape` is true written as "%" and two upper-case
// hexadecimal digits; the others as they are.
std::string percent_encode(std::string_view bytes, bool (*escape)(unsigned char byte));

} // namespace lumavex
