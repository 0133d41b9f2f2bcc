// The transfers and the shelf through real input on the shown windows: several rows queued
// with Ctrl-clicks and Ctrl+D, a throttled transfer paused and resumed from its row's buttons,
// the unfinished queue shown again after a restart, the shelf listing what the command
// line downloaded in another process, and the shelf's check for updates and their download.
#include <stdlib.h>

#include <X11/keysym.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "app/downloads_window.h"
#include "app/settings_session.h"
#include "app/shelf_model.h"
#include "app/shelf_updates.h"
#include "app/shelf_window.h"
#include "app/transfer_hub.h"
#include "combo_input.h"
#include "demo/site_server.h"
#include "gui_fixture.h"
#include "library/library.h"
#include "support/child_process.h"
#include "support/demo_site_thread.h"
#include "support/file_content.h"
#include "support/scratch_folder.h"
#include "x_input.h"

using namespace lumavex;
using namespace lumavex::test;

namespace {

constexpr std::size_t held_bytes = 32 * 1024;

class TransferInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A library of the test's own: the windows and the command line below share it.
        ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        m_previous_ui = install_user_interface(&ui);
    }
    void TearDown() override
    {
        window.reset();
        install_user_interface(m_previous_ui);
    }

    void start_site(demo::SiteOptions options) { site = std::make_unique<DemoSite>(options); }

    // The main window on the demo site (at `root`, when given: another address of it), shown
    // and active; downloads go into the test's folder.
    void open_window(const std::string& root = {})
    {
        AppContext context;
        context.site_root = from_utf8(root.empty() ? (*site)->root() : root);
        context.update_host = from_utf8("127.0.0.1:1");
        context.download_folder = folder / "books";
        std::filesystem::create_directories(context.download_folder);
        window = std::make_unique<MainWindow>(context);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // Picks item `index` of a drop-down with the mouse, as a user does.
    void pick_with_mouse(QComboBox* box, int index)
    {
        click_item(input, box, index);
        settle(window);
    }

    // Lists the first page of the first category.
    void list_first_page()
    {
        pick_with_mouse(category_box(window), 0);
        pick_with_mouse(page_box(window), 0);
        ASSERT_GE(novel_list(window)->row_count(), 3);
    }

    QPoint cell_centre(int row)
    {
        NovelList& list = *novel_list(window);
        return list.visualRect(list.model()->index(row, 1)).center();
    }

    const demo::Novel& novel_of_row(int row)
    {
        return *(*site)->catalogue().novel(std::stoi(cell_utf8(*novel_list(window), row, 7)));
    }

    DownloadsWindow* downloads_window()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* downloads = qobject_cast<DownloadsWindow*>(w); downloads != nullptr && downloads->isVisible())
                return downloads;
        return nullptr;
    }

    // Opens the 书架 with its key, as a user does, and waits until it is shown listing `rows`
    // novels; nullptr when it does not come. (Looked for among the shown windows: asking the
    // main window for it would open it without the key.)
    ShelfWindow* shelf_by_key(int rows)
    {
        input.control_key(XK_b);
        ShelfWindow* shelf = nullptr;
        const bool listed = wait_until([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* s = qobject_cast<ShelfWindow*>(w); s != nullptr && s->isVisible())
                    shelf = s;
            return shelf != nullptr && !shelf->busy() && shelf->model().rowCount() == rows;
        });
        return listed && QTest::qWaitForWindowExposed(shelf) ? shelf : nullptr;
    }

    bool all_transfers(std::size_t count, TransferState state)
    {
        const auto& list = window->transfers().transfers();
        return list.size() == count
            && std::all_of(list.begin(), list.end(), [state](const TransferStatus& s) { return s.state == state; });
    }

    ScratchFolder folder{"lumavex-transfer-input"};
    std::unique_ptr<DemoSite> site;
    RecordingUi ui;
    XInput input;
    std::unique_ptr<MainWindow> window;

