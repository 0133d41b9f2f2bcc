#include "app/path_text.h"
#include "app/download_window.h"

#include <algorithm>

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include "app/controls.h"
#include "app/failure_words.h"
#include "app/main_window.h"
#include "catalogue/site_identity.h"
#include "book/make_epub.h"
#include "library/library.h"
#include "platform/codepage.h"
#include "app/qt_ui.h"
#include "platform/ui.h"

namespace lumavex {

namespace {

// The client area an outer size of 424 × 188 leaves inside a fixed border and a title bar.
constexpr int download_window_width = 418;
constexpr int download_window_height = 159;

// A path for a message box (whose words are Text): what code page 936 cannot hold shows as "?".
Text text_of_path(const std::filesystem::path& path)
{
    return from_qstring(path_text(path));
}

int percent_of(std::int64_t bytes, std::int64_t total)
{
    if (total <= 0)
        return 0;
    return static_cast<int>(std::clamp<std::int64_t>(static_cast<std::int64_t>(static_cast<double>(bytes) * 100.0 / static_cast<double>(total)), 0, 100));
}

} // namespace

QString initial_storage_folder_text()
{
    return QDir::toNativeSeparators(path_text(default_storage_folder()) + QStringLiteral("/"));
}

DownloadWindow::DownloadWindow(ResumableDownloader& downloader, CatalogueService& service, JobRunner& background)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                           | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , m_downloader(downloader)
    , m_service(service)
    , m_background(background)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(download_window_width, download_window_height);

    m_address_label = make_label(this, "标签1", "下载地址：", {16, 16, 56, 23});
    m_address = make_edit(this, "编辑框_下载地址", {72, 18, 272, 20});
    m_folder_label = make_label(this, "标签2", "存放目录：", {16, 64, 56, 23});
    m_folder = make_edit(this, "编辑框_存放目录", {72, 66, 272, 20});
    m_folder->setText(initial_storage_folder_text());
    m_browse_button = make_button(this, "超级按钮_浏览文件夹", "浏览", {359, 64, 48, 23});
    m_progress_label = make_label(this, "标签3", "下载进度：", {16, 112, 56, 23});
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QString::fromUtf8("多功能条_下载进度"));
    m_progress->setGeometry(72, 116, 272, 16);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_download_button = make_button(this, "超级按钮_下载", "下载", {359, 112, 48, 23});
    // Below the progress bar, in the room the window has there: no control of the layout moves.
    m_make_book = new QCheckBox(QString::fromUtf8("完成后生成 EPUB"), this);
    m_make_book->setObjectName(QString::fromUtf8("选择框_生成EPUB"));
    // As wide as its box and words: a click beside them does nothing, as with any check box.
    m_make_book->setGeometry(72, 136, std::min(272, m_make_book->sizeHint().width()), 20);
    m_make_book->setChecked(false);

    connect(m_browse_button, &QPushButton::clicked, this, &DownloadWindow::on_browse_clicked);
    connect(m_download_button, &QPushButton::clicked, this, &DownloadWindow::on_download_clicked);

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

bool DownloadWindow::busy() const
{
    return m_transfer.busy() || m_book.busy();
}

