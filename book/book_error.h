#pragma once

#include <filesystem>
#include <string>

namespace lumavex::book {

// Why a book was not made. Front ends turn the kind and its facts into words.
enum class BookErrorKind {
    unreadable_input,   // the input cannot be opened or read: path, system_error
    not_regular_input,  // the input is a folder, a pipe or a device, which is never read: path
    broken_archive,     // no archive the reader knows, or a damaged one: path, detail (the reason, English)
    no_text_in_archive, // the archive holds no .txt entry: path
    text_too_large,     // the text is over max_text_bytes: path, detail (the entry's name in an archive)
    empty_text,         // the text holds nothing but blank lines: path
    not_a_picture,      // the cover is no JPEG, PNG or GIF
    broken_picture,     // the cover has a picture's signature but does not decode: detail (the
                        // decoder's words, English)
    picture_too_large,  // the cover is over max_cover_bytes or max_cover_pixels
    output_exists,      // the output exists and overwriting was not asked for: path
    output_is_input,    // the output names the input's own file: path
    unwritable_output,  // the output cannot be written: path, system_error
    packing_failed,     // the zip library failed (out of memory): detail (its message)
    cancelled,          // the caller asked the maker to stop
};

// Whether the error is the cover's (no picture, a damaged one, one too large): a book without
// the cover can still be made.
bool is_cover_error(BookErrorKind kind);

// A fixed name of the kind for machine-readable output: "unreadable_input", "broken_archive", ...
const char* book_error_kind_name(BookErrorKind kind);

struct BookError {
    BookErrorKind kind = BookErrorKind::unreadable_input;
    std::filesystem::path path; // the file concerned, when there is one
    int system_error = 0;       // errno when the system refused
    std::string detail;
};

// The largest text the book is made of: 25 times a very long novel (10 MB). Making the book
// takes a few times the text's size in memory, so this also keeps an archive entry that
// unpacks to gigabytes from taking the machine's memory.
inline constexpr std::size_t max_text_bytes = 256 * 1024 * 1024;

} // namespace lumavex::book
