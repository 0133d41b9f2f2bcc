// The 书架 window's check box 通过局域网共享书架 through real input: a click starts the catalogue
// (the address it shows answers, with the library in it), a second click stops it.
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <X11/keysym.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QTest>

#include "app/shelf_sharing_panel.h"
#include "app/shelf_window.h"
#include "gui_fixture.h"
#include "library/library.h"
#include "serve/http_probe.h"
#include "settings/settings_file.h"
#include "support/demo_site_thread.h"
#include "support/scratch_folder.h"
#include "x_input.h"

using namespace lumavex;
using namespace lumavex::test;

namespace {

// XDG_DATA_HOME and XDG_CONFIG_HOME point into the scratch folder, so the library and the settings
// file the window reads belong to this test.
TEST(ShelfSharingInput, TheCheckBoxStartsAndStopsTheCatalogue)
{
    ScratchFolder folder{"lumavex-shelf-sharing"};
    ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    // Tests reach only loopback: the settings aim the catalogue there.
    const std::uint16_t port = free_port();
    // The listen address is written before the window is created, on a free loopback port that the
    // address label and the probes below expect.
    ASSERT_TRUE(change_settings_file(folder / "config" / "lumavex" / "config.toml",
                                     {{SettingKey::serve_listen, "127.0.0.1:" + std::to_string(port)}})
                    .ok());
    {
        std::filesystem::create_directories(folder / "books");
        const std::filesystem::path archive = folder / "books" / "1001.zip";
        // The archive's bytes are never checked; only the entry's title has to reach the feed.
        std::ofstream(archive, std::ios::binary) << "PK\x03\x04 the novel";
        Library library(default_library_file());
        LibraryEntry entry;
        entry.site = "http://novels.test";
        entry.post_id = "1001";
        entry.title = "共享的小说";
        entry.author = "某人";
        entry.size = "1K";
        entry.file = archive;
        library.record_started(entry, archive, 0);
        // Recorded as started and then ended complete, so the library holds one finished entry
        // whose title, 共享的小说, is searched for in the feed; the library object closes at the end of
        // this block, before the window opens it.
        library.record_ended(entry, archive, 16, LibraryState::complete, "00");
    }
    DemoSite site;
    AppContext context;
    context.site_root = from_utf8(site->root());
    context.update_host = from_utf8("127.0.0.1:1");
    context.download_folder = folder / "books";
    // The update host is port 1 on loopback, where nothing answers.
    auto window = std::make_unique<MainWindow>(context);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    XInput input;

    // Ctrl+B opens the shelf window as a separate top-level window, so it is found by scanning the
    // application's top-level widgets.
    input.control_key(XK_b);
    ShelfWindow* shelf = nullptr;
    ASSERT_TRUE(wait_until([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* s = qobject_cast<ShelfWindow*>(w); s != nullptr && s->isVisible())
                shelf = s;
        return shelf != nullptr && !shelf->busy();
    }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shelf));
    // Controls are found by object name; the accessible name is checked on its own.
    QCheckBox* box = shelf->findChild<QCheckBox*>(QStringLiteral("复选框_共享书架"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->accessibleName(), QStringLiteral("通过局域网共享书架"));
    auto* words = shelf->findChild<QLabel*>(QStringLiteral("共享书架地址"));
    auto* code = shelf->findChild<QLabel*>(QStringLiteral("共享书架二维码"));
    ASSERT_TRUE(words != nullptr && code != nullptr);

    // On the box itself, as a user clicks it (the control is wider than what takes a click).
    const QPoint on_box(8, box->height() / 2);
    // The click goes eight pixels in from the left, on the check box itself rather than on its
    // wide label.
    input.click(box, on_box);
    const QString address = QStringLiteral("http://127.0.0.1:%1/opds").arg(port);
    // Checking starts the server in the background; the wait lasts until the label shows the
    // loopback address with the chosen port and the /opds path.
    ASSERT_TRUE(wait_until([&] { return words->text().contains(address); })) << words->text().toStdString();
    EXPECT_TRUE(box->isChecked());
    EXPECT_FALSE(words->text().contains(QStringLiteral("密码"))) << "no password on loopback";
    EXPECT_TRUE(code->isVisible());
    EXPECT_FALSE(code->pixmap().isNull());
    // The first page of the full catalogue must answer 200 and contain the recorded title.
    const std::optional<ProbeResponse> feed = probe(port, "/opds/all?page=1");
    ASSERT_TRUE(feed);
    EXPECT_EQ(feed->status, 200);
    EXPECT_NE(feed->body.find("共享的小说"), std::string::npos);

    // A second click on the same spot unchecks the box.
    input.click(box, on_box);
    EXPECT_FALSE(box->isChecked());
    // The server is stopped once connecting to its port fails; the address label is then cleared.
    EXPECT_TRUE(wait_until([&] { return !ProbeConnection(port).connected(); })) << "unchecking stops the server";
    EXPECT_TRUE(words->text().isEmpty());
    // The window is dropped while the scratch folder and its library still exist.
    window.reset();
}

TEST(ShelfSharingInput, TheQrCodeHoldsModulesAndAQuietZone)
{
    // The image must be square; the test expects white at (2, 2) in the quiet zone and dark at
    // (17, 17), that is 4 × 4 + 1, the finder pattern's corner.
    const QImage image = qr_code_image("http://192.168.1.5:8399/opds", 4);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), image.height());
    // The quiet zone is white, and the finder pattern's corner is dark.
    EXPECT_EQ(qGray(image.pixel(2, 2)), 255);
    EXPECT_EQ(qGray(image.pixel(4 * 4 + 1, 4 * 4 + 1)), 0);
}

} // namespace
