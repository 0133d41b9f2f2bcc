/*
 * Drives the main window through its widgets against a canned local site and a recording user
 * interface. It checks the start layout, the category and page boxes, the page buttons, the
 * failure line, the colour timer, and listings that overtake each other. MainWindowTest installs
 * the recorder before it builds and shows the window, and restores the previous interface after
 * destroying it, so every message box a test triggers lands in ui.messages. The listing helper
 * registers a category page, and a page for each novel on it, before a test picks anything.
 * site.targets() then shows, in order, which addresses the window asked for.
 */
#include <gtest/gtest.h>

#include "support/text_printer.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <set>

#include "app/tip_colours.h"
#include "app/picture_box.h"
#include "demo/pages.h"
#include "gui_fixture.h"

using namespace lumavex;
using namespace lumavex::test;

namespace {

// Builds the category every listing shares. Only its number, its page count and whether the page
// carries a link to the last page vary, and that link decides how the window reads the count.
demo::Category category(int number, int pages, bool last_page_link = true)
{
    return {number, "都市·娱乐", pages, last_page_link};
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Keeps the interface that was installed so TearDown can put it back.
        m_previous_ui = install_user_interface(&ui);
        window = std::make_unique<MainWindow>(AppContext{from_utf8(site.root()), from_utf8(site.root().substr(7))});
        window->show();
        window->activateWindow();
        // Focus checks such as hasFocus in later tests hold only for an active window, so the test
        // stops here if activation never comes.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void TearDown() override
    {
        // The window is destroyed before the previous interface is restored, so it never outlives
        // the recorder's installation.
        window.reset();
        install_user_interface(m_previous_ui);
    }

    // A listing page of novels with these ids, on `page` of a category of `pages` pages.
    void listing(int number, int page, int pages, const std::vector<int>& ids, bool last_page_link = true)
    {
        std::vector<demo::Novel> novels;
        for (int id : ids) {
            // listing_novel decides the other cells of each row, and the expectations in
            // PickingPage3 follow from its fields for ids 31 to 33. Each novel also gets a page
            // with no cover image, which the window fetches for its cover preview.
            novels.push_back(listing_novel(id, "书" + std::to_string(id)));
            site.page("/post/" + std::to_string(id), "<p>没有封面</p>");
        }
        // The pointers are taken only after the vector is complete, since an earlier push_back
        // could move the novels and leave them dangling.
        std::vector<const demo::Novel*> pointers;
        for (const auto& n : novels)
            pointers.push_back(&n);
        const std::string html = demo::category_page(site.root(), category(number, pages, last_page_link), page, pointers);
        // Page 1 is served at both the bare category address and its /page/1 form. Picking a
        // category asks for "/sort/N", while the previous-page button asks for "/sort/N/page/1",
        // as PageButtons shows.
        site.page(page == 1 ? "/sort/" + std::to_string(number) : "/sort/" + std::to_string(number) + "/page/" + std::to_string(page), html);
        if (page == 1)
            site.page("/sort/" + std::to_string(number) + "/page/1", html);
    }

    NovelList& list() { return *novel_list(window); }
    QComboBox& pages() { return *page_box(window); }

    // Collects the page box's texts in order, so a test can compare the whole list or only its
    // ends.
    std::vector<std::string> page_items()
    {
        std::vector<std::string> items;
        for (int i = 0; i < pages().count(); ++i)
            items.push_back(pages().itemText(i).toStdString());
        return items;
    }

    CannedSite site;
    RecordingUi ui;
    std::unique_ptr<MainWindow> window;

private:
    UserInterface* m_previous_ui = nullptr;
};

} // namespace

