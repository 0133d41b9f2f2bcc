#include "download/download_window.h"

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
#include "app/novel_list.h"
#include "app/program_globals.h"
#include "catalogue/page_readers.h"
#include "catalogue/site_addresses.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/qt_ui.h"
#include "platform/ui.h"
#include "platform/ui_events.h"
#include "web/page_request.h"

namespace lumavex {

Text mirror_link_1;
Text mirror_link_2;
std::int32_t exit_requested = 0;

namespace {

// The client area an outer size of 424 × 188 leaves inside a fixed border and a title bar.
constexpr int client_width = 418;
constexpr int client_height = 159;

std::unique_ptr<ResumableDownloader>& downloader_slot()
{
    static std::unique_ptr<ResumableDownloader> downloader;
    return downloader;
}

bool is_http_link(const Text& link)
{
    return starts_with(link, ascii("http://")) || starts_with(link, ascii("https://"));
}

} // namespace

ResumableDownloader& the_downloader()
{
    auto& slot = downloader_slot();
    if (!slot)
        slot = std::make_unique<ResumableDownloader>();
    return *slot;
}

void destroy_the_downloader()
{
    downloader_slot().reset();
}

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

DownloadWindow::DownloadWindow()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                           | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(client_width, client_height);

    标签1 = make_label(this, "标签1", "下载地址：", {16, 16, 56, 23});
    编辑框_下载地址 = make_edit(this, "编辑框_下载地址", {72, 18, 272, 20});
    标签2 = make_label(this, "标签2", "存放目录：", {16, 64, 56, 23});
    编辑框_存放目录 = make_edit(this, "编辑框_存放目录", {72, 66, 272, 20});
    编辑框_存放目录->setText(to_qstring(initial_storage_folder_text()));
    超级按钮_浏览文件夹 = make_button(this, "超级按钮_浏览文件夹", "浏览", {359, 64, 48, 23});
    标签3 = make_label(this, "标签3", "下载进度：", {16, 112, 56, 23});
    多功能条_下载进度 = new QProgressBar(this);
    多功能条_下载进度->setObjectName(QString::fromUtf8("多功能条_下载进度"));
    多功能条_下载进度->setGeometry(72, 116, 272, 16);
    多功能条_下载进度->setRange(0, 100);
    多功能条_下载进度->setValue(0);
    超级按钮_下载 = make_button(this, "超级按钮_下载", "下载", {359, 112, 48, 23});

    connect(超级按钮_浏览文件夹, &QPushButton::clicked, this, &DownloadWindow::on_browse_clicked);
    connect(超级按钮_下载, &QPushButton::clicked, this, &DownloadWindow::on_download_clicked);

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

DownloadWindow::~DownloadWindow()
{
    // The downloader must not read a window that is gone.
    the_downloader().set_save_path_source(nullptr);
}

Text DownloadWindow::storage_folder() const
{
    return from_qstring(编辑框_存放目录->text());
}

Text DownloadWindow::caption() const
{
    return from_qstring(windowTitle());
}

void DownloadWindow::on_created()
{
    多功能条_下载进度->setValue(static_cast<int>(std::clamp<std::int64_t>(the_downloader().percent_done(), 0, 100)));
}

void DownloadWindow::on_browse_clicked()
{
    编辑框_存放目录->setText(to_qstring(browse_for_folder(from_utf8("选择存放目录"))));
}

void DownloadWindow::show_progress()
{
    多功能条_下载进度->setValue(static_cast<int>(std::clamp<std::int64_t>(the_downloader().percent_done(), 0, 100)));
    process_pending_events();
}

void DownloadWindow::end_if_exit_requested()
{
    // The program ends at once: the transfer may run inside another handler (a search that
    // is still walking its pages), which must not go on and show its result. The stop has
    // closed the file; the exit routine runs on the way out.
    if (exit_requested == 1)
        end_program(0);
}

bool DownloadWindow::run_transfer()
{
    QPointer<DownloadWindow> self(this);
    return the_downloader().run([self] { if (self) self->show_progress(); },
                                [self] { if (self) self->end_if_exit_requested(); });
}

void DownloadWindow::on_download_clicked()
{
    ResumableDownloader& downloader = the_downloader();
    if (downloader.is_downloading())
        return; // a second click during a transfer does nothing

    if (!name_exists(storage_folder()))
        create_folder(default_storage_folder()); // a folder the user typed is not created
    多功能条_下载进度->setValue(0);

    // The link in the address box, which the user sees and may edit; the second mirror when
    // that one cannot be prepared.
    downloader.set_save_path_source(this);
    const Text address = from_qstring(编辑框_下载地址->text());
    Text path;
    Text link = address;
    bool prepared = downloader.prepare(link, path, false);
    if (!prepared) {
        link = mirror_link_2;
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
    if (!complete && exit_requested == 0 && link == address && downloader.downloaded_bytes() == before
        && mirror_link_2 != address && is_http_link(mirror_link_2) && downloader.prepare(mirror_link_2, path, true))
        complete = run_transfer();

    if (complete) {
        多功能条_下载进度->setValue(100);
        message_box(from_utf8("下载完成!"), style_information);
    }
}

void DownloadWindow::closeEvent(QCloseEvent* event)
{
    if (the_downloader().is_downloading()) {
        the_downloader().stop();
        exit_requested = 1;
        event->ignore();
        return;
    }
    event->accept();
}

DownloadWindowOpener::DownloadWindowOpener(MainWindow& main_window) : m_main_window(main_window)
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
    NovelList& list = *m_main_window.超级列表框1;
    const Text id = list.cell(list.current_row(), 7);
    const Text page = fetch_page(download_page_address(m_main_window.context().site_root, id));
    if (page.empty())
        return;
    const MirrorLinks links = read_mirror_links(page);

    // Opened after the page was read and before its boxes are filled; a window that is
    // already open is brought forward and filled in the same way.
    if (!m_window) {
        m_window = new DownloadWindow();
        m_window->show();
        m_window->on_created();
    } else {
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
    }
    mirror_link_1 = links.first;
    mirror_link_2 = links.second;
    m_window->编辑框_下载地址->setText(to_qstring(mirror_link_1));
    m_window->setWindowTitle(to_qstring(list.cell(list.current_row(), 1)));
}

} // namespace lumavex
