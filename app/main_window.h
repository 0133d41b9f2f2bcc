#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "app/app_context.h"
#include "app/book_details.h"
#include "app/job_owner.h"
#include "catalogue/catalogue_service.h"
#include "catalogue/novel_row.h"
#include "library/download_marks.h"
#include "platform/text.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace lumavex {

class Library;
struct LibraryProblem;
class NovelList;
class PickComboBox;
class PictureBox;
class DownloadsWindow;
class SettingsSession;
class SettingsWindow;
class ShelfWindow;
class ShelfUpdates;
class TransferHub;

// The catalogue browser. Its controls are found by the names of the window's layout
// (their objectName).
//
// The window never waits on the network: every page, search and cover is a job of its
// catalogue service, whose rows and end come back as queued calls on the UI thread. A new
// listing or search cancels the one it replaces, a new cover the cover before it, so a
// result that comes late never lands. A page that could not be read is said in a line over
// the list's foot until the next page is read.
class MainWindow final : public QWidget {
    Q_OBJECT

public:
    explicit MainWindow(AppContext context, QWidget* parent = nullptr);
    ~MainWindow() override;

    const AppContext& context() const { return m_context; }
    CatalogueService& service() { return *m_service; }
    // Whether a job of the window runs or its results wait to be shown.
    bool busy() const;

    // Handlers.
    void on_created();          // starts the update check
    void on_category_chosen();  // reads the number of pages and fills the page box
    void on_previous_page();
    void on_next_page();
    void on_colour_tick();
    void on_search_clicked();
    void on_current_row_changed();
    void on_cover_double_clicked();

    // Lists the novels of the chosen category's page whose number is the page box's text.
    void show_page();
    // Shows the cover of the current row's novel. The picture is decoded off the window
    // thread; one over the caps of decode_cover shows the placeholder, with the reason in
    // the box's tooltip.
    void show_cover();
    // Empties the cover box: the list has no row whose cover it could be.
    void clear_cover();
    // Appends the novels as rows (columns 1 to 7), marked as the download library has them.
    void append_novel_rows(const std::vector<NovelRow>& novels);
    // Reads the download library again, off the window thread, and then marks every row by
    // it: after a download ends, and whenever the window becomes active (a download on the
    // command line may have ended meanwhile).
    void refresh_marks();
    // The download library the window's downloads write and its rows are marked by.
    Library& library() { return *m_library; }

    // The line that says why a page could not be read: "无法读取<what>：<reason>". A listing's
    // or search's failure is shown until the next listing or search is read; a cover's until
    // the next cover is read or a listing fails or is read.
    void show_failure(const Text& what, const ServiceError& error);
    void clear_failure();
    void show_cover_failure(const ServiceError& error);
    void clear_cover_failure();

    // Work of the window that is no network and must not wait on the window thread: library
    // reads, books. Runs until the window goes, which waits for it.
    JobRunner& background() { return *m_background; }
    // Its text (UTF-8); empty while no failure is shown.
    QString failure_text() const;

    // The routine the cover double-click runs (the download window installs it).
    void set_cover_double_click_handler(std::function<void()> handler);

    // The settings of the run (not owned; outlives the window). Ctrl+, and the link beside a
    // failure open the settings window over this one; saving there applies at once. What the
    // settings file holds that cannot be used is shown in the failure line.
    void attach_settings(SettingsSession* session);
    // Opens the settings window, or raises it when it is open; null without settings.
    SettingsWindow* open_settings();
    // The addresses of the requests from now on; jobs that run keep theirs. The title says
    // when the site is the bundled demo catalogue.
    void apply_context(AppContext context);
    // A line about the settings file in the failure line, until the next page is read.
    void show_settings_warning(const QString& text);

    // The milliseconds-since-start-up clock the search times itself with; tests replace it.
    void set_clock(std::function<double()> milliseconds_since_start);

    // The tip label's colour as 0x00BBGGRR.
    std::uint32_t tip_colour() const { return m_tip_colour; }

