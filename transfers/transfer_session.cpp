/*
 * Runs a queue of novel transfers, each on its own thread, with at most m_max_transfers running at
 * once. add and restore_kept put entries in the list, schedule starts queued ones, and run drives
 * run_novel_transfer through a Control that stores progress, reports it and relays stops. When a
 * transfer ends, run records the outcome in the library's queue, tells the observer, then hands
 * its thread to m_finished_threads for a later join. pause, resume and cancel change a waiting
 * entry at once, but only ask a running one to stop; run settles its end state. The observer is
 * called outside m_mutex, under its own mutex.
 */
#include "transfers/transfer_session.h"

#include <algorithm>
#include <deque>

#include "catalogue/site_identity.h"
#include "catalogue/catalogue_service.h"
#include "library/library.h"
#include "platform/codepage.h"
#include "transfers/novel_transfer.h"

namespace lumavex {

namespace {

using Clock = std::chrono::steady_clock;

// Progress reaches the observer at most this often: a window redraws no faster, and a
// terminal line neither.
constexpr auto progress_interval = std::chrono::milliseconds(100);
// The speed is what arrived over this last stretch: long enough to smooth a bursty mirror,
// short enough to follow a change.
constexpr auto speed_window = std::chrono::seconds(3);

// The row the library's queue keeps so that a kept transfer outlives the program; Texts become
// UTF-8. Only these fields are set: again, update, extract, utf8_text and the cover are left out,
// so a restored order has their defaults.
QueuedNovel queued_novel_of(const std::string& site, const TransferOrder& order, bool paused)
{
    QueuedNovel novel;
    novel.site = site;
    novel.post_id = to_utf8(order.novel.post_id);
    novel.title = to_utf8(order.novel.title);
    novel.author = to_utf8(order.novel.author);
    novel.size = to_utf8(order.novel.size);
    novel.synopsis = to_utf8(order.synopsis);
    novel.file_title = to_utf8(order.file_title);
    novel.folder = order.folder;
    novel.mirror = order.only_mirror;
    novel.make_book = order.make_book;
    novel.paused = paused;
    return novel;
}

// The reverse of queued_novel_of. A stored mirror other than 1 or 2 becomes 0, so a bad row still
// fetches from either mirror, and kept is set because the order came from the library's queue.
TransferOrder order_of(const QueuedNovel& novel)
{
    TransferOrder order;
    order.novel = {from_utf8(novel.post_id), from_utf8(novel.title), from_utf8(novel.author), from_utf8(novel.size),
                   {}, from_utf8(novel.synopsis), {}};
    order.synopsis = from_utf8(novel.synopsis);
    order.file_title = from_utf8(novel.file_title);
    order.folder = novel.folder;
    order.only_mirror = novel.mirror == 1 || novel.mirror == 2 ? novel.mirror : 0;
    order.make_book = novel.make_book;
    order.kept = true;
    return order;
}

} // namespace

// The running thread holds a reference to its Entry, so an entry is erased only once its thread is
// no longer joinable, that is, after run moved it to m_finished_threads.
struct TransferSession::Entry {
    TransferStatus status;
    bool stop = false;  // the running transfer is asked to stop
    bool pause = false; // and to count as paused, not cancelled
    bool requeue = false; // resumed while its pause was still ending: queued again at its end
    std::atomic<bool> stop_flag{false}; // `stop`, for work that looks at a flag by itself
    JobHandle job;      // what the running transfer waits on now
    std::thread thread;
    Clock::time_point last_notified;
    // Starts at -1, which no byte count equals, so the first tick after a start always reports.
    std::int64_t notified_bytes = -1; // what the observer was last told the file holds
    // Pairs of time and bytes in the file, trimmed to about speed_window, from which progress
    // derives the speed.
    std::deque<std::pair<Clock::time_point, std::int64_t>> samples;
};

// The running transfer's side of the session.
class TransferSession::Control final : public TransferControl {
public:
    // Every read or write of the entry goes under the session's m_mutex, since the owner's thread
    // changes the same fields.
    Control(TransferSession& session, Entry& entry) : m_session(session), m_entry(entry) {}

    // Also true once the session is closing, so its destructor ends every running transfer.
    bool stopping() const override
    {
        std::lock_guard lock(m_session.m_mutex);
        return m_entry.stop || m_session.m_closing;
    }

