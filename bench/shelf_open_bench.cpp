// Opens the 书架 window of the real main window on a library of 10,000 novels and times it
// from the request (MainWindow::open_shelf, what Ctrl+B runs) until the window is exposed,
// has read the library, lists every novel and has painted its list since. Each round is a
// new main window, so the library is opened afresh as at a program's start. Prints the
// rounds and the platform to stderr and the median to stdout.
//
// Run it on a display or under bash tests/support/with_xvfb.sh (the figure a user sees);
// QT_QPA_PLATFORM=offscreen also works.
//
//   shelf_open_bench [--rounds N (default 7)]
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "app/main_window.h"
#include "app/shelf_model.h"
#include "app/shelf_window.h"
#include "library/library.h"
#include "platform/codepage.h"

namespace {

constexpr int novel_count = 10'000;
const char* const site = "http://127.0.0.1:8391";

using Clock = std::chrono::steady_clock;

// A library as a reader's grows it: every novel downloaded whole, a few cut off.
void fill_library(const std::filesystem::path& file, const std::filesystem::path& books)
{
    lumavex::Library library(file);
    for (int i = 0; i < novel_count; ++i) {
        lumavex::LibraryEntry novel;
        novel.site = site;
        novel.post_id = std::to_string(100'000 + i);
        novel.title = "第" + std::to_string(i) + "本书·长夜将明";
        novel.author = "作者" + std::to_string(i % 997);
        novel.size = std::to_string(1 + i % 9) + "." + std::to_string(i % 10) + " MB";
        const std::filesystem::path archive = books / (novel.post_id + ".zip");
        const std::int64_t bytes = 1'000'000 + i;
        library.record_started(novel, archive, 0);
        const bool whole = i % 20 != 0;
        library.record_ended(novel, archive, whole ? bytes : bytes / 2,
                             whole ? lumavex::LibraryState::complete : lumavex::LibraryState::partial,
                             whole ? std::string(64, 'a') : std::string());
    }
}

// Records when the list's viewport was last painted.
class PaintWatch final : public QObject {
public:
    Clock::time_point last_paint{};
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            last_paint = Clock::now();
        return QObject::eventFilter(watched, event);
    }
};

double open_once(const lumavex::AppContext& context)
{
    lumavex::MainWindow window(context);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        std::fprintf(stderr, "shelf_open_bench: the main window was not shown\n");
    QTest::qWait(200); // the window's own start settles

    bool reloaded = false;
    Clock::time_point reloaded_at{};
    PaintWatch watch;
    const Clock::time_point start = Clock::now();
    lumavex::ShelfWindow* shelf = window.open_shelf();
    QObject::connect(shelf, &lumavex::ShelfWindow::reloaded, shelf, [&] {
        reloaded = true;
        reloaded_at = Clock::now();
    });
    shelf->view()->viewport()->installEventFilter(&watch);
    const auto shown = [&] {
        return reloaded && shelf->windowHandle() != nullptr && shelf->windowHandle()->isExposed()
            && shelf->view()->model()->rowCount() == novel_count && watch.last_paint > reloaded_at;
    };
    // Each pass sleeps until something arrives and handles it, a paint included, before the
    // condition is looked at; the timer only ends a wait that nothing would end.
    QTimer wake;
    wake.start(100);
    while (!shown() && Clock::now() - start < std::chrono::seconds(30))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!shown())
        std::fprintf(stderr, "shelf_open_bench: the shelf did not list %d novels\n", novel_count);
    shelf->view()->viewport()->removeEventFilter(&watch);
    shelf->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return seconds;
}

} // namespace

int main(int argc, char* argv[])
{
    int rounds = 7;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));

    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("lumavex-shelf-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(home / "books");
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    fill_library(lumavex::default_library_file(), home / "books");

    QApplication application(argc, argv);
    const lumavex::AppContext context{lumavex::from_utf8(site), lumavex::from_utf8("127.0.0.1:1")};
    std::vector<double> times;
    for (int round = 1; round <= rounds; ++round) {
        times.push_back(open_once(context));
        std::fprintf(stderr, "round %d: %.3f s\n", round, times.back());
    }
    std::filesystem::remove_all(home);

    std::sort(times.begin(), times.end());
    const double median = times.size() % 2 == 1 ? times[times.size() / 2]
                                                : (times[times.size() / 2 - 1] + times[times.size() / 2]) / 2;
    std::fprintf(stderr, "platform: %s\n", QGuiApplication::platformName().toUtf8().constData());
    std::printf("median seconds shelf of %d novels shown: %.2f\n", novel_count, median);
    return 0;
}
