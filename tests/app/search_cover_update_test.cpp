/*
 * Exercises the search, the cover preview and the update check of the main window against a canned
 * local site. A recording user interface catches message boxes, and a clock injected through
 * set_clock fixes elapsed times. The search helper types a keyword, clicks the search button and
 * waits, after which site.targets() lists every request in order. rows fills the list directly, so
 * cover tests need no search. The picture helpers make a small solid PNG and a one-bit PNG whose
 * declared size can be huge while its bytes stay few, which the cap tests rely on.
 */
#include <arpa/inet.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include "support/text_printer.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/picture_box.h"
#include "app/placeholder_picture.h"
#include "app/update_check.h"
#include "demo/binary_writers.h"
#include "demo/pages.h"
#include "gui_fixture.h"

using namespace lumavex;
using namespace lumavex::test;

namespace {

demo::Novel novel(int id)
{
    // Every novel shares its size, publisher and time, so checks on those columns hold for any id;
    // only the title and author carry the id.
    demo::Novel n;
    n.id = id;
    n.category_number = 23;
    n.title = "书" + std::to_string(id);
    n.author = "作者" + std::to_string(id);
    n.size = "1 MB";
    n.publisher = "书友";
    n.time = "2026-02-02";
    n.synopsis = "简介";
    return n;
}

std::string png(int width, int height)
{
    // One Rgb entry per pixel, all the same colour; width * height is computed in int before the
    // conversion to size_t.
    return demo::write_png(width, height, std::vector<demo::Rgb>(static_cast<std::size_t>(width * height), {9, 9, 9}));
}

// A valid black-and-white PNG of width × height: one bit a pixel, so that a picture of
// 20000 × 20000 is a few tens of kilobytes on the wire.
std::string bilevel_png(std::uint32_t width, std::uint32_t height)
{
    // Writes one PNG chunk: the data length in big-endian order, the four-letter type and the
    // data, then a CRC-32 over the type and data together.
    auto chunk = [](std::string& out, const char* type, const std::string& data) {
        const std::uint32_t length = htonl(static_cast<std::uint32_t>(data.size()));
        out.append(reinterpret_cast<const char*>(&length), 4);
        const std::string typed = std::string(type, 4) + data;
        out += typed;
        const std::uint32_t crc = htonl(static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
        out.append(reinterpret_cast<const char*>(&crc), 4);
    };
    // The 13-byte IHDR body: width and height in big-endian order in bytes 0 to 7, bit depth 1 in
    // byte 8, and bytes 9 to 12 left zero.
    std::string header(13, '\0');
    const std::uint32_t w = htonl(width), h = htonl(height);
    header.replace(0, 4, reinterpret_cast<const char*>(&w), 4);
    header.replace(4, 4, reinterpret_cast<const char*>(&h), 4);
    header[8] = 1; // bit depth; colour type 0 (grey), deflate, no filter, no interlace

    z_stream z{};
    deflateInit(&z, Z_BEST_COMPRESSION);
    // Each scan line is a filter byte followed by one bit per pixel, rounded up to whole bytes.
    // Width 20000 gives 1 + 2500 = 2501 bytes and width 8 gives 1 + 1 = 2. The row stays all
    // zeros, so every line is identical and deflate shrinks the whole picture to little.
    std::string row(1 + (width + 7) / 8, '\0'); // filter type 0, then the pixels
    std::string compressed;
    char buffer[65536];
    // The loop runs height + 1 times: the rows first, then one pass with no input and Z_FINISH,
    // which flushes the rest of the stream.
    for (std::uint32_t y = 0; y <= height; ++y) {
        const bool last = y == height;
        z.next_in = reinterpret_cast<Bytef*>(last ? nullptr : row.data());
        z.avail_in = last ? 0 : static_cast<uInt>(row.size());
        // Output is drained until deflate leaves room in the buffer, since a full buffer means
        // more output may be pending.
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            compressed.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);

    // The eight-byte PNG signature comes before the header, data and end chunks, which are
    // appended in that order.
    std::string png("\x89PNG\r\n\x1a\n", 8);
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", compressed);
    chunk(png, "IEND", "");
    return png;
}

class GuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previous_ui = install_user_interface(&ui);
        window = std::make_unique<MainWindow>(AppContext{from_utf8(site.root()), from_utf8(site.root().substr(7))});
        // The clock returns clock_ms, which stays at 1000 unless a test changes it, so a search
        // takes 0 seconds by this clock.
        window->set_clock([this] { return clock_ms; });
        window->show();
    }
    void TearDown() override
    {
        window.reset();
        install_user_interface(m_previous_ui);
    }

