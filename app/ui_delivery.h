#pragma once

#include <atomic>
#include <utility>

#include <QMetaObject>
#include <QObject>

namespace lumavex {

// Hands work from a job's thread to the UI thread: each call runs later on the thread of
// `receiver`, in the order posted, and not at all once the receiver is gone. The owner
// cancels and waits for its jobs before the receiver is destroyed, so that no job posts to
// an object being torn down.
class UiDelivery final {
public:
    explicit UiDelivery(QObject* receiver) : m_receiver(receiver) {}
    UiDelivery(const UiDelivery&) = delete;
    UiDelivery& operator=(const UiDelivery&) = delete;

    template <class F>
    void post(F work)
    {
        ++m_pending;
        QMetaObject::invokeMethod(
            m_receiver,
            [this, work = std::move(work)]() mutable {
                --m_pending;
                work();
            },
            Qt::QueuedConnection);
    }

    // Calls posted and not run yet.
    int pending() const { return m_pending; }

private:
    QObject* m_receiver;
    std::atomic<int> m_pending{0};
};

} // namespace lumavex
