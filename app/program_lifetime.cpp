#include "app/program_lifetime.h"

#include <cstdio>
#include <cstdlib>

#include "download/resumable_downloader.h"

namespace lumavex {

namespace {

// The lifetime that exists, for the exit routine, which std::atexit calls without arguments.
ProgramLifetime* current_lifetime = nullptr;
bool exit_routine_has_run = false;

} // namespace

ProgramLifetime::ProgramLifetime() : m_downloader(std::make_unique<ResumableDownloader>())
{
    current_lifetime = this;
    exit_routine_has_run = false;
}

ProgramLifetime::~ProgramLifetime()
{
    exit_routine();
    current_lifetime = nullptr;
}

ResumableDownloader& ProgramLifetime::downloader()
{
    return *m_downloader;
}

void ProgramLifetime::exit_routine()
{
    if (current_lifetime == nullptr || exit_routine_has_run)
        return;
    exit_routine_has_run = true;
    current_lifetime->m_downloader.reset();
}

bool ProgramLifetime::exit_routine_ran()
{
    return exit_routine_has_run;
}

void end_program(int status)
{
    ProgramLifetime::exit_routine();
    std::fflush(nullptr);
    // No unwinding and no static destructors: the windows, their loops and the handlers
    // below this one are left as they are, and the process ends. (std::exit would tear down
    // Qt's globals under a QApplication that is still alive.) What was registered with
    // std::at_quick_exit still runs.
    std::quick_exit(status);
}

} // namespace lumavex
