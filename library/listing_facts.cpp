// What the site's listing says of the novels the library holds: the facts of each download
// and what a check for updates found since.
#include "library/library.h"

#include "library/sqlite.h"

namespace lumavex {

bool listed_anew(const LibraryEntry& entry)
{
    if (entry.listed_size.empty() && entry.listed_published.empty())
        return false;
    return entry.listed_size != entry.size || entry.listed_published != entry.published;
}

bool Library::record_listing(std::string_view site, std::string_view post_id, std::string_view listed_size,
                             std::string_view listed_published)
{
    // The same as the download's facts: nothing new to keep.
    return write("UPDATE downloads SET"
                 "  listed_size = CASE WHEN ?3 = size AND ?4 = published THEN '' ELSE ?3 END,"
                 "  listed_published = CASE WHEN ?3 = size AND ?4 = published THEN '' ELSE ?4 END "
                 "WHERE site = ?1 AND post_id = ?2",
                 [&](SqliteStatement& s) {
                     s.bind(1, site).bind(2, post_id).bind(3, listed_size).bind(4, listed_published);
                 });
}

bool Library::record_previous(std::string_view site, std::string_view post_id,
                              const std::filesystem::path& previous_file, std::string_view previous_sha256)
{
    return write("UPDATE downloads SET previous_file = ?3, previous_sha256 = ?4 WHERE site = ?1 AND post_id = ?2",
                 [&](SqliteStatement& s) {
                     s.bind(1, site).bind(2, post_id).bind_blob(3, previous_file.native()).bind(4, previous_sha256);
                 });
}

bool Library::set_chapter_changes(std::string_view site, std::string_view post_id, std::string_view changes)
{
    return write("UPDATE downloads SET chapter_changes = ?3 WHERE site = ?1 AND post_id = ?2",
                 [&](SqliteStatement& s) { s.bind(1, site).bind(2, post_id).bind(3, changes); });
}

} // namespace lumavex
