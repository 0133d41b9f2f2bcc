/*
 * Makes UTF-8 text printable by writing each byte of malformed sequences, and of code points that
 * act on a terminal, as an uppercase \xHH escape while copying everything else unchanged.
 */
#include "platform/printable_text.h"

namespace lumavex {

namespace {

// Each byte becomes four characters; for example, 0x1B becomes "\x1B".
void escape_bytes(std::string& out, std::string_view bytes)
{
    static const char* const hex = "0123456789ABCDEF";
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += "\\x";
        out += hex[b >> 4];
        out += hex[b & 0x0F];
    }
}

} // namespace

// Returns the length of one well-formed sequence at the start, or 0 when it is malformed or cut
// short, in which case code_point may already hold a partial value.
std::size_t utf8_sequence(std::string_view bytes, char32_t& code_point)
{
    if (bytes.empty())
        return 0;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        code_point = lead;
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // The lead bytes C0 and C1 could only start overlong forms, and F5 or above would exceed
    // U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // The second-byte bounds exclude overlong three-byte forms (after E0) and the surrogates
        // D800 to DFFF (after ED).
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // After F0 the bound excludes overlong forms, and after F4 it caps the value at U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (bytes.size() < length)
        return 0;
    code_point = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char b = byte(i);
        if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF))
            return 0;
        // For example, E2 82 AC builds up as 0x02, then 0x82, then 0x20AC.
        code_point = (code_point << 6) | (b & 0x3F);
    }
    return length;
}

// Covers C0 controls, DEL, C1 controls, bidirectional marks, line and paragraph separators,
// embeddings, overrides and isolates.
bool acts_on_terminal(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F
        || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string printable_text(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    while (!utf8.empty()) {
        char32_t code_point = 0;
        const std::size_t length = utf8_sequence(utf8, code_point);
        // Escapes only the first byte and resumes at the next one, so a valid sequence that
        // follows a bad byte is still kept.
        if (length == 0) {
            escape_bytes(out, utf8.substr(0, 1));
            utf8.remove_prefix(1);
            continue;
        }
        // The whole sequence is escaped, so U+200E comes out as "\xE2\x80\x8E".
        if (acts_on_terminal(code_point))
            escape_bytes(out, utf8.substr(0, length));
        else
            out.append(utf8.substr(0, length));
        utf8.remove_prefix(length);
    }
    return out;
}

} // namespace lumavex
