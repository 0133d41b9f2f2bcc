/*
 * Real-input tests of the main window. The fixture serves two categories of a CannedSite, 23 and
 * 55, each with five pages of five novels. It installs a RecordingUi, then builds the MainWindow
 * and a DownloadWindowOpener over one ResumableDownloader. Tests drive the window with X key and
 * mouse events through XInput. new_requests then returns only the site requests made since its
 * last call, and the tests compare those, the combo boxes' text, the list rows, the screen colours
 * and the files written against expected values.
 */
#include <unistd.h>

#include <X11/keysym.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/text_printer.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QCheckBox>
#include <QApplication>
#include <QScreen>
#include <QToolTip>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>

#include "app/picture_box.h"
#include "demo/binary_writers.h"
#include "demo/pages.h"
#include "app/download_window.h"
#include "gui_fixture.h"
#include "library/library.h"
#include "support/epub_reader.h"
#include "combo_input.h"
#include "x_input.h"

using namespace lumavex;
using namespace lumavex::test;

namespace {

// Must stay below 10 so that novel_id's last digit is the row alone.
constexpr int rows_per_page = 5;
constexpr int page_count = 5;

// Novel ids tell page and row apart: page 2, row 3 is novel 23.
int novel_id(int page, int row)
{
    // Example: page 5, row 1 gives 51, which is why picking page 5 asks "/post/51".
    return page * 10 + row;
}

// Percent-encodes every byte in upper-case hex, even unreserved ones: "m/" becomes "%6D%2F".
std::string every_byte_escaped(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        // Four bytes hold '%', two hex digits and the terminating NUL. The unsigned char cast
        // keeps a byte above 0x7F from printing as a sign-extended, longer number.
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
        out += escaped;
    }
    return out;
}

// The main window on a site whose categories 23 (都市·娱乐) and 55 (二次元) have five pages of
// five novels each, shown on the screen and driven through the X server.
class RealInput : public ::testing::Test {
protected:
    // The site's pages are registered before the window exists, so they are in place before the
    // window shows.
    void SetUp() override
    {
        for (int number : {23, 55})
            for (int page = 1; page <= page_count; ++page)
                listing(number, page);
        // The recording UI is installed before the window is built, so every message box the
        // window raises lands in ui.messages.
        m_previous_ui = install_user_interface(&ui);
        window = std::make_unique<MainWindow>(AppContext{from_utf8(site.root()), from_utf8("127.0.0.1:1")});
        // The opener holds the window and the downloader; downloader is declared before opener, so
        // it is destroyed after it.
        opener = std::make_unique<DownloadWindowOpener>(*window, downloader);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void TearDown() override
    {
        // Torn down in reverse order of SetUp: opener before window, and the previous UI restored
        // last.
        opener.reset();
        window.reset();
        install_user_interface(m_previous_ui);
    }

    void listing(int number, int page, const std::vector<std::string>& titles = {})
    {
        std::vector<demo::Novel> novels;
        for (int row = 1; row <= rows_per_page; ++row) {
            // Category 55 adds 500 so its ids never collide with category 23's. Example: page 2,
            // row 1 of 55 is 521, the "/post/521" the category test expects.
            const int id = novel_id(page, row) + (number == 55 ? 500 : 0);
            // When titles is given it must hold rows_per_page entries; row r uses titles[r-1].
            const std::string title = titles.empty() ? "书" + std::to_string(id) : titles[static_cast<std::size_t>(row - 1)];
            novels.push_back(listing_novel(id, title));
            site.page("/post/" + std::to_string(id), "<p></p>");
        }
        std::vector<const demo::Novel*> pointers;
        for (const auto& n : novels)
            pointers.push_back(&n);
        // Both categories pass the same display name; only the number in the paths tells them
        // apart.
        const std::string html = demo::category_page(site.root(), {number, "都市·娱乐", page_count, true}, page, pointers);
        site.page("/sort/" + std::to_string(number) + "/page/" + std::to_string(page), html);
        // Page 1 is also served at the bare category path, which a category pick asks for (the
        // tests expect "/sort/55").
        if (page == 1)
            site.page("/sort/" + std::to_string(number), html);
    }

    // The requests made since the last call, once the window has shown what they brought.
    std::vector<std::string> new_requests()
    {
        // Settling first lets requests caused by the last input reach the site before they are
        // counted.
        settle(window);
        const std::vector<std::string> all = site.targets();
        // m_seen is an index into the site's growing target list; anything before it was already
        // returned.
        std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(m_seen), all.end());
        m_seen = all.size();
        return fresh;
    }

