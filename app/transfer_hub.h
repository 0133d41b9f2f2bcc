#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QObject>

#include "transfers/transfer_session.h"

namespace lumavex {

class CatalogueService;
class Library;

// The window side of the process's transfer session: it owns the session, hands it the
// windows' requests on a thread of its own (the session writes the library, which may wait),
// and brings every change back to the UI thread as a signal, with a copy of each transfer's
// status that the windows read. Nothing here waits on the UI thread.
class TransferHub final : public QObject {
    Q_OBJECT
public:
    TransferHub(CatalogueService& service, std::shared_ptr<Library> library, int max_transfers, QObject* parent = nullptr);
    // Stops the transfers (their partial files and the kept queue stay) without waiting for
    // the network: a stopped transfer ends within a fraction of a second.
    ~TransferHub() override;
    TransferHub(const TransferHub&) = delete;
    TransferHub& operator=(const TransferHub&) = delete;

    // Each of these returns at once; the change comes back through `changed`.
    void add(std::vector<TransferOrder> orders);
    void pause(TransferId id);
    void resume(TransferId id);
    void cancel(TransferId id);
    void pause_all();
    void resume_all();
    void set_max_transfers(int count);
    // The library's kept transfers of the site, paused (or going on, with `resume`).
    void restore_kept(bool resume);

    // Every transfer as last heard of, in the order they were added.
    const std::vector<TransferStatus>& transfers() const { return m_statuses; }
    // Null when there is none of that id.
    const TransferStatus* find(TransferId id) const;
    // Whether no request waits to be handed to the session (for tests that wait for quiet).
    bool requests_done() const;

signals:
    // A transfer was added or its status changed; `row` is its index in transfers().
    void changed(int row, bool added);
    // A transfer ended: done, failed or cancelled.
    void ended(int row);

private:
    void post(std::function<void(TransferSession&)> request);
    void take_pending();

    std::unique_ptr<TransferSession> m_session;
    std::vector<TransferStatus> m_statuses;
    std::map<TransferId, std::size_t> m_rows;

    // Statuses heard on transfer threads, not yet brought to the UI thread.
    std::mutex m_pending_mutex;
    std::vector<TransferStatus> m_pending;
    bool m_take_posted = false;

    // The requests' thread.
    mutable std::mutex m_requests_mutex;
    std::condition_variable m_requests_changed;
    std::deque<std::function<void(TransferSession&)>> m_requests;
    bool m_request_running = false;
    bool m_closing = false;
    std::thread m_requests_thread;
};

} // namespace lumavex
