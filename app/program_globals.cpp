#include "app/program_globals.h"

#include "app/main_window.h"

namespace lumavex {

void start_program_globals() {}

void exit_routine() {}

void install_download_window(MainWindow&) {}

} // namespace lumavex
