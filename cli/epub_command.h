#pragma once

#include <optional>
#include <string>

#include "book/book_error.h"
#include "cli/commands.h"

namespace lumavex::cli {

struct EpubRequest {
    std::string input;                      // a .txt file or an archive holding one
    std::optional<std::string> output;      // INPUT with ".epub" for its extension when absent
    std::optional<std::string> title;       // UTF-8; each beats what the text says
    std::optional<std::string> author;
    std::optional<std::string> description;
    std::optional<std::string> cover;       // a JPEG, PNG or GIF file
    bool overwrite = false;                 // replace an existing OUTPUT
};

// Makes the EPUB book of a novel's text: 0 when it is written; throws CommandError with 1
// when the input, the cover or the output cannot be read or written (nothing is left
// behind), with 2 for bad usage. Prints the book's path and chapter count (with --json also
// title, author and size). A note on stderr names the .txt used when an archive holds several.
int make_book(const CommandContext& context, const EpubRequest& request);

// The words for a book that was not made, naming `input` (the text or archive) and `cover`
// (the picture's file; "the cover" when empty) where the error is theirs.
std::string describe_book_error(const book::BookError& error, const std::string& input, const std::string& cover);

} // namespace lumavex::cli