TEST_F(MainWindowTest, StartState)
{
    EXPECT_EQ(window->windowTitle(), "Lumavex by Tavrel");
    EXPECT_EQ(window->size(), QSize(864, 291));
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "the user cannot resize it";
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(category_box(window)->currentIndex(), -1);
    EXPECT_EQ(category_box(window)->currentText(), "");
    EXPECT_EQ(category_box(window)->count(), 7);
    EXPECT_EQ(category_box(window)->itemText(6), QString::fromUtf8("二次元"));
    EXPECT_EQ(pages().count(), 0);
    EXPECT_EQ(pages().currentText(), "");
    EXPECT_EQ(list().row_count(), 0);
    EXPECT_EQ(list().current_row(), -1);
    // The tip colour keeps red in its low byte and blue in its high one. 0xFF0090 splits into red
    // 0x90 = 144, green 0 and blue 0xFF = 255, the colour checked on the next line.
    EXPECT_EQ(window->tip_colour(), 0xFF0090u);
    EXPECT_EQ(label(window, "标签1")->palette().color(QPalette::WindowText), QColor(144, 0, 255));
    EXPECT_EQ(label(window, "标签2")->palette().color(QPalette::WindowText), QColor(255, 0, 0));

    // Each control's expected geometry; a failure names the control by its objectName.
    const struct {
        QWidget* control;
        QRect place;
    } layout[] = {
        {novel_list(window), {16, 8, 616, 240}}, {cover(window), {641, 11, 216, 232}},
        {label(window, "标签2"), {17, 259, 64, 24}},       {category_box(window), {83, 262, 89, 20}},
        {label(window, "标签3"), {180, 259, 52, 24}},      {previous_page_button(window), {233, 260, 24, 24}},
        {page_box(window), {259, 262, 43, 20}},    {next_page_button(window), {305, 260, 24, 24}},
        {keyword_box(window), {336, 262, 80, 20}},    {search_button(window), {423, 262, 32, 20}},
        {label(window, "标签1"), {470, 262, 393, 20}},
    };
    for (const auto& c : layout)
        EXPECT_EQ(c.control->geometry(), c.place) << c.control->objectName().toStdString();
    // Columns 0, 6 and 7 are hidden. Column 6 holds the address prefix and column 7 the id, as
    // PickingPage3 shows.
    for (int column : {0, 6, 7})
        EXPECT_TRUE(list().isColumnHidden(column));
    EXPECT_EQ(list().columnWidth(1), 150);
    EXPECT_EQ(list().columnWidth(5), 114);
    EXPECT_TRUE(site.targets().empty()) << "nothing is requested at start (the update check runs in on_created)";
    EXPECT_EQ(failure_line(window), "");
}

TEST_F(MainWindowTest, CategoryWithALastPageLinkFillsThePageBox)
{
    // Picking a category reads only its first page and, from its last-page link, fills the page
    // box with 1 to 125. The current page stays unchosen and the list's existing row is left in
    // place.
    listing(23, 1, 125, {1});
    list().append_row();
    list().set_cell(0, 1, from_utf8("原有的行"));
    pick(category_box(window), 0);

    EXPECT_EQ(site.targets(), std::vector<std::string>{"/sort/23"});
    ASSERT_EQ(pages().count(), 125);
    EXPECT_EQ(page_items().front(), "1");
    EXPECT_EQ(page_items().back(), "125");
    EXPECT_EQ(pages().currentText(), "") << "no page is chosen";
    ASSERT_EQ(list().row_count(), 1) << "the list is untouched";
    EXPECT_EQ(cell_utf8(list(), 0, 1), "原有的行");
}

TEST_F(MainWindowTest, CategoryWithOnlyPageLinksAndAnUnreachableSite)
{
    // Without a last-page link, the count comes from the page links, four here.
    listing(55, 1, 4, {1}, /*last_page_link=*/false);
    pick(category_box(window), 6);
    EXPECT_EQ(page_items(), (std::vector<std::string>{"1", "2", "3", "4"}));

    EXPECT_EQ(failure_line(window), "");

    // The category page is missing now: no count can be read, the page box is emptied, and
    // the window says why without a box.
    site.pages.clear();
    pick(category_box(window), 6);
    EXPECT_EQ(pages().count(), 0);
    EXPECT_EQ(failure_line(window), "无法读取分类的第一页：站点返回 HTTP 404");

    // A page that is no page of the catalogue (a parked domain, a portal's login page).
    site.page("/sort/55", "<html><body>这个域名可以出售</body></html>");
    pick(category_box(window), 6);
    EXPECT_EQ(failure_line(window), "无法读取分类的第一页：不是目录站点的页面");

    // The next page that is read clears the line.
    listing(55, 1, 4, {1}, /*last_page_link=*/false);
    pick(category_box(window), 6);
    EXPECT_EQ(failure_line(window), "");

    // Nothing listens on port 1 of the loopback address, so this window's first request fails to
    // connect. The seeded "9" shows that the failure empties a box that was not empty.
    MainWindow unreachable(AppContext{from_utf8("http://127.0.0.1:1"), from_utf8("127.0.0.1:1")});
    page_box(unreachable)->addItem("9");
    pick(category_box(unreachable), 0);
    EXPECT_EQ(page_box(unreachable)->count(), 0);
    EXPECT_EQ(failure_line(unreachable), "无法读取分类的第一页：无法连接到 127.0.0.1:1");
    // Every failure above goes to the window's failure line; none opens a message box.
    EXPECT_TRUE(ui.messages.empty());
}

