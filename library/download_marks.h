#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "library/library.h"

namespace lumavex {

// The novels of one site that are on disk, complete or partial, read from the library at
// one moment: what a list marks. A novel whose file is gone or broken has no mark.
class DownloadMarks final {
public:
    DownloadMarks() = default;
    static DownloadMarks read(Library& library, std::string_view site);

    // The row of a novel with a mark; nullptr when it has none.
    const LibraryEntry* find(std::string_view post_id) const;
    bool empty() const { return m_entries.empty(); }

private:
    std::unordered_map<std::string, LibraryEntry> m_entries;
};

} // namespace lumavex
