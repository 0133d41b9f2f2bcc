#pragma once

#include <memory>

namespace lumavex {

class ResumableDownloader;

// What lives from start-up to the end of the program: its one downloader. main makes one
// lifetime before the windows and hands the downloader to them.
class ProgramLifetime final {
public:
    ProgramLifetime();
    // Runs the exit routine, when it has not run yet.
    ~ProgramLifetime();
    ProgramLifetime(const ProgramLifetime&) = delete;
    ProgramLifetime& operator=(const ProgramLifetime&) = delete;

    ResumableDownloader& downloader();

    // Runs last, however the program ends (main registers it with std::atexit): destroys
    // the downloader, which stops a transfer that still runs and closes
    // its file. Runs once; does nothing when no lifetime exists.
    static void exit_routine();
    // Whether the exit routine has run for the lifetime that exists or existed last.
    static bool exit_routine_ran();

private:
    std::unique_ptr<ResumableDownloader> m_downloader;
};

} // namespace lumavex
