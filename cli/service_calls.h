#pragma once

#include <signal.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>

#include "catalogue/catalogue_service.h"

namespace lumavex::cli {

// Set by the SIGINT handler while a command runs; the job that is awaited then is cancelled.
extern volatile std::sig_atomic_t interrupted;

// While it lives, Ctrl-C sets `interrupted` instead of ending the program: the jobs awaited
// are cancelled, a transfer stops at once and keeps what arrived.
class InterruptGuard final {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

private:
    struct sigaction m_previous = {};
};

// Starts a job of the service through `start` (which takes the end callback) and waits for
// its end; Ctrl-C cancels it. The job's outcome.
template <class T, class Start>
Outcome<T> await_job(Start&& start)
{
    std::optional<Outcome<T>> result;
    const JobHandle job = start([&result](Outcome<T> outcome) { result.emplace(std::move(outcome)); });
    while (!job->wait_for(std::chrono::milliseconds(50)))
        if (interrupted != 0)
            job->cancel();
    return std::move(*result);
}

// What went wrong, in English, in one line without the address: "cannot connect to
// 127.0.0.1:8391", "the site answered HTTP 404", "cannot write /x/y.zip: No space left on
// device".
std::string describe(const ServiceError& error);

} // namespace lumavex::cli
