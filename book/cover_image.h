#pragma once

#include <optional>
#include <string_view>

namespace lumavex::book {

// A cover picture of a kind every EPUB reading system shows (a core media type).
struct CoverKind {
    const char* media_type; // "image/jpeg"
    const char* file_name;  // its name in the book: "cover.jpg"
};

// The kind of picture the bytes hold, read from their signature: JPEG, PNG or GIF; nullopt
// for anything else (WebP and SVG included: older reading systems do not show them).
std::optional<CoverKind> cover_kind(std::string_view bytes);

} // namespace lumavex::book
