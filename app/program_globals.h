#pragma once

namespace lumavex {

// The program's objects that live from start-up to the end: `the_downloader` and the mirror
// links of the download window.
void start_program_globals();

// Runs last, however the program ends: frees the mirror links and destroys `the_downloader`,
// which stops a transfer that still runs and closes its file.
void exit_routine();

// Ends the program here and now, with `status`, from wherever it is called: also from a
// handler nested inside other handlers, which must not go on (leaving the event loop would
// only let them). Runs the exit routine, flushes the C streams and ends the process through
// std::quick_exit, so what std::atexit registered does not run (the exit routine would not
// run twice).
[[noreturn]] void end_program(int status);

} // namespace lumavex
