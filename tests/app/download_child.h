#pragma once

namespace lumavex::test {

// The child process of the close-during-transfer test: when the environment names a link
// and a folder, it opens a download window, starts the download, closes the window once the
// first chunk has arrived and runs the event loop until the program ends. Returns the exit
// code, or -1 when the environment does not ask for it.
int run_download_child_if_asked();

} // namespace lumavex::test
