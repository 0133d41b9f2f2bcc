/*
 * Tests of the settings window driven through real X input, each checked against the saved file
 * and against which canned site gets the listing requests. The fixture serves one page on each of
 * two sites and writes a settings file naming the old one. It builds a SettingsSession from that
 * file and a MainWindow from the session's context, then attaches the session to the window.
 * Ctrl+, opens the settings window, and fields are replaced by click, Ctrl+A and typing. A test
 * may rewrite the file and call start() again to rebuild the window from the new settings.
 */
#include <X11/keysym.h>

#include <gtest/gtest.h>

#include "support/text_printer.h"

#include <QCheckBox>
#include <QSpinBox>
#include <QTest>

#include "settings/setting_keys.h"
#include "settings_fixture.h"
#include "x_input.h"

using namespace lumavex;
using namespace lumavex::test;

namespace {

// The main window of a run whose settings file names a site, on the screen and driven
// through the X server; a second site waits to be typed into the settings window.
class SettingsInput : public ::testing::Test {
protected:
    // Both sites are ready before any window exists, but the settings file names only the old one,
    // so the new site is reached only once it is typed in.
    void SetUp() override
    {
        serve_one_page(old_site);
        serve_one_page(new_site);
        folder.write("site_root = \"" + old_site.root() + "\"\n");
        m_previous_ui = install_user_interface(&ui);
        start();
    }
    // The window goes before the session because it holds the session by the pointer given to
    // attach_settings; the user interface is restored last.
    void TearDown() override
    {
        window.reset();
        session.reset();
        install_user_interface(m_previous_ui);
    }