    // Double-clicks the cover, as a user opens the download window; null when it does not show.
    DownloadWindow* open_download_window()
    {
        // The download window shows asynchronously, so the helper waits for the opener to report a
        // visible window and then for it to be exposed.
        input.double_click(cover(window), cover(window)->rect().center());
        if (!wait_until([&] { return opener->window() != nullptr && opener->window()->isVisible(); }))
            return nullptr;
        DownloadWindow* w = opener->window();
        return QTest::qWaitForWindowExposed(w) ? w : nullptr;
    }

    // Types `folder` over what the download window's folder box holds.
    void type_folder(DownloadWindow* w, const std::filesystem::path& folder)
    {
        // Ctrl+A after the click selects the box's current text, so the typed path replaces it
        // instead of being appended.
        input.click(folder_box(w));
        input.control_key(XK_a);
        input.type(QString::fromStdString(folder.string()));
    }

    void open_list(QComboBox* box) { lumavex::test::open_list(input, box); }

    // Opens the box's list and clicks item `index` in it; does not wait for what the pick
    // asks for.
    void pick_with_mouse_no_wait(QComboBox* box, int index) { click_item(input, box, index); }

    // Opens the box's list and clicks item `index` in it.
    void pick_with_mouse(QComboBox* box, int index)
    {
        // Unlike the no-wait variant, this waits until the window has handled the pick.
        click_item(input, box, index);
        settle(window);
    }

    // Opens the box's list, walks to item `index` with the arrow keys and presses Enter.
    void pick_with_keys(QComboBox* box, int index)
    {
        key_to_item(input, box, index);
        settle(window);
    }

    // Lists page 1 of 都市·娱乐 the way a user does.
    void list_first_page()
    {
        // Index 0 of each box is picked; for category 23's page box that is page 1.
        pick_with_mouse(category_box(window), 0);
        pick_with_mouse(page_box(window), 0);
        ASSERT_EQ(novel_list(window)->row_count(), rows_per_page);
        ASSERT_EQ(novel_list(window)->current_row(), 0);
        // Discards the listing's own requests, so each test's first new_requests() sees only what
        // it caused itself.
        new_requests();
    }

    QPoint cell_centre(int row, int column)
    {
        NovelList& list = *novel_list(window);
        // Viewport coordinates, the frame input.click(list.viewport(), ...) expects.
        return list.visualRect(list.model()->index(row, column)).center();
    }

    CannedSite site;
    RecordingUi ui;
    XInput input;
    std::unique_ptr<MainWindow> window;
    ResumableDownloader downloader; // the program's one downloader; outlives the opener
    std::unique_ptr<DownloadWindowOpener> opener;

private:
    UserInterface* m_previous_ui = nullptr;
    std::size_t m_seen = 0;
};

} // namespace

// Rows are 0-based, so row 1 is novel 12 and asks "/post/12". Clicking the current row, or another
// cell of it, asks nothing; any cell of another row asks that row's post.
TEST_F(RealInput, AClickOnARowShowsThatRowsCover)
{
    list_first_page();
    NovelList& list = *novel_list(window);
    const struct {
        int row;
        int column;
        std::vector<std::string> requests;
    } clicks[] = {
        {1, 1, {"/post/12"}},
        {3, 1, {"/post/14"}},
        {4, 1, {"/post/15"}},
        {4, 1, {}},            // the row that already has the mark
        {4, 3, {}},            // another cell of it
        {2, 2, {"/post/13"}},  // the author's cell of another row
        {0, 5, {"/post/11"}},  // the time's cell
    };
    for (const auto& c : clicks) {
        SCOPED_TRACE("row " + std::to_string(c.row) + ", column " + std::to_string(c.column));
        input.click(list.viewport(), cell_centre(c.row, c.column));
        EXPECT_EQ(new_requests(), c.requests);
        EXPECT_EQ(list.current_row(), c.row);
    }
}