private:
    UserInterface* m_previous_ui = nullptr;
};

} // namespace

// A click selects one row, Ctrl-clicks add two more, Ctrl+D queues the three: the 下载 window
// opens and each file ends as the site's archive.
TEST_F(TransferInput, SelectedRowsAreQueuedTogetherAndAllComplete)
{
    start_site({});
    open_window();
    list_first_page();
    NovelList& list = *novel_list(window);
    input.click(list.viewport(), cell_centre(0));
    input.control_click(list.viewport(), cell_centre(1));
    input.control_click(list.viewport(), cell_centre(2));
    ASSERT_EQ(list.selected_rows(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(list.current_row(), 2) << "the cover is the last clicked row's";

    input.control_key(XK_d);
    ASSERT_TRUE(wait_until([&] { return downloads_window() != nullptr; })) << "the 下载 window opens";
    ASSERT_TRUE(wait_until([&] { return all_transfers(3, TransferState::done); }, std::chrono::seconds(60)));
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        const TransferStatus& status = window->transfers().transfers()[static_cast<std::size_t>(row)];
        EXPECT_EQ(file_content(status.file), (*site)->archive(novel_of_row(row)));
        EXPECT_EQ(status.file.parent_path(), folder / "books") << "the folder of the settings";
    }
    EXPECT_TRUE(wait_until([&] { return list.mark(0) == RowMark::complete; })) << "the list's marks follow";
}

// A transfer paused from its row keeps the bytes that came; 继续 asks for the rest only, and the
// file ends as the archive. The site holds each archive after 32 KiB, so the pause surely comes
// in the middle.
TEST_F(TransferInput, ARowsButtonsPauseAndResumeItsTransfer)
{
    start_site({.hold_archives_after = held_bytes});
    open_window();
    list_first_page();
    input.click(novel_list(window)->viewport(), cell_centre(0));
    input.control_key(XK_d);
    ASSERT_TRUE(wait_until([&] { return downloads_window() != nullptr; }));
    DownloadsWindow* downloads = downloads_window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(downloads));
    const auto status = [&] { return window->transfers().transfers().at(0); };
    ASSERT_TRUE(wait_until([&] {
        return !window->transfers().transfers().empty() && status().bytes == static_cast<std::int64_t>(held_bytes);
    }));

    input.click(downloads->row_button(0, QStringLiteral("暂停")));
    ASSERT_TRUE(wait_until([&] { return status().state == TransferState::paused; }));
    EXPECT_EQ(std::filesystem::file_size(status().file), held_bytes);
    EXPECT_FALSE(downloads->row_button(0, QStringLiteral("暂停"))->isEnabled());

    input.click(downloads->row_button(0, QStringLiteral("继续")));
    ASSERT_TRUE(wait_until([&] { return status().state == TransferState::done; }));
    EXPECT_EQ(status().resumed_from, static_cast<std::int64_t>(held_bytes)) << "resumed, not fetched anew";
    EXPECT_EQ(file_content(status().file), (*site)->archive(novel_of_row(0)));
}

