// The main window used with a screen reader: run with the accessibility bus up, screen
// reading switched on and a listener registered for its events, as Orca registers one
// (with_screen_reader.sh), on the xcb platform with real input.
#include <unistd.h>

#include <X11/keysym.h>

#include <filesystem>
#include <functional>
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
#include "combo_input.h"
#include "demo/pages.h"
#include "gui_fixture.h"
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
