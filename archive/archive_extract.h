#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_problem.h"

namespace lumavex {

struct ExtractOptions {
    // Replace an existing file or link of an entry's name (never a folder). Off: the entry is
    // skipped and listed as such.
    bool overwrite = false;
    // Entries named *.txt (any letter case) go from code page 936 to UTF-8, byte for byte
    // otherwise: line ends stay as they are. A file that already is valid UTF-8, or starts
    // with a UTF-8 or UTF-16 byte order mark, is written as it is.
    bool utf8_text = false;
};

struct RefusedEntry {
    std::string name;   // the entry's name as read (UTF-8), "#N" (from 1) when unreadable
    std::string reason; // a short phrase: "'..' in the path", "absolute path", "drive letter",
                        // "link target ../x leaves the folder", "cannot write: No space left on device", ...

    // "refused NAME: REASON", with control characters in the name escaped.
    std::string message() const;
};

// Names in the lists are relative to the target folder, parts joined by "/", UTF-8, in the
// archive's order.
struct ExtractReport {
    std::vector<std::string> written;   // files and links made (folders are not listed)
    std::vector<std::string> converted; // those of `written` converted to UTF-8
    std::vector<RefusedEntry> refused;  // not written: unsafe, an unknown kind, or a write that failed
    std::vector<std::string> skipped;   // a file of that name existed and overwrite was off
    // The archive is broken or unreadable, or the folder cannot be made. When set by the
    // check that comes first, nothing was written and the folder was not made.
    std::optional<ArchiveProblem> failure;
};

// Writes the archive's entries under `folder`, which is made when missing (with its parents).
//
// The archive is checked whole first (check_archive); a broken one is reported as the failure
// and nothing is written. Only then are the entries written, in a second reading. Should that
// reading fail after all (the file changed in between), the entry being written is removed,
// what was finished stays and is listed, and the failure is set.
//
// Nothing is ever written outside `folder`: an entry whose name is absolute, starts with a
// drive letter or has a ".." part is refused; so is a symbolic link whose target is absolute
// or would lead out of the folder, and a hard link whose target is not a file already inside
// it. No path is followed through a symbolic link, whether an earlier entry or someone else
// made it: such an entry is refused. Files are made with the default permissions (0666 less
// the umask) and the entry's modification time; the archive's permissions are not applied.
// Entries other than files, folders and links (devices, pipes) are refused.
ExtractReport extract_archive(const std::filesystem::path& file, const std::filesystem::path& folder,
                              const ExtractOptions& options = {});

// The folder extract_archive writes to unless told otherwise: beside the archive, named after
// it without its extension ("books/novel.zip" -> "books/novel", "a.tar.gz" -> "a"); a file
// without an extension gets ".d" added ("novel" -> "novel.d").
std::filesystem::path default_extract_folder(const std::filesystem::path& file);

} // namespace lumavex
