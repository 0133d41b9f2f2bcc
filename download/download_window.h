#pragma once

#include <cstdint>
#include <memory>

#include <QPointer>
#include <QWidget>

#include "download/resumable_downloader.h"
#include "platform/text.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace lumavex {

class MainWindow;

// The mirror links of the novel whose download window was opened last, and whether the
// user asked to close the download window during a transfer (never set back).
extern Text mirror_link_1;
extern Text mirror_link_2;
extern std::int32_t exit_requested;

// The program's one downloader, alive from start-up to the end.
ResumableDownloader& the_downloader();
// Destroys it at the end, which stops a transfer that still runs and closes its file.
void destroy_the_downloader();

// The storage folder box's first text, and the folder the download button creates when the
// box names none that exists.
Text initial_storage_folder_text();
Text default_storage_folder();

// The window in which the user downloads one novel. Its controls keep the layout's names.
class DownloadWindow final : public QWidget, public SavePathSource {
    Q_OBJECT

public:
    DownloadWindow();
    ~DownloadWindow() override;

    // SavePathSource: what the downloader builds the save path from.
    Text storage_folder() const override;
    Text caption() const override;

    // Handlers.
    void on_created();         // the bar shows the last transfer's percentage
    void on_browse_clicked();  // the folder browser
    void on_download_clicked();
    // The routines handed to the downloader.
    void show_progress();
    void end_if_exit_requested();

    QLabel* 标签1;
    QLineEdit* 编辑框_下载地址;
    QLabel* 标签2;
    QLineEdit* 编辑框_存放目录;
    QPushButton* 超级按钮_浏览文件夹;
    QLabel* 标签3;
    QProgressBar* 多功能条_下载进度;
    QPushButton* 超级按钮_下载;

protected:
    // May-be-closed: refused during a transfer, which then stops and ends the program.
    void closeEvent(QCloseEvent* event) override;

private:
    bool run_transfer();
};

// Opens the download window from the main window's cover, and owns it.
class DownloadWindowOpener final {
public:
    explicit DownloadWindowOpener(MainWindow& main_window);
    ~DownloadWindowOpener();
    DownloadWindowOpener(const DownloadWindowOpener&) = delete;
    DownloadWindowOpener& operator=(const DownloadWindowOpener&) = delete;

    // The cover double-click: reads the novel's download page and opens the window.
    void on_cover_double_clicked();

    // The open window, or nullptr.
    DownloadWindow* window() const { return m_window; }

private:
    MainWindow& m_main_window;
    QPointer<DownloadWindow> m_window;
};

} // namespace lumavex
