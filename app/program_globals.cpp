#include "app/program_globals.h"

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

} // namespace lumavex