    // The old window is dropped before the session is replaced, so no window is left attached to a
    // session that is being destroyed; the new session rereads the file as it stands now.
    void start()
    {
        window.reset();
        session = std::make_unique<SettingsSession>(folder.file(), SettingOverrides{});
        window = std::make_unique<MainWindow>(session->context());
        window->attach_settings(session.get());
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // Ctrl+, as the user presses it; the settings window once it has the keyboard.
    SettingsWindow* press_ctrl_comma()
    {
        input.control_key(XK_comma);
        SettingsWindow* settings = nullptr;
        // The settings window is looked up as a child of the main window, and the wait gives it
        // five seconds to appear and become visible.
        const bool shown = wait_until([&] {
            settings = window->findChild<SettingsWindow*>();
            return settings != nullptr && settings->isVisible();
        }, std::chrono::seconds(5));
        // Null both when it never showed and when it never took the keyboard; every caller asserts
        // on this before typing into it.
        if (!shown || !QTest::qWaitForWindowActive(settings))
            return nullptr;
        return settings;
    }

    // Replaces a field's text as a user does: a click into it, Ctrl+A, typing.
    void retype(QLineEdit* field, const std::string& text)
    {
        input.click(field);
        // Ctrl+A selects the whole field, so the typing replaces the old address instead of being
        // inserted into it.
        input.control_key(XK_a);
        input.type(QString::fromStdString(text));
    }

    // The main window is activated again because the settings window last had the keyboard;
    // picking the first category and then its first page sends the requests in
    // first_page_requests.
    void list_first_page()
    {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        pick(category_box(window), 0);
        pick(page_box(window), 0);
    }

    CannedSite old_site;
    CannedSite new_site;
    SettingsFolder folder;
    RecordingUi ui;
    XInput input;
    std::unique_ptr<SettingsSession> session;
    std::unique_ptr<MainWindow> window;

private:
    UserInterface* m_previous_ui = nullptr;
};

// The requests, in order, that one listing of the first page sends to whichever site is
// configured.
const std::vector<std::string> first_page_requests = {"/sort/23", "/sort/23/page/1", "/post/1"};

} // namespace

TEST_F(SettingsInput, CtrlCommaOpensTheSettingsAndATypedAddressServesTheNextListing)
{
    SettingsWindow* settings = press_ctrl_comma();
    ASSERT_NE(settings, nullptr) << "Ctrl+, opens the settings window";
    EXPECT_EQ(settings->windowTitle().toStdString(), "设置");
    EXPECT_EQ(site_field(settings)->text().toStdString(), old_site.root());

    retype(site_field(settings), new_site.root());
    input.click(ok_button(settings));
    ASSERT_TRUE(wait_until([&] { return window->findChild<SettingsWindow*>() == nullptr; })) << "确定 closes it";
    // Only the changed key is written, after the file's heading.
    EXPECT_EQ(folder.content(), settings_heading + "site_root = \"" + new_site.root() + "\"\n");

    list_first_page();
    // Same window, same run: the new address takes effect at the next listing.
    EXPECT_EQ(new_site.targets(), first_page_requests) << "no restart: the next listing asks the new site";
    EXPECT_TRUE(old_site.targets().empty());
}

TEST_F(SettingsInput, ABadAddressIsRefusedWithItsReasonAndNothingIsSaved)
{
    const std::optional<std::string> before = folder.content();
    SettingsWindow* settings = press_ctrl_comma();
    ASSERT_NE(settings, nullptr);
    retype(site_field(settings), "ftp://novels.example");
    // Return triggers 确定, which refuses the ftp address and leaves the window open with the reason
    // shown.
    input.key(XK_Return); // the default button: 确定
    EXPECT_EQ(settings->problem_text(SettingKey::site_root).toStdString(),
              "站点地址应为 demo（内置演示站点）或 http(s)://主机[:端口]，不带路径");
    const QLabel* reason = control<QLabel>(settings, "编辑框_站点地址_原因");
    EXPECT_TRUE(reason->isVisible());
    // The reason label's top is within 20 pixels of the site field's bottom.
    EXPECT_LT(std::abs(reason->geometry().top() - site_field(settings)->geometry().bottom()), 20)
        << "the reason is next to its field";
    EXPECT_TRUE(settings->isVisible()) << "the window stays for the value to be corrected";
    EXPECT_TRUE(site_field(settings)->hasFocus());
    EXPECT_EQ(folder.content(), before);

    // Escape cancels; the file must still match what it held before the window opened.
    input.key(XK_Escape); // 取消
    ASSERT_TRUE(wait_until([&] { return window->findChild<SettingsWindow*>() == nullptr; }));
    EXPECT_EQ(folder.content(), before);
    list_first_page();
    EXPECT_EQ(old_site.targets(), first_page_requests) << "the site is the one before";
}

TEST_F(SettingsInput, TheLinkBesideAFailureOpensTheSettings)
{
    // Nothing listens on port 1 of loopback, so picking a category fails with the connection
    // message and shows the link to the settings.
    folder.write("site_root = \"http://127.0.0.1:1\"\n");
    start();
    window->activateWindow();
    pick(category_box(window), 0);
    EXPECT_EQ(failure_line(window), "无法读取分类的第一页：无法连接到 127.0.0.1:1");
    const QLabel* link = control<QLabel>(window.get(), "链接_打开设置");
    ASSERT_TRUE(link->isVisible());
    // The click lands in the middle of the link label.
    input.click(link, QPoint(link->width() / 2, link->height() / 2));
    ASSERT_TRUE(wait_until([&] {
        const SettingsWindow* settings = window->findChild<SettingsWindow*>();
        return settings != nullptr && settings->isVisible();
    }, std::chrono::seconds(5)));
}

// The keyboard alone: Up in the number box, Tab down to 启动时检查书架更新, Space ticks it,
// Enter saves both.
TEST_F(SettingsInput, TheStartSettingsAreSetWithTheKeyboardAndSaved)
{
    SettingsWindow* settings = press_ctrl_comma();
    ASSERT_NE(settings, nullptr);
    auto* transfers = control<QSpinBox>(settings, "数值框_同时下载数");
    auto* check_updates = control<QCheckBox>(settings, "复选框_启动时检查更新");
    ASSERT_FALSE(check_updates->isChecked());
    // At x = 6 the click lands in the number's text, not on the step arrows at the right edge.
    input.click(transfers, QPoint(6, transfers->height() / 2)); // into its text, away from the arrows
    // A single Up must turn the built-in value into the 3 that is checked in the saved file below.
    input.key(XK_Up);
    input.key(XK_Tab);
    // Two Tabs move from the number box to the check box; the wait below confirms the focus got
    // there.
    input.key(XK_Tab);
    ASSERT_TRUE(wait_until([&] { return check_updates->hasFocus(); })) << "Tab goes down the window";
    input.key(XK_space);
    ASSERT_TRUE(wait_until([&] { return check_updates->isChecked(); }));
    input.key(XK_Return); // the default button: 确定
    ASSERT_TRUE(wait_until([&] { return window->findChild<SettingsWindow*>() == nullptr; })) << "确定 closes it";
    const std::string saved = folder.content().value_or("");
    EXPECT_NE(saved.find("check_updates_on_start = true\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("max_transfers = 3\n"), std::string::npos) << saved;
    // A key the user never touched is left out of the file.
    EXPECT_EQ(saved.find("resume_on_start"), std::string::npos) << "left at its built-in value: " << saved;
}
