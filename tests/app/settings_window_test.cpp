#include <gtest/gtest.h>

#include "support/text_printer.h"

#include <QAccessible>
#include <QCheckBox>
#include <QPointer>
#include <QSpinBox>
#include <QTest>

#include "demo/catalogue.h"
#include "settings/setting_keys.h"
#include "settings_fixture.h"

using namespace lumavex;
using namespace lumavex::test;

namespace {

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override { m_previous_ui = install_user_interface(&ui); }
    void TearDown() override
    {
        window.reset();
        session.reset();
        install_user_interface(m_previous_ui);
    }

    // The window program's start: the settings file, the command line, the main window.
    void start(SettingOverrides options = {})
    {
        session = std::make_unique<SettingsSession>(folder.file(), std::move(options));
        window = std::make_unique<MainWindow>(session->context());
        window->attach_settings(session.get());
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // Lists page 1 of 都市·娱乐 as a user picks it.
    // 确定, and waiting until the values are written (off the window thread) and applied; the
    // window closes then, and may be gone.
    void save(SettingsWindow* settings)
    {
        const QPointer<SettingsWindow> open(settings);
        settings->on_ok();
        ASSERT_TRUE(wait_until([&] { return open.isNull() || !open->saving(); }));
    }

    void list_first_page()
    {
        // The offscreen platform does not give the activation back once a window over it closed.
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        pick(category_box(window), 0);
        pick(page_box(window), 0);
    }

    SettingsFolder folder;
    RecordingUi ui;
    std::unique_ptr<SettingsSession> session;
    std::unique_ptr<MainWindow> window;

private:
    UserInterface* m_previous_ui = nullptr;
};

} // namespace

// A fresh account: no settings file, no option, no site started by the test. The bundled
// demo catalogue is the site, served from inside; its version page answers the update check.
TEST_F(SettingsTest, AFirstStartListsTheBundledDemoCatalogue)
{
    start();
    EXPECT_EQ(window->windowTitle().toStdString(), "Lumavex by Tavrel — 演示站点");
    window->on_created();
    settle(window);
    EXPECT_TRUE(ui.messages.empty()) << "no box about the network: " << ui.messages.front().text;

    list_first_page();
    const demo::Catalogue catalogue;
    const auto novels = catalogue.page(23, 1);
    ASSERT_EQ(novel_list(window)->row_count(), static_cast<int>(novels.size()));
    for (int row = 0; row < novel_list(window)->row_count(); ++row)
        EXPECT_EQ(cell_utf8(*novel_list(window), row, 1), novels[static_cast<std::size_t>(row)]->title);
    EXPECT_EQ(page_box(window)->count(), catalogue.category(23)->page_count);
    EXPECT_EQ(failure_line(window), "");
    EXPECT_FALSE(folder.content()) << "starting writes no settings file";
}