    // Builds a result page listing the given novels as page `page` of `page_count`, for keyword
    // "k" unless another is given.
    std::string search_results(const std::vector<int>& ids, int page, int page_count, const std::string& keyword = "k")
    {
        std::vector<demo::Novel> novels;
        for (int id : ids)
            novels.push_back(novel(id));
        std::vector<const demo::Novel*> pointers;
        for (const auto& n : novels)
            pointers.push_back(&n);
        return demo::search_page(site.root(), keyword, page, page_count, pointers);
    }

    void search(const std::string& keyword)
    {
        keyword_box(window)->setText(QString::fromUtf8(keyword));
        QTest::mouseClick(search_button(window), Qt::LeftButton);
        // settle lets the whole search, and any cover it starts, finish before the test reads the
        // list or the requests.
        settle(window);
    }

    // The user makes a row current, and waits for its cover.
    void make_current(int row)
    {
        // make_current stands for the user choosing a row; the window then fetches that row's page
        // and its cover.
        list().make_current(row);
        settle(window);
    }

    NovelList& list() { return *novel_list(window); }

    // Rows for the cover tests: each row's page address is the site root, "/post/", its id.
    void rows(const std::vector<std::pair<int, std::string>>& ids_and_titles)
    {
        // Columns 1, 6 and 7 get the title, the address prefix and the id. The window joins
        // columns 6 and 7 into the novel page's address, as the check on row 1 in OneResultPage
        // shows.
        for (const auto& [id, title] : ids_and_titles) {
            const int row = list().append_row();
            list().set_cell(row, 1, from_utf8(title));
            list().set_cell(row, 6, from_utf8(site.root() + "/post/"));
            list().set_cell(row, 7, from_utf8(std::to_string(id)));
        }
    }

    CannedSite site;
    RecordingUi ui;
    std::unique_ptr<MainWindow> window;
    double clock_ms = 1000;

private:
    UserInterface* m_previous_ui = nullptr;
};

} // namespace