// The program ends with two transfers in the middle of their files: started again, it shows
// them paused in the 下载 window (Ctrl+J), and 全部继续 completes both.
TEST_F(TransferInput, ARestartShowsTheUnfinishedQueueAndResumesItOnTheUsersWord)
{
    start_site({.hold_archives_after = held_bytes});
    open_window();
    list_first_page();
    input.click(novel_list(window)->viewport(), cell_centre(0));
    input.control_click(novel_list(window)->viewport(), cell_centre(1));
    const std::string archives[] = {(*site)->archive(novel_of_row(0)), (*site)->archive(novel_of_row(1))};
    input.control_key(XK_d);
    ASSERT_TRUE(wait_until([&] {
        const auto& list = window->transfers().transfers();
        return list.size() == 2 && list[0].bytes == static_cast<std::int64_t>(held_bytes)
            && list[1].bytes == static_cast<std::int64_t>(held_bytes);
    }));
    window.reset(); // the program ends

    SettingsSession settings(folder / "config" / "config.toml", {});
    open_window();
    window->attach_settings(&settings);
    input.control_key(XK_j);
    ASSERT_TRUE(wait_until([&] { return downloads_window() != nullptr; }));
    ASSERT_TRUE(wait_until([&] { return all_transfers(2, TransferState::paused); })) << "nothing starts by itself";
    DownloadsWindow* downloads = downloads_window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(downloads));

    input.click(downloads->findChild<QPushButton*>(QStringLiteral("按钮_全部继续")));
    ASSERT_TRUE(wait_until([&] { return all_transfers(2, TransferState::done); }));
    for (std::size_t i = 0; i < 2; ++i) {
        const TransferStatus& status = window->transfers().transfers()[i];
        EXPECT_EQ(status.resumed_from, static_cast<std::int64_t>(held_bytes));
        EXPECT_EQ(file_content(status.file), archives[i]);
    }
    EXPECT_TRUE(Library(default_library_file()).queue().empty()) << "what ended leaves the kept queue";
}

// The command line downloads two novels in a process of its own; the shelf (Ctrl+B) lists
// them, its filter box narrows the list, and 从书架移除 asks before it removes one, whose file
// stays.
TEST_F(TransferInput, TheShelfListsWhatTheCommandLineDownloaded)
{
    start_site({});
    std::filesystem::create_directories(folder / "books");
    const ProcessResult cli = run_process({LUMAVEX_CLI, "--site-root", (*site)->root(), "download", "1001", "1002", "--dir",
                                           (folder / "books").string()});
    ASSERT_EQ(cli.exit_status, 0) << cli.err;
    open_window();

    ShelfWindow* shelf = shelf_by_key(2);
    ASSERT_TRUE(shelf);
    QTableView* view = shelf->view();

    // Downloaded by their ids alone, the novels go by the titles their listings give.
    const QString title = QString::fromStdString((*site)->catalogue().novel(1002)->title);
    input.click(shelf->findChild<QLineEdit*>(QStringLiteral("编辑框_书架筛选")));
    input.type(title);
    ASSERT_TRUE(wait_until([&] { return view->model()->rowCount() == 1; })) << "the filter keeps the one named so";
    EXPECT_EQ(view->model()->index(0, ShelfModel::title_column).data().toString(), title);

    input.click(view->viewport(), view->visualRect(view->model()->index(0, ShelfModel::title_column)).center());
    input.click(shelf->findChild<QPushButton*>(QStringLiteral("按钮_从书架移除")));
    ASSERT_EQ(ui.messages.size(), 1u) << "it asks first";
    EXPECT_NE(ui.messages[0].text.find("从书架移除所选的 1 本小说？"), std::string::npos) << ui.messages[0].text;
    ASSERT_TRUE(wait_until([&] { return !shelf->busy() && shelf->model().rowCount() == 1; }));
    Library library(default_library_file());
    EXPECT_FALSE(library.find("site", "1002"));
    EXPECT_TRUE(library.find("site", "1001"));
    EXPECT_TRUE(std::filesystem::exists(folder / "books" / "1002.zip")) << "the file stays unless asked";
}

