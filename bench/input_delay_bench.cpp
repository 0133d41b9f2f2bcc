// How long a key typed into the main window's keyword box (编辑框1) takes to show there while
// four transfers run at full speed: the real main window, its 下载 window open as 下载所选
// leaves it, four large archives of the demo site (served by threads of this process, as the
// program serves its bundled demo) fetched at once, each fetched again as soon as it ends, so
// that four run throughout. Each key goes through the X server (XTest), as a user's does; its
// delay runs from sending it until the box has painted the new text. Prints the rounds and the
// transfers' throughput to stderr and the median delay to stdout.
//
// Needs an X server with the XTest extension: run it under bash tests/support/with_xvfb.sh.
//
//   input_delay_bench [--keys N (default 40)] [--mib M (each archive's size, default 128)]
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "app/downloads_window.h"
#include "app/main_window.h"
#include "app/transfer_hub.h"
#include "demo/site_server.h"
#include "platform/codepage.h"

// After Qt: Xlib defines macros (Status, Bool, ...) that Qt's headers refuse.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int first_novel = 1001;
constexpr int transfer_count = 4;

// Records when the box last finished a paint and when its text last changed.
class BoxWatch final : public QObject {
public:
    Clock::time_point painted{};
    Clock::time_point changed{};
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint)
            return QObject::eventFilter(watched, event);
        // The box paints now, as it would right after this filter; the time is taken when
        // the new text is drawn.
        watched->event(event);
        painted = Clock::now();
        return true;
    }
};

int running_transfers(lumavex::MainWindow& window)
{
    const auto& list = window.transfers().transfers();
    return static_cast<int>(std::count_if(list.begin(), list.end(), [](const lumavex::TransferStatus& s) {
        return s.state == lumavex::TransferState::running && s.bytes > s.resumed_from;
    }));
}

std::int64_t bytes_fetched(lumavex::MainWindow& window)
{
    std::int64_t sum = 0;
    for (const lumavex::TransferStatus& s : window.transfers().transfers())
        sum += s.bytes - s.resumed_from;
    return sum;
}

} // namespace