std::filesystem::path DownloadWindow::storage_folder() const
{
    const QByteArray utf8 = m_folder->text().toUtf8();
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

void DownloadWindow::set_mirror_links(const MirrorLinks& links)
{
    m_mirror_links = links;
    m_address->setText(to_qstring(links.first));
}

Text DownloadWindow::caption() const
{
    return from_qstring(windowTitle());
}

void DownloadWindow::on_created()
{
    m_progress->setValue(static_cast<int>(std::clamp<std::int64_t>(m_downloader.percent_done(), 0, 100)));
}

void DownloadWindow::on_browse_clicked()
{
    m_folder->setText(path_text(browse_for_folder(from_utf8("选择存放目录"))));
}

void DownloadWindow::show_progress(std::int64_t bytes, std::int64_t total)
{
    m_progress->setValue(percent_of(bytes, total));
}

void DownloadWindow::on_download_clicked()
{
    if (m_transferring)
        return; // a second click during a transfer does nothing
    m_progress->setValue(0);

    // The link in the address box, which the user sees and may edit, first; the second
    // mirror when that one gives nothing.
    CatalogueService::DownloadOrder order;
    order.links = {from_qstring(m_address->text()), m_mirror_links.second};
    order.folder = storage_folder();
    order.title = caption();
    order.novel = m_novel;
    m_transferring = true;
    m_transfer.start([&](JobOwner::Delivery deliver) {
        return m_service.download(
            m_downloader, std::move(order),
            [this, deliver, queued = m_progress_queued](std::int64_t, std::int64_t) {
                if (queued->exchange(true))
                    return; // the update in the queue will read the latest figures
                deliver([this, queued] {
                    queued->store(false);
                    show_progress(m_downloader.downloaded_bytes(), m_downloader.total_bytes());
                });
            },
            [this, deliver](Outcome<CatalogueService::Downloaded> outcome) {
                deliver([this, outcome = std::move(outcome)] { on_download_end(outcome); });
            });
    });
}

void DownloadWindow::on_download_end(const Outcome<CatalogueService::Downloaded>& outcome)
{
    m_transferring = false;
    if (m_exit_requested) {
        // The user closed the window during the transfer: the program ends, the file keeps
        // what arrived.
        QCoreApplication::exit(0);
        return;
    }
    if (outcome.ok()) {
        m_progress->setValue(100);
        if (m_make_book->isChecked())
            make_book(outcome.value().file);
        else
            message_box(from_utf8("下载完成!"), style_information);
        return;
    }
    show_progress(m_downloader.downloaded_bytes(), m_downloader.total_bytes());
    if (outcome.error().kind != ServiceErrorKind::cancelled)
        message_box(from_utf8("下载失败！\r\n") + failure_reason(outcome.error()), style_information);
}

void DownloadWindow::make_book(const std::filesystem::path& archive)
{
    book::BookInput input;
    input.text = archive;
    // The row's words, as the site wrote them; a title or author the row lacks is taken
    // from the text.
    if (!m_book_details.title.empty())
        input.title = to_utf8(m_book_details.title);
    if (!m_book_details.author.empty())
        input.author = to_utf8(m_book_details.author);
    if (!m_book_details.synopsis.empty())
        input.description = to_utf8(m_book_details.synopsis);
    if (!m_book_details.cover.empty())
        input.cover = std::string(m_book_details.cover.begin(), m_book_details.cover.end());
    const std::filesystem::path out = book::default_epub_path(archive);
    // The job holds values and what outlives the window: closing the window stops the book
    // and the job ends on its own.
    m_book.start([&](JobOwner::Delivery deliver) {
        return m_background.start([input, out, deliver, library = m_library, site = m_library_site,
                                   post = to_utf8(m_novel.post_id)](Job& job) mutable {
            input.cancel = job.cancel_flag();
            // The book follows the archive: one made from an earlier download is replaced.
            book::BookResult made = book::make_epub(input, out, true);
            if (!made.ok() && book::is_cover_error(made.error().kind)) {
                input.cover.reset(); // a cover that does not decode: the book goes without one
                made = book::make_epub(input, out, true);
            }
            if (!made.ok() && made.error().kind == book::BookErrorKind::cancelled)
                return;
            if (made.ok() && library != nullptr && !post.empty())
                library->set_epub(site, post, out);
            deliver([out, made = std::move(made)] {
                const Text done = from_utf8("下载完成!\r\n");
                if (!made.ok())
                    message_box(done + from_utf8("未能生成 EPUB：") + book_failure_reason(made.error()), style_information);
                else
                    message_box(done + from_utf8("已生成 EPUB：") + text_of_path(out), style_information);
            });
        });
    });
}

void DownloadWindow::closeEvent(QCloseEvent* event)
{
    if (m_transferring) {
        m_exit_requested = true;
        m_transfer.job()->cancel();
        event->ignore();
        return;
    }
    // A book being made stops now; its part-made file is removed on the book's thread.
    m_book.cancel();
    event->accept();
}

DownloadWindowOpener::DownloadWindowOpener(MainWindow& main_window, ResumableDownloader& downloader)
    : m_main_window(main_window), m_downloader(downloader)
{
    main_window.set_cover_double_click_handler([this] { on_cover_double_clicked(); });
}

DownloadWindowOpener::~DownloadWindowOpener()
{
    m_main_window.set_cover_double_click_handler({});
    delete m_window.data();
    // m_mirror_read cancels the page reads and waits for them, the replaced ones too.
}

bool DownloadWindowOpener::busy() const
{
    return m_mirror_read.busy();
}

void DownloadWindowOpener::on_cover_double_clicked()
{
    // The novel of the current row now: its links, its title, its record and its book go
    // together.
    const NovelFacts novel{m_main_window.current_row_cell(7), m_main_window.current_row_cell(1),
                           m_main_window.current_row_cell(2), m_main_window.current_row_cell(3),
                           m_main_window.current_row_cell(5), {}, {}};
    m_book_details = m_main_window.current_book_details();
    m_mirror_read.start([&](JobOwner::Delivery deliver) {
        return m_main_window.service().mirror_links(novel.post_id, [this, deliver, novel](Outcome<MirrorLinks> links) {
            deliver([this, novel, links = std::move(links)] {
                if (!links.ok()) {
                    m_main_window.show_failure(from_utf8("下载页"), links.error());
                    return;
                }
                open_window(links.value(), novel);
            });
        });
    });
}

void DownloadWindowOpener::open_window(const MirrorLinks& links, const NovelFacts& novel)
{
    // Opened after the page was read and before its boxes are filled; a window that is
    // already open is brought forward and filled in the same way.
    if (!m_window) {
        m_window = new DownloadWindow(m_downloader, m_main_window.service(), m_main_window.background());
        m_window->show();
        m_window->on_created();
    } else {
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
    }
    m_window->set_mirror_links(links);
    m_window->set_novel(novel);
    m_window->setWindowTitle(to_qstring(novel.title));
    m_window->set_book_details(m_book_details);
    m_window->set_book_library(&m_main_window.library(), site_identity(m_main_window.context()));
}

} // namespace lumavex
