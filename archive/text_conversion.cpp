/*
 * Decides how a .txt entry reaches UTF-8 and then converts it, piece by piece, so that no file is
 * held whole. TextSniffer takes every piece first and runs three readings side by side in one
 * pass: whole-file UTF-8 through Utf8Check, line-by-line UTF-8 through line_byte, and code page
 * 936 byte pairing. It keeps only flags and the first four bytes, and verdict() reads them in a
 * fixed order. Cp936ToUtf8 and Utf16ToUtf8 then take the same pieces in the same order, carrying a
 * cut character into the next call. Each needs finish() once after the last piece.
 */
#include "archive/text_conversion.h"

#include "platform/codepage.h"
#include "platform/text.h"

namespace lumavex {

namespace {

// A byte from 0x81 to 0xFE opens a double-byte character in code page 936; 0x80 and 0xFF never do.
bool is_lead(unsigned char b)
{
    return b >= 0x81 && b <= 0xFE;
}

// The second byte of a pair: 0x40 to 0xFE without 0x7F, so a lead followed by 0x7F or 0xFF is a
// broken pair.
bool is_trail(unsigned char b)
{
    return b >= 0x40 && b <= 0xFE && b != 0x7F;
}

// The text converter stops at a zero byte, so runs between zero bytes go through it one by one.
std::string convert_whole_characters(std::string_view bytes)
{
    std::string out;
    // Half again the input: a two-byte code page 936 character can become three UTF-8 bytes.
    out.reserve(bytes.size() + bytes.size() / 2);
    std::size_t start = 0;
    // The loop also runs when start equals the size: after a trailing zero, find gives npos,
    // nothing is converted and the loop breaks. "a\0b" converts "a", appends the zero, then
    // converts "b"; empty input gives empty output.
    while (start <= bytes.size()) {
        const std::size_t zero = bytes.find('\0', start);
        const std::size_t end = zero == std::string_view::npos ? bytes.size() : zero;
        if (end > start)
            out += to_utf8(Text::from_cp936_bytes(bytes.substr(start, end - start)));
        if (zero == std::string_view::npos)
            break;
        // Zero bytes are copied as they are, so a zero in the input stays at the same place among
        // the characters.
        out += '\0';
        start = zero + 1;
    }
    return out;
}

} // namespace

bool is_text_name(std::string_view utf8_name)
{
    // ".txt" alone, exactly four bytes, still counts; only ASCII letters are lowered, so bytes of
    // other UTF-8 characters never match.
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
        // Once invalid, the check stays so and skips the rest of every later piece.
        if (m_invalid)
            return;
        // Only the first continuation byte has narrowed bounds; after it they go back to 0x80 to
        // 0xBF. E0 9F is refused (overlong), while E0 A0 80 passes.
        if (m_remaining > 0) {
            if (b < m_low || b > m_high) {
                m_invalid = true;
                return;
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
        // C0 and C1 are left out because they could only start overlong forms; bare continuation
        // bytes and F5 to FF fall through to invalid.
        if (b >= 0xC2 && b <= 0xDF) {
            m_remaining = 1;
        } else if (b == 0xE0) {
            m_remaining = 2;
            m_low = 0xA0;
        } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
            m_remaining = 2;
        } else if (b == 0xED) {
            // ED limited to 0x9F keeps out the surrogates D800 to DFFF.
            m_remaining = 2;
            m_high = 0x9F;
        } else if (b == 0xF0) {
            m_remaining = 3;
            m_low = 0x90;
        } else if (b >= 0xF1 && b <= 0xF3) {
            m_remaining = 3;
        } else if (b == 0xF4) {
            // F4 limited to 0x8F keeps out everything above U+10FFFF.
            m_remaining = 3;
            m_high = 0x8F;
        } else {
            m_invalid = true;
        }
    }
}

// A sequence cut at the end leaves m_remaining above zero, so valid() is false for it.
bool is_valid_utf8(std::string_view bytes)
{
    Utf8Check check;
    check.feed(bytes);
    return check.valid();
}

void TextSniffer::feed(std::string_view bytes)
{
    // The whole piece goes to the UTF-8 check before the byte loop; the two keep separate state,
    // so the order does not change the result.
    m_utf8.feed(bytes);
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Only the first four bytes are stored, enough for any byte order mark; m_seen keeps
        // counting so starts_with can tell a short file.
        if (m_seen < m_first.size())
            m_first[m_seen] = b;
        ++m_seen;
        if (b == 0)
            m_zero = true;
        // The byte after a lead is taken as its second whatever it is; outside a pair, only 0xFF
        // is refused, and bytes below 0x81 stand alone.
        if (m_cp936_lead) {
            m_cp936_lead = false;
            if (!is_trail(b))
                m_cp936_invalid = true;
        } else if (is_lead(b)) {
            m_cp936_lead = true;
        } else if (b == 0xFF) {
            m_cp936_invalid = true;
        }
        line_byte(b);
    }
}

