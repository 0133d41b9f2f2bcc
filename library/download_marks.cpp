/*
 * Reads the site's rows once and keeps, by post id, those on_disk_state accepts: complete or
 * partial rows whose file is a regular file at that moment. find looks only at that snapshot.
 */
#include "library/download_marks.h"

namespace lumavex {

DownloadMarks DownloadMarks::read(Library& library, std::string_view site)
{
    DownloadMarks marks;
    for (LibraryEntry& entry : library.entries_of_site(site)) {
        const std::optional<LibraryState> state = on_disk_state(entry);
        if (!state)
            continue;
        std::string id = entry.post_id;
        marks.m_entries.emplace(std::move(id), std::move(entry));
    }
    return marks;
}

const LibraryEntry* DownloadMarks::find(std::string_view post_id) const
{
    const auto it = m_entries.find(std::string(post_id));
    return it == m_entries.end() ? nullptr : &it->second;
}

} // namespace lumavex
