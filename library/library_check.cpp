/*
 * Compares the library's rows with the files on disk. `known_copy` looks up one novel and tells
 * whether its complete copy still has the recorded length and SHA-256. `check_library` walks every
 * row, works out through `as_found` what its file now shows, and writes back only the rows whose
 * state or byte count moved, returning each such row before and after.
 */
#include "library/library_check.h"

#include "library/file_digest.h"

namespace lumavex {

namespace {

// Sets `length` only when it returns true. A path that is absent, is not a regular file, or whose
// size cannot be read gives false and leaves `length` as it was.
bool file_length(const std::filesystem::path& file, std::int64_t& length)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
        return false;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error)
        return false;
    length = static_cast<std::int64_t>(size);
    return true;
}

// What the row says once its file was looked at.
LibraryEntry as_found(const LibraryEntry& entry)
{
    LibraryEntry found = entry;
    std::int64_t length = 0;
    if (!file_length(entry.file, length)) {
        found.state = LibraryState::missing;
        return found;
    }
    found.bytes = length;
    // A missing row that has a digest was complete before its file went away, so when the file
    // returns it is measured against that digest rather than taken as partial.
    const bool was_whole = entry.state == LibraryState::complete
        || (entry.state == LibraryState::missing && !entry.sha256.empty());
    // A broken row stays broken, with only its byte count refreshed.
    if (entry.state == LibraryState::broken)
        return found;
    // A file that cannot be hashed gives no digest, which never equals the stored one, so it
    // counts as broken.
    if (was_whole)
        found.state = sha256_of_file(entry.file) == entry.sha256 ? LibraryState::complete : LibraryState::broken;
    else
        found.state = LibraryState::partial;
    return found;
}

} // namespace

KnownCopy known_copy(Library& library, std::string_view site, std::string_view post_id)
{
    KnownCopy copy;
    std::optional<LibraryEntry> entry = library.find(site, post_id);
    std::int64_t length = 0;
    if (!entry || entry->state != LibraryState::complete || entry->sha256.empty() || !file_length(entry->file, length))
        return copy;
    // The length is compared first, so a file of another size is called changed without being
    // hashed.
    copy.kind = length == entry->bytes && sha256_of_file(entry->file) == entry->sha256 ? KnownCopy::Kind::intact
                                                                                        : KnownCopy::Kind::changed;
    copy.entry = std::move(*entry);
    return copy;
}

LibraryCheck check_library(Library& library)
{
    LibraryCheck check;
    for (const LibraryEntry& entry : library.entries()) {
        ++check.checked;
        LibraryEntry found = as_found(entry);
        if (found.state == entry.state && found.bytes == entry.bytes)
            continue;
        library.update_file(found.site, found.post_id, found.file, found.bytes, found.state);
        check.changes.push_back({entry, std::move(found)});
    }
    return check;
}

} // namespace lumavex
