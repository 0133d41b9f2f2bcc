#pragma once

#include <string>

namespace lumavex {

// Why an archive could not be checked or unpacked.
enum class ProblemKind {
    not_an_archive,  // no format the reader knows (an HTML error page, an empty file, ...)
    truncated,       // the file ends before the archive does
    bad_checksum,    // an entry's data does not match its checksum
    encrypted,       // an entry needs a password
    damaged,         // any other fault the reader reports
    unreadable_file, // the file cannot be opened or read, or is no regular file
    suspicious,      // it passes a limit of ArchiveLimits, or an entry expands past its declared size
    unwritable_folder, // extraction only: the target folder cannot be made or opened
    no_room,         // extraction only: the target's file system cannot hold what the entries need
    write_stopped,   // extraction only: the disk is full, out of inodes, over quota or read-only
};

// A short fixed name of the kind, for machine-readable output: "not_an_archive", "truncated",
// "bad_checksum", "encrypted", "damaged", "unreadable_file", "suspicious",
// "unwritable_folder", "no_room", "write_stopped".
const char* problem_kind_name(ProblemKind kind);

struct ArchiveProblem {
    ProblemKind kind = ProblemKind::damaged;
    // One line of English that starts with what the kind means, e.g. "not an archive: an HTML
    // page", "truncated", "bad checksum in entry 第一章.txt", "encrypted: entry a.txt needs a
    // password", "unreadable file: cannot open (No such file or directory)", "suspicious:
    // expands to at least ...", "no room: ...". Names in it are printable (printable_text):
    // the reason never holds a control character.
    std::string reason;
    // The facts after the kind's words, for a front end that names the kind itself
    // ("expands to at least ..." of a suspicious archive); empty where the reason is all.
    std::string detail{};
};

} // namespace lumavex
