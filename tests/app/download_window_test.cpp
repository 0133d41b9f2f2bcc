#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/file_content.h"
#include "support/text_printer.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "app/picture_box.h"
#include "demo/pages.h"
#include "app/download_window.h"
#include "app/qt_ui.h"
#include "gui_fixture.h"

using namespace lumavex;
using namespace lumavex::test;

namespace {

std::string pattern_bytes(std::size_t size)
{
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return out;
}

using lumavex::test::file_content;


class DownloadWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previous_ui = install_user_interface(&ui);
        main_window = std::make_unique<MainWindow>(AppContext{from_utf8(site.root()), from_utf8("127.0.0.1:1")});
        opener = std::make_unique<DownloadWindowOpener>(*main_window, downloader);
        folder = std::filesystem::temp_directory_path() / ("lumavex-dw-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override
    {
        opener.reset();
        main_window.reset();
        install_user_interface(m_previous_ui);
        std::filesystem::remove_all(folder);
    }

    // A row for novel `id` titled `title`, made current, whose download page lists two links.
    void novel_row(int id, const std::string& title, const std::string& link1, const std::string& link2)
    {
        NovelList& list = *novel_list(main_window);
        const int row = list.append_row();
        list.set_cell(row, 1, from_utf8(title));
        list.set_cell(row, 7, from_utf8(std::to_string(id)));
        site.page("/download.php?id=" + std::to_string(id),
                  "<p><span class=\"downfile\"><a href=\"" + link1 + "\" target=\"_blank\">线路一</a></span>"
                  "<span class=\"downfile\"><a href=\"" + link2 + "\" target=\"_blank\">线路二</a></span></p>");
        site.page("/post/" + std::to_string(id), "<p></p>");
        list.make_current(row);
        settle(main_window);
    }

    DownloadWindow* open_window()
    {
        emit cover(main_window)->double_clicked();
        settle(*opener);
        return opener->window();
    }

    // The user clicks the download button and waits for the end of the transfer.
    void download(DownloadWindow* w)
    {
        QTest::mouseClick(download_button(w), Qt::LeftButton);
        settle(*w);
    }

    CannedSite site;
    RecordingUi ui;
    std::unique_ptr<MainWindow> main_window;
    ResumableDownloader downloader; // the program's one downloader; outlives the opener
    std::unique_ptr<DownloadWindowOpener> opener;
    std::filesystem::path folder;

private:
    UserInterface* m_previous_ui = nullptr;
};

} // namespace

TEST_F(DownloadWindowTest, ADoubleClickOpensTheWindowFilledIn)
{
    novel_row(8, "星河长歌", "http://dl1.example/f/8.zip", "http://dl2.example/f/8.zip");
    DownloadWindow* w = open_window();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), QString::fromUtf8("星河长歌"));
    EXPECT_EQ(address_box(w)->text(), "http://dl1.example/f/8.zip");
    EXPECT_EQ(folder_box(w)->text(), initial_storage_folder_text());
    EXPECT_TRUE(initial_storage_folder_text().endsWith(QString::fromUtf8("Lumavex目录/")));
    EXPECT_EQ(progress_bar(w)->value(), 0);
    EXPECT_EQ(to_utf8(w->mirror_links().second), "http://dl2.example/f/8.zip");
    EXPECT_EQ(w->size(), QSize(418, 159));
    EXPECT_EQ(download_button(w)->geometry(), QRect(359, 112, 48, 23));
    EXPECT_EQ(progress_bar(w)->geometry(), QRect(72, 116, 272, 16));
    EXPECT_TRUE(main_window->isEnabled()) << "not modal";
}

TEST_F(DownloadWindowTest, AnEmptyDownloadPageOpensNothing)
{
    novel_list(main_window)->append_row();
    novel_list(main_window)->set_cell(0, 7, from_utf8("404"));
    novel_list(main_window)->make_current(0);
    settle(main_window);
    EXPECT_EQ(open_window(), nullptr);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(site.targets().back(), "/download.php?id=404");
    EXPECT_EQ(failure_line(main_window), "无法读取下载页：站点返回 HTTP 404");

    // A page without the two links is no download page: nothing opens either.
    site.page("/download.php?id=404", "<p>请先登录</p>");
    EXPECT_EQ(open_window(), nullptr);
    EXPECT_EQ(failure_line(main_window), "无法读取下载页：不是目录站点的页面");
}

