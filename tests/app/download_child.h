#pragma once

namespace lumavex::test {

// The child process of the close-during-transfer tests: when the environment names a link
// and a folder, it opens a download window, starts the download, closes the window once the
// first chunk has arrived and runs the event loop until the program ends. When it also names
// a site root, a keyword search of that site runs meanwhile: the download starts once the
// first result page is listed, while the search still has pages to walk.
//
// What the parent checks is left in the folder: "closed-at" (the steady clock, in
// nanoseconds, just before the close), "exit-routine-ran" (written on the way out when the
// exit routine ran before it) and "messages" (every message box shown, one per line).
// Returns the exit code when the event loop returns, or -1 when the environment does not
// ask for the child.
int run_download_child_if_asked();

} // namespace lumavex::test
