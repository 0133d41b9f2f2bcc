#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "book/book_error.h"
#include "platform/text_file_decoding.h"

namespace lumavex::book {

struct Outline;

// A novel's text given as bytes rather than as a file.
struct TextBytes {
    std::string bytes; // in any encoding decode_text_file reads
    std::string name;  // the file name it goes by (UTF-8), the title of last resort: "云海传说.txt"
};

// What a book is made of. Texts are UTF-8.
struct BookInput {
    // A .txt file, an archive that holds one (read_text_source), or the text's bytes.
    std::variant<std::filesystem::path, TextBytes> text;
    // Each beats what the text's head says, which beats the file name. A title of nothing but
    // spaces counts as none; an empty author or description is left out of the book.
    std::optional<std::string> title;
    std::optional<std::string> author;
    std::optional<std::string> description;
    std::optional<std::string> cover; // a JPEG, PNG or GIF picture's bytes
    // The book's dcterms:modified and its files' dates; the current time when absent.
    std::optional<std::chrono::system_clock::time_point> modified;
    // Set from another thread to stop the maker: it then ends within a tenth of a second
    // with `cancelled`, and leaves no file. May be null.
    const std::atomic<bool>* cancel = nullptr;
    // Changes the outline before the book is made of it (chapters marked, sections added, as
    // an update's book does: chapter_diff.h). The views it puts there must outlive the call.
    std::function<void(Outline&)> revise;
};

// What was made.
struct BookSummary {
    std::string title;
    std::string author;           // empty when neither the options nor the text named one
    std::size_t chapters = 0;     // entries of the table of contents that are not volumes
    std::uint64_t bytes = 0;      // the EPUB's size
    TextEncoding encoding = TextEncoding::utf8;
    std::string text_name;        // the text file's name; in an archive, its .txt entry's
    std::size_t text_entries = 0; // from an archive: its .txt entries (the largest was used)
};

struct BookMade {
    BookSummary summary;
    std::string epub; // make_epub_bytes only: the book's bytes
};

// The book made, or why none was (then nothing was written).
using BookResult = Result<BookMade, BookError>;

// Makes the EPUB 3 book of a novel's text in memory: the text read once (encoding found,
// lines cut, headings found, see outline_text), one XHTML document per chapter (more for a
// very long one), the navigation document and an EPUB 2 toc.ncx, the cover, a stylesheet;
// mimetype stored first, everything else deflated once.
BookResult make_epub_bytes(const BookInput& input);

// The same, written to `out` through a temporary file and a rename (write_file_in_place):
// an existing `out` is kept (output_exists) unless `overwrite`. That check also comes first,
// before any work. The result's `epub` stays empty.
BookResult make_epub(const BookInput& input, const std::filesystem::path& out, bool overwrite = false);

// Where a book goes by default: beside its input, with ".epub" in place of the extension
// ("books/1001.zip" -> "books/1001.epub", "云海传说.txt" -> "云海传说.epub").
std::filesystem::path default_epub_path(const std::filesystem::path& input);

} // namespace lumavex::book
