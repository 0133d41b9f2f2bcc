/*
 * Decodes UTF-8 one character at a time without ever stalling on bad bytes, and builds counting
 * and trimming on that walk. char_at is the only decoder. char_count, trim_start and trim_end each
 * advance by the length it returns, which is at least 1, so every loop ends.
 */
#include "book/utf8_chars.h"

namespace lumavex::book {

Utf8Char char_at(std::string_view text, std::size_t pos)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return {lead, 1};
    std::size_t length;
    char32_t code;
    // The lead byte fixes the length. C0 and C1 are left out because they could only start
    // overlong two-byte forms, and F5 to FF because they would go past U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
    } else {
        return {invalid_char, 1};
    }
    // A sequence cut off by the end of the text counts as one invalid byte, and the next call
    // starts at the byte after it.
    if (pos + length > text.size())
        return {invalid_char, 1};
    // Six payload bits per continuation byte. For E4 B8 AD: 0x4, then (0x4<<6)|0x38 = 0x138, then
    // (0x138<<6)|0x2D = 0x4E2D, length 3.
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return {invalid_char, 1};
        code = (code << 6) | (byte(i) & 0x3Fu);
    }
    // Overlong forms, surrogates and values past U+10FFFF are no characters.
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    if (overlong || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        return {invalid_char, 1};
    return {code, length};
}

std::size_t char_count(std::string_view text)
{
    std::size_t count = 0;
    // A malformed byte counts as one character, so the count is never more than the byte size.
    for (std::size_t pos = 0; pos < text.size(); pos += char_at(text, pos).length)
        ++count;
    return count;
}

bool is_space_char(char32_t code)
{
    return code == ' ' || code == '\t' || code == 0xA0 || (code >= 0x2000 && code <= 0x200B) || code == 0x3000
        || code == 0xFEFF;
}

std::string_view trim_start(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        const Utf8Char c = char_at(text, pos);
        if (!is_space_char(c.code))
            break;
        pos += c.length;
    }
    return text.substr(pos);
}

std::string_view trim_end(std::string_view text)
{
    // Walks forward, remembering where the last non-space character ends: UTF-8 cannot be
    // read backwards safely when it may hold malformed bytes.
    std::size_t end = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const Utf8Char c = char_at(text, pos);
        pos += c.length;
        if (!is_space_char(c.code))
            end = pos;
    }
    // When the text is all spaces, end stays 0 and the result is empty.
    return text.substr(0, end);
}

std::string_view trim(std::string_view text)
{
    return trim_end(trim_start(text));
}

} // namespace lumavex::book
