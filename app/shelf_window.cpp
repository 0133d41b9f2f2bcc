/*
 * Lists the library in a table through ShelfModel behind a case-insensitive filter proxy, with
 * buttons that act on the selected rows. Reads of the library and slow actions go through
 * run_off_thread: the work runs on the global thread pool and returns a follow-up that runs on the
 * UI thread, guarded by the shared m_alive flag so nothing touches a destroyed window. m_running
 * counts jobs whose follow-up is still due, and m_reads lets a newer read supersede an older one.
 * Fetching actions build TransferOrder lists for TransferHub, whose ended signal triggers a
 * reload; checking for updates needs a ShelfUpdates given through set_updates.
 */
#include "app/shelf_window.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QThreadPool>
#include <QVBoxLayout>

#include "app/shared_shelf.h"
#include "app/shelf_model.h"
#include "app/shelf_sharing_panel.h"
#include "app/shelf_updates.h"
#include "app/transfer_hub.h"
#include "library/cover_store.h"
#include "library/library.h"
#include "library/library_check.h"
#include "platform/codepage.h"
#include "platform/ui.h"

namespace lumavex {

namespace {

// A transfer of a novel of the shelf, into the folder and under the name its file has.
TransferOrder order_of(const LibraryEntry& entry)
{
    TransferOrder order;
    // Unlike update_orders, this uses the size and date stored in the library.
    order.novel = {from_utf8(entry.post_id), from_utf8(entry.title), from_utf8(entry.author), from_utf8(entry.size),
                   from_utf8(entry.published), from_utf8(entry.synopsis), from_utf8(entry.category)};
    order.folder = entry.file.parent_path();
    // The stem goes through u8string to get UTF-8 bytes, so the transfer keeps the file's own name
    // without its extension.
    const std::u8string stem = entry.file.stem().u8string();
    order.file_title = from_utf8(std::string(stem.begin(), stem.end()));
    order.kept = true;
    return order;
}

} // namespace

ShelfWindow::ShelfWindow(std::shared_ptr<Library> library, TransferHub& hub, std::function<std::string()> current_site,
                         QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_library(std::move(library))
    , m_hub(hub)
    , m_current_site(std::move(current_site))
{
    setObjectName(QStringLiteral("书架"));
    setWindowTitle(QStringLiteral("书架"));
    setAccessibleName(QStringLiteral("书架"));
    resize(820, 480);

    m_filter_box = new QLineEdit(this);
    m_filter_box->setObjectName(QStringLiteral("编辑框_书架筛选"));
    m_filter_box->setPlaceholderText(QStringLiteral("按标题或作者筛选"));
    m_filter_box->setAccessibleName(QStringLiteral("筛选"));
    m_filter_box->setClearButtonEnabled(true);

    // The model reads covers from the folder derived from the library's file, the same folder
    // remove_selected clears covers from.
    m_model = new ShelfModel(covers_folder_of(m_library->file()), this);
    m_filter = new QSortFilterProxyModel(this);
    m_filter->setSourceModel(m_model);
    m_filter->setFilterCaseSensitivity(Qt::CaseInsensitive);
    // A key column of -1 makes the filter match text in any column.
    m_filter->setFilterKeyColumn(-1);
    // setFilterFixedString matches typed text literally, not as a pattern.
    connect(m_filter_box, &QLineEdit::textChanged, m_filter, &QSortFilterProxyModel::setFilterFixedString);

    m_view = new QTableView(this);
    m_view->setObjectName(QStringLiteral("书架列表"));
    m_view->setAccessibleName(QStringLiteral("书架列表"));
    m_view->setModel(m_filter);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->verticalHeader()->hide();
    // Rows of one height: the view lays out ten thousand of them without asking each.
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view->verticalHeader()->setDefaultSectionSize(ShelfModel::thumbnail_height + 4);
    // Icons get a 3:4 box of the row's thumbnail height, and the cover column 12 pixels more.
    m_view->setIconSize(QSize(ShelfModel::thumbnail_height * 3 / 4, ShelfModel::thumbnail_height));
    m_view->setColumnWidth(ShelfModel::cover_column, ShelfModel::thumbnail_height * 3 / 4 + 12);
    m_view->setColumnWidth(ShelfModel::title_column, 240);
    m_view->setColumnWidth(ShelfModel::author_column, 120);
    m_view->horizontalHeader()->setStretchLastSection(true);
    // A double click acts on the whole selection, as the 打开 button does.
    connect(m_view, &QTableView::doubleClicked, this, [this] { open_selected(); });

    auto* actions = new QHBoxLayout;
    // The lambda captures the layout by reference and is used only inside this constructor.
    const auto add_action = [&](const char* name, const char* words, void (ShelfWindow::*act)()) {
        auto* button = new QPushButton(QString::fromUtf8(words), this);
        button->setObjectName(QString::fromUtf8(name));
        connect(button, &QPushButton::clicked, this, act);
        actions->addWidget(button);
    };
    add_action("按钮_打开", "打开", &ShelfWindow::open_selected);
    add_action("按钮_打开所在文件夹", "打开所在文件夹", &ShelfWindow::open_folder_of_selected);
    add_action("按钮_生成EPUB", "生成 EPUB", &ShelfWindow::make_books);
    add_action("按钮_重新下载", "重新下载", &ShelfWindow::download_again);
    add_action("按钮_从书架移除", "从书架移除", &ShelfWindow::remove_selected);
    add_action("按钮_检查文件", "检查文件", &ShelfWindow::check_files);
    add_action("按钮_检查更新", "检查更新", &ShelfWindow::check_updates);
    add_action("按钮_下载更新", "下载更新", &ShelfWindow::download_updates);
    // The update buttons are found by the object names given above, so the names must match
    // exactly.
    m_check_updates = findChild<QPushButton*>(QStringLiteral("按钮_检查更新"));
    m_download_updates = findChild<QPushButton*>(QStringLiteral("按钮_下载更新"));
    // Needs both buttons found first; with no ShelfUpdates yet it disables them.
    set_updates(nullptr);
    actions->addStretch(1);

    m_foot = new QLabel(this);
    m_foot->setObjectName(QStringLiteral("书架状态"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_filter_box);
    layout->addWidget(m_view, 1);
    layout->addLayout(actions);
    layout->addWidget(m_foot);
    // Sharing outlives this window: it belongs to the main window (the parent), else to this one.
    m_sharing = new ShelfSharingPanel(SharedShelf::of(parent != nullptr ? parent : this, m_library->file()), this);
    layout->addWidget(m_sharing);

    // What a transfer of either front end leaves in the library shows here.
    connect(&m_hub, &TransferHub::ended, this, [this] { reload(); });
    // The first read fills the list when the window is built.
    reload();
}

// Marks the window gone so follow-ups still queued from run_off_thread return without touching it;
// pool threads may still be running their work.
ShelfWindow::~ShelfWindow()
{
    *m_alive = false;
}

bool ShelfWindow::event(QEvent* event)
{
    // Another process (the command line) may have changed the library meanwhile.
    if (event->type() == QEvent::WindowActivate && m_running == 0)
        reload();
    return QWidget::event(event);
}

void ShelfWindow::run_off_thread(std::function<std::function<void()>()> work)
{
    // Counted on the UI thread and lowered only in the follow-up, so busy() stays true until the
    // follow-up has run.
    ++m_running;
    std::weak_ptr<bool> alive = m_alive;
    // The work holds only a weak pointer to the alive flag; the function it returns is the
    // follow-up.
    QThreadPool::globalInstance()->start([alive, this, work = std::move(work)] {
        std::function<void()> then = work();
        // Posted to qApp rather than to the window, so the call is still delivered after the
        // window is gone and the alive check decides.
        QMetaObject::invokeMethod(
            qApp,
            [alive, this, then = std::move(then)] {
                const std::shared_ptr<bool> living = alive.lock();
                if (!living || !*living)
                    return;
                // Lowered before then() runs, so a follow-up that calls reload() counts its new
                // read afresh.
                --m_running;
                then();
            },
            Qt::QueuedConnection);
    });
}

void ShelfWindow::reload()
{
    // Each read gets a number, and its follow-up applies entries only if no later read began; if
    // reads 3 and 4 overlap, only read 4's entries are shown, whichever ends first.
    const std::uint64_t read = ++m_reads;
    // The work holds its own shared pointer to the library rather than reading the member from the
    // pool thread.
    std::shared_ptr<Library> library = m_library;
    run_off_thread([this, read, library] {
        // Held by shared pointer, so copies of the std::function do not copy the vector and the
        // follow-up can move it into the model.
        auto entries = std::make_shared<std::vector<LibraryEntry>>(library->entries());
        return [this, read, entries] {
            if (read != m_reads)
                return;
            m_model->set_entries(std::move(*entries));
            say(QStringLiteral("共 %1 本").arg(m_model->rowCount()));
            emit reloaded();
        };
    });
}

std::vector<LibraryEntry> ShelfWindow::selection() const
{
    std::vector<int> rows;
    // Selected rows are proxy indexes, mapped to source rows because the model's entry() takes
    // source rows.
    for (const QModelIndex& index : m_view->selectionModel()->selectedRows())
        rows.push_back(m_filter->mapToSource(index).row());
    // Sorted by source row, so actions take novels in the model's order, not the order they were
    // clicked.
    std::sort(rows.begin(), rows.end());
    std::vector<LibraryEntry> entries;
    for (int row : rows)
        entries.push_back(m_model->entry(row));
    return entries;
}

void ShelfWindow::say(const QString& words)
{
    m_foot->setText(words);
    m_foot->setAccessibleName(words);
}

void ShelfWindow::open_selected()
{
    for (const LibraryEntry& entry : selection()) {
        std::error_code error;
        // The error_code overload makes a missing or unreadable EPUB count as no book instead of
        // throwing.
        const bool has_book = !entry.epub.empty() && std::filesystem::is_regular_file(entry.epub, error);
        // Falls back to the archive file when no EPUB is there.
        if (!open_path(has_book ? entry.epub : entry.file))
            say(QStringLiteral("无法打开 %1").arg(QString::fromStdString(entry.title)));
    }
}

void ShelfWindow::open_folder_of_selected()
{
    // One folder is opened per selected novel, even when several share a folder.
    for (const LibraryEntry& entry : selection())
        open_path(entry.file.parent_path());
}

void ShelfWindow::make_books()
{
    std::vector<TransferOrder> orders;
    const std::string site = m_current_site();
    for (const LibraryEntry& entry : selection()) {
        // Only complete novels of the current site can have a book made.
        if (entry.site != site || entry.state != LibraryState::complete)
            continue;
        TransferOrder order = order_of(entry);
        order.make_book = true;
        orders.push_back(std::move(order));
    }
    say(orders.empty() ? QStringLiteral("所选的小说中没有本站点的完整文件") : QStringLiteral("正在生成 %1 本 EPUB").arg(orders.size()));
    m_hub.add(std::move(orders));
}

void ShelfWindow::download_again()
{
    std::vector<TransferOrder> orders;
    const std::string site = m_current_site();
    for (const LibraryEntry& entry : selection()) {
        if (entry.site != site)
            continue;
        TransferOrder order = order_of(entry);
        // Fetches again whatever the entry's state; an EPUB is made again only if the entry had
        // one.
        order.again = true;
        order.make_book = !entry.epub.empty();
        orders.push_back(std::move(order));
    }
    say(orders.empty() ? QStringLiteral("所选的小说不属于当前站点") : QStringLiteral("已加入下载：%1 本").arg(orders.size()));
    m_hub.add(std::move(orders));
}

void ShelfWindow::remove_selected()
{
    std::vector<LibraryEntry> entries = selection();
    // With nothing selected no question is asked.
    if (entries.empty())
        return;
    bool delete_files = false;
    const Text question = from_utf8("从书架移除所选的 " + std::to_string(entries.size()) + " 本小说？");
    // Returns without removing when declined; the option sets delete_files.
    if (!confirm_with_option(question, from_utf8("同时删除文件（压缩包和 EPUB）"), delete_files))
        return;
    std::shared_ptr<Library> library = m_library;
    // The entries move into the work, which runs on a pool thread with its own pointer to the
    // library.
    run_off_thread([this, library, entries = std::move(entries), delete_files] {
        const CoverStore covers(covers_folder_of(library->file()));
        std::size_t removed = 0;
        for (const LibraryEntry& entry : entries) {
            // An entry the library does not forget is not counted, and its cover and files stay.
            if (!library->forget(entry.site, entry.post_id))
                continue;
            ++removed;
            covers.forget(entry.site, entry.post_id);
            if (delete_files) {
                // File removal errors are ignored; a novel counts as removed once the library
                // forgets it.
                std::error_code ignored;
                std::filesystem::remove(entry.file, ignored);
                if (!entry.epub.empty())
                    std::filesystem::remove(entry.epub, ignored);
            }
        }
        return [this, removed] {
            reload();
            say(QStringLiteral("已从书架移除 %1 本").arg(removed));
        };
    });
}

void ShelfWindow::check_files()
{
    std::shared_ptr<Library> library = m_library;
    say(QStringLiteral("正在检查文件…"));
    run_off_thread([this, library] {
        const LibraryCheck check = check_library(*library);
        // Only the two counts go to the UI thread, not the whole check.
        return [this, checked = check.checked, changed = check.changes.size()] {
            reload();
            say(QStringLiteral("已检查 %1 本，%2 本有变化").arg(checked).arg(changed));
        };
    });
}

void ShelfWindow::set_updates(ShelfUpdates* updates)
{
    // Drops every connection from the previous object to this window, so the slots below are never
    // connected twice.
    if (m_updates != nullptr)
        disconnect(m_updates, nullptr, this, nullptr);
    m_updates = updates;
    m_check_updates->setEnabled(updates != nullptr);
    m_download_updates->setEnabled(updates != nullptr);
    // The button reads 取消检查 if the object given is already mid-check.
    m_check_updates->setText(updates != nullptr && updates->running() ? QStringLiteral("取消检查") : QStringLiteral("检查更新"));
    if (updates == nullptr)
        return;
    connect(updates, &ShelfUpdates::progressed, this, [this](int done, int total) {
        say(QStringLiteral("正在检查更新：%1/%2").arg(done).arg(total));
    });
    connect(updates, &ShelfUpdates::finished, this, [this](int checked, int updated, int not_found, bool failed, bool cancelled) {
        m_check_updates->setText(QStringLiteral("检查更新"));
        // cancelled is tested before failed, matching how ShelfUpdates sets them.
        const QString words = cancelled ? QStringLiteral("已取消检查更新，书架未改动")
            : failed                    ? QStringLiteral("无法读取网站，书架未改动")
                     : QStringLiteral("检查完毕：共 %1 本，%2 本有更新，%3 本已不在网站上").arg(checked).arg(updated).arg(not_found);
        say(words);
        // The shelf is read again for the marks; the result stays in the foot after that read.
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = connect(this, &ShelfWindow::reloaded, this, [this, words, once] {
            say(words);
            // Disconnects after the first reloaded, so later reads show the count of novels again.
            disconnect(*once);
        });
        reload();
    });
}

void ShelfWindow::check_updates()
{
    if (m_updates == nullptr)
        return;
    // The same button cancels a check that runs.
    if (m_updates->running()) {
        m_updates->cancel();
        return;
    }
    m_updates->start();
    // The finished slot sets the text back to 检查更新.
    m_check_updates->setText(QStringLiteral("取消检查"));
    say(QStringLiteral("正在检查更新…"));
}

void ShelfWindow::download_updates()
{
    std::vector<LibraryEntry> entries = selection();
    // With nothing selected: every novel the site lists anew.
    if (entries.empty())
        entries = m_model->entries();
    // update_orders keeps only complete novels of the current site that are listed anew, so with
    // nothing selected only those are fetched.
    std::vector<TransferOrder> orders = ShelfUpdates::update_orders(entries, m_current_site());
    say(orders.empty() ? QStringLiteral("所选的小说在网站上没有更新") : QStringLiteral("正在下载更新：%1 本").arg(orders.size()));
    m_hub.add(std::move(orders));
}

} // namespace lumavex
