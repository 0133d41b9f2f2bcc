#include "book/cover_image.h"

namespace lumavex::book {

std::optional<CoverKind> cover_kind(std::string_view bytes)
{
    if (bytes.substr(0, 3) == "\xFF\xD8\xFF")
        return CoverKind{"image/jpeg", "cover.jpg"};
    if (bytes.substr(0, 8) == "\x89PNG\r\n\x1A\n")
        return CoverKind{"image/png", "cover.png"};
    if (bytes.substr(0, 6) == "GIF87a" || bytes.substr(0, 6) == "GIF89a")
        return CoverKind{"image/gif", "cover.gif"};
    return std::nullopt;
}

} // namespace lumavex::book
