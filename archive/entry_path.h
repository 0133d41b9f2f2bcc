#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/refusal.h"

namespace lumavex {

// Where an entry goes under the target folder: its name split into folder names and a last
// name, with "." and empty parts dropped; or why it may not go anywhere. A backslash counts
// as a separator like "/" (archives made on Windows use it).
struct EntryPath {
    std::vector<std::string> parts; // empty for the folder itself ("./")
    std::optional<Refusal> refusal; // set: the entry is refused for this reason

    // The parts joined by "/".
    std::string joined() const;
};

// Refuses an absolute path ("/etc/x", "\\x"), a drive letter ("C:x", "c:/x") and any ".."
// part, even one that would stay inside ("a/../b").
EntryPath entry_path(std::string_view utf8_name);

// A symbolic link's target as the link is made (backslashes as "/", "." and empty parts
// dropped; "." when nothing is left), or why a link at `link` (its parts) may not point there.
// The target must be relative; ".." parts may only come first and may climb no higher than
// the link's own folder (a real folder made by us, so ".." there means what it says). A ".."
// after a name is refused: the name might be, or later become, a link itself, and "link/.."
// is then somewhere else.
struct LinkTarget {
    std::string text;
    std::optional<Refusal> refusal; // set: the link is refused for this reason
};
LinkTarget symlink_target(const std::vector<std::string>& link, std::string_view target);

} // namespace lumavex