TEST_F(RealInput, ThePageBoxListsAPageOnlyWhenOneIsPicked)
{
    list_first_page();
    QComboBox* box = page_box(window);
    QLineEdit* field = box->lineEdit();
    const struct {
        const char* action;
        std::function<void()> run;
        std::vector<std::string> requests;
        std::string text_after;
    } steps[] = {
        {"typing", [&] { input.click(field); input.control_key(XK_a); input.type("3"); }, {}, "3"},
        {"Enter", [&] { input.key(XK_Return); }, {}, "3"},
        {"Tab", [&] { input.click(field); input.key(XK_Tab); }, {}, "3"},
        {"opening the list and closing it with Escape", [&] { open_list(box); input.key(XK_Escape); }, {}, "3"},
        {"opening the list and clicking beside it", [&] { open_list(box); input.click(label(window, "标签1")); }, {}, "3"},
        {">> after typed text", [&] { input.click(next_page_button(window)); },
         {"/sort/23/page/4", "/post/41"}, "4"},
        {"opening and closing after >> set the text", [&] { open_list(box); input.key(XK_Escape); }, {}, "4"},
        {"<<", [&] { input.click(previous_page_button(window)); }, {"/sort/23/page/3", "/post/31"}, "3"},
        {"a pick with the mouse", [&] { pick_with_mouse(box, 1); }, {"/sort/23/page/2", "/post/21"}, "2"},
        {"a pick of the item already shown", [&] { pick_with_mouse(box, 1); },
         {"/sort/23/page/2", "/post/21"}, "2"},
        {"a pick with the keys inside the list", [&] { pick_with_keys(box, 4); },
         {"/sort/23/page/5", "/post/51"}, "5"},
    };
    // Steps run in order and each one starts from the box's text left by the one before it.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.action);
        step.run();
        // Typing, Enter, Tab, Escape and clicking outside request nothing. ">>" goes from the
        // typed "3" to page 4. Picking the item already shown still requests that page again.
        EXPECT_EQ(new_requests(), step.requests);
        EXPECT_EQ(box->currentText().toStdString(), step.text_after);
        // Every step leaves exactly one page of rows, never an appended second one.
        EXPECT_EQ(novel_list(window)->row_count(), rows_per_page) << "a page is listed once";
    }
    // None of the steps raised a message box.
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(RealInput, TheCategoryBoxChoosesOnlyWhenOneIsPicked)
{
    QComboBox* box = category_box(window);
    QLineEdit* field = box->lineEdit();
    // "二" then Enter, then "次元" then Tab: none of these is a pick, so no request is made and the
    // page box stays empty.
    input.click(field);
    input.type(QString::fromUtf8("二"));
    EXPECT_EQ(field->text(), QString::fromUtf8("二")) << "typed text is not completed to an item";
    input.key(XK_Return);
    input.type(QString::fromUtf8("次元"));
    input.key(XK_Tab);
    EXPECT_TRUE(new_requests().empty()) << "typing, Enter and Tab choose nothing";
    EXPECT_EQ(page_box(window)->count(), 0);

    // Item 6 is the box entry that requests "/sort/55"; page_count pages then fill the page box.
    pick_with_keys(box, 6);
    EXPECT_EQ(new_requests(), std::vector<std::string>{"/sort/55"});
    EXPECT_EQ(page_box(window)->count(), page_count);
    pick_with_mouse(box, 6);
    EXPECT_EQ(new_requests(), std::vector<std::string>{"/sort/55"}) << "the item already shown, picked again";
    pick_with_mouse(page_box(window), 1);
    // Page 2 of category 55 starts with novel 521, whose post is asked as its cover.
    EXPECT_EQ(new_requests(), (std::vector<std::string>{"/sort/55/page/2", "/post/521"}));
}

