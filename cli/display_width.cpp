/*
 * Measures UTF-8 text in terminal columns using ICU character properties, and pads text to a
 * column width, so that tables mixing Chinese and Latin text line up.
 */
#include "cli/display_width.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace lumavex::cli {

std::size_t display_width(std::string_view utf8)
{
    std::size_t width = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto length = static_cast<std::int32_t>(utf8.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        // U8_NEXT moves i past one character and sets c negative for a malformed sequence, so the
        // loop always moves forward.
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            ++width; // a broken byte shows as one replacement character
            continue;
        }
        const auto east_asian = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
        // Wide and full-width characters count two columns; non-spacing marks, enclosing marks and
        // U+200B count none. For example, "中a" measures 3.
        if (east_asian == U_EA_WIDE || east_asian == U_EA_FULLWIDTH)
            width += 2;
        else if (u_charType(c) != U_NON_SPACING_MARK && u_charType(c) != U_ENCLOSING_MARK && c != 0x200B)
            width += 1;
    }
    return width;
}

std::string pad_to_width(std::string_view utf8, std::size_t width)
{
    std::string out(utf8);
    const std::size_t used = display_width(utf8);
    // Text that is already as wide as width, or wider, comes back unchanged and is never cut.
    if (used < width)
        out.append(width - used, ' ');
    return out;
}

} // namespace lumavex::cli
