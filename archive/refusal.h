#pragma once

#include <string>

#include "platform/failure.h"

namespace lumavex {

// Why one entry of an archive was not written (the others are).
enum class RefusalKind {
    unreadable_name,          // the entry's name cannot be read
    empty_name,               // nothing is left of the name once "." and empty parts are dropped
    absolute_path,            // "/etc/x", "\x"
    drive_letter,             // "C:x", "c:/x"
    dot_dot,                  // a ".." part
    unknown_type,             // not a file, folder or link (a device, a pipe)
    unreadable_link_target,   // the link's target cannot be read
    empty_link_target,
    absolute_link_target,     // `target`
    link_climbs_after_name,   // `target` has ".." after a name
    link_leaves_folder,       // `target` leads out of the folder
    hard_link_without_target,
    hard_link_to_itself,
    hard_link_target_not_file, // `target` is not a file in the folder
    through_symlink,          // the path goes through the symbolic link `path`
    not_a_folder,             // `path`, on the way, is a file
    folder_exists,            // a folder of the entry's name exists
    cannot_write,             // `os_error`
    cannot_make_folder,       // `path`, `os_error`
    cannot_open_folder,       // `path`, `os_error`
    cannot_replace,           // the existing file cannot be removed: `os_error`
};

// `path` is a folder on the entry's way, relative to the target folder, its parts joined by "/".
struct Refusal : Failure<RefusalKind> {
    std::string target; // a link's target as the archive gives it
    // A hard link refused for its target: the target's name, and the refusal is the target's.
    std::string hard_link_target;
};

// A refusal of `kind` without further facts.
Refusal refusal(RefusalKind kind);

// Why an entry named *.txt was written as it is instead of converted to UTF-8: its
// encoding is unknown.
enum class TextDoubt {
    none,
    utf32_mark,      // a UTF-32 byte order mark
    zero_bytes,      // zero bytes in it: UTF-16 without a byte order mark, or no text
    false_utf8_mark, // a UTF-8 byte order mark, but not UTF-8
    mixed_lines,     // UTF-8 and GBK lines mixed
    neither,         // neither UTF-8 nor GBK
};

} // namespace lumavex
