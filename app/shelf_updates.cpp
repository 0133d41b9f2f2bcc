/*
 * Runs the library's check for updates on a thread of its own, at most one at a time, and reports
 * back through queued calls that emit progressed and finished on the object's thread. start,
 * cancel and running belong to the UI thread; the worker reads only the atomic m_cancel flag.
 * m_running becomes true in start and false only in the queued end call, so running() stays true
 * until finished is emitted. The static update_orders turns library entries the site lists anew
 * into transfer orders.
 */
#include "app/shelf_updates.h"

#include "catalogue/catalogue_service.h"
#include "library/library.h"
#include "library/update_check.h"
#include "platform/codepage.h"

namespace lumavex {

ShelfUpdates::ShelfUpdates(CatalogueService& service, std::shared_ptr<Library> library,
                           std::function<std::string()> current_site, QObject* parent)
    : QObject(parent)
    , m_service(service)
    , m_library(std::move(library))
    , m_current_site(std::move(current_site))
{
}

ShelfUpdates::~ShelfUpdates()
{
    // Setting the flag before joining lets the check stop at its next poll of the cancel callback
    // instead of running to its end.
    m_cancel = true;
    if (m_thread.joinable())
        m_thread.join();
}

void ShelfUpdates::start()
{
    // A start while a check runs is ignored.
    if (m_running)
        return;
    // A thread that has ended must still be joined before m_thread is assigned again; assigning
    // over a joinable std::thread terminates the program.
    if (m_thread.joinable())
        m_thread.join(); // the last check has posted its end already
    m_running = true;
    m_cancel = false;
    // The site is read once on the UI thread when the check starts, so changing the site meanwhile
    // does not affect the running check.
    m_thread = std::thread([this, site = m_current_site()] {
        // Queued calls to this object: dropped by Qt when it is gone by then (it waits for
        // this thread first, so none is).
        const UpdateCheck check = check_for_updates(
            m_service, *m_library, site, 1, [this] { return m_cancel.load(); },
            [this](std::size_t done, std::size_t total) {
                // The counts are cast to int to fit the signal.
                QMetaObject::invokeMethod(
                    this, [this, done, total] { emit progressed(static_cast<int>(done), static_cast<int>(total)); },
                    Qt::QueuedConnection);
            });
        // Tallies the findings by state; findings in other states count only toward checked.
        int updated = 0;
        int not_found = 0;
        for (const UpdateFinding& f : check.novels) {
            updated += f.state == UpdateFinding::State::updated ? 1 : 0;
            not_found += f.state == UpdateFinding::State::not_found ? 1 : 0;
        }
        // A failure of kind cancelled is reported as cancelled with failed false; any other
        // failure sets failed; with no failure both are false.
        const bool cancelled = check.failure && check.failure->kind == ServiceErrorKind::cancelled;
        const bool failed = check.failure && !cancelled;
        const int checked = static_cast<int>(check.novels.size());
        QMetaObject::invokeMethod(
            this,
            [this, checked, updated, not_found, failed, cancelled] {
                // Cleared just before finished is emitted, so a slot may call start() again; start
                // then joins this thread, which has only to return.
                m_running = false;
                emit finished(checked, updated, not_found, failed, cancelled);
            },
            Qt::QueuedConnection);
    });
}

void ShelfUpdates::cancel()
{
    // Only raises the flag; the check reads it through the callback given to check_for_updates.
    m_cancel = true;
}

std::vector<TransferOrder> ShelfUpdates::update_orders(const std::vector<LibraryEntry>& entries, const std::string& site)
{
    std::vector<TransferOrder> orders;
    for (const LibraryEntry& entry : entries) {
        // Only complete entries of the given site that listed_anew accepts become orders.
        if (entry.site != site || entry.state != LibraryState::complete || !listed_anew(entry))
            continue;
        TransferOrder order;
        // The size and date the site lists now are used when known, else the stored ones.
        order.novel = {from_utf8(entry.post_id),
                       from_utf8(entry.title),
                       from_utf8(entry.author),
                       from_utf8(entry.listed_size.empty() ? entry.size : entry.listed_size),
                       from_utf8(entry.listed_published.empty() ? entry.published : entry.listed_published),
                       from_utf8(entry.synopsis),
                       from_utf8(entry.category)};
        order.synopsis = order.novel.synopsis;
        order.folder = entry.file.parent_path();
        // Going through u8string yields UTF-8 bytes, and the stem drops the extension, so the new
        // copy takes the name of the old file.
        const std::u8string stem = entry.file.stem().u8string();
        order.file_title = from_utf8(std::string(stem.begin(), stem.end()));
        // An EPUB is made again only for entries that had one.
        order.make_book = !entry.epub.empty();
        order.update = true;
        orders.push_back(std::move(order));
    }
    return orders;
}

} // namespace lumavex
