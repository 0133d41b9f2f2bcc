#pragma once

#include <filesystem>
#include <string>

#include "book/book_error.h"
#include "platform/failure.h"

namespace lumavex::book {

// A novel's text as it came, not yet decoded.
struct TextFile {
    std::string bytes;
    std::string name;             // the text file's name (UTF-8), for the fallback title: "云海传说.txt"
    std::size_t text_entries = 0; // from an archive: how many .txt entries it holds; 0 for a .txt file
};

// Reads a novel's text: a file whose name ends in .txt (any letter case) as it is; any other
// file as an archive (zip, rar, 7z, ... through the archive module) that holds the text as a
// .txt entry, the largest one when there are several (the first of equal ones). An archive
// entry is read to its end, so a bad checksum is found. Nothing over max_text_bytes is read.
Result<TextFile, BookError> read_text_source(const std::filesystem::path& file);

} // namespace lumavex::book
