// What a broken or malicious site can send, through the real windows: the program stays up,
// lists nothing that is not there, reads nothing local and fetches nothing but http(s).
#include <filesystem>
#include <random>

#include <gtest/gtest.h>

#include "support/text_printer.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/picture_box.h"
#include "demo/pages.h"
#include "app/download_window.h"
#include "gui_fixture.h"
#include "web/page_request.h"

using namespace lumavex;
using namespace lumavex::test;

namespace {

class HostileSite : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previous_ui = install_user_interface(&ui);
        window = std::make_unique<MainWindow>(AppContext{from_utf8(server.root()), from_utf8(server.root().substr(7))});
        opener = std::make_unique<DownloadWindowOpener>(*window, downloader);
        window->show();
        // 都市·娱乐 is the chosen category; its first page is not served, so the page box
        // stays empty until a test fills it.
        pick(category_box(window), 0);
    }
    void TearDown() override
    {
        opener.reset();
        window.reset();
        install_user_interface(m_previous_ui);
    }

    void serve(const std::string& target, std::function<Reply()> reply)
    {
        std::lock_guard lock(mutex);
        replies[target] = std::move(reply);
    }
    void serve_page(const std::string& target, const std::string& bytes)
    {
        serve(target, [bytes] { return http_reply("HTTP/1.1 200 OK", {}, bytes); });
    }

    std::string entry(int id, const std::string& title)
    {
        demo::Novel n;
        n.id = id;
        n.category_number = 23;
        n.title = title;
        n.author = "某人";
        n.size = "1 KB";
        n.publisher = "书友";
        n.time = "2026-01-01";
        n.synopsis = "简介";
        return demo::category_entry(server.root(), n, "都市·娱乐");
    }

    // Chooses 都市·娱乐 and its page 1, as a user does.
    void list_page_one()
    {
        page_box(window)->clear();
        page_box(window)->addItem("1");
        pick(page_box(window), 0);
    }

    std::mutex mutex;
    std::map<std::string, std::function<Reply()>> replies;
    ScriptedServer server{[this](const RecordedRequest& r) {
        const std::string target = r.request_line.substr(4, r.request_line.rfind(' ') - 4);
        std::lock_guard lock(mutex);
        const auto it = replies.find(target);
        return it == replies.end() ? http_reply("HTTP/1.1 404 Not Found", {}, "") : it->second();
    }};
    RecordingUi ui;
    std::unique_ptr<MainWindow> window;
    ResumableDownloader downloader; // the program's one downloader; outlives the opener
    std::unique_ptr<DownloadWindowOpener> opener;

private:
    UserInterface* m_previous_ui = nullptr;
};

} // namespace