// The user double-clicks the cover twice and quits at once. The download page's first read,
// replaced by the second, notices its cancel only after the program has let go of the
// opener: it ends after the opener is gone and posts nowhere. Several rounds, so that the
// first read surely outlives the opener in some of them.
TEST_F(DownloadWindowTest, AReplacedPageReadThatEndsAfterTheOpenerIsGonePostsNowhere)
{
    novel_row(9, "novel", "http://127.0.0.1:1/a.zip", "http://127.0.0.1:1/b.zip");
    site.delay("/download.php?id=9", std::chrono::seconds(5)); // both reads are still waiting
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        opener = std::make_unique<DownloadWindowOpener>(*main_window, downloader);
        emit cover(main_window)->double_clicked();
        QTest::qWait(30); // the first read waits for the page now
        emit cover(main_window)->double_clicked();
        opener.reset();
        ASSERT_TRUE(wait_until([&] { return main_window->service().idle(); })) << "the reads end on their own";
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(ui.messages.empty());
}

// A folder picked in the browser is used as the system names it, also with a name that code
// page 936 cannot hold.
TEST_F(DownloadWindowTest, BrowsingForAFolder)
{
    const std::string file = pattern_bytes(3000);
    ScriptedServer mirror([&](const RecordedRequest& r) { return range_reply(r, file); });
    novel_row(1, "书", mirror.root() + "/1.zip", mirror.root() + "/1.zip");
    DownloadWindow* w = open_window();
    const std::filesystem::path korean = folder / std::filesystem::path(u8"소설 😀");
    std::filesystem::create_directories(korean);
    ui.folder_answer = korean;
    QTest::mouseClick(browse_button(w), Qt::LeftButton);
    EXPECT_EQ(folder_box(w)->text().toStdString(), korean.string());
    download(w);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "下载完成!");
    EXPECT_EQ(file_content(korean / "书.zip"), file);

    ui.folder_answer.clear();
    QTest::mouseClick(browse_button(w), Qt::LeftButton);
    EXPECT_EQ(folder_box(w)->text(), "") << "a cancelled browser empties the box";
    EXPECT_EQ(ui.browse_titles, (std::vector<std::string>{"选择存放目录", "选择存放目录"}));
}

TEST_F(DownloadWindowTest, ACompletedDownloadAndTheBarOfTheNextWindow)
{
    const std::string file = pattern_bytes(60'000);
    ScriptedServer mirror([&](const RecordedRequest& r) { return range_reply(r, file); });
    novel_row(3, "长歌", mirror.root() + "/m1/3.zip", mirror.root() + "/m2/3.zip");
    DownloadWindow* w = open_window();
    folder_box(w)->setText(QString::fromStdString(folder.string()));
    download(w);

    EXPECT_EQ(file_content(folder / "长歌.zip"), file);
    EXPECT_EQ(mirror.requests().front().request_line, "GET /%6D%31%2F%33%2E%7A%69%70 HTTP/1.1") << "the address box's link";
    EXPECT_EQ(progress_bar(w)->value(), 100);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "下载完成!");
    EXPECT_EQ(ui.messages[0].style, 64);

    // Closed when idle, opened again: the bar starts at the last transfer's percentage.
    w->close();
    QCoreApplication::processEvents();
    DownloadWindow* again = open_window();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(progress_bar(again)->value(), 100);
}

