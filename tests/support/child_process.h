#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace lumavex::test {

// What a finished program printed, and how it ended.
struct ProcessResult {
    int exit_status = -1; // -1 when it ended by a signal
    int signal = 0;
    bool timed_out = false; // killed at the deadline: it would have gone on
    std::string out;
    std::string err;
};

// Changes to the environment a program inherits: "NAME=VALUE" sets a variable, "NAME" alone
// removes it.
using EnvironmentChanges = std::vector<std::string>;

// Runs a program with these arguments (argv[0] first) to its end, capturing stdout and stderr.
ProcessResult run_process(const std::vector<std::string>& argv, const EnvironmentChanges& environment = {});

// The same, killed when it runs past `deadline` (then `timed_out`).
ProcessResult run_process_within(std::chrono::milliseconds deadline, const std::vector<std::string>& argv,
                                 const EnvironmentChanges& environment = {});

// A program running in the background with stdout and stderr captured.
class RunningProcess final {
public:
    explicit RunningProcess(const std::vector<std::string>& argv, const EnvironmentChanges& environment = {});
    ~RunningProcess(); // kills the program when it still runs
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;

    pid_t pid() const { return m_pid; }
    // Waits for the end and reads what is left of the output.
    ProcessResult wait();
    // The same, but kills the program (SIGKILL) when it has not ended by the deadline: a
    // program that hangs fails its test instead of holding up the run.
    ProcessResult wait(std::chrono::milliseconds deadline);

private:
    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    bool m_waited = false;
};

} // namespace lumavex::test
