#pragma once

#include "cli/commands.h"

namespace lumavex::cli {

struct UpdatesRequest {
    bool download = false; // fetch the updated novels, keeping each old copy as NAME.previous.EXT
    bool epub = false;     // make their books anew (a novel that had a book gets one anyway)
    int jobs = 1;          // requests at once: 1 unless raised, and never above `search_jobs`
    int search_jobs = 1;   // the setting
};

// `library updates`: which complete novels of the context's site the site lists anew (size
// or publication time changed), which it no longer lists, and which cannot be looked for
// (no title). 0 when the check ran, whatever it found (with `download`, 1 when a download
// failed); 1 when the site or the library could not be read (then nothing was kept).
int library_updates(const CommandContext& context, const UpdatesRequest& request);

} // namespace lumavex::cli
