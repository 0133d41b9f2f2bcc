#pragma once

#include "app/app_context.h"

namespace lumavex {

// The program's own version.
inline constexpr double own_version = 1.05;

// A listed version counts as newer only when it exceeds the own version by more than this.
inline constexpr double newer_version_threshold = 0.0000001;

// Reads the maker's version page and, when it lists a newer version, offers to open the page
// in the browser. Tells the user when the page cannot be read. Runs once, at start-up.
void check_for_update(const AppContext& context);

// The address of the version page.
Text version_page_address(const AppContext& context);

} // namespace lumavex