TEST_F(GuiTest, EmptyKeywordEmptiesTheListAndAsksNothing)
{
    // An empty keyword clears the list without any request or message.
    list().append_row();
    search("");
    EXPECT_EQ(list().row_count(), 0);
    EXPECT_TRUE(site.targets().empty());
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(GuiTest, OneResultPageIsFetchedTwiceUnderTheFirstAddress)
{
    // With one result page, the window reads the first address once for the page count and again
    // for its rows, then fetches row 0's page for the cover.
    site.page("/index.php?keyword=k", search_results({1, 2}, 1, 1));
    site.page("/post/1", "<p>没有封面</p>");
    search("k");
    EXPECT_EQ(site.targets(), (std::vector<std::string>{"/index.php?keyword=k", "/index.php?keyword=k", "/post/1"}));
    ASSERT_EQ(list().row_count(), 2);
    EXPECT_EQ(cell_utf8(list(), 1, 1), "书2");
    EXPECT_EQ(cell_utf8(list(), 1, 3), "1 MB");
    EXPECT_EQ(cell_utf8(list(), 1, 4), "书友");
    EXPECT_EQ(cell_utf8(list(), 1, 5), "2026-02-02");
    EXPECT_EQ(cell_utf8(list(), 1, 6) + cell_utf8(list(), 1, 7), site.root() + "/post/2");
    EXPECT_EQ(cell_utf8(list(), 1, 0), "");
    EXPECT_EQ(list().current_row(), 0) << "row 0 current after the box closed";
    EXPECT_TRUE(list().hasFocus() || !window->isActiveWindow());
}

TEST_F(GuiTest, PagedResultsAreFetchedInOrder)
{
    site.page("/index.php?keyword=k", search_results({1}, 1, 3));
    site.page("/?keyword=k&page=1", search_results({1, 2}, 1, 3));
    site.page("/?keyword=k&page=2", search_results({3, 4}, 2, 3));
    site.page("/?keyword=k&page=3", search_results({5}, 3, 3));
    search("k");
    const auto targets = site.targets();
    ASSERT_GE(targets.size(), 4u);
    // The first address only yields the count. The rows come from the numbered pages 1 to 3, five
    // in all, so the first address's own row is not listed a second time.
    EXPECT_EQ(std::vector<std::string>(targets.begin(), targets.begin() + 4),
              (std::vector<std::string>{"/index.php?keyword=k", "/?keyword=k&page=1", "/?keyword=k&page=2",
                                        "/?keyword=k&page=3"}));
    ASSERT_EQ(list().row_count(), 5);
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(cell_utf8(list(), row, 1), "书" + std::to_string(row + 1));
    ASSERT_EQ(ui.messages.size(), 1u);
    // The constant clock makes the elapsed time 0 seconds.
    EXPECT_EQ(ui.messages[0].text, "耗时：0 秒\r\n已找到 5个符合你搜索的结果");
}

// The keyword is read once, when the search starts: editing it while the pages come starts
// no second search inside the first.
TEST_F(GuiTest, TheKeywordIsReadOnceWhenTheSearchStarts)
{
    site.page("/index.php?keyword=k", search_results({1}, 1, 2));
    site.page("/?keyword=k&page=1", search_results({1}, 1, 2));
    site.page("/?keyword=k&page=2", search_results({2}, 2, 2));
    site.page("/?keyword=z&page=2", search_results({3}, 2, 2));
    // Page 2 is delayed 300 ms so that the keyword can be changed while that page is still on its
    // way. The page registered for "z" would show in the targets and the list if the new keyword
    // were read.
    site.delay("/?keyword=k&page=2", std::chrono::milliseconds(300));
    keyword_box(window)->setText("k");
    QTest::mouseClick(search_button(window), Qt::LeftButton);
    ASSERT_TRUE(wait_until([this] { return list().row_count() == 1; })) << "the first result page is listed";
    keyword_box(window)->setText("z");
    settle(window);
    const auto targets = site.targets();
    ASSERT_GE(targets.size(), 3u);
    EXPECT_EQ(targets[2], "/?keyword=k&page=2");
    ASSERT_EQ(list().row_count(), 2);
    EXPECT_EQ(cell_utf8(list(), 1, 1), "书2");
}

TEST_F(GuiTest, ALastPageThatIsNotANumberListsNothing)
{
    std::string page = search_results({1}, 1, 2);
    // 7 is the length of "&page=2". The last-page link now ends in a letter, so no count is read
    // and the search stops after the first page with the no-result message.
    page.replace(page.find("&page=2"), 7, "&page=x");
    site.page("/index.php?keyword=k", page);
    search("k");
    EXPECT_EQ(site.targets(), std::vector<std::string>{"/index.php?keyword=k"});
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "耗时：0 秒\r\n抱歉，没有找到符合你搜索的结果。");
    EXPECT_EQ(ui.messages[0].style, 64);
    EXPECT_EQ(ui.messages[0].title, "耗时");
}

TEST_F(GuiTest, TheKeywordGoesIntoTheAddressUnchanged)
{
    search("a b&c 书");
    const auto targets = site.targets();
    // No result page is registered, so the first request returns 404 and the search ends with a
    // failure line.
    ASSERT_EQ(targets.size(), 1u) << "a first page that cannot be read ends the search";
    // Only the space and the code page 936 bytes are percent-encoded on the wire.
    EXPECT_EQ(targets[0], "/index.php?keyword=a%20b&c%20%CA%E9");
    EXPECT_EQ(failure_line(window), "无法读取搜索结果：站点返回 HTTP 404");
}

// A keyword with "#" in it reaches the server whole, with each page number: every result
// page is read once, none is read again in place of another.
TEST_F(GuiTest, AKeywordWithAHashReachesTheServerWhole)
{
    // The canned site keys its pages on the encoded form, so "#" must travel as %23 in the first
    // address and in every numbered one.
    site.page("/index.php?keyword=C%23", search_results({1}, 1, 3, "C#"));
    for (int page = 1; page <= 3; ++page)
        site.page("/?keyword=C%23&page=" + std::to_string(page), search_results({page}, page, 3, "C#"));
    search("C#");

    const auto targets = site.targets();
    ASSERT_GE(targets.size(), 4u);
    EXPECT_EQ(targets[0], "/index.php?keyword=C%23");
    for (int page = 1; page <= 3; ++page) {
        const std::string target = "/?keyword=C%23&page=" + std::to_string(page);
        // Each numbered address must appear exactly once, so no page was fetched in place of
        // another.
        EXPECT_EQ(std::count(targets.begin(), targets.end(), target), 1) << target;
    }
    ASSERT_EQ(list().row_count(), 3);
    EXPECT_EQ(cell_utf8(list(), 2, 1), "书3");
}