TEST_F(RealInput, ADoubleClickOnTheCoverOpensTheDownloadWindowAndATitleWithDotsStaysVisible)
{
    // Row 0's title climbs up two folders and holds a slash, to test how the downloaded file is
    // named.
    listing(23, 1, {"../../逃逸/测试", "书2", "书3", "书4", "书5"});
    // The downloader only stores these bytes, so they need not form a valid archive.
    const std::string archive = "PK\x03\x04 not really a zip, but the bytes of one file";
    // The downloader sends every byte of the link's path as "%XX".
    site.bytes("/" + every_byte_escaped("mirror1/11.zip"), archive, "application/zip");
    site.bytes("/" + every_byte_escaped("mirror2/11.zip"), archive, "application/zip");
    // Same id and title as row 0, so the download page matches the listed row.
    demo::Novel first = listing_novel(11, "../../逃逸/测试");
    site.page("/download.php?id=11", demo::download_page(site.root(), first));
    list_first_page();

    DownloadWindow* w = open_download_window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QString::fromUtf8("../../逃逸/测试"));
    EXPECT_EQ(new_requests(), std::vector<std::string>{"/download.php?id=11"});

    // A folder named after the process id, cleared first; the inner folder lets the test see that
    // nothing escapes into its parent.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("lumavex-input-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "inner");
    type_folder(w, folder / "inner");
    input.click(download_button(w));
    ASSERT_TRUE(wait_until([&] { return !ui.messages.empty(); }));
    EXPECT_EQ(ui.messages.back().text, "下载完成!");

    // Inside the chosen folder, and not hidden.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "inner"))
        names.push_back(entry.path().filename().string());
    // Slashes and the leading dots become underscores: "../../逃逸/测试" becomes "___.._逃逸_测试.zip",
    // which stays inside the folder and does not start with a dot.
    EXPECT_EQ(names, std::vector<std::string>{"___.._逃逸_测试.zip"});
    std::vector<std::string> outside;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        outside.push_back(entry.path().filename().string());
    // The parent holds only the subfolder, so nothing was written above it.
    EXPECT_EQ(outside, std::vector<std::string>{"inner"});
    w->close();
    std::filesystem::remove_all(folder);
}

// A site that trickles its pages, a byte every 100 ms: while a listing loads, the window
// answers the keyboard and the mouse, and picking another category replaces the listing
// that still loads.
TEST_F(RealInput, TheWindowAnswersWhileAPageTrickles)
{
    // Only "/sort/23" trickles; category 55's paths answer at once.
    site.trickle("/sort/23", std::chrono::milliseconds(100));
    pick_with_mouse_no_wait(category_box(window), 0);
    // A single target means the slow page has been requested and is still being read.
    ASSERT_TRUE(wait_until([&] { return site.targets().size() == 1; })) << "the first page is being read";

    QLineEdit* keyword = keyword_box(window);
    input.click(keyword);
    input.type("abc");
    // A one-second limit: the typed text must appear while the page is still loading.
    EXPECT_TRUE(wait_until([&] { return keyword->text() == "abc"; }, std::chrono::seconds(1)))
        << "typed text shows while the page trickles";
    EXPECT_TRUE(window->busy()) << "the trickling page is still being read";

    // Picking category 55 while 23 still loads must replace that listing.
    pick_with_mouse(category_box(window), 6);
    EXPECT_EQ(page_box(window)->count(), page_count) << "the second category's pages";
    const auto requests = new_requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], "/sort/23");
    EXPECT_EQ(requests[1], "/sort/55");
    pick_with_mouse(page_box(window), 0);
    ASSERT_EQ(novel_list(window)->row_count(), rows_per_page);
    // Column 7 holds the id; 501 is novel_id(1, 1) plus 55's offset, so no row of category 23 got
    // in.
    EXPECT_EQ(cell_utf8(*novel_list(window), 0, 7), std::to_string(novel_id(1, 1) + 500)) << "only the second is listed";
    EXPECT_TRUE(ui.messages.empty());
}

