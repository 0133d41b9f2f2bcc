#include "book/xml_text.h"

#include <array>

#include "book/utf8_chars.h"

namespace lumavex::book {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Bytes copied as they are without a second look: printable ASCII but the four markup
// characters. Bytes of 0x80 and above are looked at character by character.
constexpr std::array<bool, 256> plain_ascii = [] {
    std::array<bool, 256> table{};
    for (int b = 0x20; b < 0x7F; ++b)
        table[static_cast<std::size_t>(b)] = b != '&' && b != '<' && b != '>' && b != '"';
    table['\t'] = table['\n'] = table['\r'] = true;
    return table;
}();

bool is_noncharacter(char32_t code)
{
    return (code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE;
}

} // namespace

void append_xml_text(std::string& out, std::string_view text)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t run = 0; // start of the bytes to copy as they are
    std::size_t pos = 0;
    while (pos < size) {
        const unsigned char b = bytes[pos];
        if (plain_ascii[b]) {
            ++pos;
            continue;
        }
        // Most of a Chinese text: three-byte characters from U+1000 to U+CFFF and U+E000 to
        // U+EFFF, which hold no noncharacter and need only well-formed continuation bytes.
        if (((b >= 0xE1 && b <= 0xEC) || b == 0xEE) && pos + 2 < size && (bytes[pos + 1] & 0xC0) == 0x80
            && (bytes[pos + 2] & 0xC0) == 0x80) {
            pos += 3;
            continue;
        }
        std::size_t length = 1;
        std::string_view with;
        if (b >= 0x80) {
            const Utf8Char c = char_at(text, pos);
            length = c.length;
            if (c.code != invalid_char && !(c.code >= 0x80 && c.code <= 0x9F) && !is_noncharacter(c.code)) {
                pos += length;
                continue;
            }
            with = replacement;
        } else {
            switch (b) {
            case '&':
                with = "&amp;";
                break;
            case '<':
                with = "&lt;";
                break;
            case '>':
                with = "&gt;";
                break;
            case '"':
                with = "&quot;";
                break;
            default: // control characters
                with = replacement;
                break;
            }
        }
        out.append(text.substr(run, pos - run));
        out.append(with);
        pos += length;
        run = pos;
    }
    out.append(text.substr(run));
}

std::string xml_text(std::string_view utf8)
{
    std::string out;
    append_xml_text(out, utf8);
    return out;
}

} // namespace lumavex::book