// A server that answers nothing within the time: the window says which phase ran out.
TEST_F(MainWindowTest, ATimeoutIsSaid)
{
    // A reply with hang set never answers, so the category request can only end by the window's
    // own timeout.
    ScriptedServer silent([](const RecordedRequest&) {
        Reply reply;
        reply.hang = true;
        return reply;
    });
    MainWindow window(AppContext{from_utf8(silent.root()), from_utf8("127.0.0.1:1"), 1});
    window.show();
    pick(category_box(window), 0);
    EXPECT_EQ(failure_line(window), "无法读取分类的第一页：等待响应超时");
}

TEST_F(MainWindowTest, PickingPage3ListsItsNovelsAndMakesRow0Current)
{
    listing(23, 1, 5, {1, 2});
    listing(23, 3, 5, {31, 32, 33});
    pick(category_box(window), 0);
    // The counter is connected after the category pick, so it counts only the changes that picking
    // the page causes; exactly one is expected.
    int current_row_events = 0;
    QObject::connect(&list(), &NovelList::current_row_changed, [&] { ++current_row_events; });

    pick(&pages(), 2);
    EXPECT_EQ(site.targets(), (std::vector<std::string>{"/sort/23", "/sort/23/page/3", "/post/31"}))
        << "the page, then the cover preview of row 0";
    ASSERT_EQ(list().row_count(), 3);
    const char* expected[][8] = {
        {"", "书31", "作者31", "31 KB", "书友31", "2026-01-01", "/post/", "31"},
        {"", "书32", "作者32", "32 KB", "书友32", "2026-01-02", "/post/", "32"},
        {"", "书33", "作者33", "33 KB", "书友33", "2026-01-03", "/post/", "33"},
    };
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 8; ++column) {
            std::string want = expected[row][column];
            // Column 6 stores the full address prefix, the site root plus "/post/", not the
            // relative path written in the table.
            if (column == 6)
                want = site.root() + want;
            EXPECT_EQ(cell_utf8(list(), row, column), want) << row << "," << column;
        }
    EXPECT_TRUE(list().hasFocus());
    EXPECT_EQ(list().current_row(), 0);
    EXPECT_EQ(current_row_events, 1);
    // has_picture is true for the placeholder too, since the novel pages here carry no cover.
    EXPECT_TRUE(cover(window)->has_picture()) << "the placeholder of a novel without a cover";
}

TEST_F(MainWindowTest, PickingAPageWithoutACategoryEmptiesTheList)
{
    // A page picked while no category is chosen empties the list and sends no request.
    list().append_row();
    pages().addItem("1");
    pick(&pages(), 0);
    EXPECT_EQ(list().row_count(), 0);
    EXPECT_TRUE(site.targets().empty());
}

