/*
 * Runs the lumavex-cli binary as a child process with piped stdout and stderr, and checks its
 * exact output, error text and exit status. A fixture starts one DemoSite for the whole suite and
 * gives each test its own XDG_DATA_HOME. Its `cli` helper puts --site-root and --update-host for
 * that site ahead of each test's arguments. Expected text is built from the demo catalogue, covers
 * and archives, so comparisons follow whatever the site serves. Some tests start a scripted server
 * or a stalling DemoSite to cause wrong pages, hangs, interrupts and broken downloads, working in
 * a temp folder named with the process id that they remove at the end.
 */
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/demo_site_thread.h"
#include "support/file_content.h"
#include "cli/usage_line.h"
#include "catalogue/categories.h"
#include "demo/site_server.h"
#include "support/child_process.h"
#include "support/scratch_folder.h"
#include "support/scripted_server.h"

using namespace lumavex;
using namespace lumavex::test;
using Json = nlohmann::ordered_json;

// lumavex-cli as a script runs it (stdout and stderr are pipes), against the demo site.

namespace {

using lumavex::test::usage_line;

using lumavex::test::DemoSite;

using lumavex::test::file_content;

// Where two byte strings first differ, for a message that helps.
std::string first_difference(const std::string& a, const std::string& b)
{
    // i ends at the length of the common prefix, bounded by the shorter string; "abc" against
    // "abd" gives 2, and "ab" against "abc" gives 2, the shorter size.
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at byte "
        + std::to_string(i);
}

// The suite shares one demo site through a static pointer, while SetUp and TearDown give each test
// its own data home.
class Cli : public ::testing::Test {
protected:
    // gtest calls this once, before the first test of the suite, so every test sees the same site
    // root and catalogue.
    static void SetUpTestSuite() { site = new DemoSite(); }
    static void TearDownTestSuite()
    {
        // Runs after the last test; resetting the pointer keeps a later use from touching a
        // deleted site.
        delete site;
        site = nullptr;
    }

    // Each test's download library is its own, never the user's.
    void SetUp() override
    {
        // The test name and pid keep tests and concurrent runs apart; removing the folder first
        // drops anything an earlier run left behind.
        m_data_home = std::filesystem::temp_directory_path()
            / ("lumavex-cli-data-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-"
               + std::to_string(::getpid()));
        std::filesystem::remove_all(m_data_home);
        ::setenv("XDG_DATA_HOME", m_data_home.c_str(), 1);
    }
    // Removes the library the CLI wrote during the test; the environment variable stays set until
    // the next SetUp replaces it.
    void TearDown() override { std::filesystem::remove_all(m_data_home); }

    ProcessResult cli(std::vector<std::string> arguments, const std::string& update_host = {})
    {
        std::vector<std::string> argv = {LUMAVEX_CLI, "--site-root", (*site)->root(), "--update-host",
                                         update_host.empty() ? (*site)->root().substr(7) : update_host};
        // The test's own arguments follow the fixed options, so the global options always come
        // first on the command line.
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return run_process(argv);
    }

    // The novels of a category page as the tab-separated form writes them.
    std::string lines_of(const std::vector<const demo::Novel*>& novels)
    {
        // Seven tab-separated fields per novel, the last being the site root plus "/post/" and the
        // id, each line ending in a newline.
        std::string out;
        for (const demo::Novel* n : novels)
            out += std::to_string(n->id) + "\t" + n->title + "\t" + n->author + "\t" + n->size + "\t" + n->publisher
                + "\t" + n->time + "\t" + (*site)->root() + "/post/" + std::to_string(n->id) + "\n";
        return out;
    }

    // Builds the same fields as JSON objects. The id is a string and "published" carries the
    // novel's time. Every "downloaded" is expected to be null.
    Json novels_json(const std::vector<const demo::Novel*>& novels)
    {
        Json list = Json::array();
        for (const demo::Novel* n : novels)
            list.push_back(Json{{"id", std::to_string(n->id)},
                                {"title", n->title},
                                {"author", n->author},
                                {"size", n->size},
                                {"publisher", n->publisher},
                                {"published", n->time},
                                {"link", (*site)->root() + "/post/" + std::to_string(n->id)},
                                {"downloaded", nullptr}});
        return list;
    }

    // Scans ids upward from 1001, skipping ids without a novel, and returns the first whose cover
    // presence equals `with`, so tests need no hardcoded id.
    const demo::Novel& novel_with_cover(bool with)
    {
        for (int id = 1001;; ++id) {
            const demo::Novel* n = (*site)->catalogue().novel(id);
            if (n != nullptr && (n->cover != demo::CoverKind::none) == with)
                return *n;
        }
    }

    // Owned through SetUpTestSuite and TearDownTestSuite; tests use it but never delete it.
    static DemoSite* site;

private:
    std::filesystem::path m_data_home;
};

// Null until the suite starts.
DemoSite* Cli::site = nullptr;

} // namespace