    const std::atomic<bool>* stop_flag() const override { return &m_entry.stop_flag; }

    void hold(JobHandle job) override
    {
        std::lock_guard lock(m_session.m_mutex);
        m_entry.job = std::move(job);
    }

    void opened(const std::filesystem::path& file, std::int64_t resumed_from) override
    {
        TransferStatus copy;
        {
            std::lock_guard lock(m_session.m_mutex);
            m_entry.status.file = file;
            m_entry.status.resumed_from = resumed_from;
            m_entry.status.bytes = resumed_from;
            copy = m_entry.status;
        }
        m_session.notify(copy);
    }

    // The speed is the bytes gained since the oldest kept sample over the time since it: a front
    // sample at 1,000,000 bytes and 2 s later 3,000,000 bytes gives 1,000,000 bytes per second.
    void progress(std::int64_t bytes, std::int64_t total) override
    {
        TransferStatus copy;
        {
            std::lock_guard lock(m_session.m_mutex);
            TransferStatus& status = m_entry.status;
            status.bytes = bytes;
            status.total = total;
            const Clock::time_point now = Clock::now();
            auto& samples = m_entry.samples;
            samples.emplace_back(now, bytes);
            // At least two samples stay, so after a stall longer than the window the speed still
            // spans a stretch of time.
            while (samples.size() > 2 && now - samples.front().first > speed_window)
                samples.pop_front();
            const double seconds = std::chrono::duration<double>(now - samples.front().first).count();
            // Under 0.2 s the previous speed stands rather than a wild figure from a tiny span.
            if (seconds > 0.2)
                status.bytes_per_second = static_cast<double>(bytes - samples.front().second) / seconds;
            // The call that reaches the total is always told; with a total still 0 (unknown),
            // bytes < total is false and every call is told.
            if (now - m_entry.last_notified < progress_interval && bytes < total)
                return;
            m_entry.last_notified = now;
            m_entry.notified_bytes = bytes;
            copy = status;
        }
        m_session.notify(copy);
    }

    // Tells the observer of progress the throttle held back, and nothing when it already has the
    // current byte count.
    void tick() override
    {
        TransferStatus copy;
        {
            std::lock_guard lock(m_session.m_mutex);
            if (m_entry.notified_bytes == m_entry.status.bytes)
                return;
            m_entry.last_notified = Clock::now();
            m_entry.notified_bytes = m_entry.status.bytes;
            copy = m_entry.status;
        }
        m_session.notify(copy);
    }

