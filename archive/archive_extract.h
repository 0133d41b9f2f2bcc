#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_limits.h"
#include "archive/archive_problem.h"
#include "archive/refusal.h"

namespace lumavex {

struct ExtractOptions {
    // Replace an existing file or link of an entry's name (never a folder). Off: the entry is
    // skipped and listed as such.
    bool overwrite = false;
    // Entries named *.txt (any letter case) are brought to UTF-8 where that is certain
    // (TextSniffer): valid UTF-8 stays as it is, valid code page 936 and UTF-16 with a byte
    // order mark are converted (line ends stay as they are), and anything else (UTF-8 and
    // GBK lines mixed, UTF-16 without a mark) stays as it is and is listed as unconverted.
    bool utf8_text = false;
};

struct RefusedEntry {
    std::string name; // the entry's name as read (UTF-8), "#N" (from 1) when unreadable
    Refusal reason;
};

struct UnconvertedText {
    std::string name; // as in ExtractReport's lists
    TextDoubt doubt = TextDoubt::none; // why it was not converted
};

// Names in the lists are relative to the target folder, parts joined by "/", UTF-8, in the
// archive's order.
struct ExtractReport {
    std::vector<std::string> written;   // files and links made (folders are not listed)
    std::vector<std::string> converted; // those of `written` converted to UTF-8
    std::vector<UnconvertedText> unconverted; // those of `written` utf8_text left as they were
    std::vector<RefusedEntry> refused;  // not written: unsafe, an unknown kind, or a write that failed
    std::vector<std::string> skipped;   // a file of that name existed and overwrite was off
    // The archive is broken, unreadable or suspicious, its entries would not fit on the
    // disk, the folder cannot be made, or writing stopped. When set by the check that comes
    // first, nothing was written and the folder was not made.
    std::optional<ArchiveProblem> failure;
};

// Writes the archive's entries under `folder`, which is made when missing (with its parents).
//
// The archive (a regular file, ArchiveFile) is checked whole first: a broken one is the
// failure and nothing is written; so is one that passes `limits` (suspicious) and one
// whose entries need more than the target's file system has free less its margin (no_room,
// DiskRoom), each as soon as its figures show it, without reading further. Only then are
// the entries written, in a second reading of the same opened file, which holds to the same
// limits. Should that reading fail after all (the file changed in between), the entry being
// written is removed, what was finished stays and is listed, and the failure is set.
//
// Running out of space or inodes, a quota or a read-only file system end the writing at the
// first such error (write_stopped): the files finished before it stay and are listed, the one
// cut off is removed. Any other error that keeps one entry from being written refuses that
// entry only.
//
// Nothing is ever written outside `folder`: an entry whose name is absolute, starts with a
// drive letter or has a ".." part is refused; so is a symbolic link whose target is absolute
// or would lead out of the folder, and a hard link whose target is not a file already inside
// it. No path is followed through a symbolic link, whether an earlier entry or someone else
// made it: such an entry is refused. Files are made with the default permissions (0666 less
// the umask) and the entry's modification time; the archive's permissions are not applied.
// Entries other than files, folders and links (devices, pipes) are refused.
ExtractReport extract_archive(const std::filesystem::path& file, const std::filesystem::path& folder,
                              const ExtractOptions& options = {}, const ArchiveLimits& limits = {});

// The folder extract_archive writes to unless told otherwise: a new folder beside the
// archive, named after it without its extension ("books/novel.zip" -> "books/novel",
// "a.tar.gz" -> "a"). When that leaves no name of its own (no extension, only dots or
// spaces: ".zip", "..zip", "...zip", " .zip"), the whole name with ".d" added
// ("novel" -> "novel.d", "...zip" -> "...zip.d"); so it is never the archive's folder itself
// nor its parent.
std::filesystem::path default_extract_folder(const std::filesystem::path& file);

} // namespace lumavex
