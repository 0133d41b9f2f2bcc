/*
 * Reads a novel's text for the book. A name ending in .txt, in any case, is read as a plain file
 * up to max_text_bytes; any other name is opened as an archive whose .txt entries are read in
 * turn, keeping the largest. Errors from the file reader and the archive module become BookError
 * kinds carrying the path, plus the module's problem or the offending entry name.
 */
#include "book/text_source.h"

#include <optional>

#include "archive/archive_file.h"
#include "archive/archive_reader.h"
#include "platform/files.h"

namespace lumavex::book {

namespace {

bool has_text_extension(std::string_view name)
{
    // Only the last four bytes are compared, ASCII-lowercased: "BOOK.TXT" and even ".txt" alone
    // match.
    if (name.size() < 4)
        return false;
    std::string extension(name.substr(name.size() - 4));
    for (char& c : extension)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return extension == ".txt";
}

std::string utf8_name(const std::filesystem::path& path)
{
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}

Result<TextFile, BookError> read_plain_file(const std::filesystem::path& file)
{
    FileRead read = read_regular_file(file, max_text_bytes);
    switch (read.error) {
    case FileReadError::none:
        break;
    case FileReadError::missing:
    case FileReadError::system:
        // A missing file and a system failure both become unreadable_input, carrying the OS error.
        return book_error(BookErrorKind::unreadable_input, file, read.os_error);
    case FileReadError::not_regular:
        return book_error(BookErrorKind::not_regular_input, file, read.os_error);
    case FileReadError::too_large:
        return book_error(BookErrorKind::text_too_large, file, 0);
    }
    TextFile text;
    text.name = utf8_name(file.filename());
    text.bytes = std::move(read.bytes);
    return text;
}

BookError archive_error(const std::filesystem::path& file, const ArchiveProblem& problem)
{
    // Only an unreadable file maps to unreadable_input; every other problem is a broken archive.
    const BookErrorKind kind = problem.kind == ProblemKind::unreadable_file ? BookErrorKind::unreadable_input
                                                                             : BookErrorKind::broken_archive;
    // What the archive module found goes with it; a folder, pipe or device is named by kind.
    BookError error = book_error(kind, file);
    error.archive = problem;
    return error;
}

Result<TextFile, BookError> read_archive(const std::filesystem::path& file)
{
    const auto opened = ArchiveFile::open(file);
    if (!opened.ok())
        return archive_error(file, opened.error());
    // The archive module's limits guard against an archive that expands without end.
    ArchiveReader reader(*opened.value(), ArchiveLimits{});
    TextFile best;
    std::size_t entries = 0;
    EntryHeader header;
    for (;;) {
        const ArchiveReader::Step step = reader.next(header);
        if (step == ArchiveReader::Step::end)
            break;
        if (step == ArchiveReader::Step::problem)
            return archive_error(file, *reader.problem());
        // Folders, links, nameless entries and names without .txt are skipped and not counted.
        if (header.type != EntryType::file || !header.name || !has_text_extension(*header.name))
            continue;
        ++entries;
        // Only the last component of the entry's path is kept as the text's name.
        const std::string name = utf8_name(std::filesystem::path(*header.name).filename());
        std::string bytes;
        for (std::string_view piece;;) {
            if (!reader.read(piece))
                return archive_error(file, *reader.problem());
            if (piece.empty())
                break;
            // The cap applies per entry before appending, so one oversized entry fails the whole
            // read even when a smaller text is present.
            if (bytes.size() + piece.size() > max_text_bytes) {
                BookError error = book_error(BookErrorKind::text_too_large, file);
                error.entry = *header.name;
                return error;
            }
            bytes.append(piece);
        }
        // The first entry is always taken; a later one replaces it only when strictly larger, so
        // of two 10-byte entries the earlier is kept.
        if (entries == 1 || bytes.size() > best.bytes.size()) {
            best.bytes = std::move(bytes);
            best.name = name;
        }
    }
    if (entries == 0)
        return book_error(BookErrorKind::no_text_in_archive, file, 0);
    best.text_entries = entries;
    return best;
}

} // namespace

Result<TextFile, BookError> read_text_source(const std::filesystem::path& file)
{
    // The choice rests on the name alone, not the content: a zip renamed to .txt is read as plain
    // text.
    if (has_text_extension(utf8_name(file.filename())))
        return read_plain_file(file);
    return read_archive(file);
}

} // namespace lumavex::book
