#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "transfers/retry_policy.h"
#include "transfers/transfer.h"

namespace lumavex {

class CatalogueService;
class Library;

// How many transfers run at once: two by default, so that downloading does not crowd out the
// site's other readers; four at most.
constexpr int default_max_transfers = 2;
constexpr int max_max_transfers = 4;

// Every download of the process, in one queue: the window and the command line feed it, and
// it runs at most `max_transfers` at once, each with the whole per-novel policy
// (run_novel_transfer), retrying what may pass. Each transfer can be paused, resumed and
// cancelled; a paused or cancelled one keeps its partial file, which the next run resumes.
//
// Transfers marked `kept` (the window's) stay in the library's queue until they end, so that
// a restart finds them (restore_kept).
//
// Every method may be called from any thread but the observer's. The observer runs on a
// transfer's thread (or on the caller's, for a change a call makes), after each change of
// state and at most ten times a second with progress; it must not call back into the session,
// and should hand the status on quickly. A transfer's end is told before it counts as over:
// after wait_idle, nothing more is told of the transfers it waited for.
class TransferSession final {
public:
    using Observer = std::function<void(const TransferStatus&)>;

    // `library` may be null: then nothing is skipped as already had and nothing is kept.
    TransferSession(CatalogueService& service, std::shared_ptr<Library> library, int max_transfers = default_max_transfers,
                    RetryPolicy retry = {});
    // Stops every transfer (partial files and kept rows stay) and waits for them.
    ~TransferSession();
    TransferSession(const TransferSession&) = delete;
    TransferSession& operator=(const TransferSession&) = delete;

    void set_observer(Observer observer);
    // 1 to 4; running transfers beyond a lower limit go on to their end.
    void set_max_transfers(int count);
    int max_transfers() const;

    // Queues the novel (or, with `paused`, adds it paused). A novel of the same site already
    // queued, running or paused keeps its transfer, whose id is returned; a finished one of
    // it is replaced.
    TransferId add(TransferOrder order, bool paused = false);
    // Stops a queued or running transfer, keeping its file, until resume.
    void pause(TransferId id);
    // Queues a paused, failed or cancelled transfer again.
    void resume(TransferId id);
    // Stops the transfer for good (a failed one too); a kept one leaves the library's queue.
    void cancel(TransferId id);
    // Takes a finished transfer off the list.
    void remove(TransferId id);
    void pause_all();
    void resume_all();
    // Stops every transfer for good, keeping the kept rows (Ctrl-C, the program's end).
    void stop_all();

    // The library's kept transfers of the current site, added paused (or queued, with
    // `resume`); a novel present already is left as it is. How many were added.
    std::size_t restore_kept(bool resume);

    std::vector<TransferStatus> transfers() const;
    std::optional<TransferStatus> status(TransferId id) const;
    // Whether nothing is queued or running.
    bool idle() const;
    // Waits until nothing is queued or running, or `limit` has passed; true when idle.
    bool wait_idle(std::chrono::milliseconds limit) const;

private:
    struct Entry;
    class Control;

    Entry* find(TransferId id); // with the mutex held
    // The transfers in one of these states now, in the queue's order.
    std::vector<TransferId> ids_in(std::initializer_list<TransferState> states) const;
    // add(), writing the kept row only when `keep_row` (a restored one is kept already, and its
    // word on being paused stays as the user left it).
    TransferId add_entry(TransferOrder order, bool paused, bool keep_row);
    // Starts queued transfers while there is room; with the mutex held.
    void schedule();
    void run(Entry& entry);
    // Stops a running transfer; with the mutex held.
    void request_stop(Entry& entry);
    void notify(const TransferStatus& status);
    void keep(const TransferStatus& status, bool paused);
    void unkeep(const TransferOrder& order);
    std::string site_key() const;

    CatalogueService& m_service;
    std::shared_ptr<Library> m_library;
    RetryPolicy m_retry;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::list<Entry> m_entries; // stable addresses: a running transfer holds its entry
    TransferId m_next_id = 1;
    int m_max_transfers;
    int m_running = 0;
    bool m_closing = false;
    std::vector<std::thread> m_finished_threads; // joined by the next schedule or the destructor

    std::mutex m_observer_mutex;
    Observer m_observer;
};

} // namespace lumavex
