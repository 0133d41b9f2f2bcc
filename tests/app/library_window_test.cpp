// The main window and the download library, where input is not the question: a damaged
// library said once and replaced, and a download that another program finished marked when
// the window becomes active again.
#include <gtest/gtest.h>

#include "support/text_printer.h"

#include <QTest>

#include <atomic>
#include <fstream>
#include <thread>

#include <QTimer>

#include "demo/pages.h"
#include "gui_fixture.h"
#include "library/library.h"
#include "library/sqlite.h"

using namespace lumavex;
using namespace lumavex::test;

namespace {

class LibraryWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        data_home = std::filesystem::temp_directory_path() / ("lumavex-app-library-" + name + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(data_home);
        std::filesystem::create_directories(data_home / "lumavex");
        m_previous_data_home = std::getenv("XDG_DATA_HOME");
        ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
        m_previous_ui = install_user_interface(&ui);

        std::vector<demo::Novel> novels = {listing_novel(31, "书31"), listing_novel(32, "书32")};
        std::vector<const demo::Novel*> pointers = {&novels[0], &novels[1]};
        const std::string html = demo::category_page(site.root(), {23, "都市·娱乐", 2, true}, 1, pointers);
        site.page("/sort/23", html);
        site.page("/sort/23/page/1", html);
        site.page("/post/31", "<p></p>");
    }
    void TearDown() override
    {
        window.reset();
        install_user_interface(m_previous_ui);
        ::setenv("XDG_DATA_HOME", m_previous_data_home.c_str(), 1);
        std::filesystem::remove_all(data_home);
    }

    void open_window_and_list()
    {
        window = std::make_unique<MainWindow>(AppContext{from_utf8(site.root()), from_utf8("127.0.0.1:1")});
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        pick(category_box(window), 0);
        pick(page_box(window), 0);
        ASSERT_EQ(novel_list(window)->row_count(), 2);
    }

    std::filesystem::path library_file() const { return data_home / "lumavex" / "library.sqlite3"; }

    CannedSite site;
    RecordingUi ui;
    std::unique_ptr<MainWindow> window;
    std::filesystem::path data_home;

private:
    std::string m_previous_data_home;
    UserInterface* m_previous_ui = nullptr;
};

} // namespace

TEST_F(LibraryWindow, ADamagedLibraryIsSaidOnceAndANewOneMade)
{
    std::ofstream(library_file(), std::ios::binary) << std::string(5000, '\x01');
    open_window_and_list();
    settle(window);
    ASSERT_EQ(ui.messages.size(), 1u);
    const std::string& text = ui.messages[0].text;
    EXPECT_EQ(text.rfind("下载记录文件已损坏，已移到：\r\n" + library_file().string() + ".corrupt-", 0), 0u) << text;
    const std::string end = "\r\n并新建了一个。";
    EXPECT_EQ(text.substr(text.size() - end.size()), end) << text;
    EXPECT_EQ(novel_list(window)->mark(0), RowMark::none);

    // The new library is the one the window reads and writes.
    LibraryEntry entry;
    entry.site = "site";
    entry.post_id = "31";
    std::ofstream(data_home / "31.zip") << "bytes";
    ASSERT_TRUE(window->library().record_ended(entry, data_home / "31.zip", 5, LibraryState::complete, "d"));
    window->refresh_marks(); // read off the window's thread
    settle(window);
    EXPECT_EQ(novel_list(window)->mark(0), RowMark::complete);
    EXPECT_EQ(ui.messages.size(), 1u);
}

TEST_F(LibraryWindow, ADownloadAnotherProgramFinishedIsMarkedWhenTheWindowIsActiveAgain)
{
    open_window_and_list();
    EXPECT_EQ(novel_list(window)->mark(1), RowMark::none);

    // The command line records a partial download while another window is active.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    {
        Library elsewhere(library_file());
        LibraryEntry entry;
        entry.site = "site";
        entry.post_id = "32";
        std::ofstream(data_home / "32.zip") << "part";
        ASSERT_TRUE(elsewhere.record_ended(entry, data_home / "32.zip", 4, LibraryState::partial, ""));
    }
    EXPECT_EQ(novel_list(window)->mark(1), RowMark::none) << "the window has not looked yet";
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_TRUE(wait_until([&] { return novel_list(window)->mark(1) == RowMark::partial; }));
    const QString tip = novel_list(window)->model()->index(1, 3).data(Qt::ToolTipRole).toString();
    EXPECT_EQ(tip.toStdString(), "未下载完：" + (data_home / "32.zip").string() + "\n已有 4 字节，再次下载将接着下载");
    EXPECT_TRUE(ui.messages.empty());
}

// The window reads the library off its thread: while another program holds the library's write
// lock and a download of this one waits for it (holding the library through SQLite's busy
// wait), the window becomes active and goes on answering; the marks come once the lock is
// let go.
TEST_F(LibraryWindow, TheWindowAnswersWhileTheLibraryIsLocked)
{
    open_window_and_list();
    auto opened = SqliteDatabase::open(library_file(), true);
    ASSERT_TRUE(opened.ok()) << opened.error().code;
    const std::unique_ptr<SqliteDatabase> other_program = std::move(opened.value());
    ASSERT_EQ(other_program->execute("BEGIN EXCLUSIVE"), 0) << other_program->last_error().code;

    std::atomic<bool> written{false};
    std::thread download([&] {
        LibraryEntry entry;
        entry.site = "site";
        entry.post_id = "31";
        std::ofstream(data_home / "31.zip") << "bytes";
        window->library().record_ended(entry, data_home / "31.zip", 5, LibraryState::complete, "d");
        written = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the download waits for the lock now

    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    bool answered = false;
    QTimer::singleShot(0, window.get(), [&] { answered = true; });
    ASSERT_TRUE(wait_until([&] { return answered; }));
    EXPECT_FALSE(written) << "the window answered while the download still waited for the lock";

    ASSERT_EQ(other_program->execute("COMMIT"), 0);
    download.join();
    ASSERT_TRUE(written);
    window->refresh_marks();
    EXPECT_TRUE(wait_until([&] { return novel_list(window)->mark(0) == RowMark::complete; }));
}
