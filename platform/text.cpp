/*
 * Implements the byte-level operations on code page 936 Text: search, replace, prefix tests,
 * trimming and percent-encoding. Every walk over the bytes steps with character_length, so no
 * match or trim ever begins on the trailing byte of a double-byte character. equal_at is the
 * shared comparison under find_text, find_last_text, starts_with and equal_ignoring_ascii_case.
 * Case folding changes only A to Z, so bytes of 0x80 and above always compare exactly.
 */
#include "platform/text.h"

#include <algorithm>
#include <cassert>

namespace lumavex {

namespace {

unsigned char fold_ascii(unsigned char byte)
{
    return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

bool equal_at(std::string_view haystack, std::size_t pos, std::string_view needle, Case letter_case)
{
    // Callers pass pos no greater than the haystack size, so this subtraction does not wrap; it
    // rejects a needle that would run past the end.
    if (haystack.size() - pos < needle.size())
        return false;
    for (std::size_t i = 0; i < needle.size(); ++i) {
        auto a = static_cast<unsigned char>(haystack[pos + i]);
        auto b = static_cast<unsigned char>(needle[i]);
        if (letter_case == Case::ignore_ascii) {
            a = fold_ascii(a);
            b = fold_ascii(b);
        }
        if (a != b)
            return false;
    }
    return true;
}

constexpr unsigned char full_width_space_byte = 0xA1;

} // namespace

std::size_t character_length(std::string_view bytes, std::size_t pos)
{
    // A lead byte in the last position counts as one byte, so a walk ends exactly at the size: for
    // "a\xB0" the steps are 1 and 1.
    return (static_cast<unsigned char>(bytes[pos]) >= 0x80 && pos + 1 < bytes.size()) ? 2 : 1;
}

std::string percent_encode(std::string_view bytes, bool (*escape)(unsigned char byte))
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (escape(byte)) {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

Text Text::from_cp936_bytes(std::string bytes)
{
    return Text(std::move(bytes));
}

Text Text::from_bytes_until_zero(const Bytes& bytes)
{
    const auto zero = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    return Text(std::string(bytes.begin(), zero));
}

Text ascii(std::string_view literal)
{
    // Non-ASCII bytes would be taken as code page 936 lead bytes; the check runs only when NDEBUG
    // is not defined.
    assert(std::all_of(literal.begin(), literal.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
    return Text::from_cp936_bytes(literal);
}

Text Text::substr(std::size_t pos, std::size_t count) const
{
    if (pos >= m_bytes.size())
        return {};
    return Text(m_bytes.substr(pos, count));
}

Text& Text::operator+=(const Text& other)
{
    m_bytes += other.m_bytes;
    return *this;
}

std::size_t find_text(const Text& haystack, const Text& needle, std::size_t from, Case letter_case)
{
    const std::string& hay = haystack.bytes();
    if (from > hay.size())
        return Text::npos;
    // Only character boundaries are tried: in "\xB0\xA1\xA1" the positions are 0 and 2, so the
    // needle "\xA1\xA1" is not found at 1 even though those bytes match.
    for (std::size_t pos = from; pos < hay.size(); pos += character_length(hay, pos)) {
        if (equal_at(hay, pos, needle.bytes(), letter_case))
            return pos;
    }
    // When from equals the size the loop never runs, so an empty needle at the very end is
    // answered here; below the end, equal_at already matches it at from.
    if (needle.empty() && from == hay.size())
        return from;
    return Text::npos;
}

std::size_t find_last_text(const Text& haystack, const Text& needle, Case letter_case)
{
    std::size_t last = Text::npos;
    const std::string& hay = haystack.bytes();
    for (std::size_t pos = 0; pos < hay.size(); pos += character_length(hay, pos)) {
        if (equal_at(hay, pos, needle.bytes(), letter_case))
            last = pos;
    }
    return last;
}

Text replace_all(const Text& text, const Text& what, const Text& with, Case letter_case)
{
    // An empty `what` would match at every boundary without advancing, so the text comes back
    // unchanged.
    if (what.empty())
        return text;
    std::string out;
    const std::string& bytes = text.bytes();
    std::size_t copied = 0;
    std::size_t pos = find_text(text, what, 0, letter_case);
    while (pos != Text::npos) {
        out.append(bytes, copied, pos - copied);
        out += with.bytes();
        // The search resumes after the whole match, so matches never overlap: in "aaa", "aa" is
        // replaced once and the last "a" is copied.
        copied = pos + what.size();
        pos = find_text(text, what, copied, letter_case);
    }
    out.append(bytes, copied, std::string::npos);
    return Text::from_cp936_bytes(std::move(out));
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && equal_at(a, 0, b, Case::ignore_ascii);
}

bool starts_with(const Text& text, const Text& prefix, Case letter_case)
{
    return equal_at(text.bytes(), 0, prefix.bytes(), letter_case);
}

bool ends_with(const Text& text, const Text& suffix)
{
    return text.view().ends_with(suffix.view());
}

Text trim_spaces(const Text& text)
{
    const std::string& bytes = text.bytes();
    auto is_space_char = [&](std::size_t pos, std::size_t length) {
        if (length == 1)
            return bytes[pos] == ' ';
        return static_cast<unsigned char>(bytes[pos]) == full_width_space_byte
            && static_cast<unsigned char>(bytes[pos + 1]) == full_width_space_byte;
    };
    std::vector<std::size_t> starts; // character boundaries, so A1 A1 is only taken whole
    for (std::size_t pos = 0; pos < bytes.size(); pos += character_length(bytes, pos))
        starts.push_back(pos);
    std::size_t first = 0;
    std::size_t end = bytes.size();
    // Uses each character's own length here; the trailing loop below uses end minus its start
    // instead.
    while (first < starts.size() && is_space_char(starts[first], character_length(bytes, starts[first])))
        ++first;
    std::size_t last = starts.size();
    // "\xB0\xA1\xA1\xA1" has boundaries 0 and 2, so only the A1 A1 at 2 is trimmed; the A1 inside
    // B0 A1 is never paired with its neighbour.
    while (last > first && is_space_char(starts[last - 1], end - starts[last - 1])) {
        end = starts[last - 1];
        --last;
    }
    // When every character is a space, first reaches starts.size() and the result is empty.
    const std::size_t begin = first < starts.size() ? starts[first] : bytes.size();
    return Text::from_cp936_bytes(bytes.substr(begin, end - begin));
}

} // namespace lumavex
