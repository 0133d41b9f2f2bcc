#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <QMetaObject>
#include <QObject>

#include "catalogue/job.h"

namespace lumavex {

// Owns one job of a window at a time, as QFutureWatcher owns a future: its handle, its
// generation and its delivery to the window thread. Made, used and destroyed on the window
// thread.
//
// Starting a job through the owner cancels the one it replaces; what that job delivers from
// then on is dropped, so a result that comes late never lands. A job's callbacks, which run on
// the job's thread, reach the window only through the Delivery they were given: a copy holds
// no pointer to the owner or its window, so a job that ends after the owner is gone posts
// nowhere.
//
// When the owner is destroyed its deliveries stop at once (also the ones posted and not run
// yet) and its jobs are cancelled; then, as the owner was made:
// - Ending::wait: it waits for them. For jobs that end promptly once cancelled (a page, a
//   cover, a picture to decode), whose work may use what the window holds until they end.
// - Ending::let_go: it returns at once and the jobs end on their own threads, which whoever
//   runs them joins (the service, the window program's runner). For transfers and books: a
//   window's destructor does not wait for the network or a disk. Their work must hold only
//   values and what outlives the window.
class JobOwner final {
    struct Channel;

public:
    enum class Ending { wait, let_go };

    // Posts work from a job's thread to the owner's window thread. Copied into the job's
    // callbacks; thread-safe. Work posted for a job that was replaced or cancelled since, or
    // once the owner is gone, is dropped without running.
    class Delivery final {
    public:
        template <class F>
        void operator()(F work) const;
        // Whether what this delivery posts would still be shown; false once the job was
        // replaced or cancelled, or the owner is gone. A job may stop early when it turns false.
        bool current() const;

    private:
        friend class JobOwner;
        Delivery(std::shared_ptr<Channel> channel, std::uint64_t generation)
            : m_channel(std::move(channel)), m_generation(generation)
        {
        }
        std::shared_ptr<Channel> m_channel;
        std::uint64_t m_generation;
    };

    explicit JobOwner(Ending ending = Ending::wait);
    ~JobOwner();
    JobOwner(const JobOwner&) = delete;
    JobOwner& operator=(const JobOwner&) = delete;

    // Cancels the job that runs and starts another: `start` gets the new job's delivery and
    // returns its handle (null: no job, as when there is nothing to ask for).
    void start(const std::function<JobHandle(Delivery)>& start);
    // Cancels the job that runs; nothing it posts from now on runs.
    void cancel();

    // The delivery of the current generation, for callbacks that are no job (a library's
    // notes): valid until the next start() or cancel().
    Delivery delivery() const;
    // The job that runs or ran last; null before the first and after cancel().
    const JobHandle& job() const { return m_job; }
    // Whether the current job runs or work it posted waits to run.
    bool busy() const;

private:
    std::shared_ptr<Channel> m_channel;
    Ending m_ending;
    JobHandle m_job;
    // Replaced jobs that may still run: cancelled, waited for when the owner goes (Ending::wait).
    std::vector<JobHandle> m_replaced;
    // Where deliveries are run; destroyed with the owner, which drops what is still queued.
    QObject m_receiver;
};

// Shared by the owner and every delivery: the owner closes it when it goes, under the mutex,
// so that no job posts to the receiver while it is destroyed.
struct JobOwner::Channel {
    std::mutex mutex;
    QObject* receiver = nullptr; // null once the owner is gone
    std::atomic<std::uint64_t> generation{0};
    // Posted for the current generation and not run yet.
    std::atomic<int> pending{0};
};

template <class F>
void JobOwner::Delivery::operator()(F work) const
{
    std::lock_guard lock(m_channel->mutex);
    if (m_channel->receiver == nullptr || m_channel->generation != m_generation)
        return;
    ++m_channel->pending;
    QMetaObject::invokeMethod(
        m_channel->receiver,
        [channel = m_channel, generation = m_generation, work = std::move(work)]() mutable {
            // Runs on the window thread, where the generation changes: a job replaced after
            // it posted shows nothing.
            if (channel->generation != generation)
                return;
            --channel->pending;
            work();
        },
        Qt::QueuedConnection);
}

} // namespace lumavex