// A broken file: its warning in the failure line and in the settings window, the built-in
// values for what is broken, and the file as it was.
TEST_F(SettingsTest, ABrokenFileIsSaidAndItsBrokenValuesAreTheBuiltInOnes)
{
    const std::string path = folder.file().string();
    const struct {
        std::string content;
        std::string warning;
    } cases[] = {
        {"update_host = \"demo\"\nsite_root = http://novels.example\n",
         "设置文件 " + path + " 第 2 行 site_root：不是有效的 TOML，已改用全部内置值（保存设置后恢复正常）"},
        {"site_root = \"novels.example\"\nproxy = \"a@b:1\"\n",
         "设置文件 " + path + " 第 1 行 site_root：站点地址应为 demo（内置演示站点）或 http(s)://主机[:端口]，不带路径，"
                             "已改用内置值（另有 1 处问题，见设置）"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        folder.write(c.content);
        start();
        EXPECT_EQ(failure_line(window), c.warning);
        EXPECT_EQ(window->windowTitle().toStdString(), "Lumavex by Tavrel — 演示站点") << "the built-in site";
        SettingsWindow* settings = window->open_settings();
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(site_field(settings)->text().toStdString(), "demo");
        const QLabel* warning = control<QLabel>(settings, "标签_设置文件警告");
        EXPECT_EQ(warning->text().toStdString().substr(0, 40), c.warning.substr(0, 40));
        settings->reject();
        EXPECT_EQ(folder.content(), c.content) << "not rewritten until the user saves";
        window.reset();
        session.reset();
    }
}

// Saving applies at once. A field the user changed replaces the command line's value for the
// rest of the run; one left alone keeps it.
TEST_F(SettingsTest, SavingAppliesAtOnceAndAChangedFieldReplacesTheOption)
{
    CannedSite old_site;
    CannedSite new_site;
    serve_one_page(old_site);
    serve_one_page(new_site);
    start({{SettingKey::site_root, old_site.root()}});
    EXPECT_EQ(window->windowTitle().toStdString(), "Lumavex by Tavrel");
    // The built-in update host is the demo's version page, which lists only this version: with
    // another site there is nothing to ask, and no box about the network.
    window->on_created();
    settle(window);
    EXPECT_TRUE(ui.messages.empty());

    SettingsWindow* settings = window->open_settings();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(site_field(settings)->text().toStdString(), "demo") << "the file's value, else the built-in one";
    EXPECT_NE(control<QLabel>(settings, "编辑框_站点地址_命令行")->text().toStdString().find(old_site.root()),
              std::string::npos);
    update_field(settings)->setText(QStringLiteral("maker.example:81"));
    save(settings);
    const auto* still_open = window->findChild<SettingsWindow*>();
    EXPECT_TRUE(still_open == nullptr || !still_open->isVisible()) << "确定 closes it";
    EXPECT_EQ(folder.content(), settings_heading + "update_host = \"maker.example:81\"\n");
    list_first_page();
    EXPECT_EQ(old_site.targets(), (std::vector<std::string>{"/sort/23", "/sort/23/page/1", "/post/1"}));

    settings = window->open_settings();
    site_field(settings)->setText(QString::fromStdString(" " + new_site.root() + "/ "));
    save(settings);
    EXPECT_EQ(folder.content(),
              settings_heading + "site_root = \"" + new_site.root() + "\"\nupdate_host = \"maker.example:81\"\n");
    list_first_page();
    EXPECT_EQ(new_site.targets(), (std::vector<std::string>{"/sort/23", "/sort/23/page/1", "/post/1"}));
    EXPECT_EQ(old_site.targets().size(), 3u) << "the old site is asked no more";

    // Back to the demo: served from inside from now on; the built-in values leave the file.
    settings = window->open_settings();
    settings->on_restore_defaults();
    save(settings);
    EXPECT_EQ(folder.content(), settings_heading + "\n");
    EXPECT_EQ(window->windowTitle().toStdString(), "Lumavex by Tavrel — 演示站点");
    list_first_page();
    EXPECT_EQ(novel_list(window)->row_count(), demo::Catalogue::novels_per_page);
}

TEST_F(SettingsTest, RefusedValuesAreSaidBesideTheirFieldsAndNothingIsSaved)
{
    start();
    SettingsWindow* settings = window->open_settings();
    ASSERT_NE(settings, nullptr);
    const struct {
        QLineEdit* field;
        SettingKey key;
        const char* value;
        std::string reason;
    } fields[] = {
        {site_field(settings), SettingKey::site_root, "ftp://novels.example",
         "站点地址应为 demo（内置演示站点）或 http(s)://主机[:端口]，不带路径"},
        {update_field(settings), SettingKey::update_host, "maker.example/version", "更新地址应为 demo 或 主机[:端口]"},
        {proxy_field(settings), SettingKey::proxy, "user:secret@proxy.example:8080",
         "代理不支持用户名和密码，请只填写 主机:端口"},
        {folder_field(settings), SettingKey::download_folder, "books", "下载目录应为完整路径（以 / 开头）"},
    };
    for (const auto& f : fields)
        f.field->setText(QString::fromUtf8(f.value));
    settings->on_ok();
    for (const auto& f : fields)
        EXPECT_EQ(settings->problem_text(f.key).toStdString(), f.reason) << f.value;
    EXPECT_TRUE(settings->isVisible());
    EXPECT_FALSE(folder.content());

    // The folder browser's answer fills the field; 恢复默认 gives every built-in value.
    ui.folder_answer = std::filesystem::path(u8"/srv/小说 😀");
    settings->on_browse();
    EXPECT_EQ(folder_field(settings)->text().toStdString(), "/srv/小说 😀");
    settings->on_restore_defaults();
    EXPECT_EQ(site_field(settings)->text().toStdString(), "demo");
    EXPECT_EQ(proxy_field(settings)->text().toStdString(), "");
    EXPECT_EQ(folder_field(settings)->text().toStdString(), built_in_value(SettingKey::download_folder));
    EXPECT_TRUE(settings->problem_text(SettingKey::site_root).isEmpty());
}

// The number of downloads at once and the two start settings: shown as the file has them,
// saved as the other fields (a built-in value leaves the file), 恢复默认 gives the built-in ones.
TEST_F(SettingsTest, TheDownloadAndStartSettingsAreShownAndSaved)
{
    folder.write("max_transfers = 3\nresume_on_start = true\n");
    start();
    SettingsWindow* settings = window->open_settings();
    ASSERT_NE(settings, nullptr);
    auto* transfers = control<QSpinBox>(settings, "数值框_同时下载数");
    auto* resume = control<QCheckBox>(settings, "复选框_启动时继续下载");
    auto* check_updates = control<QCheckBox>(settings, "复选框_启动时检查更新");
    EXPECT_EQ(transfers->value(), 3);
    EXPECT_EQ(transfers->minimum(), 1);
    EXPECT_EQ(transfers->maximum(), 4);
    EXPECT_TRUE(resume->isChecked());
    EXPECT_FALSE(check_updates->isChecked());
    // What a screen reader hears of them.
    const struct {
        QWidget* control;
        const char* name;
        QAccessible::Role role;
        bool checked;
    } heard[] = {
        {transfers, "同时下载数", QAccessible::SpinBox, false},
        {resume, "启动时继续未完成的下载", QAccessible::CheckBox, true},
        {check_updates, "启动时检查书架更新", QAccessible::CheckBox, false},
    };
    for (const auto& h : heard) {
        SCOPED_TRACE(h.name);
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(h.control);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->text(QAccessible::Name).toStdString(), h.name);
        EXPECT_EQ(reader->role(), h.role);
        EXPECT_EQ(static_cast<bool>(reader->state().checked), h.checked);
    }

    check_updates->setChecked(true);
    resume->setChecked(false);
    transfers->setValue(4);
    save(settings);
    EXPECT_EQ(folder.content(), settings_heading + "check_updates_on_start = true\nmax_transfers = 4\n");
    EXPECT_EQ(session->effective().value(SettingKey::check_updates_on_start), "true");

    settings = window->open_settings();
    EXPECT_TRUE(control<QCheckBox>(settings, "复选框_启动时检查更新")->isChecked()) << "as saved";
    settings->on_restore_defaults();
    EXPECT_EQ(control<QSpinBox>(settings, "数值框_同时下载数")->value(), 2);
    EXPECT_FALSE(control<QCheckBox>(settings, "复选框_启动时检查更新")->isChecked());
    EXPECT_FALSE(control<QCheckBox>(settings, "复选框_启动时继续下载")->isChecked());
    save(settings);
    EXPECT_EQ(folder.content(), settings_heading + "\n");
}