    // The speed is reset, since the pause would drag the average down. The wait ends early when
    // request_stop or the destructor notifies m_changed; wait_for then returns true and this
    // returns false.
    bool wait_to_retry(int retry, std::chrono::milliseconds pause) override
    {
        TransferStatus copy;
        {
            std::lock_guard lock(m_session.m_mutex);
            m_entry.status.retries = retry;
            m_entry.status.bytes_per_second = 0;
            m_entry.samples.clear();
            copy = m_entry.status;
        }
        m_session.notify(copy);
        std::unique_lock lock(m_session.m_mutex);
        return !m_session.m_changed.wait_for(lock, pause, [this] { return m_entry.stop || m_session.m_closing; });
    }

private:
    TransferSession& m_session;
    Entry& m_entry;
};

// The count is clamped, so 0 gives 1 and anything above max_max_transfers gives that limit.
TransferSession::TransferSession(CatalogueService& service, std::shared_ptr<Library> library, int max_transfers,
                                 RetryPolicy retry)
    : m_service(service)
    , m_library(std::move(library))
    , m_retry(retry)
    , m_max_transfers(std::clamp(max_transfers, 1, max_max_transfers))
{
}

// m_closing keeps schedule from starting anything, so queued entries stay queued. Running ones end
// cancelled but keep their library rows, since run does not unkeep while closing. Threads are
// joined outside the lock, after every run has counted itself out.
TransferSession::~TransferSession()
{
    std::vector<std::thread> threads;
    {
        std::unique_lock lock(m_mutex);
        m_closing = true;
        for (Entry& entry : m_entries)
            if (entry.status.state == TransferState::running)
                request_stop(entry);
        m_changed.wait(lock, [this] { return m_running == 0; });
        threads.swap(m_finished_threads);
    }
    for (std::thread& thread : threads)
        thread.join();
}

// A mutex apart from m_mutex, so that reporting never holds the session's lock and an observer may
// query the session.
void TransferSession::set_observer(Observer observer)
{
    std::lock_guard lock(m_observer_mutex);
    m_observer = std::move(observer);
}

// Raising the limit may start queued entries at once; lowering it stops none that run.
void TransferSession::set_max_transfers(int count)
{
    std::lock_guard lock(m_mutex);
    m_max_transfers = std::clamp(count, 1, max_max_transfers);
    schedule();
}

int TransferSession::max_transfers() const
{
    std::lock_guard lock(m_mutex);
    return m_max_transfers;
}

// Taken from the service's current site on each call, so queue rows follow the site in use.
std::string TransferSession::site_key() const
{
    return site_identity(m_service.site_now());
}

// The caller holds m_mutex.
TransferSession::Entry* TransferSession::find(TransferId id)
{
    for (Entry& entry : m_entries)
        if (entry.status.id == id)
            return &entry;
    return nullptr;
}

void TransferSession::notify(const TransferStatus& status)
{
    std::lock_guard lock(m_observer_mutex);
    if (m_observer)
        m_observer(status);
}

// Only orders marked kept have a row; `paused` is stored so restore_kept can keep a paused one
// paused.
void TransferSession::keep(const TransferStatus& status, bool paused)
{
    if (status.order.kept && m_library)
        m_library->queue_put(queued_novel_of(site_key(), status.order, paused));
}

void TransferSession::unkeep(const TransferOrder& order)
{
    if (order.kept && m_library)
        m_library->queue_remove(site_key(), to_utf8(order.novel.post_id));
}

TransferId TransferSession::add(TransferOrder order, bool paused)
{
    return add_entry(std::move(order), paused, true);
}

// A post id already in the list and not finished returns that entry's id, so a duplicate order is
// ignored. A finished one is replaced: erased when its thread was handed over, else left beside
// the new entry. keep_row is false when restoring, as the row is already in the library.
TransferId TransferSession::add_entry(TransferOrder order, bool paused, bool keep_row)
{
    TransferStatus copy;
    std::vector<std::thread> finished;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->status.order.novel.post_id != order.novel.post_id)
                continue;
            if (!it->status.finished())
                return it->status.id;
            if (!it->thread.joinable())
                m_entries.erase(it);
            break;
        }
        Entry& entry = m_entries.emplace_back();
        entry.status.id = m_next_id++;
        entry.status.order = std::move(order);
        entry.status.state = paused ? TransferState::paused : TransferState::queued;
        copy = entry.status;
        finished.swap(m_finished_threads);
    }
    for (std::thread& thread : finished)
        thread.join();
    if (keep_row)
        keep(copy, paused);
    // The observer hears of the entry as queued or paused before schedule may start it.
    notify(copy);
    {
        std::lock_guard lock(m_mutex);
        schedule();
    }
    return copy.id;
}

// The caller holds m_mutex. Queued entries start in list order until the limit is reached; stop
// flags and speed samples from an earlier run are cleared first.
void TransferSession::schedule()
{
    if (m_closing)
        return;
    for (Entry& entry : m_entries) {
        if (m_running >= m_max_transfers)
            return;
        if (entry.status.state != TransferState::queued)
            continue;
        entry.status.state = TransferState::running;
        entry.status.failure.reset();
        entry.status.bytes_per_second = 0;
        entry.stop = false;
        entry.stop_flag = false;
        entry.pause = false;
        entry.samples.clear();
        ++m_running;
        entry.thread = std::thread([this, &entry] { run(entry); });
    }
}

