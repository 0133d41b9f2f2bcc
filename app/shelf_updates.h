#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QObject>

#include "transfers/transfer.h"

namespace lumavex {

class CatalogueService;
class Library;
struct LibraryEntry;

// The window's check for updates: the same check as `lumavex-cli library updates`, as a job
// of its own off the UI thread, one request at a time. The library keeps what it found (the
// shelf and the list mark the novels listed anew); progress and the end come back as signals.
// Going away cancels the check and waits for it (a fraction of a second).
class ShelfUpdates final : public QObject {
    Q_OBJECT
public:
    ShelfUpdates(CatalogueService& service, std::shared_ptr<Library> library, std::function<std::string()> current_site,
                 QObject* parent = nullptr);
    ~ShelfUpdates() override;
    ShelfUpdates(const ShelfUpdates&) = delete;
    ShelfUpdates& operator=(const ShelfUpdates&) = delete;

    // Starts a check unless one runs.
    void start();
    void cancel();
    bool running() const { return m_running; }

    // The transfers that fetch the new copies of those of `entries` the site lists anew (of
    // the site `site`), each beside its file and replacing it once whole.
    static std::vector<TransferOrder> update_orders(const std::vector<LibraryEntry>& entries, const std::string& site);

signals:
    void progressed(int done, int total);
    // `failed`: the site could not be read (nothing was kept); `cancelled`: stopped by cancel().
    void finished(int checked, int updated, int not_found, bool failed, bool cancelled);

private:
    CatalogueService& m_service;
    std::shared_ptr<Library> m_library;
    std::function<std::string()> m_current_site;
    std::atomic<bool> m_cancel{false};
    bool m_running = false;
    std::thread m_thread;
};

} // namespace lumavex