    // The text of a cell of the current row; empty Text when no row is current.
    Text current_row_cell(int column) const;
    // What a book of the current row's novel is made of: its title, author and synopsis, and
    // its cover when the one shown is the novel's own.
    BookDetails current_book_details() const;

    // main_window_transfers.cpp
    // The program's transfers, which every window of it drives.
    TransferHub& transfers();
    // Queues the selected rows' novels into the folder of the settings (下载所选, Ctrl+D) and
    // shows the 下载 window; how many were queued.
    std::size_t queue_selected_rows();
    // Opens the 下载 window (Ctrl+J) or the 书架 window (Ctrl+B), or raises the one open.
    DownloadsWindow* open_downloads();
    ShelfWindow* open_shelf();
    // The check for updates of the shelf (检查更新), made on first use; the list's marks follow
    // what it finds.
    ShelfUpdates& shelf_updates();
    // With check_updates_on_start: a quiet check a minute after start (LUMAVEX_UPDATE_CHECK_DELAY_MS
    // sets the pause), unless one ran in the last day.
    void schedule_update_check();
    // Shows the transfers the last run left unfinished: paused, or going on with `resume`.
    void restore_transfers(bool resume);

protected:
    bool event(QEvent* event) override;

private:
    // Opens the download library and has the service's downloads write it.
    void connect_library();
    // Marks rows `from` to the last by `m_marks`.
    void mark_rows(int from);
    void show_library_problem(const LibraryProblem& problem);
    void set_tip_colour(std::uint32_t colour);
    int category_index() const;
    void place_failure_line();
    void announce_failure();
    // main_window_transfers.cpp
    void build_transfer_controls();

    // main_window_settings.cpp
    void build_settings_controls();
    void place_settings_link();
    void update_title();

    AppContext m_context;
    std::shared_ptr<Library> m_library;
    DownloadMarks m_marks;
    std::unique_ptr<CatalogueService> m_service;
    // Every download of the program; it holds the service, and goes before it.
    std::unique_ptr<TransferHub> m_transfers;
    QPointer<DownloadsWindow> m_downloads_window;
    QPointer<ShelfWindow> m_shelf_window;
    std::unique_ptr<ShelfUpdates> m_shelf_updates;
    std::unique_ptr<JobRunner> m_background;
    // A page count, a page's rows or a search: a new one replaces the one before.
    JobOwner m_listing;
    JobOwner m_cover_job;
    JobOwner m_update;
    // A read of the library's marks: it may wait on another process's write for seconds.
    JobOwner m_marks_read{JobOwner::Ending::let_go};
    // The library's notes (a download recorded, a problem met), from any thread.
    JobOwner m_library_notes;
    // The synopses of the listed novels, by post id (the list shows no synopsis column).
    std::map<Text, Text> m_synopses;
    // The cover picture shown and the post id it belongs to; empty while the box shows the
    // placeholder or nothing.
    Bytes m_cover_picture;
    Text m_cover_post;
    std::uint32_t m_tip_colour = 0;
    std::function<void()> m_cover_double_click;
    std::function<double()> m_clock;

    // The controls; each keeps its name of the layout as its objectName.
    NovelList* m_novel_list;
    PictureBox* m_cover;
    QLabel* m_category_label;
    PickComboBox* m_category_box;
    QLabel* m_page_label;
    QPushButton* m_previous_page_button;
    PickComboBox* m_page_box;
    QPushButton* m_next_page_button;
    QLineEdit* m_keyword;
    QPushButton* m_search_button;
    QLabel* m_tip_label;
    QTimer* m_colour_timer;
    QLabel* m_failure_line;
    bool m_failure_is_cover = false;
    SettingsSession* m_settings = nullptr;
    QPointer<SettingsWindow> m_settings_window;
    QLabel* m_settings_link = nullptr; // on the failure line, at its end
};

} // namespace lumavex
