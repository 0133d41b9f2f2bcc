// The main window used with a screen reader: run with the accessibility bus up, screen
// reading switched on and a listener registered for its events, as Orca registers one
// (with_screen_reader.sh), on the xcb platform with real input. The shelf's buttons are
// pressed as a screen reader's user presses them: found by name over AT-SPI and pressed
// through their action.
#include <stdlib.h>
#include <unistd.h>

#include <atspi/atspi.h>

#include <X11/keysym.h>

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/text_printer.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>

#include "app/picture_box.h"
#include "app/settings_session.h"
#include "app/shelf_model.h"
#include "app/shelf_updates.h"
#include "app/shelf_window.h"
#include "app/transfer_hub.h"
#include "combo_input.h"
#include "demo/pages.h"
#include "demo/site_server.h"
#include "gui_fixture.h"
#include "library/file_digest.h"
#include "library/library.h"
#include "support/demo_site_thread.h"
#include "support/file_content.h"
#include "support/scratch_folder.h"
#include "x_input.h"

using namespace lumavex;
using namespace lumavex::test;

namespace {

// What a screen reader is told of one object of the window's accessible tree.
struct Heard {
    QString name;
    QString description;
    QAccessible::Role role;
};

// Every object a screen reader reaches from the window, walking the accessible tree down.
void walk(QAccessibleInterface* object, std::vector<Heard>& heard)
{
    if (object == nullptr || object->state().invisible)
        return;
    heard.push_back({object->text(QAccessible::Name), object->text(QAccessible::Description), object->role()});
    for (int i = 0; i < object->childCount(); ++i)
        walk(object->child(i), heard);
}

class ScreenReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int page = 1; page <= 2; ++page)
            listing(page);
        demo::Novel found = listing_novel(71, "书71");
        site.page("/index.php?keyword=k", demo::search_page(site.root(), "k", 1, 1, {&found}));
        site.page("/post/71", "<p></p>");

        m_previous_ui = install_user_interface(&ui);
        settings_file = std::filesystem::temp_directory_path() / ("lumavex-reader-" + std::to_string(::getpid()) + ".toml");
        settings = std::make_unique<SettingsSession>(settings_file, SettingOverrides{});
        window = std::make_unique<MainWindow>(AppContext{from_utf8(site.root()), from_utf8("127.0.0.1:1")});
        window->attach_settings(settings.get());
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        ASSERT_TRUE(QTest::qWaitFor([] { return QAccessible::isActive(); }, 5000))
            << "the window talks to the accessibility bus";
    }
    void TearDown() override
    {
        window.reset();
        install_user_interface(m_previous_ui);
        std::filesystem::remove(settings_file);
    }

    // Page `page` of 都市·娱乐 (of three; the third is missing), five novels 10 × page + 1...
    void listing(int page)
    {
        std::vector<demo::Novel> novels;
        for (int row = 1; row <= 5; ++row) {
            const int id = page * 10 + row;
            novels.push_back(listing_novel(id, "书" + std::to_string(id)));
            site.page("/post/" + std::to_string(id), "<p></p>");
        }
        std::vector<const demo::Novel*> pointers;
        for (const auto& n : novels)
            pointers.push_back(&n);
        const std::string html = demo::category_page(site.root(), {23, "都市·娱乐", 3, true}, page, pointers);
        site.page("/sort/23/page/" + std::to_string(page), html);
        if (page == 1)
            site.page("/sort/23", html);
    }

    // The requests made since the last call, once the window has shown what they brought.
    std::vector<std::string> new_requests()
    {
        settle(window);
        const std::vector<std::string> all = site.targets();
        std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(m_seen), all.end());
        m_seen = all.size();
        return fresh;
    }

    std::vector<Heard> heard() const
    {
        std::vector<Heard> all;
        walk(QAccessible::queryAccessibleInterface(window.get()), all);
        return all;
    }

    CannedSite site;
    RecordingUi ui;
    XInput input;
    std::filesystem::path settings_file;
    std::unique_ptr<SettingsSession> settings;
    std::unique_ptr<MainWindow> window;

private:
    UserInterface* m_previous_ui = nullptr;
    std::size_t m_seen = 0;
};

} // namespace