void TextSniffer::line_byte(unsigned char b)
{
    Line& line = m_line;
    // A newline closes the line even in the middle of a sequence; then remaining is above zero and
    // the line does not read as UTF-8. The reset keeps one bad line from spoiling the next.
    if (b == '\n') {
        m_utf8_line = m_utf8_line || line.reads_as_utf8();
        line = Line{};
        return;
    }
    if (line.invalid)
        return;
    if (line.remaining > 0) {
        if (b < line.low || b > line.high) {
            line.invalid = true;
            return;
        }
        // Six bits are added per continuation byte. E4 B8 AD gives 0x04, then 0x138, then 0x4E2D,
        // which lies in U+4E00 to U+9FFF and marks the line Chinese.
        line.code_point = (line.code_point << 6) | (b & 0x3F);
        line.low = 0x80;
        line.high = 0xBF;
        if (--line.remaining > 0)
            return;
        const char32_t c = line.code_point;
        if ((c >= 0x2000 && c <= 0x206F) || (c >= 0x3000 && c <= 0x303F) || (c >= 0x3400 && c <= 0x4DBF)
            || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFFEF))
            line.chinese = true;
        else if (c >= 0x0100 && c <= 0x1FFF)
            line.lower = true;
        return;
    }
    if (b < 0x80)
        return;
    // The same table as Utf8Check, with the three-byte leads folded into one branch. The bounds
    // set here apply to the first continuation byte only.
    if (b >= 0xC2 && b <= 0xDF) {
        line.remaining = 1;
        line.code_point = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        line.remaining = 2;
        line.code_point = b & 0x0F;
        line.low = b == 0xE0 ? 0xA0 : 0x80;
        line.high = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
        line.remaining = 3;
        line.code_point = b & 0x07;
        line.low = b == 0xF0 ? 0x90 : 0x80;
        line.high = b == 0xF4 ? 0x8F : 0xBF;
    } else {
        line.invalid = true;
    }
}