TEST_F(GuiTest, ResultBoxReportsSecondsAndCount)
{
    std::vector<int> ids;
    for (int i = 1; i <= 40; ++i)
        ids.push_back(i);
    site.page("/index.php?keyword=k", search_results(ids, 1, 1));
    for (const auto& [elapsed, seconds] : {std::pair{2500.0, "2.5"}, std::pair{3000.0, "3"}}) {
        ui.messages.clear();
        const double start = clock_ms;
        // The clock moves on while the pages are read.
        window->set_clock([start, took = elapsed, calls = 0]() mutable { return calls++ == 0 ? start : start + took; });
        search("k");
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].text, std::string("耗时：") + seconds + " 秒\r\n已找到 40个符合你搜索的结果");
    }
}

TEST_F(GuiTest, CoverPatternsTheFirstWinsAndOnlyItsFirstMatch)
{
    // The page holds three candidates: an anchor around an image, then two img tags with src
    // before title. Only first.png is requested. So the img pattern is tried before the anchor
    // one, though the anchor comes first in the page, and only that pattern's first match counts.
    site.page("/post/7",
              "<a href=\"" + site.root() + "/c/second.png\" target=\"_blank\"><img title=\"点击查看原图\" src=\"x\"></a>\n"
              "<img src=\"" + site.root() + "/c/first.png\" title=\"点击查看原图\" alt=\"\">\n"
              "<img src=\"" + site.root() + "/c/other.png\" title=\"点击查看原图\" alt=\"\">\n");
    site.bytes("/c/first.png", png(30, 40), "image/png");
    rows({{7, "书7"}});
    make_current(0);
    EXPECT_EQ(site.targets(), (std::vector<std::string>{"/post/7", "/c/first.png"}));
    EXPECT_EQ(cover(window)->picture_size(), QSize(30, 40));
    EXPECT_EQ(cover(window)->pixmap().size(), QSize(30, 40));
    EXPECT_TRUE(cover(window)->hasScaledContents()) << "stretched over the whole box";
}

TEST_F(GuiTest, CoverPlaceholderEmptyTitleAndReclicks)
{
    site.page("/post/1", "<p>暂无封面</p>");
    site.page("/post/2", "<p>暂无封面</p>");
    site.page("/post/3", "<a href=\"" + site.root() + "/c/3.png\" target=\"_blank\"><img title=\"点击查看原图\" /></a>");
    site.bytes("/c/3.png", png(12, 12), "image/png");
    rows({{1, "书1"}, {2, ""}, {3, "书3"}});

    make_current(0);
    // 394 × 358 is the size of the placeholder picture shown for a page without a cover.
    EXPECT_EQ(cover(window)->picture_size(), QSize(394, 358)) << "the placeholder";

    make_current(2);
    EXPECT_EQ(cover(window)->picture_size(), QSize(12, 12)) << "the second pattern";

    // Row 1's page is fetched, as the targets below show, but with an empty title the box keeps
    // the 12 × 12 cover of row 2.
    make_current(1);
    EXPECT_EQ(cover(window)->picture_size(), QSize(12, 12)) << "an empty title sets nothing";

    const auto before = site.targets().size();
    // Choosing the row that is already current requests nothing.
    make_current(1);
    EXPECT_EQ(site.targets().size(), before) << "the current row again fetches nothing";
    QTest::keyClick(&list(), Qt::Key_Up);
    settle(window);
    EXPECT_EQ(list().current_row(), 0);
    EXPECT_EQ(site.targets().size(), before + 1) << "another row, by the arrow keys, fetches its page";
    // The whole sequence is row 0's page, row 2's page and picture, row 1's page, and row 0's page
    // again after the arrow key.
    EXPECT_EQ(site.targets(), (std::vector<std::string>{"/post/1", "/post/3", "/c/3.png", "/post/2", "/post/1"}));
}

