#pragma once

#include <cstdint>
#include <memory>

#include <QPointer>
#include <QWidget>

#include "catalogue/page_readers.h"
#include "download/resumable_downloader.h"
#include "platform/text.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace lumavex {

class MainWindow;

// The storage folder box's first text, and the folder the download button creates when the
// box names none that exists.
Text initial_storage_folder_text();
Text default_storage_folder();

// The window in which the user downloads one novel. Its controls keep the layout's names.
class DownloadWindow final : public QWidget, public SavePathSource {
    Q_OBJECT

public:
    // `downloader` is the program's one downloader; it outlives the window.
    explicit DownloadWindow(ResumableDownloader& downloader);
    ~DownloadWindow() override;

    // SavePathSource: what the downloader builds the save path from.
    Text storage_folder() const override;
    Text caption() const override;

    // The two mirror links of the novel: the first goes into the address box, the second
    // serves the download button when the address box's link gives nothing.
    void set_mirror_links(const MirrorLinks& links);
    const MirrorLinks& mirror_links() const { return m_mirror_links; }
    // Whether the user asked to close the window during a transfer; never set back.
    bool exit_requested() const { return m_exit_requested; }

    // Handlers.
    void on_created();         // the bar shows the last transfer's percentage
    void on_browse_clicked();  // the folder browser
    void on_download_clicked();
    // The routines handed to the downloader.
    void show_progress();
    void end_if_exit_requested();

protected:
    // May-be-closed: refused during a transfer, which then stops and ends the program.
    void closeEvent(QCloseEvent* event) override;

private:
    bool run_transfer();

    ResumableDownloader& m_downloader;
    MirrorLinks m_mirror_links;
    bool m_exit_requested = false;

    // The controls; each keeps its name of the layout as its objectName.
    QLabel* m_address_label;
    QLineEdit* m_address;
    QLabel* m_folder_label;
    QLineEdit* m_folder;
    QPushButton* m_browse_button;
    QLabel* m_progress_label;
    QProgressBar* m_progress;
    QPushButton* m_download_button;
};

// Opens the download window from the main window's cover, and owns it.
class DownloadWindowOpener final {
public:
    // The windows it opens drive `downloader`, which outlives the opener.
    DownloadWindowOpener(MainWindow& main_window, ResumableDownloader& downloader);
    ~DownloadWindowOpener();
    DownloadWindowOpener(const DownloadWindowOpener&) = delete;
    DownloadWindowOpener& operator=(const DownloadWindowOpener&) = delete;

    // The cover double-click: reads the novel's download page and opens the window.
    void on_cover_double_clicked();

    // The open window, or nullptr.
    DownloadWindow* window() const { return m_window; }

private:
    MainWindow& m_main_window;
    ResumableDownloader& m_downloader;
    QPointer<DownloadWindow> m_window;
};

} // namespace lumavex