// Each pick and each search sends its requests once, whether made with the keys or the mouse.
TEST_F(ScreenReader, EveryRequestIsSentOnce)
{
    const struct {
        const char* action;
        std::function<void()> run;
        std::vector<std::string> requests;
    } steps[] = {
        {"a category picked with the keys", [&] { key_to_item(input, category_box(window), 0); }, {"/sort/23"}},
        {"a page picked with the keys", [&] { key_to_item(input, page_box(window), 0); },
         {"/sort/23/page/1", "/post/11"}},
        {"a page picked with the mouse", [&] { click_item(input, page_box(window), 1); },
         {"/sort/23/page/2", "/post/21"}},
        {"the same page picked with the keys again", [&] { key_to_item(input, page_box(window), 1); },
         {"/sort/23/page/2", "/post/21"}},
        {"a click on 搜索",
         [&] {
             input.click(keyword_box(window));
             input.type("k");
             input.click(search_button(window));
         },
         // A search of one result page reads its address twice (the paging, then the rows),
         // with a screen reader or without.
         {"/index.php?keyword=k", "/index.php?keyword=k", "/post/71"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.action);
        step.run();
        EXPECT_EQ(new_requests(), step.requests);
    }
    EXPECT_EQ(ui.messages.size(), 1u) << "one search, one result box";
}

// A page that cannot be read: the failure line and its link to the settings are in the
// window's accessible tree with their names, and the list's earlier cover goes with its rows.
TEST_F(ScreenReader, TheFailureLineAndItsLinkAreHeard)
{
    key_to_item(input, category_box(window), 0);
    key_to_item(input, page_box(window), 1);
    settle(window);
    ASSERT_TRUE(cover(window)->has_picture());

    key_to_item(input, page_box(window), 2); // page 3 is missing
    settle(window);
    EXPECT_EQ(novel_list(window)->row_count(), 0);
    EXPECT_FALSE(cover(window)->has_picture()) << "no cover of a novel no longer listed";

    const std::vector<Heard> all = heard();
    const auto find = [&](const QString& name) {
        return std::find_if(all.begin(), all.end(), [&](const Heard& h) { return h.name.startsWith(name); });
    };
    const auto line = find(QString::fromUtf8("无法读取第 3 页："));
    ASSERT_NE(line, all.end()) << "the failure line is reachable";
    EXPECT_EQ(line->name.toStdString(), failure_line(window));
    EXPECT_EQ(line->description, QString::fromUtf8("读取失败"));
    const auto link = find(QString::fromUtf8("更改站点设置…"));
    ASSERT_NE(link, all.end()) << "its link is reachable";
    EXPECT_EQ(link->description, QString::fromUtf8("设置（Ctrl+,）"));
}

namespace {

// The first object under `node` (itself included) named `name` of `role`, depth first; a
// reference for the caller to drop, or nullptr.
AtspiAccessible* find_over_atspi(AtspiAccessible* node, const std::string& name, AtspiRole role, int depth = 0)
{
    gchar* own = atspi_accessible_get_name(node, nullptr);
    const bool named = own != nullptr && name == own;
    g_free(own);
    if (named && atspi_accessible_get_role(node, nullptr) == role)
        return static_cast<AtspiAccessible*>(g_object_ref(node));
    if (depth >= 8)
        return nullptr;
    const gint children = atspi_accessible_get_child_count(node, nullptr);
    for (gint i = 0; i < children; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
        if (child == nullptr)
            continue;
        AtspiAccessible* found = find_over_atspi(child, name, role, depth + 1);
        g_object_unref(child);
        if (found != nullptr)
            return found;
    }
    return nullptr;
}

// Presses the button named `button` in this program's window named `window` as a screen reader
// does: the objects found over the accessibility bus, the button's "Press" action done. Blocks
// on calls that this program answers on its window thread: call it from another thread while
// that one runs its events. Empty when pressed, else why not.
std::string press_over_atspi(const std::string& window, const std::string& button)
{
    static const bool connected = atspi_init() >= 0;
    if (!connected)
        return "no accessibility bus";
    AtspiAccessible* desktop = atspi_get_desktop(0);
    AtspiAccessible* target = nullptr;
    const gint applications = atspi_accessible_get_child_count(desktop, nullptr);
    for (gint i = 0; i < applications && target == nullptr; ++i) {
        AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (application == nullptr)
            continue;
        // The program's windows are its application's children.
        if (atspi_accessible_get_process_id(application, nullptr) == static_cast<guint>(::getpid())) {
            const gint windows = atspi_accessible_get_child_count(application, nullptr);
            for (gint w = 0; w < windows && target == nullptr; ++w) {
                AtspiAccessible* frame = atspi_accessible_get_child_at_index(application, w, nullptr);
                if (frame == nullptr)
                    continue;
                gchar* name = atspi_accessible_get_name(frame, nullptr);
                if (name != nullptr && window == name)
                    target = find_over_atspi(frame, button, ATSPI_ROLE_PUSH_BUTTON);
                g_free(name);
                g_object_unref(frame);
            }
        }
        g_object_unref(application);
    }
    g_object_unref(desktop);
    if (target == nullptr)
        return "no push button " + button + " in the window " + window;
    std::string why = "the button has no Press action";
    AtspiAction* action = atspi_accessible_get_action_iface(target);
    if (action != nullptr) {
        const gint actions = atspi_action_get_n_actions(action, nullptr);
        for (gint i = 0; i < actions; ++i) {
            gchar* name = atspi_action_get_action_name(action, i, nullptr);
            const bool press = name != nullptr && std::string(name) == "Press";
            g_free(name);
            if (!press)
                continue;
            GError* error = nullptr;
            why = atspi_action_do_action(action, i, &error) ? "" : (error != nullptr ? error->message : "refused");
            g_clear_error(&error);
            break;
        }
        g_object_unref(action);
    }
    g_object_unref(target);
    return why;
}

// The shelf of a library that holds one novel the demo site has since posted again.
class ScreenReaderShelf : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        std::filesystem::create_directories(folder / "books");
        const demo::Novel& n = *site->catalogue().novel(1002);
        old_archive = site->archive(n);
        old_size = n.size;
        write_file(folder / "books" / "1002.zip", old_archive);
        LibraryEntry row;
        row.site = "site";
        row.address = site->root();
        row.post_id = "1002";
        row.title = n.title;
        row.author = n.author;
        row.size = n.size;
        row.published = n.time;
        ASSERT_TRUE(Library(default_library_file())
                        .record_ended(row, folder / "books" / "1002.zip", static_cast<std::int64_t>(old_archive.size()),
                                      LibraryState::complete, *sha256_of_file(folder / "books" / "1002.zip")));
        site->repost({.id = 1002});

        m_previous_ui = install_user_interface(&ui);
        AppContext context{from_utf8(site->root()), from_utf8("127.0.0.1:1")};
        context.download_folder = folder / "books";
        window = std::make_unique<MainWindow>(context);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(QTest::qWaitFor([] { return QAccessible::isActive(); }, 5000));
        shelf = window->open_shelf();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shelf));
        ASSERT_TRUE(wait_until([&] { return !shelf->busy() && shelf->model().rowCount() == 1; }));
    }
    void TearDown() override
    {
        window.reset();
        install_user_interface(m_previous_ui);
    }

    // Presses the shelf's button over AT-SPI, the window thread running its events meanwhile.
    std::string press(const std::string& button)
    {
        std::future<std::string> pressed = std::async(std::launch::async, [button] { return press_over_atspi("书架", button); });
        wait_until([&] { return pressed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                   std::chrono::seconds(30));
        return pressed.wait_for(std::chrono::seconds(0)) == std::future_status::ready ? pressed.get() : "no answer";
    }

    std::string state() const
    {
        return shelf->model().index(0, ShelfModel::state_column).data().toString().toStdString();
    }

    ScratchFolder folder{"lumavex-reader-shelf"};
    DemoSite site;
    std::string old_archive;
    std::string old_size;
    RecordingUi ui;
    std::unique_ptr<MainWindow> window;
    ShelfWindow* shelf = nullptr;

private:
    UserInterface* m_previous_ui = nullptr;
};

} // namespace

