// The main window's doors to the transfers and the shelf: several rows queued at once (下载所选,
// Ctrl+D), the 下载 window (Ctrl+J) and the 书架 window (Ctrl+B), from the list's context menu
// and by keys, without moving any control of the window.
#include "app/main_window.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <QMenu>
#include <QShortcut>
#include <QTimer>

#include "app/downloads_window.h"
#include "app/novel_list.h"
#include "app/settings_session.h"
#include "app/shelf_updates.h"
#include "app/shelf_window.h"
#include "app/transfer_hub.h"
#include "catalogue/site_identity.h"
#include "library/library.h"
#include "platform/codepage.h"

namespace lumavex {

// Creates the hub over the service and the shared library, so it can only run once m_service,
// m_library and m_novel_list exist; the hub starts at default_max_transfers until attach_settings
// applies the setting's number.
void MainWindow::build_transfer_controls()
{
    m_transfers = std::make_unique<TransferHub>(*m_service, m_library, default_max_transfers);
    // The list's marks follow every transfer's end.
    connect(m_transfers.get(), &TransferHub::ended, this, [this] { refresh_marks(); });

    m_novel_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu is built anew on each right-click, so 下载所选 is enabled by the selection at that
    // moment; exec blocks until an item is chosen or the menu closes.
    connect(m_novel_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        menu.setAccessibleName(QStringLiteral("列表菜单"));
        QAction* queue = menu.addAction(QStringLiteral("下载所选"), this, &MainWindow::queue_selected_rows);
        // The menu lives only while it is open, so these shortcuts are shown as labels; the keys
        // themselves work through the QShortcuts made below.
        queue->setShortcut(QKeySequence(QStringLiteral("Ctrl+D")));
        queue->setEnabled(!m_novel_list->selected_rows().empty());
        menu.addAction(QStringLiteral("下载列表"), this, &MainWindow::open_downloads)
            ->setShortcut(QKeySequence(QStringLiteral("Ctrl+J")));
        menu.addAction(QStringLiteral("书架"), this, &MainWindow::open_shelf)->setShortcut(QKeySequence(QStringLiteral("Ctrl+B")));
        menu.addAction(QStringLiteral("设置"), this, [this] { open_settings(); })
            ->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
        // The position comes in the viewport's coordinates, not the list's, so it is mapped from
        // the viewport to place the menu under the cursor.
        menu.exec(m_novel_list->viewport()->mapToGlobal(at));
    });
    // Each shortcut is a child of the window and goes with it; `act` is a member pointer, which
    // connect calls on this.
    const auto key = [this](const char* sequence, auto act) {
        auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(sequence)), this);
        connect(shortcut, &QShortcut::activated, this, act);
    };
    key("Ctrl+D", &MainWindow::queue_selected_rows);
    key("Ctrl+J", &MainWindow::open_downloads);
    key("Ctrl+B", &MainWindow::open_shelf);
}

void MainWindow::restore_transfers(bool resume)
{
    m_transfers->restore_kept(resume);
}

TransferHub& MainWindow::transfers()
{
    return *m_transfers;
}

// Each order takes cells 7, 1, 2, 3 and 5 of its row, in ascending row order; the synopsis and
// cover are added only where the window holds them for that post id.
std::size_t MainWindow::queue_selected_rows()
{
    std::vector<TransferOrder> orders;
    for (const int row : m_novel_list->selected_rows()) {
        TransferOrder order;
        const Text post = m_novel_list->cell(row, 7);
        order.novel = {post, m_novel_list->cell(row, 1), m_novel_list->cell(row, 2), m_novel_list->cell(row, 3),
                       m_novel_list->cell(row, 5), {}, {}};
        order.file_title = m_novel_list->cell(row, 1);
        if (const auto it = m_synopses.find(post); it != m_synopses.end())
            order.synopsis = order.novel.synopsis = it->second;
        // Only the cover shown now is known, and only when it belongs to this row's post; a row
        // without a post id never takes it.
        if (!post.empty() && post == m_cover_post)
            order.cover = m_cover_picture;
        // The folder of the settings: the site's download folder, else the default one.
        order.kept = true;
        orders.push_back(std::move(order));
    }
    const std::size_t count = orders.size();
    // With no row selected nothing is queued, the 下载 window stays shut and 0 is returned.
    if (count > 0) {
        m_transfers->add(std::move(orders));
        open_downloads();
    }
    return count;
}

DownloadsWindow* MainWindow::open_downloads()
{
    // The QPointer turns null when the window deletes itself on close, so a closed window is built
    // anew next time.
    if (m_downloads_window == nullptr) {
        m_downloads_window = new DownloadsWindow(*m_transfers, this);
        m_downloads_window->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_downloads_window->show();
    m_downloads_window->raise();
    m_downloads_window->activateWindow();
    return m_downloads_window;
}

ShelfWindow* MainWindow::open_shelf()
{
    if (m_shelf_window == nullptr) {
        // The site is read through the lambda on each use, so after apply_context changes the site
        // the shelf follows the new one.
        m_shelf_window = new ShelfWindow(m_library, *m_transfers, [this] { return site_identity(m_service->site()); }, this);
        m_shelf_window->setAttribute(Qt::WA_DeleteOnClose);
        m_shelf_window->set_updates(&shelf_updates());
    }
    m_shelf_window->show();
    m_shelf_window->raise();
    m_shelf_window->activateWindow();
    return m_shelf_window;
}

ShelfUpdates& MainWindow::shelf_updates()
{
    // Made on first use; the shelf window and the scheduled check share this one instance.
    if (!m_shelf_updates) {
        m_shelf_updates = std::make_unique<ShelfUpdates>(*m_service, m_library,
                                                         [this] { return site_identity(m_service->site()); });
        connect(m_shelf_updates.get(), &ShelfUpdates::finished, this, [this] { refresh_marks(); });
    }
    return *m_shelf_updates;
}

namespace {

// When the last quiet check ran: a file beside the library holding the time.
std::filesystem::path update_stamp_of(const std::filesystem::path& library_file)
{
    return library_file.parent_path() / "last-update-check";
}

} // namespace

void MainWindow::schedule_update_check()
{
    // A minute by default; the variable's value is clamped to 0–3600000 ms, and text atoi cannot
    // read, such as "abc", gives 0: a check at once.
    int delay = 60 * 1000;
    if (const char* text = std::getenv("LUMAVEX_UPDATE_CHECK_DELAY_MS"))
        delay = std::clamp(std::atoi(text), 0, 3600 * 1000);
    // The timer's context is the window, so the check never runs after the window is gone.
    QTimer::singleShot(delay, this, [this] {
        const std::filesystem::path stamp = update_stamp_of(m_library->file());
        std::error_code error;
        const auto last = std::filesystem::last_write_time(stamp, error);
        // A missing stamp sets `error`, so the check goes ahead; a stamp younger than 24 hours
        // stops it.
        if (!error && std::filesystem::file_time_type::clock::now() - last < std::chrono::hours(24))
            return; // at most once a day
        if (m_library->file().empty())
            return;
        std::filesystem::create_directories(stamp.parent_path(), error);
        // Opening with "w" creates or empties the stamp; only its write time counts, and it is set
        // before the check starts, so a check that fails still counts for the day.
        std::FILE* file = std::fopen(stamp.c_str(), "w");
        if (file != nullptr)
            std::fclose(file);
        shelf_updates().start();
    });
}

} // namespace lumavex