// The site posts a novel of the shelf again: 检查更新 marks it (the third mark, with the sizes in
// its tooltip) in the shelf and in the main list, and 下载更新 fetches the new copy, keeping the
// old one beside it.
TEST_F(TransferInput, TheShelfChecksForUpdatesAndFetchesThem)
{
    start_site({});
    std::filesystem::create_directories(folder / "books");
    std::string list = "[";
    for (int id : {1001, 1002}) {
        const demo::Novel& n = *(*site)->catalogue().novel(id);
        list += std::string(id == 1001 ? "" : ",") + R"({"id": ")" + std::to_string(id) + R"(", "title": ")" + n.title
            + R"(", "author": ")" + n.author + R"(", "size": ")" + n.size + R"(", "published": ")" + n.time + R"("})";
    }
    write_file(folder / "list.json", list + "]");
    const ProcessResult cli = run_process({LUMAVEX_CLI, "--site-root", (*site)->root(), "download", "--from",
                                           (folder / "list.json").string(), "--dir", (folder / "books").string()});
    ASSERT_EQ(cli.exit_status, 0) << cli.err;
    const std::string old_archive = (*site)->archive(*(*site)->catalogue().novel(1002));
    const std::string old_size = (*site)->catalogue().novel(1002)->size;
    (*site)->repost({.id = 1002});
    const std::string new_size = (*site)->catalogue().novel(1002)->size;
    open_window();

    ShelfWindow* shelf = shelf_by_key(2);
    ASSERT_TRUE(shelf);
    const auto state = [&](int row) {
        return shelf->model().index(row, ShelfModel::state_column).data().toString().toStdString();
    };
    ASSERT_EQ(state(1), "完整");

    input.click(shelf->findChild<QPushButton*>(QStringLiteral("按钮_检查更新")));
    ASSERT_TRUE(wait_until([&] { return !window->shelf_updates().running() && !shelf->busy() && state(1) == "有更新"; },
                           std::chrono::seconds(30)));
    EXPECT_EQ(state(0), "完整");
    EXPECT_EQ(shelf->model().index(1, ShelfModel::state_column).data(Qt::ToolTipRole).toString().toStdString(),
              "网站上有更新：" + old_size + " → " + new_size);
    EXPECT_EQ(shelf->findChild<QLabel*>(QStringLiteral("书架状态"))->text().toStdString(),
              "检查完毕：共 2 本，1 本有更新，0 本已不在网站上");

    // The main list marks it too.
    window->activateWindow();
    list_first_page();
    NovelList& rows = *novel_list(window);
    ASSERT_TRUE(wait_until([&] { return rows.mark(1) == RowMark::updated; }));
    EXPECT_EQ(rows.mark(0), RowMark::complete);

    shelf->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(shelf));
    QTableView* view = shelf->view();
    ASSERT_TRUE(wait_until([&] { return !shelf->busy(); }));
    input.click(view->viewport(), view->visualRect(view->model()->index(1, ShelfModel::title_column)).center());
    input.click(shelf->findChild<QPushButton*>(QStringLiteral("按钮_下载更新")));
    ASSERT_TRUE(wait_until([&] { return all_transfers(1, TransferState::done); }, std::chrono::seconds(60)));
    EXPECT_EQ(file_content(folder / "books" / "1002.zip"), (*site)->archive(*(*site)->catalogue().novel(1002)));
    EXPECT_EQ(file_content(folder / "books" / "1002.previous.zip"), old_archive);
    ASSERT_TRUE(wait_until([&] { return !shelf->busy() && state(1) == "完整"; })) << "the mark goes with the update";
}

// The site moved: the window aimed at another address of it marks what the command line
// downloaded from the first, in the list and in the shelf.
TEST_F(TransferInput, ASiteMoveKeepsTheMarks)
{
    start_site({});
    std::filesystem::create_directories(folder / "books");
    const ProcessResult cli = run_process({LUMAVEX_CLI, "--site-root", (*site)->root(), "download", "1001", "--dir",
                                           (folder / "books").string()});
    ASSERT_EQ(cli.exit_status, 0) << cli.err;
    const std::string root = (*site)->root();
    open_window("http://localhost:" + root.substr(root.rfind(':') + 1));
    list_first_page();
    ASSERT_TRUE(wait_until([&] { return novel_list(window)->mark(0) == RowMark::complete; }));
    EXPECT_EQ(novel_list(window)->mark(1), RowMark::none);

    ShelfWindow* shelf = shelf_by_key(1);
    ASSERT_TRUE(shelf);
    EXPECT_EQ(shelf->model().index(0, ShelfModel::state_column).data().toString(), QStringLiteral("完整"));
}
