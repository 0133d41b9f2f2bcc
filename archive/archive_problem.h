#pragma once

#include <cstdint>
#include <string>

#include "platform/failure.h"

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

// Which fault of its kind a problem is; `none` where the kind says all.
enum class ProblemCause {
    none,
    // not_an_archive
    empty_file,      // the file holds no byte
    html_page,       // an HTML page (an error page saved under the archive's name)
    only_zero_bytes, // nothing but zero bytes
    // truncated
    zip_directory_missing,   // the zip directory at the file's end is missing
    seven_zip_header_cut,    // the 7-Zip signature header is cut
    seven_zip_list_missing,  // the 7-Zip header list at the file's end is missing
    // damaged
    out_of_memory,
    reader_words,    // the reader said what: `reader_words`
    // unreadable_file
    cannot_open,     // `os_error`
    not_regular,     // the path names `file_type`, no regular file
    // suspicious
    too_many_entries,  // more than `limit` entries
    past_declared,     // `entry` expands past the `limit` bytes it declares
    over_bytes,        // expands to at least `amount` bytes from `archive_bytes`, over `limit` bytes
    over_ratio,        // expands to at least `amount` bytes from `archive_bytes`, over `limit`:1
                       // for more than `ratio_floor` bytes
    // no_room
    no_files,          // `amount` entries or more, room for `room` more files of which `margin` stay free
    no_bytes,          // the entries need at least `amount` bytes, `room` are free of which `margin` stay free
};

// What a path that is no regular file names.
enum class FileType { folder, fifo, character_device, block_device, socket, unknown };

// The facts of a problem: a name of the archive's (`entry`) as it was read, UTF-8 or "#N"
// (from 1) for an entry without one; `path` the folder that cannot be made (unwritable_folder);
// `os_error` the system's error (unreadable_file, unwritable_folder, write_stopped).
struct ArchiveProblem : Failure<ProblemKind> {
    ProblemCause cause = ProblemCause::none;
    std::string entry{};              // the entry concerned; empty when the fault is outside any
    std::string reader_words{};       // damaged: the reader's own message, one line
    FileType file_type = FileType::unknown; // unreadable_file, not_regular
    std::uint64_t amount = 0;         // suspicious, no_room: what the archive takes (bytes or entries)
    std::uint64_t archive_bytes = 0;  // suspicious by expansion: the archive's own size
    std::uint64_t ratio_floor = 0;    // over_ratio: the size below which no ratio counts
    std::uint64_t room = 0;           // no_room: the bytes or files the target can still take
    std::uint64_t margin = 0;         // no_room: of `room`, what stays free
    std::uint64_t files_written = 0;  // write_stopped: the files finished before it, which stay
};

// A problem of `kind` and `cause` without further facts.
ArchiveProblem archive_problem(ProblemKind kind, ProblemCause cause = ProblemCause::none);

} // namespace lumavex
