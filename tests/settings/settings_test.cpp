/*
 * Tests the settings layer: check_setting validates each key's value and stores it in one form,
 * read_settings_file turns a TOML file into accepted values plus warnings that name the line and
 * key, and change_settings_file rewrites that file. EffectiveSettings then layers command-line
 * options over the file over built-in values, and site_options_for turns the result into
 * SiteOptions, starting the demo catalogue only when a setting points at it. Each file test works
 * in its own Scratch folder. The resolver tests drive a CatalogueService and wait on promises for
 * its callbacks.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "catalogue/catalogue_service.h"
#include "platform/codepage.h"
#include "settings/effective_settings.h"
#include "settings/setting_words.h"
#include "settings/settings_file.h"
#include "demo/served_site.h"
#include "settings/site_resolver.h"
#include "support/file_content.h"
#include "support/scratch_folder.h"

using namespace lumavex;

namespace {

// A folder of the test's own, removed at its end.
class Scratch {
public:
    const std::filesystem::path& path() const { return m_folder.path(); }
    // Scratch does not create the lumavex subfolder, so a test can check whether a settings call
    // made it.
    std::filesystem::path file() const { return path() / "lumavex" / "config.toml"; }

    // The written text is taken as it is, with no TOML check, so a test can plant broken or
    // unknown lines.
    void write(const std::string& content) const { test::write_file(file(), content); }
    std::string read() const { return test::file_content(file()); }

private:
    test::ScratchFolder m_folder{"lumavex-settings"};
};

// Every saved file starts with this text, and the write tests compare whole file contents against
// it, so any change to its wording must also be made here.
const std::string heading = "# Lumavex settings, written by its settings window and by `lumavex-cli config`.\n"
                            "# `lumavex-cli config list` shows every key, its value and where the value comes from.\n\n";

} // namespace

TEST(SettingValues, EachKeyIsCheckedAndStoredInOneForm)
{
    const struct {
        SettingKey key;
        std::string value;
        std::string stored; // empty with a problem
        ValueProblem problem;
    } cases[] = {
        {SettingKey::site_root, "demo", "demo", ValueProblem::none},
        {SettingKey::site_root, "https://books.example:8443/", "https://books.example:8443", ValueProblem::none},
        {SettingKey::site_root, "http://127.0.0.1:8391", "http://127.0.0.1:8391", ValueProblem::none},
        {SettingKey::site_root, "Demo", "", ValueProblem::site_root},
        {SettingKey::site_root, "ftp://books.example", "", ValueProblem::site_root},
        {SettingKey::site_root, "http://books.example/sub", "", ValueProblem::site_root},
        {SettingKey::site_root, "http://u:p@books.example", "", ValueProblem::site_root},
        {SettingKey::site_root, "", "", ValueProblem::site_root},
        {SettingKey::update_host, "demo", "demo", ValueProblem::none},
        {SettingKey::update_host, "maker.example:81", "maker.example:81", ValueProblem::none},
        {SettingKey::update_host, "maker.example/x", "", ValueProblem::update_host},
        {SettingKey::update_host, "maker.example:99999", "", ValueProblem::update_host},
        {SettingKey::proxy, "", "", ValueProblem::none},
        {SettingKey::proxy, "127.0.0.1:3128", "127.0.0.1:3128", ValueProblem::none},
        {SettingKey::proxy, "http://proxy.example:8080/", "proxy.example:8080", ValueProblem::none},
        {SettingKey::proxy, "proxy.example", "", ValueProblem::proxy},
        {SettingKey::proxy, "proxy.example:0", "", ValueProblem::proxy},
        {SettingKey::proxy, "socks5://proxy.example:1080", "", ValueProblem::proxy},
        {SettingKey::proxy, "user:secret@proxy.example:8080", "", ValueProblem::proxy_credentials},
        {SettingKey::download_folder, "/home/读者/小说", "/home/读者/小说", ValueProblem::none},
        {SettingKey::download_folder, "books", "", ValueProblem::folder_not_absolute},
        {SettingKey::download_folder, "~/books", "", ValueProblem::folder_not_absolute},
        {SettingKey::download_folder, "/home/\xC4\xE3", "", ValueProblem::folder_not_utf8},
        {SettingKey::search_jobs, "1", "1", ValueProblem::none},
        {SettingKey::search_jobs, "16", "16", ValueProblem::none},
        {SettingKey::search_jobs, "0", "", ValueProblem::search_jobs},
        {SettingKey::search_jobs, "17", "", ValueProblem::search_jobs},
        {SettingKey::search_jobs, "4x", "", ValueProblem::search_jobs},
        {SettingKey::max_transfers, "4", "4", ValueProblem::none},
        {SettingKey::max_transfers, "0", "", ValueProblem::max_transfers},
        {SettingKey::max_transfers, "5", "", ValueProblem::max_transfers},
        {SettingKey::resume_on_start, "true", "true", ValueProblem::none},
        {SettingKey::resume_on_start, "on", "", ValueProblem::flag},
        {SettingKey::serve_listen, "", "", ValueProblem::none},
        {SettingKey::serve_listen, "0.0.0.0:8399", "0.0.0.0:8399", ValueProblem::none},
        {SettingKey::serve_listen, "[::1]:80", "[::1]:80", ValueProblem::none},
        {SettingKey::serve_listen, "localhost:8399", "", ValueProblem::listen_address},
        {SettingKey::serve_listen, "0.0.0.0", "", ValueProblem::listen_address},
        {SettingKey::serve_listen, "0.0.0.0:70000", "", ValueProblem::listen_address},
        {SettingKey::serve_password, "abcdefghijkmnpqr", "abcdefghijkmnpqr", ValueProblem::none},
        {SettingKey::serve_password, "short", "", ValueProblem::serve_password},
        {SettingKey::serve_password, "with a space inside", "", ValueProblem::serve_password},
    };
    for (const auto& c : cases) {
        // Failures inside the loop would otherwise look alike; the trace labels each one with its
        // key and value.
        SCOPED_TRACE(std::string(key_name(c.key)) + " = " + c.value);
        const CheckedValue checked = check_setting(c.key, c.value);
        // On a mismatch, the reason text is printed as well, which also checks that
        // describe_problem accepts every problem kind.
        EXPECT_EQ(checked.problem, c.problem) << describe_problem(checked.problem, c.value);
        // A refused row carries an empty stored string, so only accepted rows compare the stored
        // value.
        if (c.problem == ValueProblem::none) {
            EXPECT_EQ(checked.value, c.stored);
        }
    }
    // A refused proxy with credentials is not repeated in the reason.
    EXPECT_EQ(describe_problem(ValueProblem::proxy_credentials, "user:secret@proxy.example:8080").find("secret"),
              std::string::npos);
}

TEST(SettingsFile, GoodValuesAreUsedAndEachBadOneIsNamedByLineAndKey)
{
    Scratch scratch;
    scratch.write("# mine\n"
                  "site_root = \"https://novels.example/\"\n"
                  "update_host = \"ftp://maker\"\n"
                  "proxy = \"user:secret@p.example:1\"\n"
                  "search_jobs = \"8\"\n"
                  "download_folder = 5\n"
                  "colour = \"red\"\n");
    const std::string before = scratch.read();
    const SettingsFile file = read_settings_file(scratch.file());
    EXPECT_TRUE(file.exists);
    EXPECT_FALSE(file.not_toml);
    // The slash is trimmed here too, so values from the file pass through the same normalising as
    // check_setting.
    EXPECT_EQ(file.values, (std::map<SettingKey, std::string>{{SettingKey::site_root, "https://novels.example"}}));

    std::vector<std::string> lines;
    for (const SettingsWarning& w : file.warnings)
        lines.push_back(describe_warning(w));
    // Each warning starts with "path:line:", the form an editor or terminal can jump to.
    const std::string at = scratch.file().string() + ":";
    EXPECT_EQ(lines, (std::vector<std::string>{
                         at + "3: update_host: needs HOST, HOST:PORT or demo, not \"ftp://maker\"; the built-in value is used",
                         at + "4: proxy: needs HOST:PORT of an HTTP proxy; a user name or password is not supported; "
                              "the built-in value is used",
                         at + "5: search_jobs: needs a whole number without quotes; the built-in value is used",
                         at + "6: download_folder: needs a text in quotes; the built-in value is used",
                         at + "7: colour: not a setting (the settings are site_root, update_host, proxy, "
                              "download_folder, search_jobs, max_transfers, resume_on_start, check_updates_on_start, "
                              "serve_listen, serve_password); ignored",
                     }));
    EXPECT_EQ(scratch.read(), before) << "reading never rewrites the file";

    // With no options, each value comes from the file or, failing that, from the built-in set.
    const EffectiveSettings settings({}, file);
    EXPECT_EQ(settings[SettingKey::site_root].origin, SettingOrigin::file);
    EXPECT_EQ(settings.value(SettingKey::update_host), built_in_value(SettingKey::update_host));
    EXPECT_EQ(settings[SettingKey::proxy].origin, SettingOrigin::built_in);
    // The file's search_jobs was refused, so the built-in 4 is used, not 8.
    EXPECT_EQ(settings.value(SettingKey::search_jobs), "4");
}

TEST(SettingsFile, AFileThatIsNoTomlGivesTheBuiltInValuesAndIsKeptWhenSavedOver)
{
    Scratch scratch;
    const std::string broken = "search_jobs = 8\nsite_root = http://novels.example\n";
    scratch.write(broken);
    const SettingsFile file = read_settings_file(scratch.file());
    EXPECT_TRUE(file.not_toml);
    EXPECT_TRUE(file.values.empty()) << "nothing of a broken file is used, not even its good lines";
    ASSERT_EQ(file.warnings.size(), 1u);
    // The one warning points at the line where parsing failed, not at the first line.
    EXPECT_EQ(file.warnings[0].line, 2u);
    EXPECT_EQ(file.warnings[0].key, "site_root");
    // rfind(prefix, 0) == 0 is a starts-with test; the parser's own message follows inside the
    // parentheses and is not pinned.
    EXPECT_EQ(describe_warning(file.warnings[0]).rfind(scratch.file().string() + ":2: site_root: not valid TOML (", 0), 0u)
        << describe_warning(file.warnings[0]);

    // Unsetting a key changes something too: the file becomes TOML again, the user's text stays beside it.
    const SettingsWrite written = change_settings_file(scratch.file(), {{SettingKey::proxy, std::nullopt}});
    ASSERT_TRUE(written.ok());
    const std::filesystem::path& kept_aside = written.value().kept_aside;
    // The broken text is moved to a sibling whose name starts with ".broken-" after the file name,
    // so the user's text is not lost.
    EXPECT_EQ(kept_aside.string().rfind(scratch.file().string() + ".broken-", 0), 0u) << kept_aside;
    std::ifstream aside(kept_aside);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), broken);
    // No good value carried over from the broken file, so only the heading and a blank line
    // remain.
    EXPECT_EQ(scratch.read(), heading + "\n");
    // The rewritten file parses again without warnings.
    EXPECT_TRUE(read_settings_file(scratch.file()).warnings.empty());
}

TEST(SettingsFile, ChangesKeepWhatTheyDoNotTouch)
{
    Scratch scratch;
    // No file, nothing to remove: nothing is written, no folder made.
    ASSERT_TRUE(change_settings_file(scratch.file(), {{SettingKey::site_root, std::nullopt}}).ok());
    EXPECT_FALSE(std::filesystem::exists(scratch.file().parent_path()));

    // Keys are written in name order, not in the order asked for: search_jobs comes before
    // site_root. Numbers stay bare and text is quoted.
    ASSERT_TRUE(change_settings_file(scratch.file(), {{SettingKey::site_root, "https://novels.example"},
                                                      {SettingKey::search_jobs, "8"}})
                    .ok());
    EXPECT_EQ(scratch.read(), heading + "search_jobs = 8\nsite_root = \"https://novels.example\"\n");
    ::chmod(scratch.file().c_str(), 0600);

    // An unknown key and a bad value of another key stay; comments do not.
    scratch.write(scratch.read() + "# note\ncolour = \"red\"\nproxy = \"nonsense\"\n");
    // One change both removes site_root and adds download_folder, so the test shows that removal
    // and addition work together.
    ASSERT_TRUE(change_settings_file(scratch.file(), {{SettingKey::site_root, std::nullopt},
                                                      {SettingKey::download_folder, "/home/读者/小说"}})
                    .ok());
    // The result is sorted by name: colour, download_folder, proxy, search_jobs. The unknown
    // colour key and the refused proxy are carried over verbatim, and site_root is gone.
    EXPECT_EQ(scratch.read(), heading
                                  + "colour = \"red\"\ndownload_folder = \"/home/读者/小说\"\nproxy = \"nonsense\"\n"
                                    "search_jobs = 8\n");
    struct stat status {};
    ASSERT_EQ(::stat(scratch.file().c_str(), &status), 0);
    // The mode set to 0600 above survives the rewrite.
    EXPECT_EQ(status.st_mode & 0777, 0600u) << "the file keeps its mode";
    // The settings file must be the folder's only entry after a write.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.file().parent_path()), {}), 1)
        << "no temporary file is left";

    // A folder where the file should be: reading and writing fail with the system's reason.
    std::filesystem::remove(scratch.file());
    // A directory at the file's path makes both reading and writing fail with a real system error.
    std::filesystem::create_directory(scratch.file());
    const SettingsFile unreadable = read_settings_file(scratch.file());
    ASSERT_EQ(unreadable.warnings.size(), 1u);
    EXPECT_EQ(describe_warning(unreadable.warnings[0]),
              scratch.file().string() + ": cannot be read (Is a directory); the built-in values are used");
    // The write fails in the same way, reported as a system error with its errno and the path.
    const SettingsWrite refused = change_settings_file(scratch.file(), {{SettingKey::proxy, "p.example:1"}});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, SettingsWriteKind::system);
    EXPECT_EQ(refused.error().os_error, EISDIR);
    EXPECT_EQ(refused.error().path, scratch.file());
}

// The test changes the process environment, and restores XDG_CONFIG_HOME at its end so later tests
// see the starting value.
TEST(SettingsFile, ItsPlaceFollowsXdgConfigHome)
{
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // Without HOME, the fallback cases expect a path starting at "/.config".
    const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    const struct {
        const char* value; // nullptr: unset
        std::string expected;
    } cases[] = {
        {"/tmp/cfg", "/tmp/cfg/lumavex/config.toml"},
        {"/tmp/cfg/", "/tmp/cfg/lumavex/config.toml"},
        {"relative", home + "/.config/lumavex/config.toml"}, // no absolute path: not a valid value
        {"", home + "/.config/lumavex/config.toml"},
        {nullptr, home + "/.config/lumavex/config.toml"},
    };
    // Trailing slashes are collapsed, and a relative or empty value is ignored just like an unset
    // variable.
    for (const auto& c : cases) {
        if (c.value == nullptr)
            ::unsetenv("XDG_CONFIG_HOME");
        else
            ::setenv("XDG_CONFIG_HOME", c.value, 1);
        EXPECT_EQ(settings_file_path().string(), c.expected) << (c.value == nullptr ? "(unset)" : c.value);
    }
    // Restoring the saved value keeps this test from changing the path for the tests that run
    // after it.
    if (saved != nullptr)
        ::setenv("XDG_CONFIG_HOME", saved, 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

TEST(EffectiveSettingsTest, AnOptionBeatsTheFileAndTheFileTheBuiltInValue)
{
    SettingsFile file;
    file.values = {{SettingKey::site_root, "https://file.example"}, {SettingKey::proxy, "p.example:1"}};
    // site_root is set in both the options and the file, so the option must win; proxy is set only
    // in the file.
    const EffectiveSettings settings({{SettingKey::site_root, "https://option.example"}}, file);
    EXPECT_EQ(settings.value(SettingKey::site_root), "https://option.example");
    EXPECT_EQ(settings[SettingKey::site_root].origin, SettingOrigin::option);
    EXPECT_EQ(settings.value(SettingKey::proxy), "p.example:1");
    EXPECT_EQ(settings[SettingKey::proxy].origin, SettingOrigin::file);
    // The built-in update_host is "demo".
    EXPECT_EQ(settings.value(SettingKey::update_host), "demo");
    EXPECT_EQ(settings[SettingKey::update_host].origin, SettingOrigin::built_in);
}

// The built-in site is the demo catalogue, served from inside and reached directly even when
// a proxy is configured (one that nothing answers at).
TEST(SiteResolverTest, TheDemoIsServedFromInsideAndNeverThroughAProxy)
{
    SettingsFile file;
    file.values = {{SettingKey::proxy, "127.0.0.1:1"}};
    demo::DemoOnDemand demo;
    // site_options_for gets whether the demo is already serving and a callback that yields its
    // host, so it can start the demo only when a setting needs it. Here the built-in site_root is
    // demo, so the demo is started.
    const SiteOptions site = site_options_for(EffectiveSettings({}, file), {demo.serving(), [&demo] { return demo.host(); }});
    ASSERT_TRUE(demo.serving());
    EXPECT_TRUE(site_is_local_demo(site));
    // Version checks go to the demo's own host.
    EXPECT_EQ(site.update_host, site.local_host) << "the demo's own version page";
    // The proxy is passed on unchanged; nothing listens at port 1, so the requests below succeed
    // only if the demo is reached without it.
    EXPECT_EQ(site.proxy, from_utf8("127.0.0.1:1"));
    EXPECT_TRUE(site.download_folder.empty()) << "the default storage folder";

    CatalogueService service(site);
    std::promise<Outcome<std::int32_t>> pages;
    // The service answers through a callback, and the promise lets the test block until the answer
    // arrives.
    service.category_page_count(23, [&pages](Outcome<std::int32_t> outcome) { pages.set_value(std::move(outcome)); });
    const Outcome<std::int32_t> counted = pages.get_future().get();
    // On failure, the address that could not be reached is printed.
    ASSERT_TRUE(counted.ok()) << counted.error().address;
    EXPECT_GT(counted.value(), 1);

    std::promise<Outcome<std::optional<double>>> newest;
    service.newest_version([&newest](auto outcome) { newest.set_value(std::move(outcome)); });
    const auto version = newest.get_future().get();
    ASSERT_TRUE(version.ok());
    // The demo's version page reports 1.05.
    EXPECT_EQ(version.value(), 1.05);
}

TEST(SiteResolverTest, AnotherSiteStartsNoDemoUnlessItsVersionPageIsAsked)
{
    SettingsFile file;
    file.values = {{SettingKey::site_root, "https://novels.example"}, {SettingKey::download_folder, "/srv/书"}};
    const EffectiveSettings settings({}, file);
    demo::DemoOnDemand demo;
    // The lambda gives both calls below the same demo hooks, so whether the demo starts depends
    // only on the timeout and version-page arguments.
    const auto options = [&demo](const EffectiveSettings& settings, std::int32_t timeout, bool version_page) {
        return site_options_for(settings, {demo.serving(), [&demo] { return demo.host(); }}, timeout, version_page);
    };
    // With no version page asked, a real site_root must leave the demo stopped.
    const SiteOptions site = options(settings, 7, false);
    EXPECT_FALSE(demo.serving());
    EXPECT_EQ(site.site_root, from_utf8("https://novels.example"));
    EXPECT_TRUE(site.update_host.empty()) << "no version page to ask";
    EXPECT_TRUE(site.local_host.empty());
    EXPECT_EQ(site.timeout_seconds, 7);
    // The UTF-8 folder text becomes a path with the same characters.
    EXPECT_EQ(site.download_folder, std::filesystem::path(u8"/srv/书"));

    // Asking for the version page starts the demo, because update_host is still the built-in demo.
    // site_root stays the real site, so the options do not count as the local demo.
    const SiteOptions checking = options(settings, 0, true);
    EXPECT_TRUE(demo.serving());
    EXPECT_EQ(checking.update_host, checking.local_host);
    EXPECT_FALSE(site_is_local_demo(checking));
}