// The order is copied under the lock so that run_novel_transfer works without holding it.
void TransferSession::run(Entry& entry)
{
    TransferOrder order;
    {
        std::lock_guard lock(m_mutex);
        order = entry.status.order;
    }
    notify([&] {
        std::lock_guard lock(m_mutex);
        return entry.status;
    }());
    Control control(*this, entry);
    TransferStatus result = run_novel_transfer(m_service, m_library.get(), order, m_retry, control);

    bool closing = false;
    {
        std::lock_guard lock(m_mutex);
        closing = m_closing;
        result.id = entry.status.id;
        // A stop asked as a pause ends paused, or queued again when resume came meanwhile; while
        // closing it stays cancelled.
        if (result.state == TransferState::cancelled && entry.pause && !closing)
            result.state = entry.requeue ? TransferState::queued : TransferState::paused;
        // The file named by the opened callback when the result names none.
        if (result.file.empty())
            result.file = entry.status.file;
        result.bytes_per_second = 0;
    }
    // The library hears of the end before anyone is told of it.
    switch (result.state) {
    case TransferState::done:
        unkeep(order);
        break;
    case TransferState::paused:
    case TransferState::failed:
        keep(result, true);
        break;
    // While closing, the row stays, so restore_kept finds the novel next time.
    case TransferState::cancelled:
        if (!closing)
            unkeep(order);
        break;
    case TransferState::queued:
        keep(result, false);
        break;
    case TransferState::running:
        break;
    }
    {
        std::lock_guard lock(m_mutex);
        entry.status = result;
        entry.stop = false;
        entry.pause = false;
        entry.requeue = false;
        entry.job.reset();
    }
    // Everyone hears of the end before the session counts it as over: once wait_idle returns,
    // no word of these transfers comes any more.
    notify(result);
    std::lock_guard lock(m_mutex);
    --m_running;
    // The entry may leave the list only once its thread is handed over here.
    m_finished_threads.push_back(std::move(entry.thread));
    // The freed place may start a queued entry; notify_all wakes the destructor and wait_idle.
    schedule();
    m_changed.notify_all();
}

// The caller holds m_mutex. Cancelling the held job ends await_job's wait; notify_all ends a
// wait_to_retry pause.
void TransferSession::request_stop(Entry& entry)
{
    entry.stop = true;
    entry.stop_flag = true;
    if (entry.job)
        entry.job->cancel();
    m_changed.notify_all();
}

// A running transfer is only asked to stop; run turns its cancelled end into paused. A queued one
// is paused at once; any other state is left alone.
void TransferSession::pause(TransferId id)
{
    std::optional<TransferStatus> copy;
    {
        std::lock_guard lock(m_mutex);
        Entry* entry = find(id);
        if (entry == nullptr)
            return;
        if (entry->status.state == TransferState::running) {
            entry->pause = true;
            request_stop(*entry);
            return;
        }
        if (entry->status.state != TransferState::queued)
            return;
        entry->status.state = TransferState::paused;
        copy = entry->status;
    }
    keep(*copy, true);
    notify(*copy);
}

// A running transfer whose pause is still ending is marked to be queued again by run. Paused,
// failed and cancelled entries go back to the queue; done ones stay done.
void TransferSession::resume(TransferId id)
{
    std::optional<TransferStatus> copy;
    {
        std::lock_guard lock(m_mutex);
        Entry* entry = find(id);
        if (entry != nullptr && entry->status.state == TransferState::running && entry->pause)
            entry->requeue = true;
        if (entry == nullptr || entry->status.state == TransferState::queued || entry->status.state == TransferState::running
            || entry->status.state == TransferState::done)
            return;
        entry->status.state = TransferState::queued;
        entry->status.failure.reset();
        copy = entry->status;
    }
    keep(*copy, false);
    notify(*copy);
    std::lock_guard lock(m_mutex);
    schedule();
}

// Clearing pause and requeue makes a running transfer end as cancelled, whatever pause or resume
// asked before.
void TransferSession::cancel(TransferId id)
{
    std::optional<TransferStatus> copy;
    {
        std::lock_guard lock(m_mutex);
        Entry* entry = find(id);
        if (entry == nullptr || entry->status.state == TransferState::done || entry->status.state == TransferState::cancelled)
            return;
        if (entry->status.state == TransferState::running) {
            entry->pause = false;
            entry->requeue = false;
            request_stop(*entry);
            return;
        }
        entry->status.state = TransferState::cancelled;
        copy = entry->status;
    }
    unkeep(copy->order);
    notify(*copy);
}

// Only a finished entry whose thread was handed over is removed; otherwise the call does nothing.
void TransferSession::remove(TransferId id)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [id](const Entry& entry) {
        return entry.status.id == id && entry.status.finished() && !entry.thread.joinable();
    });
}

