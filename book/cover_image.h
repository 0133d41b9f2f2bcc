#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "book/book_error.h"

namespace lumavex::book {

// A cover picture of a kind every EPUB reading system shows (a core media type).
struct CoverKind {
    const char* media_type; // "image/jpeg"
    const char* file_name;  // its name in the book: "cover.jpg"
};

// The kind of picture the bytes hold, read from their signature: JPEG, PNG or GIF; nullopt
// for anything else (WebP and SVG included: older reading systems do not show them). Says
// nothing of whether the rest of the bytes are a picture: check_cover does.
std::optional<CoverKind> cover_kind(std::string_view bytes);

// The most a cover file may hold: a book's cover is rarely above a megabyte.
inline constexpr std::size_t max_cover_bytes = 16 * 1024 * 1024;
// The most pixels a cover may have: far above any screen a book is read on (a 6000 × 6000
// scan is 36 million), low enough that a picture that claims a huge size is not decoded.
inline constexpr std::uint64_t max_cover_pixels = 40'000'000;

// What decoding a cover found.
struct CoverCheck {
    enum class Problem {
        none,
        not_a_picture, // no JPEG, PNG or GIF signature
        damaged,       // the signature, but the picture does not decode to its end: `fault`
        too_large,     // over max_cover_bytes, or over max_cover_pixels
    };
    Problem problem = Problem::none;
    std::optional<CoverKind> kind; // set when the problem is none
    PictureFault fault = PictureFault::none; // damaged: where
    std::string decoder_words;               // PictureFault::decoder: the decoder's own message
    bool ok() const { return problem == Problem::none; }
};

// Decodes the whole picture (every row, every block of a GIF) without keeping its pixels,
// so that only a cover every reading system can show goes into a book: a JPEG through
// libjpeg (any warning of corrupt data counts as damage), a PNG through libpng (CRCs and the
// end chunk checked), a GIF by its block structure and the LZW data of every image.
CoverCheck check_cover(std::string_view bytes);

// Whether the picture can be a book's cover: done for a good one, else check_cover's finding
// as the error of a book that was not made (not_a_picture, broken_picture, picture_too_large).
Result<Done, BookError> check_book_cover(std::string_view bytes);

} // namespace lumavex::book
