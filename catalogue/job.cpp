/*
 * Tracks a job's end with a flag guarded by a mutex and condition variable: finished, wait and
 * wait_for read it under one lock, and mark_finished sets it before waking all waiters. The runner
 * gives each job its own thread, joins finished threads when the next job starts, and on
 * destruction cancels and then joins the rest.
 */
#include "catalogue/job.h"

#include <algorithm>

namespace lumavex {

bool Job::finished() const
{
    std::lock_guard lock(m_mutex);
    return m_finished;
}

void Job::wait() const
{
    std::unique_lock lock(m_mutex);
    m_finished_changed.wait(lock, [this] { return m_finished; });
}

bool Job::wait_for(std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_mutex);
    return m_finished_changed.wait_for(lock, limit, [this] { return m_finished; });
}

void Job::mark_finished()
{
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
    }
    m_finished_changed.notify_all();
}

JobRunner::~JobRunner()
{
    std::vector<Running> running;
    {
        std::lock_guard lock(m_mutex);
        // The list is moved out under the lock so that the joins below run with the mutex free.
        running.swap(m_running);
    }
    // Every job is cancelled before any is joined, so the jobs wind down together rather than one
    // after another.
    for (Running& r : running)
        r.job->cancel();
    for (Running& r : running)
        r.thread.join();
}

JobHandle JobRunner::start(std::function<void(Job&)> work)
{
    auto job = std::make_shared<Job>();
    std::lock_guard lock(m_mutex);
    reap_finished();
    m_running.push_back({job, std::thread([job, work = std::move(work)] {
                             work(*job);
                             job->mark_finished();
                         })});
    return job;
}

bool JobRunner::idle() const
{
    std::lock_guard lock(m_mutex);
    return std::all_of(m_running.begin(), m_running.end(), [](const Running& r) { return r.job->finished(); });
}

void JobRunner::reap_finished()
{
    for (auto it = m_running.begin(); it != m_running.end();) {
        if (it->job->finished()) {
            it->thread.join();
            it = m_running.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace lumavex
