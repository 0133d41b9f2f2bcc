#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;

namespace lumavex {

class Library;
class ShelfModel;
class ShelfSharingPanel;
class ShelfUpdates;
class TransferHub;
struct LibraryEntry;

// The 书架 window: every novel of the library with its cover, title, author, size, state and
// date, a filter box, and actions on the selection: 打开 (the book, else the archive),
// 打开所在文件夹, 生成 EPUB, 重新下载, 从书架移除 (asks; the files stay unless asked), 检查文件.
// The library is read off the UI thread: when the window opens, when it becomes active (the
// command line may have downloaded meanwhile) and when a transfer ends.
class ShelfWindow final : public QWidget {
    Q_OBJECT
public:
    // `current_site` gives the library key of the site the program is aimed at now: novels
    // of another site are listed, but not fetched again from this one.
    ShelfWindow(std::shared_ptr<Library> library, TransferHub& hub, std::function<std::string()> current_site,
                QWidget* parent = nullptr);
    ~ShelfWindow() override;

    // Reads the library again, off the UI thread; the list follows when it is read.
    void reload();
    // The check for updates that 检查更新 runs (its progress in the foot, cancellable) and
    // whose findings 下载更新 fetches; without one both buttons are disabled.
    void set_updates(ShelfUpdates* updates);
    // Whether a read of the library or an action runs (for tests that wait for quiet).
    bool busy() const { return m_running > 0; }
    QTableView* view() const { return m_view; }
    ShelfModel& model() const { return *m_model; }
    ShelfSharingPanel* sharing() const { return m_sharing; }

signals:
    // The list shows what the library held at the last read.
    void reloaded();

protected:
    bool event(QEvent* event) override;

private:
    // The selected novels, in the list's order.
    std::vector<LibraryEntry> selection() const;
    // Runs `work` on a thread of the pool and `then` on the UI thread with its result, unless
    // the window is gone by then.
    void run_off_thread(std::function<std::function<void()>()> work);
    void open_selected();
    void open_folder_of_selected();
    void make_books();
    void download_again();
    void remove_selected();
    void check_files();
    void check_updates();
    void download_updates();
    void say(const QString& words);

    std::shared_ptr<Library> m_library;
    TransferHub& m_hub;
    std::function<std::string()> m_current_site;
    ShelfModel* m_model;
    QSortFilterProxyModel* m_filter;
    QLineEdit* m_filter_box;
    QTableView* m_view;
    QLabel* m_foot;
    ShelfSharingPanel* m_sharing;
    QPushButton* m_check_updates = nullptr;
    QPushButton* m_download_updates = nullptr;
    ShelfUpdates* m_updates = nullptr;
    int m_running = 0;
    std::uint64_t m_reads = 0; // a read that a later one replaced is dropped
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace lumavex