std::vector<TransferId> TransferSession::ids_in(std::initializer_list<TransferState> states) const
{
    std::lock_guard lock(m_mutex);
    std::vector<TransferId> ids;
    for (const Entry& entry : m_entries)
        if (std::find(states.begin(), states.end(), entry.status.state) != states.end())
            ids.push_back(entry.status.id);
    return ids;
}

// The ids are taken first, then each pause locks on its own; pause's own checks cover a state that
// changed in between.
void TransferSession::pause_all()
{
    for (TransferId id : ids_in({TransferState::queued, TransferState::running}))
        pause(id);
}

void TransferSession::resume_all()
{
    for (TransferId id : ids_in({TransferState::paused, TransferState::failed}))
        resume(id);
}

// Queued entries become cancelled but, unlike cancel, keep their library rows; paused and failed
// ones are left as they are. Running ones end cancelled and run removes their rows.
void TransferSession::stop_all()
{
    std::vector<TransferStatus> stopped;
    {
        std::lock_guard lock(m_mutex);
        for (Entry& entry : m_entries) {
            if (entry.status.state == TransferState::running) {
                entry.pause = false;
                request_stop(entry);
            } else if (entry.status.state == TransferState::queued) {
                entry.status.state = TransferState::cancelled;
                stopped.push_back(entry.status);
            }
        }
    }
    for (const TransferStatus& status : stopped)
        notify(status);
}

// Only rows of the current site are added, and none whose post id has an unfinished entry. With
// resume false every row comes back paused. Returns how many were added.
std::size_t TransferSession::restore_kept(bool resume)
{
    if (!m_library)
        return 0;
    const std::string site = site_key();
    std::size_t added = 0;
    for (const QueuedNovel& novel : m_library->queue()) {
        if (novel.site != site)
            continue;
        const Text post_id = from_utf8(novel.post_id);
        {
            std::lock_guard lock(m_mutex);
            const bool present = std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& entry) {
                return entry.status.order.novel.post_id == post_id && !entry.status.finished();
            });
            if (present)
                continue;
        }
        // What the user paused stays paused; what was queued or running goes on when asked.
        add_entry(order_of(novel), !resume || novel.paused, false);
        ++added;
    }
    return added;
}

std::vector<TransferStatus> TransferSession::transfers() const
{
    std::lock_guard lock(m_mutex);
    std::vector<TransferStatus> list;
    list.reserve(m_entries.size());
    for (const Entry& entry : m_entries)
        list.push_back(entry.status);
    return list;
}

std::optional<TransferStatus> TransferSession::status(TransferId id) const
{
    std::lock_guard lock(m_mutex);
    for (const Entry& entry : m_entries)
        if (entry.status.id == id)
            return entry.status;
    return std::nullopt;
}

// Paused, failed or finished entries do not count; only running or queued ones keep the session
// busy.
bool TransferSession::idle() const
{
    std::lock_guard lock(m_mutex);
    return m_running == 0
        && std::none_of(m_entries.begin(), m_entries.end(),
                        [](const Entry& entry) { return entry.status.state == TransferState::queued; });
}

// True when the session became idle within `limit`; run's notify_all wakes the wait as each
// transfer ends.
bool TransferSession::wait_idle(std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [this] {
        return m_running == 0
            && std::none_of(m_entries.begin(), m_entries.end(),
                            [](const Entry& entry) { return entry.status.state == TransferState::queued; });
    });
}

TransferFailure site_failure(ServiceError error)
{
    TransferFailure failure;
    failure.kind = TransferFailureKind::site;
    // The error's facts are copied into the failure's FailureFacts part, and the whole error is
    // kept in `service` as well.
    static_cast<FailureFacts&>(failure) = error;
    failure.service = std::move(error);
    return failure;
}

TransferFailure archive_failure(TransferFailureKind kind, ArchiveProblem problem, std::filesystem::path path)
{
    TransferFailure failure;
    failure.kind = kind;
    failure.path = std::move(path);
    failure.archive = std::move(problem);
    return failure;
}

std::string_view transfer_state_name(TransferState state)
{
    switch (state) {
    case TransferState::queued:
        return "queued";
    case TransferState::running:
        return "running";
    case TransferState::paused:
        return "paused";
    case TransferState::done:
        return "done";
    case TransferState::failed:
        return "failed";
    case TransferState::cancelled:
        return "cancelled";
    }
    // A value outside the enumeration reads as "failed".
    return "failed";
}

} // namespace lumavex
