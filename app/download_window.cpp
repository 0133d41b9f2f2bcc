#include "app/download_window.h"

#include <algorithm>

#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>

#include "app/controls.h"
#include "app/main_window.h"
#include "app/program_lifetime.h"
#include "catalogue/page_readers.h"
#include "catalogue/site_addresses.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/qt_ui.h"
#include "platform/ui.h"
#include "platform/ui_events.h"
#include "web/page_request.h"

namespace lumavex {

namespace {

// The client area an outer size of 424 × 188 leaves inside a fixed border and a title bar.
constexpr int client_width = 418;
constexpr int client_height = 159;

bool is_http_link(const Text& link)
{
    return starts_with(link, ascii("http://")) || starts_with(link, ascii("https://"));
}

} // namespace

Text default_storage_folder()
{
#ifdef _WIN32
    return from_utf8("D:\\Lumavex目录");
#else
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return from_qstring(QDir::toNativeSeparators(downloads + QStringLiteral("/") + QString::fromUtf8("Lumavex目录")));
#endif
}

Text initial_storage_folder_text()
{
    return default_storage_folder() + native_separator();
}

DownloadWindow::DownloadWindow(ResumableDownloader& downloader)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                           | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , m_downloader(downloader)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(client_width, client_height);

    m_address_label = make_label(this, "标签1", "下载地址：", {16, 16, 56, 23});
    m_address = make_edit(this, "编辑框_下载地址", {72, 18, 272, 20});
    m_folder_label = make_label(this, "标签2", "存放目录：", {16, 64, 56, 23});
    m_folder = make_edit(this, "编辑框_存放目录", {72, 66, 272, 20});
    m_folder->setText(to_qstring(initial_storage_folder_text()));
    m_browse_button = make_button(this, "超级按钮_浏览文件夹", "浏览", {359, 64, 48, 23});
    m_progress_label = make_label(this, "标签3", "下载进度：", {16, 112, 56, 23});
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QString::fromUtf8("多功能条_下载进度"));
    m_progress->setGeometry(72, 116, 272, 16);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_download_button = make_button(this, "超级按钮_下载", "下载", {359, 112, 48, 23});

    connect(m_browse_button, &QPushButton::clicked, this, &DownloadWindow::on_browse_clicked);
    connect(m_download_button, &QPushButton::clicked, this, &DownloadWindow::on_download_clicked);

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

DownloadWindow::~DownloadWindow()
{
    // The downloader must not read a window that is gone.
    m_downloader.set_save_path_source(nullptr);
}

Text DownloadWindow::storage_folder() const
{
    return from_qstring(m_folder->text());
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
    m_folder->setText(to_qstring(browse_for_folder(from_utf8("选择存放目录"))));
}

void DownloadWindow::show_progress()
{
    m_progress->setValue(static_cast<int>(std::clamp<std::int64_t>(m_downloader.percent_done(), 0, 100)));
    process_pending_events();
}

void DownloadWindow::end_if_exit_requested()
{
    // The program ends at once: the transfer may run inside another handler (a search that
    // is still walking its pages), which must not go on and show its result. The stop has
    // closed the file; the exit routine runs on the way out.
    if (m_exit_requested)
        end_program(0);
}

bool DownloadWindow::run_transfer()
{
    QPointer<DownloadWindow> self(this);
    return m_downloader.run([self] { if (self) self->show_progress(); },
                                [self] { if (self) self->end_if_exit_requested(); });
}

void DownloadWindow::on_download_clicked()
{
    ResumableDownloader& downloader = m_downloader;
    if (downloader.is_downloading())
        return; // a second click during a transfer does nothing

    if (!name_exists(storage_folder()))
        create_folder(default_storage_folder()); // a folder the user typed is not created
    m_progress->setValue(0);

    // The link in the address box, which the user sees and may edit; the second mirror when
    // that one cannot be prepared.
    downloader.set_save_path_source(this);
    const Text address = from_qstring(m_address->text());
    Text path;
    Text link = address;
    bool prepared = downloader.prepare(link, path, false);
    if (!prepared) {
        link = m_mirror_links.second;
        path = {};
        prepared = downloader.prepare(link, path, false);
    }
    if (!prepared) {
        message_box(from_utf8("下载失败！"), style_information);
        return;
    }

    const std::int64_t before = downloader.downloaded_bytes();
    bool complete = run_transfer();
    // Nothing arrived from the address box's link: once more from the second mirror, into
    // the same file.
    const Text& second = m_mirror_links.second;
    if (!complete && !m_exit_requested && link == address && downloader.downloaded_bytes() == before
        && second != address && is_http_link(second) && downloader.prepare(second, path, true))
        complete = run_transfer();

    if (complete) {
        m_progress->setValue(100);
        message_box(from_utf8("下载完成!"), style_information);
    }
}

void DownloadWindow::closeEvent(QCloseEvent* event)
{
    if (m_downloader.is_downloading()) {
        m_downloader.stop();
        m_exit_requested = true;
        event->ignore();
        return;
    }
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
}

void DownloadWindowOpener::on_cover_double_clicked()
{
    const Text id = m_main_window.current_row_cell(7);
    const Text page = fetch_page(download_page_address(m_main_window.context().site_root, id));
    if (page.empty())
        return;
    const MirrorLinks links = read_mirror_links(page);

    // Opened after the page was read and before its boxes are filled; a window that is
    // already open is brought forward and filled in the same way.
    if (!m_window) {
        m_window = new DownloadWindow(m_downloader);
        m_window->show();
        m_window->on_created();
    } else {
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
    }
    m_window->set_mirror_links(links);
    // The current row read again: a nested handler may have changed it.
    m_window->setWindowTitle(to_qstring(m_main_window.current_row_cell(1)));
}

} // namespace lumavex
