#include "support/child_process.h"

#include <algorithm>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace lumavex::test {

namespace {

// This process's environment with the changes made.
std::vector<std::string> changed_environment(const EnvironmentChanges& changes)
{
    std::vector<std::string> variables;
    for (char** v = environ; *v != nullptr; ++v)
        variables.emplace_back(*v);
    // A program under test retries a failed transfer after a short pause, not after the
    // seconds a user's network is given; a test that is about the pause sets its own.
    if (std::none_of(variables.begin(), variables.end(), [](const std::string& v) { return v.starts_with("LUMAVEX_RETRY_PAUSE_MS="); }))
        variables.emplace_back("LUMAVEX_RETRY_PAUSE_MS=20");
    // A sanitized program started here skips the leak scan at its exit: for a run of a
    // second or less the scan is a third of the processor time, and the tests start hundreds
    // of such runs. The core's leaks are looked for in the test processes, which run the same
    // code in-process and keep the scan.
    const auto sanitizer = std::find_if(variables.begin(), variables.end(),
                                        [](const std::string& v) { return v.starts_with("ASAN_OPTIONS="); });
    if (sanitizer == variables.end())
        variables.emplace_back("ASAN_OPTIONS=detect_leaks=0");
    else
        *sanitizer += ":detect_leaks=0";
    for (const std::string& change : changes) {
        const std::string name = change.substr(0, change.find('='));
        std::erase_if(variables, [&name](const std::string& v) { return v.compare(0, name.size() + 1, name + "=") == 0; });
        if (change.find('=') != std::string::npos)
            variables.push_back(change);
    }
    return variables;
}

} // namespace

RunningProcess::RunningProcess(const std::vector<std::string>& argv, const EnvironmentChanges& environment)
{
    int out_pipe[2];
    int err_pipe[2];
    if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
    posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> variables = changed_environment(environment);
    std::vector<char*> envp;
    for (std::string& v : variables)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    const int spawned = posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    m_out = out_pipe[0];
    m_err = err_pipe[0];
    if (spawned != 0)
        throw std::runtime_error("cannot start " + argv[0]);
}

RunningProcess::~RunningProcess()
{
    if (!m_waited && m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        wait();
    }
    if (m_out >= 0)
        ::close(m_out);
    if (m_err >= 0)
        ::close(m_err);
}

ProcessResult RunningProcess::wait()
{
    return wait(std::chrono::milliseconds(-1));
}

ProcessResult RunningProcess::wait(std::chrono::milliseconds deadline)
{
    ProcessResult result;
    const auto end = std::chrono::steady_clock::now() + deadline;
    // Both pipes are read as they fill, so that a program that writes much to one of them
    // does not block on it.
    pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_pipes = 2;
    while (open_pipes > 0) {
        int wait_ms = -1;
        if (deadline.count() >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                ::kill(m_pid, SIGKILL);
                result.timed_out = true;
                break;
            }
            wait_ms = static_cast<int>(left.count());
        }
        const int ready = ::poll(fds, 2, wait_ms);
        if (ready < 0)
            break;
        if (ready == 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                fds[i].fd = -1;
                --open_pipes;
            }
        }
    }
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_waited = true;
    if (WIFEXITED(status))
        result.exit_status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

ProcessResult run_process_within(std::chrono::milliseconds deadline, const std::vector<std::string>& argv,
                                 const EnvironmentChanges& environment)
{
    RunningProcess process(argv, environment);
    return process.wait(deadline);
}

ProcessResult run_process(const std::vector<std::string>& argv, const EnvironmentChanges& environment)
{
    RunningProcess process(argv, environment);
    return process.wait();
}

} // namespace lumavex::test