// Rows of novels in the download library are marked, complete and partial apart, by their
// colour and an icon (the cells' text stays); pointing at one tells where its file is and
// how much of it is there, and a download made in the window marks its row as it ends.
TEST_F(RealInput, RowsOfDownloadedNovelsAreMarked)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("lumavex-input-marks-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // Records a finished or partial download in the window's library. Only when on_disk is true is
    // a file of `bytes` 'z' bytes created, so a library row can point at a missing file.
    const auto record = [&](int id, LibraryState state, std::int64_t bytes, bool on_disk) {
        const std::filesystem::path file = folder / (std::to_string(id) + ".zip");
        if (on_disk)
            std::ofstream(file, std::ios::binary) << std::string(static_cast<std::size_t>(bytes), 'z');
        LibraryEntry entry;
        entry.site = "site";
        entry.post_id = std::to_string(id);
        ASSERT_TRUE(window->library().record_ended(entry, file, bytes, state, "digest"));
    };
    record(12, LibraryState::complete, 7000, true);
    record(13, LibraryState::partial, 5000, true);
    record(14, LibraryState::complete, 7000, false); // its file is gone: no mark
    demo::Novel fifth = listing_novel(15, "书15");
    // Novel 15 gets a download page and one mirror, so the window can download it later in the
    // test.
    site.page("/download.php?id=15", demo::download_page(site.root(), fifth));
    const std::string archive = "PK\x03\x04 the bytes of novel 15";
    site.bytes("/" + every_byte_escaped("mirror1/15.zip"), archive, "application/zip");
    list_first_page();

    NovelList& list = *novel_list(window);
    QAccessibleTableInterface* table = QAccessible::queryAccessibleInterface(&list)->tableInterface();
    ASSERT_NE(table, nullptr);
    // What a screen reader says of the row, and the colour the screen shows beside the
    // author's name (the selected row 0 shows the selection's colour instead).
    const auto said = [&](int row) { return table->cellAt(row, 2)->text(QAccessible::Description).toStdString(); };
    const auto colour_on_screen = [&](int row) {
        const QRect cell = list.visualRect(list.model()->index(row, 2));
        const QPoint spot = list.viewport()->mapToGlobal(QPoint(cell.left() + 4, cell.center().y()));
        // Reads one screen pixel 4 px inside the cell's left edge, the colour actually painted.
        return QGuiApplication::primaryScreen()->grabWindow(0, spot.x(), spot.y(), 1, 1).toImage().pixelColor(0, 0);
    };
    // Lets the list finish painting before pixels are read.
    XInput::settle();
    const QColor white(255, 255, 255);
    const QColor green(0xDF, 0xF3, 0xE3);
    const QColor amber(0xFF, 0xEC, 0xC2);
    const struct {
        int row;
        std::string said;
        QColor colour;
    } expected[] = {{1, "已下载", green}, {2, "未下载完", amber}, {3, "", white}, {4, "", white}};
    for (const auto& e : expected) {
        SCOPED_TRACE("row " + std::to_string(e.row));
        EXPECT_EQ(said(e.row), e.said);
        EXPECT_EQ(colour_on_screen(e.row).name().toStdString(), e.colour.name().toStdString());
        // Titles follow novel_id(1, row + 1): row 2 is "书13".
        EXPECT_EQ(cell_utf8(list, e.row, 1), "书" + std::to_string(11 + e.row)) << "the text stays as it was";
    }

    input.hover(list.viewport(), cell_centre(2, 1));
    ASSERT_TRUE(wait_until([] { return QToolTip::isVisible(); }, std::chrono::seconds(5))) << "the tooltip shows";
    // The tooltip names the file and its size with a thousands separator: 5000 bytes is shown as
    // "5,000".
    EXPECT_EQ(QToolTip::text().toStdString(),
              "未下载完：" + (folder / "13.zip").string() + "\n已有 5,000 字节，再次下载将接着下载");

    // Novel 15 downloaded through the window: its row is marked once the download ends,
    // without the page being read again.
    input.click(list.viewport(), cell_centre(4, 1));
    new_requests();
    DownloadWindow* w = open_download_window();
    ASSERT_NE(w, nullptr);
    type_folder(w, folder);
    input.click(download_button(w));
    ASSERT_TRUE(wait_until([&] { return !ui.messages.empty(); }));
    EXPECT_EQ(ui.messages.back().text, "下载完成!");
    settle(window);
    EXPECT_EQ(said(4), "已下载");
    // Only the download page and the archive were requested; the listing was not read again to
    // mark the row.
    EXPECT_EQ(new_requests(), (std::vector<std::string>{"/download.php?id=15", "/" + every_byte_escaped("mirror1/15.zip")}));
    w->close();
    window->activateWindow();
    // Moving the selection to row 0 keeps the selection colour from hiding row 4's mark.
    input.click(list.viewport(), cell_centre(0, 1));
    XInput::settle();
    EXPECT_EQ(colour_on_screen(4).name().toStdString(), green.name().toStdString());
    // The window recorded the download under site "site" and post id "15", along with the row's
    // title and author.
    const auto row = window->library().find("site", "15");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->title, "书15") << "the row's facts go with the download";
    EXPECT_EQ(row->author, "作者15");
    std::filesystem::remove_all(folder);
}