TextVerdict TextSniffer::verdict() const
{
    // A file shorter than the mark never matches it, so a one-byte file of 0xFF is not UTF-16.
    const auto starts_with = [&](std::initializer_list<unsigned char> mark) {
        if (m_seen < mark.size())
            return false;
        std::size_t i = 0;
        for (unsigned char b : mark)
            if (m_first[i++] != b)
                return false;
        return true;
    };
    const auto unknown = [](TextDoubt doubt) { return TextVerdict{TextEncoding::unknown, doubt}; };
    // The UTF-32 marks come first because the little-endian one, FF FE 00 00, begins with the
    // UTF-16 little-endian mark.
    if (starts_with({0xFF, 0xFE, 0x00, 0x00}) || starts_with({0x00, 0x00, 0xFE, 0xFF}))
        return unknown(TextDoubt::utf32_mark);
    if (starts_with({0xFF, 0xFE}))
        return {TextEncoding::utf16le, {}};
    if (starts_with({0xFE, 0xFF}))
        return {TextEncoding::utf16be, {}};
    // Checked after the UTF-16 marks, whose text has zero bytes for ASCII, and before UTF-8, since
    // zero bytes are valid UTF-8.
    if (m_zero)
        return unknown(TextDoubt::zero_bytes);
    // Valid UTF-8 wins even when the same bytes are also valid code page 936, with or without a
    // UTF-8 mark.
    if (m_utf8.valid())
        return {TextEncoding::utf8, {}};
    if (starts_with({0xEF, 0xBB, 0xBF}))
        return unknown(TextDoubt::false_utf8_mark);
    // The line still open at the end, one with no newline after it, counts as well.
    if (m_utf8_line || m_line.reads_as_utf8())
        return unknown(TextDoubt::mixed_lines);
    // m_cp936_lead still set means the file ended on a lead byte without its second.
    if (m_cp936_invalid || m_cp936_lead)
        return unknown(TextDoubt::neither);
    // D6 D0 reaches here: it is not UTF-8 (D6 needs a continuation byte, and D0 is not one) but it
    // is a valid lead and trail pair.
    return {TextEncoding::cp936, {}};
}

std::string Cp936ToUtf8::convert(std::string_view piece)
{
    // The carried byte goes in front of the new piece. clear() is needed because a moved-from
    // string is only left valid, not empty.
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
    // At most one byte is carried, and always a lead.
    m_carry = bytes.substr(i);
    bytes.resize(i);
    return convert_whole_characters(bytes);
}

std::string Cp936ToUtf8::finish()
{
    // A lead left at the end is converted on its own, as the converter reads a single lead.
    std::string rest = std::move(m_carry);
    m_carry.clear();
    return convert_whole_characters(rest);
}


std::string Utf16ToUtf8::convert(std::string_view piece)
{
    std::string out;
    // Each two-byte unit gives at most three UTF-8 bytes; the 4 leaves room for a replaced
    // surrogate pending from the last piece.
    out.reserve(piece.size() * 3 / 2 + 4);
    for (char c : piece) {
        const auto b = static_cast<unsigned char>(c);
        // A byte without its partner waits in m_odd, so units pair up across pieces at any cut.
        if (m_odd < 0) {
            m_odd = b;
            continue;
        }
        const auto first = static_cast<unsigned char>(m_odd);
        m_odd = -1;
        const auto unit = static_cast<char16_t>(m_big_endian ? (first << 8) | b : (b << 8) | first);
        // Only the first unit can be a byte order mark; a later U+FEFF is written like any other
        // character.
        if (!m_started) {
            m_started = true;
            if (unit == 0xFEFF)
                continue;
        }
        // A pending high surrogate pairs with a low one. Otherwise it becomes U+FFFD, and the
        // current unit is then handled as if nothing were pending.
        if (m_high != 0) {
            const char16_t high = m_high;
            m_high = 0;
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
                put(out, 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (unit - 0xDC00));
                continue;
            }
            put(out, 0xFFFD);
        }
        if (unit >= 0xD800 && unit <= 0xDBFF)
            m_high = unit;
        else if (unit >= 0xDC00 && unit <= 0xDFFF)
            put(out, 0xFFFD);
        else
            put(out, unit);
    }
    return out;
}

std::string Utf16ToUtf8::finish()
{
    std::string out;
    if (m_high != 0)
        put(out, 0xFFFD);
    if (m_odd >= 0)
        put(out, 0xFFFD);
    m_high = 0;
    m_odd = -1;
    return out;
}

// One to four bytes by size; surrogates never reach here, since convert replaces them. U+4E2D
// gives E4 B8 AD.
void Utf16ToUtf8::put(std::string& out, char32_t c) const
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace lumavex
