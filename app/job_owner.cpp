/*
 * Keeps one cancellable job per window, plus a shared channel whose generation counter decides
 * whether a job's queued work still runs. Both start and cancel bump the generation. The
 * destructor also clears the receiver, so no post lands afterwards.
 */
#include "app/job_owner.h"

#include <algorithm>

namespace lumavex {

JobOwner::JobOwner(Ending ending) : m_channel(std::make_shared<Channel>()), m_ending(ending)
{
    m_channel->receiver = &m_receiver;
}

JobOwner::~JobOwner()
{
    {
        // From here on a job's post finds no receiver: nothing reaches the window again.
        std::lock_guard lock(m_channel->mutex);
        m_channel->receiver = nullptr;
        ++m_channel->generation;
    }
    if (m_job)
        m_replaced.push_back(std::move(m_job));
    for (const JobHandle& job : m_replaced)
        job->cancel();
    if (m_ending == Ending::wait)
        for (const JobHandle& job : m_replaced)
            job->wait();
    // m_receiver is destroyed next and takes the deliveries still queued for it along.
}

void JobOwner::start(const std::function<JobHandle(Delivery)>& start)
{
    cancel();
    m_job = start(delivery());
}

void JobOwner::cancel()
{
    {
        std::lock_guard lock(m_channel->mutex);
        ++m_channel->generation;
        // Posts of the old generation return before decrementing pending, so the count is reset
        // here; otherwise busy() would stay true.
        m_channel->pending = 0;
    }
    if (m_job) {
        m_job->cancel();
        m_replaced.push_back(std::move(m_job));
        m_job = nullptr;
    }
    // Replaced jobs that have finished are dropped, so the list does not grow with each restart.
    m_replaced.erase(std::remove_if(m_replaced.begin(), m_replaced.end(), [](const JobHandle& job) { return job->finished(); }),
                     m_replaced.end());
}

JobOwner::Delivery JobOwner::delivery() const
{
    return Delivery(m_channel, m_channel->generation);
}

bool JobOwner::Delivery::current() const
{
    std::lock_guard lock(m_channel->mutex);
    return m_channel->receiver != nullptr && m_channel->generation == m_generation;
}

bool JobOwner::busy() const
{
    return (m_job && !m_job->finished()) || m_channel->pending > 0;
}

} // namespace lumavex