TEST_F(MainWindowTest, PageButtons)
{
    listing(23, 1, 3, {1});
    for (int p = 2; p <= 3; ++p)
        listing(23, p, 3, {p * 10});
    pick(category_box(window), 0);
    const std::string last = "已经是最后一页了";
    const std::string first = "已经是最前面一页了";

    // Each case types text into the page box, clicks one button, and states the text afterwards,
    // the message box text if any, and the first new request if any. Traced from the table: "2"
    // with next gives "3" and asks for page 3, and "0" with next gives "1". "-3" with next gives
    // "-2" and asks for page -2. "abc" with next behaves like "0", while "abc" with previous keeps
    // the text and shows the first-page message. Empty text does nothing with either button.
    const struct {
        const char* typed;
        bool next; // else previous
        const char* text_after;
        const char* message; // "" for none
        const char* request; // "" for none
    } cases[] = {
        {"", true, "", "", ""},
        {"", false, "", "", ""},
        {"3", true, "3", "已经是最后一页了", ""},
        {"1", false, "1", "已经是最前面一页了", ""},
        {"2", true, "3", "", "/sort/23/page/3"},
        {"2", false, "1", "", "/sort/23/page/1"},
        {"130", false, "130", "已经是最前面一页了", ""},
        {"0", true, "1", "", "/sort/23/page/1"},
        {"-3", true, "-2", "", "/sort/23/page/-2"},
        {"abc", true, "1", "", "/sort/23/page/1"},
        {"abc", false, "abc", "已经是最前面一页了", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + (c.next ? " >>" : " <<"));
        pages().setEditText(QString::fromUtf8(c.typed));
        ui.messages.clear();
        // site.targets() accumulates over all cases, so each case compares only what was requested
        // after this count.
        const std::size_t requests_before = site.targets().size();
        QTest::mouseClick(c.next ? next_page_button(window) : previous_page_button(window), Qt::LeftButton);
        // settle lets the requested page arrive before the box text and the requests are read.
        settle(window);
        EXPECT_EQ(pages().currentText().toStdString(), c.text_after);
        if (std::string_view(c.message).empty()) {
            EXPECT_TRUE(ui.messages.empty());
        } else {
            ASSERT_EQ(ui.messages.size(), 1u);
            EXPECT_EQ(ui.messages[0].text, c.message);
            EXPECT_EQ(ui.messages[0].style, 64);
            EXPECT_EQ(ui.messages[0].title, "信息：");
        }
        const auto targets = site.targets();
        if (std::string_view(c.request).empty()) {
            EXPECT_EQ(targets.size(), requests_before);
        } else {
            ASSERT_GT(targets.size(), requests_before);
            EXPECT_EQ(targets[requests_before], c.request);
        }
    }
    EXPECT_EQ(pages().count(), 3) << "the page buttons change only the box's text";
}

TEST_F(MainWindowTest, ColourTickDrawsOnlyTableColours)
{
    std::set<std::uint32_t> seen;
    // Each tick's colour must come from tip_colour_table and appear on the label with the low byte
    // as red and the high byte as blue. Across 200 ticks, more than one distinct colour must
    // appear.
    for (int i = 0; i < 200; ++i) {
        window->on_colour_tick();
        const std::uint32_t colour = window->tip_colour();
        EXPECT_NE(std::find(tip_colour_table.begin(), tip_colour_table.end(), colour), tip_colour_table.end());
        const QColor shown = label(window, "标签1")->palette().color(QPalette::WindowText);
        EXPECT_EQ(shown, QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                                static_cast<int>(colour >> 16)));
        seen.insert(colour);
    }
    EXPECT_GT(seen.size(), 1u);
    // The timer runs at 1000 ms and is already active without any call from the test.
    EXPECT_EQ(colour_timer(window)->interval(), 1000);
    EXPECT_TRUE(colour_timer(window)->isActive());
}

// A listing that is still loading is replaced by the one the user asks for next: only the
// second is listed, whatever order the answers come in.
TEST_F(MainWindowTest, ALaterListingReplacesOneThatIsStillLoading)
{
    listing(23, 1, 2, {1, 2, 3});
    listing(23, 2, 2, {21, 22});
    pick(category_box(window), 0);
    // Page 1 answers slowly, page 2 at once.
    site.delay("/sort/23/page/1", std::chrono::milliseconds(600));
    // No settle runs between the three clicks, so each request starts while the previous one is
    // still loading; only the final settle waits.
    pages().setEditText("1");
    QTest::mouseClick(next_page_button(window), Qt::LeftButton); // page 2
    pages().setEditText("2");
    QTest::mouseClick(previous_page_button(window), Qt::LeftButton); // page 1, which replaces page 2
    pages().setEditText("1");
    QTest::mouseClick(next_page_button(window), Qt::LeftButton); // page 2 again, which replaces page 1
    settle(window);
    ASSERT_EQ(list().row_count(), 2);
    // Column 7 holds the ids, so 21 and 22 prove that page 2's novels were listed, not page 1's.
    EXPECT_EQ(cell_utf8(list(), 0, 7), "21");
    EXPECT_EQ(cell_utf8(list(), 1, 7), "22");
    EXPECT_EQ(list().current_row(), 0);
}
