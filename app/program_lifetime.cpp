/*
 * Owns the program's single downloader and lets a static exit routine, which takes no arguments,
 * destroy it once, reaching the live lifetime through a file-scope pointer that the constructor
 * sets and the destructor clears.
 */
#include "app/program_lifetime.h"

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
    // Whichever comes second, the destructor or a std::atexit call, finds the flag set or the
    // pointer cleared and does nothing.
    if (current_lifetime == nullptr || exit_routine_has_run)
        return;
    exit_routine_has_run = true;
    current_lifetime->m_downloader.reset();
}

bool ProgramLifetime::exit_routine_ran()
{
    return exit_routine_has_run;
}

} // namespace lumavex
