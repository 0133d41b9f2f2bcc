// Fills the novel list of the real main window with 100,000 rows, as a listing or a search
// does (a page of rows at a time, as each page's rows arrive, events handled after each),
// into the shown window and into a hidden one, and prints the rows per second of each.
//
// Run it on a display (or under bash tests/support/with_xvfb.sh) for the shown window's figure
// to mean what a user sees; QT_QPA_PLATFORM=offscreen also works.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <QApplication>
#include <QTest>

#include "app/main_window.h"
#include "app/novel_list.h"
#include "platform/codepage.h"
#include "app/qt_ui.h"

namespace {

constexpr int row_count = 100'000;
constexpr int rows_per_page = 50; // a result page of the site

double fill(lumavex::MainWindow& window)
{
    auto* list = window.findChild<lumavex::NovelList*>(QString::fromUtf8("超级列表框1"));
    list->remove_all_rows();
    QApplication::processEvents();
    lumavex::NovelRow row;
    row.author = lumavex::from_utf8("某位作者");
    row.size = lumavex::from_utf8("2.5 MB");
    row.publisher = lumavex::from_utf8("书友");
    row.published = lumavex::from_utf8("2026-12-13");
    row.link_prefix = lumavex::from_utf8("http://127.0.0.1:8391/post/");
    const auto start = std::chrono::steady_clock::now();
    std::vector<lumavex::NovelRow> page;
    for (int i = 0; i < row_count; ++i) {
        row.title = lumavex::from_utf8("第" + std::to_string(i) + "本书");
        row.post_id = lumavex::ascii(std::to_string(i).c_str());
        page.push_back(row);
        if (page.size() == rows_per_page || i + 1 == row_count) {
            window.append_novel_rows(page);
            page.clear();
            QApplication::processEvents();
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (list->row_count() != row_count)
        std::fprintf(stderr, "list_fill_bench: %d rows, not %d\n", list->row_count(), row_count);
    return row_count / seconds;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    const lumavex::AppContext context{lumavex::from_utf8("http://127.0.0.1:1"), lumavex::from_utf8("127.0.0.1:1")};

    lumavex::MainWindow shown(context);
    shown.show();
    if (!QTest::qWaitForWindowExposed(&shown))
        std::fprintf(stderr, "list_fill_bench: the window was not shown\n");
    const double shown_rate = fill(shown);
    shown.hide();

    lumavex::MainWindow hidden(context);
    const double hidden_rate = fill(hidden);

    std::printf("platform: %s, %d rows each\n", QGuiApplication::platformName().toUtf8().constData(), row_count);
    std::printf("rows per second, shown window: %.0f\n", shown_rate);
    std::printf("rows per second, hidden window: %.0f\n", hidden_rate);
    return 0;
}
