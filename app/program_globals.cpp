#include "app/program_globals.h"

#include <cstdio>
#include <cstdlib>

#include "download/download_window.h"

namespace lumavex {

void start_program_globals()
{
    the_downloader();
}

void exit_routine()
{
    mirror_link_1 = {};
    mirror_link_2 = {};
    destroy_the_downloader();
}

void end_program(int status)
{
    exit_routine();
    std::fflush(nullptr);
    // No unwinding and no static destructors: the windows, their loops and the handlers
    // below this one are left as they are, and the process ends. (std::exit would tear down
    // Qt's globals under a QApplication that is still alive.) What was registered with
    // std::at_quick_exit still runs.
    std::quick_exit(status);
}

} // namespace lumavex
