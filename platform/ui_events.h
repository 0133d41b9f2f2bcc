#pragma once

#include <functional>

namespace lumavex {

// Lets the user-interface thread dispatch its queued events, then returns. Long routines call
// it at fixed points so that the windows stay responsive; a handler may run nested inside
// the caller. A no-op until the program (or a test) installs a processor.
void process_pending_events();

// Installs the routine process_pending_events() calls; an empty function restores the no-op.
// Returns the routine installed before.
std::function<void()> install_event_processor(std::function<void()> processor);

} // namespace lumavex