// 检查更新 pressed over AT-SPI marks the novel (the sizes in the mark's tooltip); 下载更新 pressed
// the same way fetches the new copy and keeps the old one beside it.
TEST_F(ScreenReaderShelf, TheUpdateButtonsArePressedThroughTheirActions)
{
    ASSERT_EQ(state(), "完整");
    ASSERT_EQ(press("检查更新"), "");
    ASSERT_TRUE(wait_until([&] { return !window->shelf_updates().running() && !shelf->busy() && state() == "有更新"; },
                           std::chrono::seconds(30)));
    const std::string new_size = site->catalogue().novel(1002)->size;
    EXPECT_EQ(shelf->model().index(0, ShelfModel::state_column).data(Qt::ToolTipRole).toString().toStdString(),
              "网站上有更新：" + old_size + " → " + new_size);

    ASSERT_EQ(press("下载更新"), "");
    ASSERT_TRUE(wait_until(
        [&] {
            const auto& transfers = window->transfers().transfers();
            return transfers.size() == 1 && transfers.front().state == TransferState::done;
        },
        std::chrono::seconds(60)));
    EXPECT_EQ(file_content(folder / "books" / "1002.zip"), site->archive(*site->catalogue().novel(1002)));
    EXPECT_EQ(file_content(folder / "books" / "1002.previous.zip"), old_archive);
    EXPECT_TRUE(wait_until([&] { return !shelf->busy() && state() == "完整"; })) << "the mark goes with the update";
}
