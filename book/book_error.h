#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "archive/archive_problem.h"
#include "platform/failure.h"

namespace lumavex::book {

// Why a book was not made. Front ends turn the kind and its facts into words.
enum class BookErrorKind {
    unreadable_input,   // the input cannot be opened or read: path, os_error, or for an archive
                        // `archive` (unreadable_file)
    not_regular_input,  // the input is a folder, a pipe or a device, which is never read: path
    broken_archive,     // no archive the reader knows, or a damaged one: path, `archive`
    no_text_in_archive, // the archive holds no .txt entry: path
    text_too_large,     // the text is over `limit` (max_text_bytes): path, `entry` in an archive
    empty_text,         // the text holds nothing but blank lines: path
    not_a_picture,      // the cover is no JPEG, PNG or GIF
    broken_picture,     // the cover has a picture's signature but does not decode: `picture_fault`
    picture_too_large,  // the cover is over max_cover_bytes or max_cover_pixels
    output_exists,      // the output exists and overwriting was not asked for: path
    output_is_input,    // the output names the input's own file: path
    unwritable_output,  // the output cannot be written: path, os_error
    packing_failed,     // the zip library failed (out of memory): `library_words`
    cancelled,          // the caller asked the maker to stop
};

// Whether the error is the cover's (no picture, a damaged one, one too large): a book without
// the cover can still be made.
bool is_cover_error(BookErrorKind kind);

// A fixed name of the kind for machine-readable output: "unreadable_input", "broken_archive", ...
const char* book_error_kind_name(BookErrorKind kind);

// Where a picture that does not decode goes wrong.
enum class PictureFault {
    none,
    decoder,                  // the JPEG or PNG decoder says what: `library_words`
    out_of_memory,
    ends_early,               // the file ends before the picture does
    gif_header_cut,           // the GIF ends in its header
    gif_no_size,              // the GIF has no size
    gif_colour_table_cut,     // the GIF ends in its colour table
    gif_no_trailer,           // the GIF ends without its trailer
    gif_extension_cut,        // the GIF ends in an extension
    gif_unknown_block,        // the GIF holds an unknown block
    gif_image_header_cut,     // the GIF ends in an image's header
    gif_image_colours_cut,    // the GIF ends in an image's colour table
    gif_image_without_colours, // a GIF image has no colour table
    gif_image_outside,        // a GIF image lies outside the picture
    gif_image_data_cut,       // the GIF ends in an image's data
    gif_image_data_damaged,   // a GIF image's data is damaged
    gif_no_image,             // the GIF holds no image
};

// `path` is the file concerned, when there is one.
struct BookError : Failure<BookErrorKind> {
    std::string entry;                     // the archive's entry concerned (UTF-8), when there is one
    std::optional<ArchiveProblem> archive; // what the archive module found in the input
    PictureFault picture_fault = PictureFault::none; // broken_picture
    std::string library_words; // the picture decoder's (PictureFault::decoder) or the zip library's own message
};

// An error of `kind` about `path`; `os_error` when the system refused. A text too large has
// its limit.
BookError book_error(BookErrorKind kind, std::filesystem::path path = {}, int os_error = 0);

// The largest text the book is made of: 25 times a very long novel (10 MB). Making the book
// takes a few times the text's size in memory, so this also keeps an archive entry that
// unpacks to gigabytes from taking the machine's memory.
inline constexpr std::size_t max_text_bytes = 256 * 1024 * 1024;

} // namespace lumavex::book
