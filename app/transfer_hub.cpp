/*
 * Wraps a TransferSession for the UI thread. Commands are closures queued for one requests thread
 * that runs them one at a time, so UI calls never wait on the session. Statuses from the session's
 * observer, on whatever thread it calls from, are merged into m_pending under a mutex and drained
 * on the UI thread by take_pending, which keeps one row per transfer id and emits changed and
 * ended. Destruction stops the requests thread first, then detaches the observer, then destroys
 * the session.
 */
#include "app/transfer_hub.h"

#include <QMetaObject>

#include "catalogue/catalogue_service.h"
#include "library/library.h"

namespace lumavex {

TransferHub::TransferHub(CatalogueService& service, std::shared_ptr<Library> library, int max_transfers, QObject* parent)
    : QObject(parent)
    , m_session(std::make_unique<TransferSession>(service, std::move(library), max_transfers))
{
    m_session->set_observer([this](const TransferStatus& status) {
        std::lock_guard lock(m_pending_mutex);
        // Only the last status of each transfer matters; a window redraws no faster.
        for (TransferStatus& pending : m_pending) {
            if (pending.id == status.id) {
                pending = status;
                return;
            }
        }
        m_pending.push_back(status);
        // At most one take_pending is queued at a time; take_pending clears the flag under the
        // same mutex, so a status arriving after its swap posts a new drain.
        if (m_take_posted)
            return;
        m_take_posted = true;
        QMetaObject::invokeMethod(this, [this] { take_pending(); }, Qt::QueuedConnection);
    });
    m_requests_thread = std::thread([this] {
        std::unique_lock lock(m_requests_mutex);
        for (;;) {
            // Closing wins over queued work, so requests still queued at destruction are dropped.
            m_requests_changed.wait(lock, [this] { return m_closing || !m_requests.empty(); });
            if (m_closing)
                return;
            std::function<void(TransferSession&)> request = std::move(m_requests.front());
            m_requests.pop_front();
            // Set while a request runs outside the queue, so requests_done reports false until it
            // returns.
            m_request_running = true;
            // The lock is released while the request runs, so post and requests_done do not wait
            // on the session.
            lock.unlock();
            request(*m_session);
            lock.lock();
            m_request_running = false;
        }
    });
}

TransferHub::~TransferHub()
{
    {
        std::lock_guard lock(m_requests_mutex);
        m_closing = true;
    }
    m_requests_changed.notify_all();
    // Joined before the session is touched, because the thread may be inside a request.
    m_requests_thread.join();
    // What the transfers say while they stop reaches no window: the windows are going.
    m_session->set_observer(nullptr);
    m_session.reset();
}

void TransferHub::post(std::function<void(TransferSession&)> request)
{
    {
        std::lock_guard lock(m_requests_mutex);
        m_requests.push_back(std::move(request));
    }
    m_requests_changed.notify_all();
}

bool TransferHub::requests_done() const
{
    std::lock_guard lock(m_requests_mutex);
    return m_requests.empty() && !m_request_running;
}

void TransferHub::take_pending()
{
    std::vector<TransferStatus> statuses;
    {
        std::lock_guard lock(m_pending_mutex);
        // The swap takes every pending status under the lock; the signals below are emitted
        // without it, so the observer thread never waits on slots.
        statuses.swap(m_pending);
        m_take_posted = false;
    }
    for (TransferStatus& status : statuses) {
        const auto known = m_rows.find(status.id);
        if (known == m_rows.end()) {
            // A new id gets the next row; rows are only ever appended, so a transfer keeps its row
            // number.
            const int row = static_cast<int>(m_statuses.size());
            m_rows[status.id] = m_statuses.size();
            const bool finished = status.finished();
            m_statuses.push_back(std::move(status));
            emit changed(row, true);
            // A transfer first seen already finished still emits ended once.
            if (finished)
                emit ended(row);
            continue;
        }
        const int row = static_cast<int>(known->second);
        const bool was_finished = m_statuses[known->second].finished();
        m_statuses[known->second] = std::move(status);
        emit changed(row, false);
        // ended fires only on the change to finished; a later status that is still finished does
        // not repeat it.
        if (!was_finished && m_statuses[known->second].finished())
            emit ended(row);
    }
}

const TransferStatus* TransferHub::find(TransferId id) const
{
    const auto known = m_rows.find(id);
    // The pointer stays valid only until take_pending next appends to m_statuses.
    return known == m_rows.end() ? nullptr : &m_statuses[known->second];
}

void TransferHub::add(std::vector<TransferOrder> orders)
{
    // All orders go in one request, so they reach the session in order with no other request
    // between them.
    post([orders = std::move(orders)](TransferSession& session) {
        for (const TransferOrder& order : orders)
            session.add(order);
    });
}

void TransferHub::pause(TransferId id)
{
    post([id](TransferSession& session) { session.pause(id); });
}

void TransferHub::resume(TransferId id)
{
    post([id](TransferSession& session) { session.resume(id); });
}

void TransferHub::cancel(TransferId id)
{
    post([id](TransferSession& session) { session.cancel(id); });
}

void TransferHub::pause_all()
{
    post([](TransferSession& session) { session.pause_all(); });
}

void TransferHub::resume_all()
{
    post([](TransferSession& session) { session.resume_all(); });
}

void TransferHub::set_max_transfers(int count)
{
    post([count](TransferSession& session) { session.set_max_transfers(count); });
}

void TransferHub::restore_kept(bool resume)
{
    post([resume](TransferSession& session) { session.restore_kept(resume); });
}

} // namespace lumavex