// Closing the window while the book of a long novel (10 MB of text) is being made: the
// window goes at once, without waiting for the book, and the book stops without leaving a
// file or a part of one; nothing is said, and the next window works as before.
TEST_F(DownloadWindowTest, ClosingWhileTheBookIsMadeStopsTheBookAndLeavesNoFile)
{
    std::string text = "长夜书\n作者：某人\n\n";
    for (int c = 1; text.size() < 10'000'000; ++c) {
        text += "第" + std::to_string(c) + "章 夜行\n";
        for (int p = 0; p < 80; ++p)
            text += "　　他走过长街，灯火一盏一盏地熄灭，风里有雨的气味，远处传来钟响。\n";
    }
    ScriptedServer mirror([&](const RecordedRequest& r) { return range_reply(r, text); });
    novel_row(5, "长夜书", mirror.root() + "/m1/5.txt", mirror.root() + "/m2/5.txt");
    QPointer<DownloadWindow> w = open_window();
    ASSERT_NE(w, nullptr);
    folder_box(w.data())->setText(QString::fromStdString(folder.string()));
    control<QCheckBox>(w.data(), "选择框_生成EPUB")->setChecked(true);
    QTest::mouseClick(download_button(w.data()), Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return w->making_book(); })) << "the transfer's end starts the book";

    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull()) << "the window is gone";
    ASSERT_TRUE(wait_until([&] { return main_window->background().idle(); })) << "the book stops";
    QCoreApplication::processEvents();
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"长夜书.txt"}) << "no book, whole or part";
    EXPECT_EQ(file_content(folder / "长夜书.txt"), text);
    EXPECT_TRUE(ui.messages.empty());

    DownloadWindow* again = open_window();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(progress_bar(again)->value(), 100);
}

TEST_F(DownloadWindowTest, FailedPreparationsAndTheSecondMirror)
{
    novel_row(4, "书四", "ftp://a/4.zip", "ftp://b/4.zip");
    DownloadWindow* w = open_window();
    folder_box(w)->setText(QString::fromStdString(folder.string()));
    download(w);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "下载失败！\r\n地址无效");

    // A folder that does not exist is not created, and the preparation fails.
    ui.messages.clear();
    address_box(w)->setText("http://127.0.0.1:1/4.zip");
    folder_box(w)->setText(QString::fromStdString((folder / "missing").string()));
    download(w);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "下载失败！\r\n存放目录不存在");
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));

    // A mirror that cannot be reached, the second one as well.
    ui.messages.clear();
    w->set_mirror_links({from_utf8("http://127.0.0.1:1/4.zip"), from_utf8("http://127.0.0.1:1/4b.zip")});
    folder_box(w)->setText(QString::fromStdString(folder.string()));
    download(w);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "下载失败！\r\n无法连接到 127.0.0.1:1");

    // The address box's link gives nothing: the second mirror fills the same file.
    const std::string file = pattern_bytes(5000);
    ScriptedServer mirror([&](const RecordedRequest& r) { return range_reply(r, file); });
    w->set_mirror_links({from_utf8("http://127.0.0.1:1/4.zip"), from_utf8(mirror.root() + "/ok.zip")});
    ui.messages.clear();
    folder_box(w)->setText(QString::fromStdString(folder.string()));
    download(w);
    EXPECT_EQ(file_content(folder / "书四.zip"), file);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "下载完成!");
}

namespace {

// A mirror that sends the first `chunk` bytes of `file` and then nothing, with the connection
// open; a request for the rest (a resume) gets all of it.
Reply one_chunk_then_silence(const RecordedRequest& r, const std::string& file, std::size_t chunk)
{
    Reply reply = range_reply(r, file);
    if (r.header_lines.back() == "Range:bytes=0-") {
        reply.cut_after = reply.bytes.find("\r\n\r\n") + 4 + chunk;
        reply.hang = true;
    }
    return reply;
}

// What became of a child program (see download_child.h) that closed its download window
// during a transfer.
struct ChildEnd {
    bool ended = false;                  // by itself, before the test gave up on it
    int exit_code = -1;
    std::chrono::nanoseconds gone_after{}; // from the close to the moment the process was gone
    bool exit_routine_ran = false;
    std::string messages;                // the message boxes it showed
};

ChildEnd run_closing_child(const std::string& url, const std::filesystem::path& folder, const std::string& search_site)
{
    using Clock = std::chrono::steady_clock;
    const pid_t child = fork();
    if (child == 0) {
        setenv("LUMAVEX_CHILD_DOWNLOAD_URL", url.c_str(), 1);
        setenv("LUMAVEX_CHILD_DOWNLOAD_FOLDER", folder.string().c_str(), 1);
        if (!search_site.empty())
            setenv("LUMAVEX_CHILD_SEARCH_SITE", search_site.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        execl("/proc/self/exe", "app_tests", static_cast<char*>(nullptr));
        _exit(127);
    }
    ChildEnd end;
    if (child < 0)
        return end;
    // A child that hangs is ended after a while, far beyond what it may take.
    const auto give_up_at = Clock::now() + std::chrono::seconds(30);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) != child) {
        if (Clock::now() > give_up_at) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return end;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto gone_at = Clock::now().time_since_epoch();
    end.ended = true;
    end.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const std::string closed_at = file_content(folder / "closed-at");
    end.gone_after = closed_at.empty() ? std::chrono::nanoseconds::max()
                                       : gone_at - std::chrono::nanoseconds(std::stoll(closed_at));
    end.exit_routine_ran = file_content(folder / "exit-routine-ran") == "yes";
    end.messages = file_content(folder / "messages");
    return end;
}

} // namespace

