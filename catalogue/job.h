#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace lumavex {

// One operation of the catalogue service, running on a thread of its own. Whoever started
// it holds it to cancel it or to wait for its end; the operation's callbacks run on the
// job's thread, the last of them (its end) before the job counts as finished.
class Job final {
public:
    Job() = default;
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // Asks the job to stop; returns at once, from any thread. A job that is cancelled ends
    // within a fraction of a second as cancelled, keeping what it wrote.
    void cancel() { m_cancel = true; }
    bool cancelled() const { return m_cancel; }
    // The flag the job's network exchanges look at.
    const std::atomic<bool>* cancel_flag() const { return &m_cancel; }

    bool finished() const;
    // Blocks until the job has finished.
    void wait() const;
    // Blocks until the job has finished or `limit` has passed; true when it finished.
    bool wait_for(std::chrono::milliseconds limit) const;

    // Called by the runner once the job's work (its end callback included) has returned.
    void mark_finished();

private:
    std::atomic<bool> m_cancel{false};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_finished_changed;
    bool m_finished = false;
};

using JobHandle = std::shared_ptr<Job>;

// Runs every job on a thread of its own. Destroying the runner cancels the jobs that still
// run and waits for them.
class JobRunner final {
public:
    JobRunner() = default;
    ~JobRunner();
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    JobHandle start(std::function<void(Job&)> work);

    // Whether no job runs.
    bool idle() const;

private:
    // Joins the threads of the jobs that have finished; with the mutex held.
    void reap_finished();

    struct Running {
        JobHandle job;
        std::thread thread;
    };
    mutable std::mutex m_mutex;
    std::vector<Running> m_running;
};

} // namespace lumavex
