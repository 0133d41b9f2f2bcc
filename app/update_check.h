#pragma once

#include "app/app_context.h"

namespace lumavex {

// Reads the maker's version page and, when it lists a newer version, offers to open the page
// in the browser. Tells the user when the page cannot be read. Runs once, at start-up.
void check_for_update(const AppContext& context);

} // namespace lumavex