// The check box "完成后生成 EPUB": off, a download is only the archive; checked, the book
// comes beside it with the row's title, author and synopsis and the cover the window shows,
// and the message names it.
TEST_F(RealInput, TheBookCheckBoxMakesAnEpubBesideTheDownload)
{
    demo::Novel novel = listing_novel(11, "星河长歌");
    // The "<br />" comes out as a newline in dc:description.
    novel.synopsis = "少年离家。<br />江湖路远。";
    novel.cover = demo::CoverKind::image_with_title;
    std::vector<demo::Novel> novels = {novel};
    for (int row = 2; row <= rows_per_page; ++row)
        novels.push_back(listing_novel(novel_id(1, row), "书" + std::to_string(novel_id(1, row))));
    std::vector<const demo::Novel*> pointers;
    for (const auto& n : novels)
        pointers.push_back(&n);
    site.page("/sort/23", demo::category_page(site.root(), {23, "都市·娱乐", page_count, true}, 1, pointers));
    site.page("/sort/23/page/1", demo::category_page(site.root(), {23, "都市·娱乐", page_count, true}, 1, pointers));
    site.page("/post/11", demo::novel_page(site.root(), novel));
    // 8 by 12 pixels, so 96 pixels of one colour; the test later finds these exact bytes inside
    // the book.
    const std::string cover_picture = demo::write_png(8, 12, std::vector<demo::Rgb>(96, {200, 30, 30}));
    site.bytes("/cover/11.png", cover_picture, "image/png");
    // Two chapter headings, so the book's table of contents has two entries.
    const std::string text = from_utf8("第一章 出发\r\n　　他走了。\r\n第二章 归来\r\n　　他回来了。\r\n").bytes();
    const std::string archive = demo::write_zip("11.txt", text);
    site.bytes("/" + every_byte_escaped("mirror1/11.zip"), archive, "application/zip");
    site.page("/download.php?id=11", demo::download_page(site.root(), novel));
    list_first_page();
    ASSERT_TRUE(novel_list(window)->cell(0, 7) == from_utf8("11"));
    // The cover must be loaded before the download starts, since the book takes the picture the
    // window shows.
    ASSERT_TRUE(cover(window)->has_picture());

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("lumavex-book-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    DownloadWindow* w = open_download_window();
    ASSERT_NE(w, nullptr);
    QCheckBox* make_book = control<QCheckBox>(w, "选择框_生成EPUB");
    EXPECT_FALSE(make_book->isChecked()) << "off until the user asks";
    // A fixed rectangle, so adding the check box leaves the existing controls where they were.
    EXPECT_EQ(download_button(w)->geometry(), QRect(359, 112, 48, 23)) << "the layout's controls stay where they are";
    type_folder(w, folder);

    // Off: the archive alone.
    input.click(download_button(w));
    ASSERT_TRUE(wait_until([&] { return !ui.messages.empty(); }));
    EXPECT_EQ(ui.messages.back().text, "下载完成!");
    // While the box is unchecked, no book is written next to the archive.
    EXPECT_FALSE(std::filesystem::exists(folder / "星河长歌.epub"));

    // Checked: the book too, named in the message.
    ui.messages.clear();
    input.click(make_book);
    EXPECT_TRUE(make_book->isChecked());
    input.click(download_button(w));
    ASSERT_TRUE(wait_until([&] { return !ui.messages.empty(); }));
    const std::filesystem::path book_file = folder / "星河长歌.epub";
    // The message adds a CRLF and the book's full path, a file named after the title.
    EXPECT_EQ(ui.messages.back().text, "下载完成!\r\n已生成 EPUB：" + book_file.string());
    std::ifstream in(book_file, std::ios::binary);
    const EpubContents book = read_epub(std::string(std::istreambuf_iterator<char>(in), {}));
    EXPECT_EQ(package_value(book, "dc:title"), "星河长歌");
    EXPECT_EQ(package_value(book, "dc:creator"), "作者11");
    EXPECT_EQ(package_value(book, "dc:description"), "少年离家。\n江湖路远。");
    EXPECT_EQ(nav_toc(book).size(), 2u) << "its two chapters";
    bool has_cover = false;
    // The cover is found by comparing each archive entry's bytes with the PNG that was served.
    for (const ZipEntryFacts& entry : book.entries)
        has_cover = has_cover || entry.data == cover_picture;
    EXPECT_TRUE(has_cover) << "the cover the main window showed";
    w->close();
    std::filesystem::remove_all(folder);
}
