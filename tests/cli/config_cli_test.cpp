#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <optional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/usage_line.h"
#include "demo/binary_writers.h"
#include "demo/catalogue.h"
#include "demo/pages.h"
#include "platform/codepage.h"
#include "support/child_process.h"
#include "support/file_content.h"
#include "support/scratch_folder.h"
#include "support/scripted_server.h"

using namespace lumavex;
using namespace lumavex::test;

// lumavex-cli config, the settings file as every command reads it, and the proxy.

namespace {

// No test of this program reads the settings of the account that runs it: every program
// started here finds an empty settings folder unless a test names another.
class EmptySettingsFolder final : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_folder = std::filesystem::temp_directory_path() / ("lumavex-cli-config-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_folder);
        ::setenv("XDG_CONFIG_HOME", m_folder.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

private:
    std::filesystem::path m_folder;
};
[[maybe_unused]] const auto* const empty_settings_folder = ::testing::AddGlobalTestEnvironment(new EmptySettingsFolder);

using lumavex::test::usage_line;

const std::string heading = "# Lumavex settings, written by its settings window and by `lumavex-cli config`.\n"
                            "# `lumavex-cli config list` shows every key, its value and where the value comes from.\n\n";

// The proxy variables curl reads, removed so that only what a test sets counts.
const EnvironmentChanges no_proxy_variables = {"http_proxy", "https_proxy", "all_proxy", "no_proxy",
                                               "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"};

// A home and a settings folder of a test's own.
class Account {
public:
    std::filesystem::path file() const { return m_home.path() / "config" / "lumavex" / "config.toml"; }
    std::string home() const { return m_home.path().string(); }
    // The file's content; none while there is no file.
    std::optional<std::string> content() const { return file_content_if_any(file()); }
    void write(const std::string& text) const { write_file(file(), text); }

    ProcessResult cli(const std::vector<std::string>& arguments, EnvironmentChanges environment = {}) const
    {
        std::vector<std::string> argv = {LUMAVEX_CLI};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        EnvironmentChanges changes = no_proxy_variables;
        changes.push_back("HOME=" + home());
        changes.push_back("XDG_CONFIG_HOME=" + home() + "/config");
        changes.insert(changes.end(), environment.begin(), environment.end());
        // A deadline: a command that would hang on a hostile settings file fails its test.
        return run_process_within(std::chrono::seconds(60), argv, changes);
    }

private:
    ScratchFolder m_home{"lumavex-cli-account"};
};

// A request line's target with its percent-escapes undone (the downloader escapes every byte
// of an archive's path).
std::string decoded_target(const RecordedRequest& r)
{
    const std::string target = r.request_line.substr(4, r.request_line.rfind(' ') - 4);
    std::string out;
    for (std::size_t i = 0; i < target.size(); ++i) {
        if (target[i] == '%' && i + 2 < target.size()) {
            out += static_cast<char>(std::stoi(target.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += target[i];
        }
    }
    return out;
}

std::string repeated(const std::string& piece, std::size_t times)
{
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

std::string joined(const std::vector<std::string>& arguments)
{
    std::string text;
    for (const std::string& a : arguments)
        text += a + " ";
    return text;
}

} // namespace

TEST(CliConfig, EachCommandsOutputStatusAndTheFileAfterIt)
{
    const Account account;
    const std::string file = account.file().string();
    const std::string folder = account.home() + "/Downloads/Lumavex目录";
    const auto list = [&](const std::string& site_root, const std::string& site_origin, const std::string& jobs,
                          const std::string& jobs_origin) {
        return "site_root\t" + site_root + "\t" + site_origin + "\nupdate_host\tdemo\tbuilt-in\nproxy\t\tbuilt-in\n"
               "download_folder\t" + folder + "\tbuilt-in\nsearch_jobs\t" + jobs + "\t" + jobs_origin
            + "\nmax_transfers\t2\tbuilt-in\nresume_on_start\tfalse\tbuilt-in\ncheck_updates_on_start\tfalse\tbuilt-in\n"
              "serve_listen\t\tbuilt-in\nserve_password\t\tbuilt-in\n";
    };
    const std::string with_site = heading + "site_root = \"https://novels.example\"\n";
    const std::string with_both = heading + "search_jobs = 8\nsite_root = \"https://novels.example\"\n";
    const std::string reasons = "(the settings are site_root, update_host, proxy, download_folder, search_jobs, max_transfers, "
                                "resume_on_start, check_updates_on_start, serve_listen, serve_password)";
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string out;
        std::string err;
        std::optional<std::string> file; // after the command; none: no file
    } steps[] = {
        {{"config", "path"}, 0, file + "\n", "", std::nullopt},
        {{"config", "list"}, 0, list("demo", "built-in", "4", "built-in"), "", std::nullopt},
        {{"config", "set", "site_root", "https://novels.example/"}, 0, "", "", with_site},
        {{"config", "set", "site_root", "ftp://novels.example"}, 2, "",
         "lumavex-cli: site_root needs http://HOST[:PORT], https://HOST[:PORT] or demo, not \"ftp://novels.example\"\n"
             + usage_line,
         with_site},
        {{"config", "set", "proxy", "user:secret@proxy.example:3128"}, 2, "",
         "lumavex-cli: proxy needs HOST:PORT of an HTTP proxy; a user name or password is not supported\n" + usage_line,
         with_site},
        {{"config", "set", "search_jobs", "17"}, 2, "",
         "lumavex-cli: search_jobs needs a whole number from 1 to 16, not \"17\"\n" + usage_line, with_site},
        {{"config", "set", "colour", "red"}, 2, "", "lumavex-cli: unknown setting \"colour\" " + reasons + "\n" + usage_line,
         with_site},
        {{"config", "set", "search_jobs", "8"}, 0, "", "", with_both},
        {{"config", "set", "max_transfers", "5"}, 2, "",
         "lumavex-cli: max_transfers needs a whole number from 1 to 4, not \"5\"\n" + usage_line, with_both},
        {{"config", "set", "resume_on_start", "yes"}, 2, "",
         "lumavex-cli: resume_on_start needs true or false, not \"yes\"\n" + usage_line, with_both},
        {{"--site-root", "demo", "config", "list"}, 0, list("demo", "option", "8", "file"), "", with_both},
        {{"--json", "config", "get", "search_jobs"}, 0, "{\n  \"key\": \"search_jobs\",\n  \"value\": 8,\n  \"origin\": \"file\"\n}\n",
         "", with_both},
        {{"config", "get", "site_root"}, 0, "https://novels.example\n", "", with_both},
        {{"config", "get", "colour"}, 2, "", "lumavex-cli: unknown setting \"colour\" " + reasons + "\n" + usage_line,
         with_both},
        {{"config", "unset", "site_root"}, 0, "", "", heading + "search_jobs = 8\n"},
        {{"config", "unset", "site_root"}, 0, "", "", heading + "search_jobs = 8\n"},
        {{"config", "unset", "search_jobs"}, 0, "", "", heading + "\n"},
        {{"config", "list"}, 0, list("demo", "built-in", "4", "built-in"), "", heading + "\n"},
        {{"config", "set", "resume_on_start", "true"}, 0, "", "", heading + "resume_on_start = true\n"},
        {{"--json", "config", "get", "resume_on_start"}, 0,
         "{\n  \"key\": \"resume_on_start\",\n  \"value\": true,\n  \"origin\": \"file\"\n}\n", "",
         heading + "resume_on_start = true\n"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(joined(step.arguments));
        const ProcessResult r = account.cli(step.arguments);
        EXPECT_EQ(r.exit_status, step.status);
        EXPECT_EQ(r.out, step.out);
        EXPECT_EQ(r.err, step.err);
        EXPECT_EQ(account.content(), step.file);
    }
    const ProcessResult json = account.cli({"--json", "config", "list"});
    ASSERT_EQ(json.exit_status, 0);
    const nlohmann::json listed = nlohmann::json::parse(json.out);
    ASSERT_EQ(listed.size(), 10u);
    EXPECT_EQ(listed[3], (nlohmann::json{{"key", "download_folder"}, {"value", folder}, {"origin", "built-in"}}));
    EXPECT_EQ(listed[6], (nlohmann::json{{"key", "resume_on_start"}, {"value", true}, {"origin", "file"}}));
    EXPECT_EQ(listed[7], (nlohmann::json{{"key", "check_updates_on_start"}, {"value", false}, {"origin", "built-in"}}));
}

// A broken file: one line per problem on stderr with the file, the line and the key, the
// built-in values for what is broken, and the file as it was until the user saves.
TEST(CliConfig, ABrokenFileWarnsAndGivesTheBuiltInValues)
{
    const Account account;
    const std::string file = account.file().string();
    const std::string not_toml = "search_jobs = 8\nsite_root = http://novels.example\n";
    const std::string bad_value = "search_jobs = 8\nsite_root = \"novels.example\"\n";
    const struct {
        std::string content;
        std::string warning;
        std::string jobs; // search_jobs in use
    } cases[] = {
        {not_toml, file + ":2: site_root: not valid TOML (", "4"},
        {bad_value,
         file + ":2: site_root: needs http://HOST[:PORT], https://HOST[:PORT] or demo, not \"novels.example\"; "
                "the built-in value is used\n",
         "8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        account.write(c.content);
        const ProcessResult r = account.cli({"config", "list"});
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.err.rfind("lumavex-cli: warning: " + c.warning, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.out.find("site_root\tdemo\tbuilt-in\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("search_jobs\t" + c.jobs + "\t"), std::string::npos) << r.out;
        EXPECT_EQ(account.content(), c.content) << "reading never rewrites the file";

        // Every command warns so, and uses the built-in site: the demo catalogue.
        const ProcessResult listed = account.cli({"list", "23"});
        EXPECT_EQ(listed.exit_status, 0) << listed.err;
        EXPECT_EQ(listed.err, r.err);
        EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), demo::Catalogue::novels_per_page);
    }

    // Saving over a file that is no TOML keeps the user's text beside the new file.
    account.write(not_toml);
    const ProcessResult saved = account.cli({"config", "set", "proxy", "127.0.0.1:3128"});
    EXPECT_EQ(saved.exit_status, 0);
    // Kept as NAME.broken-TIME: a second broken file does not replace the first.
    const std::string said = "lumavex-cli: warning: " + file + " was not valid TOML; it is kept as ";
    ASSERT_EQ(saved.err.rfind(said + file + ".broken-", 0), 0u) << saved.err;
    ASSERT_EQ(saved.err.back(), '\n');
    const std::string aside_name = saved.err.substr(said.size(), saved.err.size() - said.size() - 1);
    EXPECT_EQ(account.content(), heading + "proxy = \"127.0.0.1:3128\"\n");
    std::ifstream aside(aside_name);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), not_toml);
}

// The proxy from the settings file or from the environment carries every request: a
// recording proxy, which answers as the catalogue would, sees them, and the site none.
TEST(CliConfig, TheProxyFromTheFileOrTheEnvironmentCarriesEveryRequest)
{
    ScriptedServer site([](const RecordedRequest&) { return http_reply("HTTP/1.1 500 Direct", {}, ""); });
    const std::string root = site.root();
    const demo::Catalogue catalogue;
    const demo::Novel& novel = *catalogue.page(23, 1).front();
    const std::string id = std::to_string(novel.id);
    const std::string archive = demo::write_zip("书.txt", "正文");
    const std::map<std::string, std::string> pages = {
        {root + "/sort/23", demo::category_page(root, *catalogue.category(23), 1, catalogue.page(23, 1))},
        {root + "/sort/23/page/1", demo::category_page(root, *catalogue.category(23), 1, catalogue.page(23, 1))},
        {root + "/download.php?id=" + id, demo::download_page(root, novel)},
    };
    ScriptedServer proxy([&](const RecordedRequest& r) {
        const std::string target = decoded_target(r);
        if (target.find("/mirror") != std::string::npos)
            return range_reply(r, archive);
        const auto page = pages.find(target);
        if (page == pages.end())
            return http_reply("HTTP/1.1 404 Not Found", {}, "");
        return http_reply("HTTP/1.1 200 OK", {"Content-Type: text/html"}, from_utf8(page->second).bytes());
    });
    const std::string proxy_address = "127.0.0.1:" + std::to_string(proxy.port());
    const std::string dead_proxy = "http://127.0.0.1:1";

    const struct {
        const char* name;
        std::string file_proxy; // empty: none in the file
        EnvironmentChanges environment;
        bool through_proxy;
    } cases[] = {
        {"the file's proxy", proxy_address, {}, true},
        {"http_proxy", "", {"http_proxy=http://" + proxy_address}, true},
        {"the file's proxy before http_proxy", proxy_address, {"http_proxy=" + dead_proxy}, true},
        {"no_proxy names the site", "", {"http_proxy=http://" + proxy_address, "no_proxy=127.0.0.1"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Account account;
        if (!c.file_proxy.empty()) {
            ASSERT_EQ(account.cli({"config", "set", "proxy", c.file_proxy}).exit_status, 0);
        }
        const std::size_t proxied_before = proxy.requests().size();
        const std::size_t direct_before = site.requests().size();

        const ProcessResult listed = account.cli({"--site-root", root, "list", "23"}, c.environment);
        const ProcessResult downloaded =
            account.cli({"--site-root", root, "download", id, "--dir", account.home()}, c.environment);
        std::vector<std::string> proxied;
        for (std::size_t i = proxied_before; i < proxy.requests().size(); ++i)
            proxied.push_back(decoded_target(proxy.requests()[i]));
        if (c.through_proxy) {
            EXPECT_EQ(listed.exit_status, 0) << listed.err;
            EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), demo::Catalogue::novels_per_page);
            EXPECT_EQ(downloaded.exit_status, 0) << downloaded.err;
            // The novel page last: the lookup of the listing of a novel downloaded by its id.
            EXPECT_EQ(proxied, (std::vector<std::string>{root + "/sort/23", root + "/sort/23/page/1",
                                                         root + "/download.php?id=" + id,
                                                         root + "/mirror1/" + id + ".zip", root + "/post/" + id}));
            EXPECT_EQ(std::filesystem::file_size(account.home() + "/" + id + ".zip"), archive.size());
            EXPECT_EQ(site.requests().size(), direct_before) << "the site is never asked directly";
        } else {
            EXPECT_EQ(listed.exit_status, 1);
            EXPECT_TRUE(proxied.empty());
            // The list once; the download page three times, as a server failure is tried again twice.
            EXPECT_EQ(site.requests().size(), direct_before + 4) << "both commands went to the site directly";
        }
    }

    // The bundled demo catalogue is served from inside and reached directly, past any proxy.
    const Account account;
    ASSERT_EQ(account.cli({"config", "set", "proxy", proxy_address}).exit_status, 0);
    const std::size_t proxied_before = proxy.requests().size();
    const ProcessResult demo_listed = account.cli({"list", "23"}, {"http_proxy=" + dead_proxy});
    EXPECT_EQ(demo_listed.exit_status, 0) << demo_listed.err;
    EXPECT_EQ(proxy.requests().size(), proxied_before);
}

// The settings file against what another user, a broken editor or an attacker leaves there:
// every command still starts, at once, with the built-in values and a warning that names the
// file; a write keeps the user's text and mode and never makes the file world-writable.
TEST(CliConfig, HostileSettingsFilesAreReportedNotObeyed)
{
    struct Case {
        const char* name;
        std::function<void(const Account&)> make;
        std::string warning; // what stderr says after "lumavex-cli: warning: FILE"
    };
    const auto text = [](std::string content) { return [content](const Account& a) { a.write(content); }; };
    const Case cases[] = {
        {"dotted keys 60,000 deep", text(repeated("a.", 60000) + "b = 1\n"),
         ":1: not valid TOML (nested more than 64 levels deep); the built-in values are used until the file is saved again\n"},
        {"a table header 300,000 deep", text("[" + repeated("a.", 300000) + "a]\n"),
         ":1: not valid TOML (nested more than 64 levels deep); the built-in values are used until the file is saved again\n"},
        {"inline tables 300,000 deep", text("a = " + repeated("{a=", 300000) + "\n"),
         ":1: not valid TOML (nested more than 64 levels deep); the built-in values are used until the file is saved again\n"},
        {"over 1 MiB", text("site_root = \"https://novels.example\"\n" + std::string(1 << 20, '#')),
         ": larger than 1 MiB, so it is not read; the built-in values are used until the file is saved again\n"},
        {"a FIFO", [](const Account& a) {
             std::filesystem::create_directories(a.file().parent_path());
             ASSERT_EQ(::mkfifo(a.file().c_str(), 0600), 0);
         },
         ": not a regular file, so it is not read; the built-in values are used\n"},
        {"a link to /dev/zero", [](const Account& a) {
             std::filesystem::create_directories(a.file().parent_path());
             std::filesystem::create_symlink("/dev/zero", a.file());
         },
         ": not a regular file, so it is not read; the built-in values are used\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Account account;
        c.make(account);
        const ProcessResult listed = account.cli({"config", "get", "site_root"});
        ASSERT_FALSE(listed.timed_out) << "it hung";
        EXPECT_EQ(listed.exit_status, 0) << listed.err;
        EXPECT_EQ(listed.out, "demo\n");
        EXPECT_EQ(listed.err, "lumavex-cli: warning: " + account.file().string() + c.warning);
    }

    // A file nested too deeply is still the user's text: a write keeps it beside the new file.
    Account deep;
    deep.write(repeated("a.", 60000) + "b = 1\n");
    const ProcessResult set = deep.cli({"config", "set", "search_jobs", "3"});
    ASSERT_FALSE(set.timed_out);
    EXPECT_EQ(set.exit_status, 0) << set.err;
    EXPECT_EQ(deep.content(), heading + "search_jobs = 3\n");
}

TEST(CliConfig, WritesKeepTheUsersFileModeAndEveryChange)
{
    // A new file is the user's alone, whatever the umask lets through; a rewritten one keeps
    // its mode.
    Account account;
    const mode_t umask_before = ::umask(0);
    const ProcessResult made = account.cli({"config", "set", "search_jobs", "3"});
    ::umask(umask_before);
    ASSERT_EQ(made.exit_status, 0) << made.err;
    struct stat status {};
    ASSERT_EQ(::stat(account.file().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(account.file().parent_path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u) << "the folder made for it";
    ::chmod(account.file().c_str(), 0640);
    ASSERT_EQ(account.cli({"config", "set", "search_jobs", "4"}).exit_status, 0);
    ASSERT_EQ(::stat(account.file().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);

    // Two writers at once each keep the other's change.
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        std::filesystem::remove(account.file());
        std::optional<ProcessResult> proxy;
        std::thread other([&] { proxy = account.cli({"config", "set", "proxy", "127.0.0.1:3128"}); });
        const ProcessResult jobs = account.cli({"config", "set", "search_jobs", "5"});
        other.join();
        ASSERT_EQ(jobs.exit_status, 0) << jobs.err;
        ASSERT_EQ(proxy->exit_status, 0) << proxy->err;
        EXPECT_EQ(account.content(), heading + "proxy = \"127.0.0.1:3128\"\nsearch_jobs = 5\n");
    }

    // A second broken file does not replace the first one kept aside.
    for (const char* broken : {"first = [\n", "second = [\n"}) {
        account.write(broken);
        ASSERT_EQ(account.cli({"config", "set", "search_jobs", "6"}).exit_status, 0);
    }
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(account.file().parent_path()))
        if (entry.path().filename().string().rfind("config.toml.broken-", 0) == 0)
            kept.push_back(file_content(entry.path()));
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"first = [\n", "second = [\n"}));

    // A read-only file is left as it is, and the command says so.
    account.write("search_jobs = 2\n");
    ::chmod(account.file().c_str(), 0444);
    const ProcessResult refused = account.cli({"config", "set", "search_jobs", "7"});
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.err, "lumavex-cli: " + account.file().string()
                               + " is read-only; it is left as it is (make it writable to change settings)\n");
    EXPECT_EQ(account.content(), "search_jobs = 2\n");
}

// Without HOME (and XDG_CONFIG_HOME) there is no settings folder: nothing is written to /.config
// or the working directory, and reading commands go on with the built-in values.
TEST(CliConfig, NoHomeNoSettingsFile)
{
    Account account;
    const ProcessResult set = account.cli({"config", "set", "search_jobs", "3"}, {"HOME", "XDG_CONFIG_HOME"});
    EXPECT_EQ(set.exit_status, 1);
    EXPECT_EQ(set.err, "lumavex-cli: there is no settings file: neither XDG_CONFIG_HOME nor HOME names a folder for it\n");
    const ProcessResult got = account.cli({"config", "get", "site_root"}, {"HOME", "XDG_CONFIG_HOME"});
    EXPECT_EQ(got.exit_status, 0) << got.err;
    EXPECT_EQ(got.out, "demo\n");
    EXPECT_FALSE(std::filesystem::exists("/.config/lumavex/config.toml"));
}
