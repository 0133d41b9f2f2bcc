#pragma once

#include <string>
#include <string_view>

namespace lumavex {

// Why an archive could not be checked or unpacked.
enum class ProblemKind {
    not_an_archive,  // no format the reader knows (an HTML error page, an empty file, ...)
    truncated,       // the file ends before the archive does
    bad_checksum,    // an entry's data does not match its checksum
    encrypted,       // an entry needs a password
    damaged,         // any other fault the reader reports
    unreadable_file, // the file cannot be opened or read
    unwritable_folder, // extraction only: the target folder cannot be made or opened
};

// A short fixed name of the kind, for machine-readable output: "not_an_archive", "truncated",
// "bad_checksum", "encrypted", "damaged", "unreadable_file", "unwritable_folder".
const char* problem_kind_name(ProblemKind kind);

struct ArchiveProblem {
    ProblemKind kind = ProblemKind::damaged;
    // One line of English that starts with what the kind means, e.g. "not an archive: an HTML
    // page", "truncated", "bad checksum in entry 第一章.txt", "encrypted: entry a.txt needs a
    // password", "unreadable file: cannot open (No such file or directory)".
    std::string reason;
};

// An entry name fit for a one-line message: control characters (a newline in a hostile name)
// become \xNN escapes; everything else stays as it is.
std::string printable_name(std::string_view utf8_name);

} // namespace lumavex