// A reply that is no picture replaces the cover shown before: no old cover stays beside
// another novel's row. A cover that cannot be read at all is said.
TEST_F(GuiTest, APictureThatIsNotOneLeavesTheBoxEmpty)
{
    site.page("/post/4", "<img src=\"" + site.root() + "/c/4.png\" title=\"点击查看原图\" />");
    site.bytes("/c/4.png", png(20, 20), "image/png");
    site.page("/post/5", "<img src=\"" + site.root() + "/c/5.png\" title=\"点击查看原图\" />");
    // /c/5.png answers with HTML, so decoding fails and the box is emptied. The read itself
    // succeeded, so the failure line stays empty.
    site.page("/c/5.png", "<html>错误</html>");
    site.page("/post/6", "<img src=\"" + site.root() + "/c/6.png\" title=\"点击查看原图\" />");
    rows({{4, "书4"}, {5, "书5"}, {6, "书6"}});
    make_current(0);
    ASSERT_EQ(cover(window)->picture_size(), QSize(20, 20));
    make_current(1);
    EXPECT_FALSE(cover(window)->has_picture());
    EXPECT_EQ(failure_line(window), "");

    make_current(0);
    ASSERT_TRUE(cover(window)->has_picture());
    // /c/6.png is not registered, so the picture request returns 404, which is what the line
    // reports.
    make_current(2); // its picture is missing
    EXPECT_FALSE(cover(window)->has_picture());
    EXPECT_EQ(failure_line(window), "无法读取封面：站点返回 HTTP 404");
    make_current(0);
    EXPECT_EQ(failure_line(window), "") << "the next cover read clears it";
}

// A cover over the caps is not decoded: the box shows the placeholder and its tooltip says
// why; the next cover within them shows as usual, without the tooltip.
TEST_F(GuiTest, ACoverOverTheCapsShowsThePlaceholderWithTheReason)
{
    struct Case {
        const char* name;
        std::string picture;
        const char* reason;
    };
    // A valid 10 × 10 PNG, padded with zero bytes to 16 MiB plus one (16777217 bytes), trips the
    // byte cap though its dimensions are small.
    std::string padded = png(10, 10);
    padded.resize(16 * 1024 * 1024 + 1, '\0'); // a picture, and bytes past the cap after it
    // The first two cases trip a pixel cap with pictures of few bytes: 20000 × 20000 in all, and a
    // height of 8001 at a width of only 8.
    const Case cases[] = {
        {"20000 x 20000 pixels", bilevel_png(20000, 20000), "20000×20000 像素"},
        {"8001 pixels high", bilevel_png(8, 8001), "8×8001 像素"},
        {"over 16 MiB", padded, "16777217 字节"},
    };
    site.page("/post/2", "<img src=\"" + site.root() + "/c/2.png\" title=\"点击查看原图\" />");
    site.bytes("/c/2.png", png(12, 14), "image/png");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty list and registers row 0's picture again, so the new rows
        // are numbered from 0.
        list().remove_all_rows();
        site.page("/post/1", "<img src=\"" + site.root() + "/c/1.png\" title=\"点击查看原图\" />");
        site.bytes("/c/1.png", c.picture, "image/png");
        rows({{1, "书1"}, {2, "书2"}});
        make_current(0);
        EXPECT_EQ(cover(window)->picture_size(), QSize(394, 358)) << "the placeholder";
        EXPECT_TRUE(cover(window)->toolTip().contains(QString::fromUtf8(c.reason))) << cover(window)->toolTip().toStdString();
        EXPECT_TRUE(cover(window)->toolTip().startsWith(QString::fromUtf8("封面图片过大")));
        // current_book_details keeps no cover for a picture over the caps.
        EXPECT_TRUE(window->current_book_details().cover.empty()) << "no book takes it";
        // Row 1's 12 × 14 picture is within the caps and shows as usual, with the tooltip cleared.
        make_current(1);
        EXPECT_EQ(cover(window)->picture_size(), QSize(12, 14));
        EXPECT_EQ(cover(window)->toolTip(), QString());
    }
}

