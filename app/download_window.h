#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "app/book_details.h"
#include "app/job_owner.h"
#include "catalogue/catalogue_service.h"
#include "download/resumable_downloader.h"
#include "platform/text.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace lumavex {

class Library;
class MainWindow;

// The storage folder box's first text: the default storage folder and a separator.
QString initial_storage_folder_text();

// The window in which the user downloads one novel. Its controls keep the layout's names.
//
// The transfer is a job of the catalogue service, the book a job of `background`: the window
// shows their progress as it comes and never waits for them, nor does its destructor, which
// cancels them and lets them end on their own threads. Closing the window during a transfer
// cancels the job, which keeps what the file holds, and then ends the program; closing it
// while the book is made stops the book and leaves no part of it.
class DownloadWindow final : public QWidget {
    Q_OBJECT

public:
    // `downloader` is the program's one downloader, `service` the main window's and
    // `background` where books are made; all three outlive the window.
    DownloadWindow(ResumableDownloader& downloader, CatalogueService& service, JobRunner& background);

    // The storage folder box's text as a path, as the user typed or picked it.
    std::filesystem::path storage_folder() const;
    // The window's caption: the novel's title.
    Text caption() const;

    // The two mirror links of the novel: the first goes into the address box, the second
    // serves the download button when the address box's link gives nothing.
    void set_mirror_links(const MirrorLinks& links);
    const MirrorLinks& mirror_links() const { return m_mirror_links; }
    // What a book of the novel is made of, when the user asks for one, and the download
    // library (of `site`) that learns of the book once it is made; may be null, else it
    // outlives `background`.
    void set_book_details(BookDetails details) { m_book_details = std::move(details); }
    void set_book_library(Library* library, std::string site)
    {
        m_library = library;
        m_library_site = std::move(site);
    }
    // The novel the download is recorded as in the download library.
    void set_novel(const NovelFacts& novel) { m_novel = novel; }
    // Whether the user asked to close the window during a transfer; never set back.
    bool exit_requested() const { return m_exit_requested; }
    // Whether a transfer runs or its end waits to be shown.
    bool busy() const;
    // Whether the book of the transfer that ended is being made or its end waits to be shown.
    bool making_book() const { return m_book.busy(); }

    // Handlers.
    void on_created();         // the bar shows the last transfer's percentage
    void on_browse_clicked();  // the folder browser
    void on_download_clicked();

protected:
    // May-be-closed: refused during a transfer, which is cancelled; the program ends once
    // it has stopped.
    void closeEvent(QCloseEvent* event) override;

private:
    void show_progress(std::int64_t bytes, std::int64_t total);
    void on_download_end(const Outcome<CatalogueService::Downloaded>& outcome);
    // Makes the EPUB beside the downloaded archive off the window's thread, then says that
    // the download is complete and what became of the book.
    void make_book(const std::filesystem::path& archive);

    ResumableDownloader& m_downloader;
    CatalogueService& m_service;
    JobRunner& m_background;
    JobOwner m_transfer{JobOwner::Ending::let_go};
    JobOwner m_book{JobOwner::Ending::let_go};
    // One progress update in flight at a time: a fast transfer does not flood the queue.
    std::shared_ptr<std::atomic<bool>> m_progress_queued = std::make_shared<std::atomic<bool>>(false);
    MirrorLinks m_mirror_links;
    BookDetails m_book_details;
    Library* m_library = nullptr;
    std::string m_library_site;
    NovelFacts m_novel;
    bool m_exit_requested = false;
    // From the click on 下载 to the transfer's end shown: its job may count as finished a
    // moment after its end was delivered.
    bool m_transferring = false;

    // The controls; each keeps its name of the layout as its objectName.
    QLabel* m_address_label;
    QLineEdit* m_address;
    QLabel* m_folder_label;
    QLineEdit* m_folder;
    QPushButton* m_browse_button;
    QLabel* m_progress_label;
    QProgressBar* m_progress;
    QPushButton* m_download_button;
    QCheckBox* m_make_book;
};

// Opens the download window from the main window's cover, and owns it.
class DownloadWindowOpener final {
public:
    // The windows it opens drive `downloader`, which outlives the opener.
    DownloadWindowOpener(MainWindow& main_window, ResumableDownloader& downloader);
    ~DownloadWindowOpener();
    DownloadWindowOpener(const DownloadWindowOpener&) = delete;
    DownloadWindowOpener& operator=(const DownloadWindowOpener&) = delete;

    // The cover double-click: reads the novel's download page and then opens the window.
    void on_cover_double_clicked();

    // The open window, or nullptr.
    DownloadWindow* window() const { return m_window; }
    // Whether the download page is being read or its result waits to be shown.
    bool busy() const;

private:
    void open_window(const MirrorLinks& links, const NovelFacts& novel);

    MainWindow& m_main_window;
    ResumableDownloader& m_downloader;
    QPointer<DownloadWindow> m_window;
    BookDetails m_book_details; // of the novel whose download page is read
    // Reads the download page; a second double-click replaces the read of the first.
    JobOwner m_mirror_read;
};

} // namespace lumavex
