#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "library/library.h"

namespace lumavex {

// The library's complete copy of a novel, as found on disk now.
struct KnownCopy {
    enum class Kind {
        none,    // no complete copy is known, or its file is gone
        intact,  // the file is there and has the digest it had when it was complete
        changed, // the file is there, but its bytes are no longer those
    };
    Kind kind = Kind::none;
    LibraryEntry entry; // the row, unless `none`
};
KnownCopy known_copy(Library& library, std::string_view site, std::string_view post_id);

// What `check_library` found different from a row.
struct LibraryChange {
    LibraryEntry before;
    LibraryEntry after;
};
struct LibraryCheck {
    std::size_t checked = 0;
    std::vector<LibraryChange> changes; // in the library's order
};

// Looks at every row's file and writes what it finds: a file that is gone makes its row
// missing; a file that is back, or still there, is partial with its present length, or
// complete when it has its digest again, or broken when its bytes changed. Rows whose file
// is as recorded are left alone.
LibraryCheck check_library(Library& library);

} // namespace lumavex