TEST_F(Cli, ListingCommandsInTheTabAndJsonForms)
{
    const demo::Catalogue& catalogue = (*site)->catalogue();
    // The tab form of `categories` is number, tab, name, one line per entry of category_table, in
    // table order.
    std::string categories_lines;
    Json categories_json = Json::array();
    for (const CategoryEntry& c : category_table) {
        categories_lines += std::to_string(c.number) + "\t" + c.name + "\n";
        // The JSON form keeps the same order as objects with number and name; ordered_json keeps
        // the keys in insertion order for dump.
        categories_json.push_back(Json{{"number", c.number}, {"name", c.name}});
    }
    // Category 23 drives the list cases; listing it by name must give exactly its first page.
    const demo::Category& city = *catalogue.category(23);
    const auto search_hits = catalogue.search("辰东");
    // Ceiling division of hits by page size: 25 hits at 10 per page give (25 + 9) / 10 = 3 pages.
    const int search_pages = static_cast<int>((search_hits.size() + demo::Catalogue::results_per_search_page - 1)
                                              / demo::Catalogue::results_per_search_page);
    // `show` prints a cover line, so the case needs a novel that has one.
    const demo::Novel& covered = novel_with_cover(true);
    const std::string covered_id = std::to_string(covered.id);
    // Mirror addresses are this prefix plus 1 or 2, then "/", the id and ".zip".
    const std::string mirror = (*site)->root() + "/mirror";

    // Each case pairs a command with its whole expected stdout; stderr must be empty and the
    // status 0 in every case.
    const struct {
        std::vector<std::string> arguments;
        std::string out;
    } cases[] = {
        {{"categories"}, categories_lines},
        {{"--json", "categories"}, categories_json.dump(2) + "\n"},
        {{"list", "23", "--page", "2"}, lines_of(catalogue.page(23, 2))},
        {{"list", "都市·娱乐"}, lines_of(catalogue.page(23, 1))},
        {{"--json", "list", "23", "--page", "3"},
         Json{{"category", 23}, {"page", 3}, {"pages", city.page_count}, {"novels", novels_json(catalogue.page(23, 3))}}
                 .dump(2)
             + "\n"},
        {{"search", "辰东"}, lines_of(search_hits)},
        {{"--json", "search", "辰东"},
         Json{{"keyword", "辰东"}, {"pages", search_pages}, {"novels", novels_json(search_hits)}}.dump(2) + "\n"},
        {{"show", covered_id},
         "id\t" + covered_id + "\ncover\t" + (*site)->root() + "/cover/" + covered_id + ".png\nmirror 1\t" + mirror
             + "1/" + covered_id + ".zip\nmirror 2\t" + mirror + "2/" + covered_id + ".zip\n"},
        {{"--json", "show", covered_id},
         Json{{"id", covered_id},
              {"cover", (*site)->root() + "/cover/" + covered_id + ".png"},
              {"mirrors", {mirror + "1/" + covered_id + ".zip", mirror + "2/" + covered_id + ".zip"}}}
                 .dump(2)
             + "\n"},
        {{"--json", "check-update"}, Json{{"current", "1.05"}, {"newest", "1.05"}, {"newer", false}}.dump(2) + "\n"},
    };
    // Each case runs in a fresh process, so one command's output cannot leak into the next.
    for (const auto& c : cases) {
        std::string command;
        for (const auto& a : c.arguments)
            command += a + " ";
        // The space-joined arguments label any failure with the command that produced it.
        SCOPED_TRACE(command);
        const ProcessResult r = cli(c.arguments);
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
    // Checked after the loop: with one page of hits the search cases would not exercise walking
    // several result pages.
    ASSERT_GT(search_pages, 1) << "the search walks several result pages";
}

TEST_F(Cli, TheTableFormAlignsChineseByTheColumnsItTakes)
{
    const ProcessResult r = cli({"--table", "list", "23"});
    ASSERT_EQ(r.exit_status, 0);
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Splits on '\n'; text after the last newline, if any, is dropped.
    for (std::size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(r.out.substr(start, end - start));
    // At least a header, one row and the closing summary line.
    ASSERT_GE(lines.size(), 3u);
    // The header starts with "id" padded to the title column, so the first ten bytes are "id",
    // four spaces and "titl".
    EXPECT_EQ(lines.front().substr(0, 10), "id    titl");
    // Every row's author begins in the column where the header's "author" begins: a Chinese
    // title counts two columns per character, so the byte offsets differ but the columns agree.
    const auto column_of_author = [](const std::string& line) {
        std::size_t columns = 0;
        int fields = 0;
        for (std::size_t i = 0; i < line.size();) {
            // A field boundary is two spaces followed by a non-space; the second boundary is where
            // the author column starts, two columns past the count before the spaces.
            if (line.compare(i, 2, "  ") == 0 && i + 2 < line.size() && line[i + 2] != ' ') {
                if (++fields == 2)
                    return columns + 2;
            }
            const auto byte = static_cast<unsigned char>(line[i]);
            // UTF-8 lead byte gives the sequence length; a Chinese character such as one with lead
            // byte 0xE8 takes 3 bytes and counts as 2 columns, while ASCII counts as 1.
            const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
            columns += length == 3 ? 2 : 1; // the demo's Chinese characters are all 3 bytes in UTF-8
            i += length;
        }
        // Without a second boundary the result is npos, which differs from the header's column and
        // fails the check.
        return std::string::npos;
    };
    const std::size_t header_column = column_of_author(lines.front());
    // Rows are every line between the header and the summary line.
    for (std::size_t i = 1; i + 1 < lines.size(); ++i)
        EXPECT_EQ(column_of_author(lines[i]), header_column) << lines[i];
    // The summary line names the page, the category's page count and the novels per page.
    EXPECT_EQ(lines.back(), "page 1 of " + std::to_string((*site)->catalogue().category(23)->page_count) + ", "
                                + std::to_string(demo::Catalogue::novels_per_page) + " novels");
}

// Each case fixes the exit status: 2 for usage errors and 1 for failures found at run time. An
// empty expected err leaves only the general checks below.
TEST_F(Cli, ErrorsGiveOneLineAndTheirExitStatus)
{
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string err;
    } cases[] = {
        {{"list", "99"}, 2, "lumavex-cli: unknown category \"99\" (see: lumavex-cli categories)\n" + usage_line},
        {{"show", "12a"}, 2, "lumavex-cli: POST-ID: a post id is a number, not \"12a\"\n" + usage_line},
        {{"download", "-5"}, 2, ""}, // any usage message; checked below
        {{"list"}, 2, ""},
        {{"fetch", "1"}, 2, ""},
        {{"--site-root", "ftp://x", "categories"}, 2, ""},
        {{"search", "没有这样的书"}, 1, "lumavex-cli: nothing found for \"没有这样的书\"\n"},
        {{"show", "999999"}, 1, ""},
        {{"cover", std::to_string(novel_with_cover(false).id), "-o", "/tmp/lumavex-cli-no-cover.png"}, 1,
         "lumavex-cli: novel " + std::to_string(novel_with_cover(false).id) + " has no cover\n"},
    };
    for (const auto& c : cases) {
        // Labels the case with its first one or two arguments.
        SCOPED_TRACE(c.arguments.front() + (c.arguments.size() > 1 ? " " + c.arguments[1] : ""));
        const ProcessResult r = cli(c.arguments);
        EXPECT_EQ(r.exit_status, c.status);
        // Every failure leaves stdout empty.
        EXPECT_EQ(r.out, "") << "nothing half-written on stdout";
        if (!c.err.empty()) {
            EXPECT_EQ(r.err, c.err);
        }
        // rfind with position 0 is a starts-with test: every message begins with the program's
        // prefix.
        EXPECT_EQ(r.err.rfind("lumavex-cli: ", 0), 0u) << r.err;
        // Usage errors must contain the usage line somewhere; the others are exactly one line.
        if (c.status == 2) {
            EXPECT_NE(r.err.find(usage_line), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
    }
    // A novel without a cover leaves no file at the -o path.
    EXPECT_FALSE(std::filesystem::exists("/tmp/lumavex-cli-no-cover.png"));

    // The 404 case had no exact message in the table; here it must at least name the HTTP status.
    const ProcessResult missing = cli({"show", "999999"});
    EXPECT_NE(missing.err.find("HTTP 404"), std::string::npos) << missing.err;

    // Nothing listens on port 1, so the connection is refused; the fixture is bypassed and only
    // this --site-root is given.
    const ProcessResult unreachable = run_process({LUMAVEX_CLI, "--site-root", "http://127.0.0.1:1", "list", "23"});
    EXPECT_EQ(unreachable.exit_status, 1);
    EXPECT_EQ(unreachable.err,
              "lumavex-cli: cannot read the category's first page (http://127.0.0.1:1/sort/23): cannot connect to 127.0.0.1:1\n");
}

// Each way a page or a download can fail is named, with the address and the system's words.
TEST_F(Cli, FailuresSayWhatWentWrong)
{
    // Category pages get a 200 HTML page that is not catalogue markup; a /sort/ request containing
    // "/hang" and every other request get a reply that never comes, so `show` runs into its
    // timeout.
    ScriptedServer scripted([](const RecordedRequest& r) {
        if (r.request_line.find("/sort/") != std::string::npos && r.request_line.find("/hang") == std::string::npos)
            return http_reply("HTTP/1.1 200 OK", {"Content-Type: text/html"}, "<html>a parked domain</html>");
        // A default Reply with hang set leaves the connection open without an answer.
        Reply reply;
        reply.hang = true;
        return reply;
    });
    const std::string root = scripted.root();
    const struct {
        std::vector<std::string> arguments;
        std::string err;
    } cases[] = {
        {{"--site-root", root, "list", "23"},
         "lumavex-cli: cannot read the category's first page (" + root + "/sort/23): not a page of the catalogue\n"},
        {{"--site-root", root, "--timeout", "1", "show", "5"},
         "lumavex-cli: cannot read the novel's page (" + root + "/post/5): timed out waiting for " + root.substr(7)
             + " to answer\n"},
        {{"--site-root", (*site)->root(), "show", "999999"},
         "lumavex-cli: cannot read the novel's page (" + (*site)->root() + "/post/999999): the site answered HTTP 404\n"},
    };
    for (const auto& c : cases) {
        // Labels the case with its third argument, which is the command or the --timeout option.
        SCOPED_TRACE(c.arguments[2]);
        // Runs the binary without the fixture, so each case's own --site-root is the only one.
        std::vector<std::string> argv = {LUMAVEX_CLI};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const ProcessResult r = run_process(argv);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.err, c.err);
    }

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("lumavex-cli-fail-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // Any novel id served by the shared site will do; a covered one is taken.
    const std::string id = std::to_string(novel_with_cover(true).id);

    // A file-size limit stands in for a full disk: the write fails, and the reason is said.
    const ProcessResult limited = run_process(
        {"/bin/sh", "-c", "ulimit -f 8 && exec \"$0\" \"$@\"", LUMAVEX_CLI, "--site-root", (*site)->root(), "download",
         id, "--dir", folder.string()});
    // sh -c takes LUMAVEX_CLI as $0 and the rest as $@, so exec runs the CLI under the file-size
    // limit with exactly these arguments; status 1 is the failed write.
    EXPECT_EQ(limited.exit_status, 1);
    // The limit stops the download library's writes too: said first, and the download goes on.
    const std::string file_line = "lumavex-cli: cannot write " + (folder / (id + ".zip")).string() + ": File too large\n";
    // The first stderr line is the library complaint, whatever its wording after the prefix.
    EXPECT_EQ(limited.err.rfind("lumavex-cli: cannot use the library ", 0), 0u) << limited.err;
    // Everything after the first newline must be exactly the archive write error, so the download
    // was still attempted.
    EXPECT_EQ(limited.err.substr(limited.err.find('\n') + 1), file_line);

    // A folder the user named that does not exist is not made.
    const ProcessResult missing = cli({"download", id, "--dir", (folder / "none").string()});
    // The missing --dir is reported on the archive path with the system's own error text.
    EXPECT_EQ(missing.exit_status, 1);
    EXPECT_EQ(missing.err,
              "lumavex-cli: cannot write " + (folder / "none" / (id + ".zip")).string() + ": No such file or directory\n");
    // The CLI does not create the missing folder.
    EXPECT_FALSE(std::filesystem::exists(folder / "none"));

    // A folder without write permission; root writes anywhere, so only an ordinary user sees it.
    if (::geteuid() != 0) {
        std::filesystem::create_directories(folder / "locked");
        // Read and search but no write for the owner, so creating the archive inside fails.
        std::filesystem::permissions(folder / "locked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        const ProcessResult locked = cli({"download", id, "--dir", (folder / "locked").string()});
        EXPECT_EQ(locked.err,
                  "lumavex-cli: cannot write " + (folder / "locked" / (id + ".zip")).string() + ": Permission denied\n");
        // Restores write permission so remove_all can clear the folder afterwards.
        std::filesystem::permissions(folder / "locked", std::filesystem::perms::owner_all);
    }
    std::filesystem::remove_all(folder);
}

// Paths are the system's own: names that code page 936 cannot hold work as any other.
// The list --from names is read only when it is a regular file, never waiting on a pipe and
// never past its cap, and its errors name it; what it holds comes back escaped.
TEST_F(Cli, BatchListsFromHostileFiles)
{
    // One folder holds every hostile list; `f` below is its path as a string.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("lumavex-cli-lists-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "a folder");
    // Opening a FIFO for reading blocks until a writer appears, so a CLI that opened it would hang
    // and hit the time limit below.
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    // The link leads to an endless device; it must be refused as not a regular file, not read.
    std::filesystem::create_symlink("/dev/zero", folder / "zero");
    // The line holds an escape sequence and text, which must come back escaped in the error.
    write_file(folder / "escape", "\x1B[2Jfake\n");
    write_file(folder / "huge", "");
    // The size is 64 << 20 = 67108864 bytes plus 1, the smallest file over the 64 MiB cap.
    std::filesystem::resize_file(folder / "huge", (std::uintmax_t{64} << 20) + 1); // sparse: nothing is written
    const std::string f = folder.string();
    struct Case {
        const char* name;
        std::string list;
        int status;
        std::string err;
    };
    // A file the CLI refuses to read gives status 1; the readable file with a bad line is a usage
    // error with status 2 and the usage line.
    const Case cases[] = {
        {"a FIFO", f + "/fifo", 1, "lumavex-cli: cannot read the list " + f + "/fifo: not a regular file\n"},
        {"a link to /dev/zero", f + "/zero", 1, "lumavex-cli: cannot read the list " + f + "/zero: not a regular file\n"},
        {"a folder", f + "/a folder", 1, "lumavex-cli: cannot read the list " + f + "/a folder: not a regular file\n"},
        {"a missing file", f + "/missing", 1,
         "lumavex-cli: cannot read the list " + f + "/missing: No such file or directory\n"},
        {"over 64 MiB", f + "/huge", 1, "lumavex-cli: the list " + f + "/huge is larger than 64 MiB\n"},
        {"a line of controls", f + "/escape", 2,
         "lumavex-cli: " + f + "/escape: line 1: a post id is a number, not \"\\x1B[2Jfake\"\n" + usage_line},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The 60-second cap turns a hang into timed_out instead of a stuck test.
        const ProcessResult r = run_process_within(std::chrono::seconds(60),
                                                   {LUMAVEX_CLI, "--site-root", (*site)->root(), "download", "--from", c.list,
                                                    "--dir", f});
        // ASSERT stops this case at once, since a timed-out run has no meaningful status or
        // output.
        ASSERT_FALSE(r.timed_out) << "it hung";
        EXPECT_EQ(r.exit_status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    std::filesystem::remove_all(folder);
}

// Nothing from outside reaches the terminal as a control, errors included: paths and
// arguments in messages, values of the settings file, JSON strings.
TEST_F(Cli, ControlCharactersNeverReachTheTerminal)
{
    // The path holds ESC and a newline; `shown` is the escaped form the messages must carry, with
    // \x1B and \x0A spelled out.
    const std::string hostile = "/x\x1B[2J\nfake";
    const std::string shown = "/x\\x1B[2J\\x0Afake";
    // Used as XDG_CONFIG_HOME for one case, so the CLI reads lumavex/config.toml from this folder.
    ScratchFolder settings{"lumavex-cli-terminal"};
    write_file(settings.path() / "lumavex" / "config.toml", "download_folder = \"/x\\u001B[2J\\nfake\"\n");
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        // Extra environment for that run only.
        EnvironmentChanges environment;
        std::string err;
    };
    const Case cases[] = {
        {"download --dir", {"download", "1001", "--dir", hostile}, {},
         "lumavex-cli: cannot write " + shown + "/1001.zip: No such file or directory\n"},
        {"download_folder of the settings file", {"download", "1001"}, {"XDG_CONFIG_HOME=" + settings.path().string()},
         "lumavex-cli: cannot write " + shown + "/1001.zip: No such file or directory\n"},
        {"library forget", {"library", "forget", "\x1B[2J1"}, {},
         "lumavex-cli: POST-ID: a post id is a number, not \"\\x1B[2J1\"\n" + usage_line},
        {"epub", {"epub", hostile + ".txt"}, {}, "lumavex-cli: cannot read " + shown + ".txt: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {LUMAVEX_CLI, "--site-root", (*site)->root()};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const ProcessResult r = run_process_within(std::chrono::seconds(60), argv, c.environment);
        // The library forget case is a usage error (2); every other case fails at run time (1).
        EXPECT_EQ(r.exit_status, c.arguments.front() == "library" ? 2 : 1);
        EXPECT_EQ(r.err, c.err);
    }
}

// Korean and an emoji sit in both the folder name and the cover's file name.
TEST_F(Cli, PathsThatAreNotChineseWork)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("lumavex-cli-한국어-😀-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const demo::Novel& novel = novel_with_cover(true);
    const std::string id = std::to_string(novel.id);

    const ProcessResult cover = cli({"cover", id, "-o", (folder / "표지 😀.png").string()});
    ASSERT_EQ(cover.exit_status, 0) << cover.err;
    // The saved cover must be byte for byte the site's picture.
    EXPECT_EQ(file_content(folder / "표지 😀.png"), (*site)->cover(novel));

    const ProcessResult download = cli({"download", id, "--dir", folder.string(), "--extract"});
    ASSERT_EQ(download.exit_status, 0) << download.err;
    EXPECT_EQ(file_content(folder / (id + ".zip")), (*site)->archive(novel));
    // --extract unpacks into a folder named after the id, next to the archive.
    EXPECT_TRUE(std::filesystem::is_directory(folder / id)) << "unpacked beside the archive";
    std::filesystem::remove_all(folder);
}

// Covers save the site's bytes unchanged, and a title cannot steer the archive path out of --dir.
TEST_F(Cli, CoverAndDownloadSaveTheSitesBytes)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("lumavex-cli-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);

    const demo::Novel& novel = novel_with_cover(true);
    const std::string id = std::to_string(novel.id);
    const ProcessResult cover = cli({"--json", "cover", id, "-o", (folder / "c.png").string()});
    ASSERT_EQ(cover.exit_status, 0) << cover.err;
    EXPECT_EQ(file_content(folder / "c.png"), (*site)->cover(novel));

    const std::string archive = (*site)->archive(novel);
    // Joined as is, the title would name a subfolder "星河 .." and the file "长歌.zip" inside it.
    const std::filesystem::path file = folder / "星河 ../长歌.zip";
    const ProcessResult first = cli({"--json", "download", id, "--title", "星河 ../长歌", "--dir", folder.string()});
    ASSERT_EQ(first.exit_status, 0) << first.err;
    // The slash in the title is replaced by an underscore, so the name stays one component inside
    // the folder.
    const std::string saved = (folder / "星河 .._长歌.zip").string();
    // A fresh download reports resumed_from 0 and bytes equal to the archive's size.
    EXPECT_EQ(first.out, Json({{"id", id}, {"file", saved}, {"bytes", archive.size()}, {"resumed_from", 0}}).dump(2) + "\n");
    const std::string content = file_content(saved);
    // Comparing with EXPECT_TRUE and first_difference reports sizes and an offset instead of
    // printing both archives.
    EXPECT_TRUE(content == archive) << first_difference(content, archive);
    EXPECT_FALSE(std::filesystem::exists(file)) << "the title cannot leave the folder";

    // A complete file is recognised as such; the id names the file without --title (and
    // --again fetches the novel the library has complete).
    const ProcessResult again = cli({"download", id, "--title", "星河 ../长歌", "--dir", folder.string()});
    // The file is already complete, so the tab form reports "resumed from" equal to the whole
    // size.
    EXPECT_EQ(again.exit_status, 0);
    EXPECT_EQ(again.out, "file\t" + saved + "\nbytes\t" + std::to_string(archive.size()) + "\nresumed from\t"
                             + std::to_string(archive.size()) + "\n");
    // Without --title the file is named by the id; --again fetches anew through the second mirror.
    const ProcessResult by_id = cli({"download", id, "--dir", folder.string(), "--mirror", "2", "--again"});
    EXPECT_EQ(by_id.exit_status, 0) << by_id.err;
    EXPECT_EQ(file_content(folder / (id + ".zip")), archive);
    std::filesystem::remove_all(folder);
}

// download --epub: the book beside the archive, with the novel's cover; a novel without a
// cover gets a book without one.
TEST_F(Cli, DownloadMakesTheBookBesideTheArchive)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("lumavex-cli-book-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // Runs once with a covered and once with a coverless novel in the same folder; distinct ids
    // keep the books apart.
    for (const bool with_cover : {true, false}) {
        SCOPED_TRACE(with_cover ? "with a cover" : "without a cover");
        const demo::Novel& novel = novel_with_cover(with_cover);
        const std::string id = std::to_string(novel.id);
        const ProcessResult r = cli({"--json", "download", id, "--dir", folder.string(), "--epub"});
        ASSERT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const Json result = Json::parse(r.out);
        const std::filesystem::path book = folder / (id + ".epub");
        EXPECT_EQ(result["epub"], book.string());
        EXPECT_GT(result["chapters"].get<int>(), 10);
        const std::string bytes = file_content(book);
        ASSERT_GT(bytes.size(), 100u);
        // A zip local header is 30 bytes before the entry name, so the 8-byte name "mimetype" and
        // its 20-byte stored content fill bytes 30 to 57.
        EXPECT_EQ(bytes.substr(30, 28), "mimetypeapplication/epub+zip") << "stored first";
        // Entry names stand uncompressed in the zip's headers; the picture is stored as it came.
        EXPECT_EQ(bytes.find("cover.png") != std::string::npos, with_cover);
        // The cover's bytes appear verbatim, so the picture was stored uncompressed.
        EXPECT_EQ(bytes.find((*site)->cover(novel)) != std::string::npos, with_cover) << "the site's picture";
    }
    std::filesystem::remove_all(folder);
}

TEST_F(Cli, CtrlCKeepsThePartialFileAndTheNextRunResumesIt)
{
    // The archive stalls after its first bytes, so the interrupt surely comes inside the transfer.
    constexpr std::size_t held = 32 * 1024;
    // The stalling site sends the first 32 KiB, 32768 bytes, of an archive and then holds the
    // rest.
    demo::SiteOptions stalling;
    stalling.hold_archives_after = held;
    // A second site with its own root; it lives until the test ends and does not affect the shared
    // one.
    DemoSite slow(stalling);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("lumavex-cli-int-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const demo::Novel& novel = novel_with_cover(false);
    // Used only to check that the interrupt came before the whole archive arrived and that the
    // resumed file is complete.
    const std::string archive = slow->archive(novel);
    const std::filesystem::path file = folder / (std::to_string(novel.id) + ".zip");

    // Starts the CLI and returns at once, so the test can watch the file and send the signal.
    RunningProcess running({LUMAVEX_CLI, "--site-root", slow->root(), "download", std::to_string(novel.id), "--dir",
                            folder.string()});
    // Polls every 10 ms for up to 30 s until the file holds exactly the held bytes; the error_code
    // overload avoids an exception if the file is missing at that instant.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::error_code error;
    while (std::chrono::steady_clock::now() < deadline
           && (!std::filesystem::exists(file) || std::filesystem::file_size(file, error) != held))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(std::filesystem::file_size(file), held) << "bytes arrived before the interrupt";
    ::kill(running.pid(), SIGINT);
    // Timing starts at the signal, so the check below measures only how long the CLI takes to
    // stop.
    const auto interrupted_at = std::chrono::steady_clock::now();
    const ProcessResult stopped = running.wait();
    EXPECT_LT(std::chrono::steady_clock::now() - interrupted_at, std::chrono::seconds(3)) << "it stops at once";
    // 130 is 128 plus SIGINT's number 2, the usual status for a process stopped by an interrupt.
    EXPECT_EQ(stopped.exit_status, 130);
    EXPECT_EQ(stopped.out, "");
    const std::uintmax_t kept = std::filesystem::file_size(file);
    // The partial file is left as it was, neither removed nor cut.
    ASSERT_EQ(kept, held) << "kept as it was";
    ASSERT_LT(kept, archive.size()) << "interrupted inside the transfer";
    EXPECT_EQ(stopped.err, "lumavex-cli: interrupted: " + std::to_string(kept) + " bytes kept in " + file.string()
                               + "; run the same command again to resume\n");

    // Resumes through the shared site, which sends the rest of the same archive.
    const ProcessResult resumed = cli({"--json", "download", std::to_string(novel.id), "--dir", folder.string()});
    ASSERT_EQ(resumed.exit_status, 0) << resumed.err;
    // The resume starts at exactly the bytes that were kept.
    EXPECT_EQ(Json::parse(resumed.out)["resumed_from"], kept);
    const std::string content = file_content(file);
    EXPECT_TRUE(content == archive) << first_difference(content, archive);
    std::filesystem::remove_all(folder);
}

TEST_F(Cli, VerifyAndExtractArchives)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("lumavex-cli-ar-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const demo::Novel& novel = novel_with_cover(false);
    const std::string archive = (*site)->archive(novel);
    const std::filesystem::path good = folder / "good.zip";
    // The temporary stream writes and closes at the end of the statement, before the CLI reads the
    // file.
    std::ofstream(good, std::ios::binary) << archive;
    const std::filesystem::path html = folder / "html.zip";
    // An HTML error page saved under a .zip name.
    std::ofstream(html, std::ios::binary) << "<!DOCTYPE html><html><body>502 Bad Gateway</body></html>";
    const std::filesystem::path cut = folder / "cut.zip";
    // The first half of a real archive, ending before the archive's end.
    std::ofstream(cut, std::ios::binary) << archive.substr(0, archive.size() / 2);

    const ProcessResult verified = cli({"verify", good.string(), html.string(), cut.string()});
    // One broken file is enough for status 1; the findings go to stdout, so stderr stays empty.
    EXPECT_EQ(verified.exit_status, 1);
    EXPECT_EQ(verified.err, "");
    // One line per file; a good one with its entries and their size.
    std::istringstream lines(verified.out);
    std::string line;
    std::getline(lines, line);
    // A good line reads path, "ok", the entry count 1 and then a size, which is not checked.
    EXPECT_EQ(line.rfind(good.string() + "\tok\t1\t", 0), 0u) << line;
    std::getline(lines, line);
    EXPECT_EQ(line, html.string() + "\tbroken\tnot an archive: an HTML page");
    std::getline(lines, line);
    EXPECT_EQ(line.rfind(cut.string() + "\tbroken\ttruncated", 0), 0u) << line;
    // Exactly one line per file given.
    EXPECT_FALSE(std::getline(lines, line));

    const ProcessResult as_json = cli({"--json", "verify", good.string()});
    // With only a good file the status is 0.
    EXPECT_EQ(as_json.exit_status, 0);
    const Json document = Json::parse(as_json.out);
    EXPECT_EQ(document[0]["ok"], true);
    EXPECT_EQ(document[0]["entries"], 1);
    EXPECT_EQ(document[0]["problem"], nullptr);

    // The text inside is GBK; with --utf8 it is written as UTF-8 and reads as the novel.
    const ProcessResult extracted = cli({"extract", good.string(), "--utf8"});
    ASSERT_EQ(extracted.exit_status, 0) << extracted.err;
    // Extraction goes into a folder named after the archive without .zip, beside it: good.zip into
    // good/.
    const std::filesystem::path text = folder / "good" / (novel.title + ".txt");
    EXPECT_EQ(extracted.out, text.string() + "\n");
    // The title inside 《》 is found only when the text was converted to UTF-8.
    EXPECT_NE(file_content(text).find("《" + novel.title + "》"), std::string::npos);

    // An existing file stays unless --overwrite.
    std::ofstream(text, std::ios::binary) << "mine";
    // A plain extract meets the existing file, skips it and exits 1.
    const ProcessResult kept = cli({"extract", good.string()});
    EXPECT_EQ(kept.exit_status, 1);
    EXPECT_EQ(kept.err, "lumavex-cli: skipped " + novel.title + ".txt: the file exists (--overwrite replaces it)\n");
    EXPECT_EQ(file_content(text), "mine");
    // --overwrite replaces the file; --to names the same folder the default would use.
    EXPECT_EQ(cli({"extract", good.string(), "--overwrite", "--to", (folder / "good").string()}).exit_status, 0);
    EXPECT_NE(file_content(text), "mine");

    const ProcessResult broken = cli({"extract", html.string()});
    EXPECT_EQ(broken.exit_status, 1);
    EXPECT_EQ(broken.err, "lumavex-cli: " + html.string() + ": not an archive: an HTML page\n");
    // A broken archive leaves no extraction folder behind.
    EXPECT_FALSE(std::filesystem::exists(folder / "html"));
    // --utf8 without --extract is a usage error.
    EXPECT_EQ(cli({"download", "1", "--utf8"}).exit_status, 2) << "--utf8 needs --extract";
    std::filesystem::remove_all(folder);
}

TEST_F(Cli, DownloadExtractUnpacksAGoodArchiveAndMovesABrokenOneAside)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("lumavex-cli-dx-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const demo::Novel& novel = novel_with_cover(false);
    const std::string id = std::to_string(novel.id);

    const ProcessResult good = cli({"--json", "download", id, "--dir", folder.string(), "--extract", "--utf8"});
    ASSERT_EQ(good.exit_status, 0) << good.err;
    const Json result = Json::parse(good.out);
    // The JSON result names the extraction folder and lists the files written and converted.
    EXPECT_EQ(result["extracted_to"], (folder / id).string());
    EXPECT_EQ(result["extracted"]["written"], Json::array({novel.title + ".txt"}));
    EXPECT_EQ(result["extracted"]["converted"], Json::array({novel.title + ".txt"}));

    // A mirror that answers with an error page under status 200.
    std::string root;
    // root is captured by reference because it is known only after the server exists; it is set
    // before the CLI sends any request.
    ScriptedServer mirror([&root](const RecordedRequest& request) {
        if (request.request_line.find("/download.php") != std::string::npos)
            return http_reply("HTTP/1.1 200 OK", {"Content-Type: text/html"},
                              "<span class=\"downfile\"><a href=\"" + root + "/a.zip\" target=\"_blank\">"
                              "\xCF\xDF\xC2\xB7\xD2\xBB</a></span><span class=\"downfile\"><a href=\"" + root
                                  + "/b.zip\" target=\"_blank\">\xCF\xDF\xC2\xB7\xB6\xFE</a>");
        // Every other request, archive addresses included, gets an HTML page under status 200.
        return http_reply("HTTP/1.1 200 OK", {"Content-Type: text/html"}, "<html><body>busy</body></html>");
    });
    root = mirror.root();
    const std::vector<std::string> command = {LUMAVEX_CLI, "--site-root", root, "download", "5", "--dir", folder.string(),
                                              "--extract"};
    // The downloaded bytes turn out to be HTML, so the file is renamed with a .broken suffix.
    const ProcessResult broken = run_process(command);
    EXPECT_EQ(broken.exit_status, 1);
    EXPECT_EQ(broken.out, "");
    EXPECT_EQ(broken.err, "lumavex-cli: the download is no good archive: not an archive: an HTML page; moved to "
                              + (folder / "5.zip.broken").string() + "\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "5.zip"));
    EXPECT_TRUE(std::filesystem::exists(folder / "5.zip.broken"));

    // The next download starts afresh instead of finding a complete file.
    run_process(command);
    // Gathers the Range header of every request for a.zip across both runs.
    std::vector<std::string> ranges;
    for (const RecordedRequest& request : mirror.requests())
        if (request.request_line.find("/%61%2E%7A%69%70") != std::string::npos) // a.zip, every byte escaped
            ranges.push_back(request.header("Range"));
    // Both runs ask from byte 0, so the second neither resumed from nor treated the moved-aside
    // file as complete.
    EXPECT_EQ(ranges, (std::vector<std::string>{"bytes=0-", "bytes=0-"}));
    std::filesystem::remove_all(folder);
}
