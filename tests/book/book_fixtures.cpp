/*
 * Produces test inputs: a UTF-8 text re-encoded through code page 936 or as UTF-16, the non-blank
 * unindented lines a book made from a text must hold, and a small PNG.
 */
#include "book_fixtures.h"

#include "book/utf8_chars.h"
#include "demo/binary_writers.h"
#include "platform/codepage.h"

namespace lumavex::test {

std::string to_gbk(std::string_view utf8)
{
    return from_utf8(utf8).bytes();
}

std::string to_utf16(std::string_view utf8, bool big_endian, bool with_bom)
{
    std::string out;
    // Writes one 16-bit code unit in the chosen byte order.
    const auto unit = [&](char32_t u) {
        const auto high = static_cast<char>(u >> 8);
        const auto low = static_cast<char>(u & 0xFF);
        out += big_endian ? high : low;
        out += big_endian ? low : high;
    };
    if (with_bom)
        unit(0xFEFF);
    for (std::size_t pos = 0; pos < utf8.size();) {
        const book::Utf8Char c = book::char_at(utf8, pos);
        pos += c.length;
        // Characters past U+FFFF become a surrogate pair; e.g. U+20000 gives 0xD840 then 0xDC00.
        if (c.code >= 0x10000) {
            unit(0xD800 + ((c.code - 0x10000) >> 10));
            unit(0xDC00 + ((c.code - 0x10000) & 0x3FF));
        } else {
            unit(c.code);
        }
    }
    return out;
}

std::vector<std::string> expected_paragraphs(std::string_view utf8)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    // Using <= keeps the last line when the text has no final line end; a CR LF pair leaves an
    // empty piece between its bytes, which is dropped as blank.
    while (start <= utf8.size()) {
        std::size_t end = utf8.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = utf8.size();
        const std::string_view line = book::trim_start(utf8.substr(start, end - start));
        if (!line.empty())
            out.emplace_back(line);
        start = end + 1;
    }
    return out;
}

std::string png_picture()
{
    // The picture is 3 × 4 pixels, so 12 pixels, all of one colour.
    return demo::write_png(3, 4, std::vector<demo::Rgb>(12, demo::Rgb{200, 30, 30}));
}

} // namespace lumavex::test