// The cover of the row clicked last wins, whatever order the answers come in.
TEST_F(GuiTest, TheCoverOfTheLastChosenRowIsShown)
{
    site.page("/post/1", "<img src=\"" + site.root() + "/c/1.png\" title=\"点击查看原图\" />");
    site.bytes("/c/1.png", png(10, 10), "image/png");
    site.page("/post/2", "<img src=\"" + site.root() + "/c/2.png\" title=\"点击查看原图\" />");
    site.bytes("/c/2.png", png(22, 22), "image/png");
    // Row 0's page is delayed 400 ms so that its answer comes after row 1's.
    site.delay("/post/1", std::chrono::milliseconds(400));
    rows({{1, "书1"}, {2, "书2"}});
    // No settle runs between the two choices, so the second starts while the first still loads.
    list().make_current(0);
    list().make_current(1); // while row 0's cover still loads
    settle(window);
    EXPECT_EQ(cover(window)->picture_size(), QSize(22, 22));
}

TEST_F(GuiTest, UpdateCheck)
{
    // One version entry of the download page; page_of copies it once per version and puts the
    // version where "%s" stands.
    const std::string row = "<div class=\"sdm_download_title\">版本号：%s</div></div><div style=\"clear:both;\"></div>\n";
    auto page_of = [&](std::vector<std::string> versions) {
        std::string html;
        for (const auto& v : versions)
            html += std::string(row).replace(row.find("%s"), 2, v);
        return html;
    };
    // Each case lists the versions on the page, the prompt expected if any, and the user's answer.
    // The versions are compared as numbers. The highest is offered whatever its place, "1.10" is
    // shown as "1.1", and "1.050" draws no prompt just as "1.05" does. With "abc" beside "2", "2"
    // is still the version offered.
    const struct {
        std::vector<std::string> versions;
        const char* prompt; // "" for none
        MessageResult answer;
    } cases[] = {
        {{"1.03", "1.05", "1.04"}, "", result_ok},
        {{"1.05", "1.06"}, "网站有新版本1.06可用是否前往更新？", result_ok},
        {{"1.06", "1.05"}, "网站有新版本1.06可用是否前往更新？", result_cancel},
        {{"1.10"}, "网站有新版本1.1可用是否前往更新？", result_cancel},
        {{"1.050"}, "", result_ok},
        {{"1.05000009"}, "", result_ok}, // newer by less than the threshold
        {{"2", "abc"}, "网站有新版本2可用是否前往更新？", result_cancel},
        {{}, "", result_ok}, // a page that lists no version
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.versions.empty() ? std::string("no version") : c.versions.front());
        site.page("/?p=357", "<html>" + page_of(c.versions) + "</html>");
        ui.messages.clear();
        ui.opened.clear();
        ui.answer = c.answer;
        // on_created runs the update check; it is called directly, once per case.
        window->on_created();
        settle(window);
        if (std::string_view(c.prompt).empty()) {
            // gtest evaluates the streamed text only when the expectation fails, so front() is
            // read only when a message exists.
            EXPECT_TRUE(ui.messages.empty()) << ui.messages.front().text;
            continue;
        }
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].text, c.prompt);
        EXPECT_EQ(ui.messages[0].style, 1);
        EXPECT_EQ(ui.messages[0].title, "提示");
        // Answering OK records the version page under the site root as opened; cancel opens
        // nothing.
        EXPECT_EQ(ui.opened, c.answer == result_ok ? std::vector<std::string>{site.root() + "/?p=357"}
                                                   : std::vector<std::string>{});
    }
}

TEST_F(GuiTest, UnreachableVersionPage)
{
    // Only the second field points at a closed port. The version check fails on it, while the
    // search, which goes to the site root, still works afterwards.
    MainWindow offline(AppContext{from_utf8(site.root()), from_utf8("127.0.0.1:1")});
    offline.on_created();
    settle(offline);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "请检查网络连接是否正常");
    EXPECT_EQ(ui.messages[0].style, 0);
    EXPECT_EQ(ui.messages[0].title, "信息：");
    // The window works as usual afterwards.
    keyword_box(offline)->setText("k");
    site.page("/index.php?keyword=k", search_results({4}, 1, 1));
    QTest::mouseClick(search_button(offline), Qt::LeftButton);
    settle(offline);
    EXPECT_EQ(novel_list(offline)->row_count(), 1);
}