int main(int argc, char* argv[])
{
    int keys = 40;
    std::size_t mib = 128;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--keys") == 0)
            keys = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--mib") == 0)
            mib = static_cast<std::size_t>(std::max(1, std::atoi(argv[i + 1])));
    }

    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("lumavex-input-delay-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(home / "books");
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);

    Display* display = XOpenDisplay(nullptr);
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (display == nullptr || !XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
        std::fprintf(stderr, "input_delay_bench: no X server with the XTest extension\n");
        return 1;
    }

    lumavex::demo::SiteServer site({.archive_text_bytes = mib * 1024 * 1024});
    if (site.bind(0) <= 0) {
        std::fprintf(stderr, "input_delay_bench: the demo site cannot listen\n");
        return 1;
    }
    std::thread serving([&] { site.serve(); });
    std::vector<lumavex::TransferOrder> orders;
    for (int i = 0; i < transfer_count; ++i) {
        const lumavex::demo::Novel& novel = *site.catalogue().novel(first_novel + i);
        site.archive(novel); // made now, not while keys are timed
        lumavex::TransferOrder order;
        order.novel = {lumavex::from_utf8(std::to_string(novel.id)), lumavex::from_utf8(novel.title),
                       lumavex::from_utf8(novel.author), lumavex::from_utf8(novel.size)};
        order.folder = home / "books";
        order.kept = true;
        orders.push_back(order);
    }

    int status = 0;
    const auto measure = [&]() -> int {
        QApplication application(argc, argv);
        lumavex::AppContext context;
        context.site_root = lumavex::from_utf8(site.root());
        context.update_host = lumavex::from_utf8("127.0.0.1:1");
        context.download_folder = home / "books";
        lumavex::MainWindow window(context);
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowExposed(&window) || !QTest::qWaitForWindowActive(&window)) {
            std::fprintf(stderr, "input_delay_bench: the main window was not shown\n");
            return 1;
        }
        auto* box = window.findChild<QLineEdit*>(QStringLiteral("编辑框1"));

        // Four at once, as the settings allow; a transfer that ends is fetched again afresh.
        lumavex::TransferHub& hub = window.transfers();
        hub.set_max_transfers(transfer_count);
        QObject::connect(&hub, &lumavex::TransferHub::ended, &window, [&](int row) {
            lumavex::TransferOrder again = hub.transfers().at(static_cast<std::size_t>(row)).order;
            again.again = true;
            hub.add({again});
        });
        hub.add(orders);
        // The 下载 window opens as 下载所选 opens it; the user goes back to the main window.
        QWidget* downloads = window.open_downloads();
        if (!QTest::qWaitForWindowActive(downloads))
            std::fprintf(stderr, "input_delay_bench: the 下载 window did not open\n");
        if (!QTest::qWaitFor([&] { return running_transfers(window) == transfer_count; }, 30'000)) {
            std::fprintf(stderr, "input_delay_bench: four transfers did not start\n");
            return 1;
        }
        const auto box_has_focus = [&] { return QApplication::activeWindow() == &window && box->hasFocus(); };
        for (int attempt = 0; attempt < 10 && !box_has_focus(); ++attempt) {
            window.activateWindow();
            box->setFocus();
            QTest::qWait(300);
        }
        if (!box_has_focus()) {
            std::fprintf(stderr, "input_delay_bench: the keyword box did not get the focus\n");
            return 1;
        }
        BoxWatch watch;
        box->installEventFilter(&watch);
        QObject::connect(box, &QLineEdit::textChanged, box, [&] { watch.changed = Clock::now(); });
        QTimer wake; // ends a wait that nothing else would end
        wake.start(100);
        std::mt19937 random(26);
        std::vector<double> delays;
        int fewer_running = 0;
        const std::int64_t bytes_before = bytes_fetched(window);
        const Clock::time_point began = Clock::now();
        for (int k = 0; k < keys; ++k) {
            // A typist's pace, not in step with the transfers' progress.
            QTest::qWait(std::uniform_int_distribution<int>(60, 140)(random));
            if (running_transfers(window) < transfer_count)
                ++fewer_running;
            const int length = box->text().size();
            const KeyCode code = XKeysymToKeycode(display, XK_a + static_cast<KeySym>(k % 26));
            const Clock::time_point sent = Clock::now();
            XTestFakeKeyEvent(display, code, True, CurrentTime);
            XTestFakeKeyEvent(display, code, False, CurrentTime);
            XFlush(display);
            const auto shown = [&] { return box->text().size() == length + 1 && watch.painted > watch.changed; };
            while (!shown() && Clock::now() - sent < std::chrono::seconds(3))
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (!shown()) {
                const QWidget* focus = QApplication::focusWidget();
                std::fprintf(stderr, "input_delay_bench: key %d was not shown (the box holds \"%s\", the focus is on %s)\n",
                             k + 1, box->text().toUtf8().constData(),
                             focus != nullptr ? focus->objectName().toUtf8().constData() : "nothing");
                status = 1;
                continue;
            }
            delays.push_back(std::chrono::duration<double>(watch.painted - sent).count());
            if (std::getenv("INPUT_DELAY_BENCH_TRACE") != nullptr)
                std::fprintf(stderr, "key %d: %.4f s, %d running\n", k + 1, delays.back(), running_transfers(window));
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
        const double mib_per_second =
            static_cast<double>(bytes_fetched(window) - bytes_before) / seconds / (1024.0 * 1024.0);
        box->removeEventFilter(&watch);

        std::sort(delays.begin(), delays.end());
        if (delays.empty())
            return 1;
        std::fprintf(stderr, "platform: %s; %zu keys over %.1f s, four transfers ran at %.0f MiB/s in all "
                             "(fewer than four before %d keys); delays min %.4f, max %.4f s\n",
                     QGuiApplication::platformName().toUtf8().constData(), delays.size(), seconds, mib_per_second,
                     fewer_running, delays.front(), delays.back());
        const std::size_t n = delays.size();
        const double median = n % 2 == 1 ? delays[n / 2] : (delays[n / 2 - 1] + delays[n / 2]) / 2;
        std::printf("median input delay while 4 transfers run: %.3f\n", median);
        hub.pause_all();
        return status;
    };
    status = measure();
    site.stop();
    serving.join();
    XCloseDisplay(display);
    std::filesystem::remove_all(home);
    return status;
}