// Closing the window during a transfer ends the program normally within a second, also while
// the mirror sends nothing; the file keeps what arrived and a later download resumes it. The
// program runs in a child process (see gui_test_main.cpp).
TEST_F(DownloadWindowTest, ClosingDuringATransferEndsTheProgramAndTheNextRunResumes)
{
    const std::string file = pattern_bytes(300'000);
    constexpr std::size_t chunk = 5000;
    ScriptedServer mirror([&](const RecordedRequest& r) { return one_chunk_then_silence(r, file, chunk); });
    const std::string url = mirror.root() + "/novel.zip";

    const ChildEnd end = run_closing_child(url, folder, "");
    ASSERT_TRUE(end.ended) << "the program did not end";
    EXPECT_EQ(end.exit_code, 0);
    EXPECT_TRUE(end.exit_routine_ran);
    EXPECT_LT(end.gone_after, std::chrono::seconds(1)) << "from the close to the end of the program";
    EXPECT_EQ(file_content(folder / "novel.zip"), file.substr(0, chunk)) << "the file holds the chunk";

    // The next run of the program downloads the same novel into the same folder.
    novel_row(9, "novel", url, url);
    DownloadWindow* w = open_window();
    folder_box(w)->setText(QString::fromStdString(folder.string()));
    download(w);
    EXPECT_EQ(file_content(folder / "novel.zip"), file);
    EXPECT_EQ(mirror.requests().back().header_lines.back(), "Range:bytes=" + std::to_string(chunk) + "-");
}

// A download started while a search still walks its result pages: closing the window ends
// the program there and then. The search is cancelled on the way out and shows no result box.
TEST_F(DownloadWindowTest, ClosingADownloadDuringASearchEndsTheProgramThere)
{
    const std::string file = pattern_bytes(300'000);
    constexpr std::size_t chunk = 5000;
    ScriptedServer mirror([&](const RecordedRequest& r) { return one_chunk_then_silence(r, file, chunk); });
    std::vector<demo::Novel> novels(3);
    for (int i = 0; i < 3; ++i) {
        novels[i].id = i + 1;
        novels[i].category_number = 23;
        novels[i].title = "书" + std::to_string(i + 1);
        novels[i].author = "作者";
        novels[i].size = "1 MB";
        novels[i].publisher = "书友";
        novels[i].time = "2026-02-02";
        novels[i].synopsis = "简介";
    }
    auto result_page = [&](int page) { return demo::search_page(site.root(), "k", page, 3, {&novels[page - 1]}); };
    site.page("/index.php?keyword=k", result_page(1));
    for (int page = 1; page <= 3; ++page)
        site.page("/?keyword=k&page=" + std::to_string(page), result_page(page));
    site.delay("/?keyword=k&page=2", std::chrono::seconds(3)); // still walking when the window closes

    const ChildEnd end = run_closing_child(mirror.root() + "/novel.zip", folder, site.root());
    ASSERT_TRUE(end.ended) << "the program did not end";
    EXPECT_EQ(end.exit_code, 0);
    EXPECT_TRUE(end.exit_routine_ran);
    EXPECT_LT(end.gone_after, std::chrono::seconds(1)) << "from the close to the end of the program";
    EXPECT_EQ(end.messages, "") << "no result box";
    const auto targets = site.targets();
    EXPECT_EQ(std::count(targets.begin(), targets.end(), "/?keyword=k&page=3"), 0)
        << "the search stopped at the page it was on";
    EXPECT_EQ(file_content(folder / "novel.zip"), file.substr(0, chunk));
}