TEST_F(HostileSite, A50MiBListingPageOfNearMisses)
{
    const std::string near_miss = "<dl id=\"plist\">\n  <dt><a href=\"" + server.root() + "/post/1\">《书\n";
    // Encoded once and repeated: the page's bytes, without converting 50 MiB of text here.
    const std::string near_miss_bytes = from_utf8(near_miss).bytes();
    std::string page;
    page.reserve(50 * 1024 * 1024 + near_miss_bytes.size());
    while (page.size() < 50 * 1024 * 1024)
        page += near_miss_bytes;
    serve_page("/sort/23/page/1", page);
    list_page_one();
    const auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().request_line, "GET /sort/23/page/1 HTTP/1.1") << "the page was read";
    EXPECT_EQ(novel_list(window)->row_count(), 0);
    EXPECT_EQ(failure_line(window), "无法读取第 1 页：不是目录站点的页面");
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(HostileSite, APageOf100000Entries)
{
    // One entry encoded, its id (in the link and the title) replaced by each id: ASCII digits
    // are the same bytes in the page's encoding and never part of a double-byte character.
    const std::string model_id = "987654321";
    const std::string model = from_utf8(entry(987654321, "书" + model_id)).bytes();
    std::string page;
    for (int id = 0; id < 100'000; ++id) {
        std::string one = model;
        for (std::size_t at = one.find(model_id); at != std::string::npos; at = one.find(model_id, at))
            one.replace(at, model_id.size(), std::to_string(id));
        page += one;
    }
    serve_page("/sort/23/page/1", page);
    serve_page("/post/0", "<p></p>");
    list_page_one();
    ASSERT_EQ(novel_list(window)->row_count(), 100'000);
    EXPECT_EQ(cell_utf8(*novel_list(window), 99'999, 1), "书99999");
}

TEST_F(HostileSite, RandomBytesAndCutCharacters)
{
    std::mt19937 random(3);
    std::string noise(1024 * 1024, '\0');
    for (char& c : noise)
        c = static_cast<char>(random());
    serve_page("/sort/23/page/1", noise);
    list_page_one();
    EXPECT_EQ(novel_list(window)->row_count(), 0);

    // An author that ends in the first byte of a double-byte character: the byte cannot pair
    // with the "<" after it, so it reads as one unknown character and the entry stays whole.
    std::string page = from_utf8(entry(5, "书名")).bytes();
    const std::string author = from_utf8("某人").bytes();
    page.replace(page.find(author), author.size(), author.substr(0, 3));
    serve_page("/sort/23/page/1", page);
    serve_page("/post/5", "<p></p>");
    list_page_one();
    ASSERT_EQ(novel_list(window)->row_count(), 1);
    EXPECT_EQ(cell_utf8(*novel_list(window), 0, 1), "书名");
    EXPECT_EQ(cell_utf8(*novel_list(window), 0, 2), "某?");

    // A title cut the same way swallows the "》" after it: the entry no longer matches.
    page = from_utf8(entry(6, "书名")).bytes();
    const std::string title = from_utf8("书名").bytes();
    page.replace(page.find(title), title.size(), title.substr(0, 3));
    serve_page("/sort/23/page/1", page);
    list_page_one();
    EXPECT_EQ(novel_list(window)->row_count(), 0);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(HostileSite, CoverAddressesOfOtherSchemesReadNothing)
{
    for (const std::string& address : {std::string("file:///etc/passwd"), std::string("ftp://127.0.0.1/c.png")}) {
        SCOPED_TRACE(address);
        serve_page("/sort/23/page/1", from_utf8(entry(7, "书")).bytes());
        serve_page("/post/7", "<img src=\"" + address + "\" title=\"" + from_utf8("点击查看原图").bytes() + "\" />");
        const std::size_t before = server.requests().size();
        list_page_one();
        EXPECT_FALSE(cover(window)->has_picture()) << "nothing was read";
        EXPECT_EQ(server.requests().size(), before + 2) << "the listing and the novel page, nothing else";
    }
}

TEST_F(HostileSite, MirrorLinksOfOtherSchemesAndATitleThatLeavesTheFolder)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("lumavex-hostile-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "inner");
    NovelList& list = *novel_list(window);
    list.append_row();
    list.set_cell(0, 1, from_utf8("../../逃出去"));
    list.set_cell(0, 7, from_utf8("9"));
    list.make_current(0);
    settle(window);

    serve_page("/download.php?id=9",
               from_utf8("<span class=\"downfile\"><a href=\"file:///etc/passwd\" target=\"_blank\">线路一</a></span>"
                         "<span class=\"downfile\"><a href=\"ftp://127.0.0.1/x.zip\" target=\"_blank\">线路二</a>")
                   .bytes());
    emit cover(window)->double_clicked();
    settle(*opener);
    DownloadWindow* w = opener->window();
    ASSERT_NE(w, nullptr);
    folder_box(w)->setText(QString::fromStdString((folder / "inner").string()));
    QTest::mouseClick(download_button(w), Qt::LeftButton);
    settle(*w);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "下载失败！\r\n地址无效");

    // A real archive, for a title that tries to climb out of the storage folder.
    serve_page("/a.zip", "PK archive bytes");
    address_box(w)->setText(QString::fromStdString(server.root() + "/a.zip"));
    QTest::mouseClick(download_button(w), Qt::LeftButton);
    settle(*w);
    EXPECT_TRUE(std::filesystem::exists(folder / "inner" / "___.._逃出去.zip"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1) << "nothing outside the folder";
    std::filesystem::remove_all(folder);
}

TEST_F(HostileSite, RedirectLoopsHugeHeadersAndVersionNonsense)
{
    serve("/sort/23", [] { return http_reply("HTTP/1.1 302 Found", {"Location: /sort/23"}, ""); });
    page_box(window)->addItem("7");
    pick(category_box(window), 0);
    EXPECT_EQ(page_box(window)->count(), 0);
    EXPECT_EQ(failure_line(window), "无法读取分类的第一页：重定向过多");

    serve("/sort/25", [] { return http_reply("HTTP/1.1 200 OK", {"X-Big: " + std::string(1024 * 1024, 'h')}, "x"); });
    pick(category_box(window), 1);
    EXPECT_EQ(page_box(window)->count(), 0);

    std::string versions;
    for (int i = 0; i < 10'000; ++i)
        versions += "<div class=\"sdm_download_title\">版本号：" + std::string(i % 3 == 0 ? "1e999" : i % 3 == 1 ? "abc" : "-7")
            + "</div></div><div style=\"clear:both;\"></div>\n";
    serve_page("/?p=357", from_utf8(versions).bytes());
    ui.answer = result_cancel;
    window->on_created();
    settle(window);
    ASSERT_EQ(ui.messages.size(), 1u) << "an overflowing version counts as the newest";
    EXPECT_EQ(ui.messages[0].title, "提示");
}

TEST_F(HostileSite, SetCookieStormAndATricklingBody)
{
    for (const int count : {5'000, 10'000}) {
        std::vector<std::string> storm;
        for (int i = 0; i < count; ++i)
            storm.push_back("Set-Cookie: c" + std::to_string(i) + "=" + std::to_string(i) + "; path=/");
        serve("/storm", [storm] { return http_reply("HTTP/1.1 200 OK", storm, "ok"); });
        const PageResult result = http_request({.url = from_utf8(server.root() + "/storm"), .cookies = from_utf8("a=1")});
        const Text &page = result.page_text, &status = result.status_text, &cookies = result.cookies;
        if (count == 5'000) {
            EXPECT_EQ(page, from_utf8("ok"));
            EXPECT_TRUE(ends_with(cookies, from_utf8("c4999=4999; a=1")));
        } else {
            // Over 300 KiB of response headers: the HTTP client refuses the response.
            EXPECT_EQ(page, Text{});
            EXPECT_EQ(result.failure, HttpFailure::response);
            EXPECT_EQ(status, Text{}) << "no response was taken, so there is no status text";
            EXPECT_EQ(cookies, from_utf8("a=1"));
        }
    }

    // A body that keeps arriving, a byte a second, is not cut off by a two-second timeout.
    serve("/trickle", [] {
        Reply reply = http_reply("HTTP/1.1 200 OK", {}, "abcd");
        reply.trickle = std::chrono::milliseconds(0);
        reply.pace_bytes = 1;
        reply.pace_delay = std::chrono::milliseconds(1000);
        return reply;
    });
    const PageResult result = http_request({.url = from_utf8(server.root() + "/trickle"), .timeout_seconds = 2});
    EXPECT_EQ(result.page_text, from_utf8("abcd"));
    EXPECT_EQ(result.status_text, from_utf8("200 OK"));
}
