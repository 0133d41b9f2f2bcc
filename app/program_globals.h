#pragma once

namespace lumavex {

// The program's objects that live from start-up to the end: `the_downloader` and the mirror
// links of the download window.
void start_program_globals();

// Runs last, however the program ends: frees the mirror links and destroys `the_downloader`,
// which stops a transfer that still runs and closes its file.
void exit_routine();

} // namespace lumavex
