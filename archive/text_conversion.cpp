#include "archive/text_conversion.h"

#include "platform/codepage.h"
#include "platform/text.h"

namespace lumavex {

namespace {

bool is_lead(unsigned char b)
{
    return b >= 0x81 && b <= 0xFE;
}

bool is_trail(unsigned char b)
{
    return b >= 0x40 && b <= 0xFE && b != 0x7F;
}

// The text converter stops at a zero byte, so runs between zero bytes go through it one by one.
std::string convert_whole_characters(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    std::size_t start = 0;
    while (start <= bytes.size()) {
        const std::size_t zero = bytes.find('\0', start);
        const std::size_t end = zero == std::string_view::npos ? bytes.size() : zero;
        if (end > start)
            out += to_utf8(Text::from_cp936_bytes(bytes.substr(start, end - start)));
        if (zero == std::string_view::npos)
            break;
        out += '\0';
        start = zero + 1;
    }
    return out;
}

} // namespace

bool is_text_name(std::string_view utf8_name)
{
    if (utf8_name.size() < 4)
        return false;
    const std::string_view tail = utf8_name.substr(utf8_name.size() - 4);
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return tail[0] == '.' && lower(tail[1]) == 't' && lower(tail[2]) == 'x' && lower(tail[3]) == 't';
}

void Utf8Check::feed(std::string_view bytes)
{
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (m_seen < m_first.size())
            m_first[m_seen] = b;
        ++m_seen;
        if (m_invalid)
            continue;
        if (m_remaining > 0) {
            if (b < m_low || b > m_high) {
                m_invalid = true;
                continue;
            }
            --m_remaining;
            m_low = 0x80;
            m_high = 0xBF;
            continue;
        }
        // Well-formed sequences as the Unicode standard lists them: no overlong forms, no
        // surrogates, nothing above U+10FFFF.
        if (b < 0x80)
            continue;
        if (b >= 0xC2 && b <= 0xDF) {
            m_remaining = 1;
        } else if (b == 0xE0) {
            m_remaining = 2;
            m_low = 0xA0;
        } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
            m_remaining = 2;
        } else if (b == 0xED) {
            m_remaining = 2;
            m_high = 0x9F;
        } else if (b == 0xF0) {
            m_remaining = 3;
            m_low = 0x90;
        } else if (b >= 0xF1 && b <= 0xF3) {
            m_remaining = 3;
        } else if (b == 0xF4) {
            m_remaining = 3;
            m_high = 0x8F;
        } else {
            m_invalid = true;
        }
    }
}

bool Utf8Check::keep_as_is() const
{
    const auto starts_with = [&](std::initializer_list<unsigned char> mark) {
        if (m_seen < mark.size())
            return false;
        std::size_t i = 0;
        for (unsigned char b : mark)
            if (m_first[i++] != b)
                return false;
        return true;
    };
    if (starts_with({0xEF, 0xBB, 0xBF}) || starts_with({0xFF, 0xFE}) || starts_with({0xFE, 0xFF}))
        return true;
    return valid();
}

bool is_valid_utf8(std::string_view bytes)
{
    Utf8Check check;
    check.feed(bytes);
    return check.valid();
}

std::string Cp936ToUtf8::convert(std::string_view piece)
{
    std::string bytes = std::move(m_carry);
    m_carry.clear();
    bytes.append(piece);
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (!is_lead(b)) {
            ++i;
        } else if (i + 1 == bytes.size()) {
            break; // its second byte is in the next piece
        } else {
            // A lead byte without a valid second byte stands alone, as the converter reads it.
            i += is_trail(static_cast<unsigned char>(bytes[i + 1])) ? 2 : 1;
        }
    }
    m_carry = bytes.substr(i);
    bytes.resize(i);
    return convert_whole_characters(bytes);
}

std::string Cp936ToUtf8::finish()
{
    std::string rest = std::move(m_carry);
    m_carry.clear();
    return convert_whole_characters(rest);
}

} // namespace lumavex
