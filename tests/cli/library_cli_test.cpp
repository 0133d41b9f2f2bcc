// lumavex-cli and the download library: the library command in its forms, the marks of
// list and search, a complete novel not fetched twice, batches (a mirror that fails, a novel
// already complete, lists on stdin, Ctrl-C), a moved file found by check, a damaged library.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/demo_site_thread.h"
#include "support/file_content.h"
#include "demo/pages.h"
#include "demo/site_server.h"
#include "library/library.h"
#include "library/sqlite.h"
#include "platform/codepage.h"
#include "support/child_process.h"
#include "support/scripted_server.h"

using namespace lumavex;
using namespace lumavex::test;
using Json = nlohmann::ordered_json;

namespace {

using lumavex::test::DemoSite;

using lumavex::test::file_content;

// A path as the downloader sends it: every byte after the first slash as "%XX".
std::string escaped(const std::string& path)
{
    std::string out = "/";
    for (const char c : path.substr(1)) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
        out += hex;
    }
    return out;
}

// The digest as the coreutils tool computes it, for a check that does not trust ours.
std::string sha256sum(const std::filesystem::path& path)
{
    return run_process({"/usr/bin/sha256sum", path.string()}).out.substr(0, 64);
}

// Each test with a download library and a folder of its own.
class LibraryCli : public ::testing::Test {
protected:
    static void SetUpTestSuite() { site = new DemoSite(); }
    static void TearDownTestSuite()
    {
        delete site;
        site = nullptr;
    }
    void SetUp() override
    {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        base = std::filesystem::temp_directory_path() / ("lumavex-cli-lib-" + name + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(base);
        folder = base / "books";
        std::filesystem::create_directories(folder);
        ::setenv("XDG_DATA_HOME", (base / "data").c_str(), 1);
        library_file = base / "data" / "lumavex" / "library.sqlite3";
    }
    void TearDown() override { std::filesystem::remove_all(base); }

    ProcessResult cli(std::vector<std::string> arguments, const std::string& root = {})
    {
        std::vector<std::string> argv = {LUMAVEX_CLI, "--site-root", root.empty() ? (*site)->root() : root};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return run_process(argv);
    }
    // The command through a shell, for stdin from a file.
    ProcessResult cli_with_stdin(std::vector<std::string> arguments, const std::filesystem::path& input)
    {
        std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$@\" < \"$0\"", input.string(), LUMAVEX_CLI,
                                         "--site-root", (*site)->root()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return run_process(argv);
    }

    const demo::Novel& novel(int id) { return *(*site)->catalogue().novel(id); }
    std::filesystem::path zip(int id) { return folder / (std::to_string(id) + ".zip"); }

    // Novel `id` cut off after `bytes`, as an interrupted download leaves it.
    void partial_download(int id, std::size_t bytes)
    {
        write_file(zip(id), (*site)->archive(novel(id)).substr(0, bytes));
        Library library(library_file);
        LibraryEntry entry;
        entry.site = "site";
        entry.address = (*site)->root();
        entry.post_id = std::to_string(id);
        library.record_ended(entry, zip(id), static_cast<std::int64_t>(bytes), LibraryState::partial, "");
    }

    static DemoSite* site;
    std::filesystem::path base;
    std::filesystem::path folder;
    std::filesystem::path library_file;
};

DemoSite* LibraryCli::site = nullptr;

} // namespace

// Novel 1001 is downloaded by its id alone: its listing is looked up, and the library holds
// the title, author, size and time the site lists.
TEST_F(LibraryCli, TheLibraryAndTheMarksInEachForm)
{
    ASSERT_EQ(cli({"download", "1001", "--dir", folder.string()}).exit_status, 0);
    partial_download(1003, 5000);
    const std::string digest = sha256sum(zip(1001));
    const std::string whole = std::to_string((*site)->archive(novel(1001)).size());
    const std::string title = novel(1001).title;   // 独一无二的书: 12 columns wide
    const std::string author = novel(1001).author; // 辰东书生: 8 columns

    const ProcessResult listed = cli({"library"});
    ASSERT_EQ(listed.exit_status, 0) << listed.err;
    EXPECT_EQ(listed.err, "");
    const std::string finished = Json::parse(cli({"--json", "library"}).out)[0]["finished"];
    EXPECT_EQ(listed.out, "1001\t" + title + "\t" + author + "\tcomplete\t" + whole + "\t" + zip(1001).string() + "\t"
                              + digest + "\t" + finished + "\t" + (*site)->root() + "\n1003\t\t\tpartial\t5000\t"
                              + zip(1003).string() + "\t\t\t" + (*site)->root() + "\n");

    const Json document = Json::parse(cli({"library", "--json"}).out);
    ASSERT_EQ(document.size(), 2u);
    EXPECT_EQ(document[0], (Json{{"id", "1001"}, {"title", title}, {"author", author}, {"state", "complete"},
                                 {"bytes", std::stoll(whole)}, {"file", zip(1001).string()}, {"sha256", digest},
                                 {"finished", finished}, {"site", (*site)->root()}, {"site_id", "site"},
                                 {"size", novel(1001).size}, {"published", novel(1001).time}, {"previous", nullptr},
                                 {"chapters", nullptr}}));
    EXPECT_EQ(document[1]["state"], "partial");
    EXPECT_EQ(document[1]["title"], "");
    EXPECT_EQ(document[1]["sha256"], nullptr);
    EXPECT_EQ(finished.size(), 20u) << finished;

    const ProcessResult table = cli({"--table", "library"});
    EXPECT_EQ(table.out.substr(0, table.out.find('\n')),
              "id    title         author    state     bytes  " + std::string("file")
                  + std::string(zip(1001).string().size() - 2, ' ') + "sha256        finished");
    EXPECT_NE(table.out.find(digest.substr(0, 12) + "  " + finished), std::string::npos) << table.out;
    EXPECT_EQ(table.out.substr(table.out.rfind('\n', table.out.size() - 2) + 1),
              "2 novels in " + library_file.string() + "\n");

    // list and search: a column in the table, a field in the JSON; the tab form stays as it was.
    const Json page = Json::parse(cli({"--json", "list", "23"}).out);
    std::map<std::string, Json> marks;
    for (const Json& n : page["novels"])
        marks[n["id"]] = n["downloaded"];
    EXPECT_EQ(marks["1001"], "complete");
    EXPECT_EQ(marks["1003"], "partial");
    EXPECT_EQ(marks["1002"], nullptr);
    const ProcessResult list_table = cli({"--table", "list", "23"});
    std::istringstream lines(list_table.out);
    std::string header, first, second, third;
    std::getline(lines, header);
    std::getline(lines, first);
    std::getline(lines, second);
    std::getline(lines, third);
    EXPECT_EQ(header.substr(header.size() - 12), "  downloaded");
    EXPECT_EQ(first.substr(first.size() - 10), "  complete") << first;
    EXPECT_EQ(second.substr(second.size() - 10), "2026-07-15") << "no mark: " << second;
    EXPECT_EQ(third.substr(third.size() - 9), "  partial") << third;
    const ProcessResult tabbed = cli({"list", "23"});
    EXPECT_EQ(tabbed.out.substr(0, tabbed.out.find('\n')),
              "1001\t独一无二的书\t辰东书生\t6.5 MB\t书虫\t2026-02-08\t" + (*site)->root() + "/post/1001");
    const Json found = Json::parse(cli({"--json", "search", novel(1003).title}).out);
    EXPECT_EQ(found["novels"][0]["downloaded"], "partial");

    // A partial file that is gone has no mark.
    std::filesystem::remove(zip(1003));
    EXPECT_EQ(Json::parse(cli({"--json", "list", "23"}).out)["novels"][2]["downloaded"], nullptr);
}

TEST_F(LibraryCli, ACompleteNovelIsNotFetchedTwice)
{
    const std::string archive = (*site)->archive(novel(1002));
    ASSERT_EQ(cli({"download", "1002", "--dir", folder.string()}).exit_status, 0);
    const std::size_t connections = (*site)->connections_seen();

    const ProcessResult had = cli({"--json", "download", "1002", "--dir", folder.string()});
    EXPECT_EQ(had.exit_status, 0);
    EXPECT_EQ(Json::parse(had.out), (Json{{"id", "1002"}, {"file", zip(1002).string()}, {"bytes", archive.size()},
                                          {"resumed_from", archive.size()}}));
    EXPECT_EQ(had.err, "lumavex-cli: novel 1002 is already downloaded and its SHA-256 matches: " + zip(1002).string()
                           + "; nothing fetched (--again fetches it anew)\n");
    EXPECT_EQ((*site)->connections_seen(), connections) << "not even the download page";

    // --again, and a file whose bytes changed since, are fetched whole.
    const struct {
        const char* why;
        std::vector<std::string> extra;
        bool spoil;
    } cases[] = {{"--again", {"--again"}, false}, {"a changed file", {}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.spoil)
            write_file(zip(1002), std::string(archive.size(), 'x'));
        std::vector<std::string> arguments = {"--json", "download", "1002", "--dir", folder.string()};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        const ProcessResult fetched = cli(arguments);
        ASSERT_EQ(fetched.exit_status, 0) << fetched.err;
        EXPECT_EQ(fetched.err, "");
        EXPECT_EQ(Json::parse(fetched.out)["resumed_from"], 0);
        EXPECT_TRUE(file_content(zip(1002)) == archive);
    }
    EXPECT_GT((*site)->connections_seen(), connections);
}

// A batch: novel 1 is complete already, novel 2's first mirror fails and its second gives
// the file, novel 3's mirrors both fail.
TEST_F(LibraryCli, ABatchWithAFailingMirrorAndANovelAlreadyComplete)
{
    const std::string archive = (*site)->archive(novel(1001));
    std::string root;
    ScriptedServer catalogue([&](const RecordedRequest& r) {
        const std::string target = r.request_line.substr(4, r.request_line.rfind(' ') - 4);
        const std::string page = "/download.php?id=";
        if (target.rfind(page, 0) == 0) {
            demo::Novel n;
            n.id = std::stoi(target.substr(page.size()));
            return http_reply("HTTP/1.1 200 OK", {"Content-Type: text/html"}, from_utf8(demo::download_page(root, n)).bytes());
        }
        if (target == escaped("/mirror1/1.zip") || target == escaped("/mirror2/2.zip"))
            return range_reply(r, archive);
        return http_reply("HTTP/1.1 404 Not Found", {}, "");
    });
    root = catalogue.root();
    ASSERT_EQ(cli({"download", "1", "--dir", folder.string()}, root).exit_status, 0);
    const std::size_t before = catalogue.requests().size();

    const ProcessResult batch = cli({"--json", "download", "1", "2", "3", "--dir", folder.string()}, root);
    EXPECT_EQ(batch.exit_status, 1);
    EXPECT_EQ(batch.err, "lumavex-cli: 1 of 3 novels failed\n");
    const std::string failure = "the download failed (the site answered HTTP 404) with 0 bytes in " + zip(3).string()
        + "; run the same command again to resume";
    const Json summary = Json::parse(batch.out);
    EXPECT_EQ(summary, (Json{{"downloaded", 1}, {"already_had", 1}, {"failed", 1}, {"interrupted", 0},
                             {"novels",
                              {{{"id", "1"}, {"title", ""}, {"result", "already_had"}, {"file", zip(1).string()},
                                {"bytes", archive.size()}, {"resumed_from", archive.size()}, {"reason", nullptr}},
                               {{"id", "2"}, {"title", ""}, {"result", "downloaded"}, {"file", zip(2).string()},
                                {"bytes", archive.size()}, {"resumed_from", 0}, {"reason", nullptr}},
                               {{"id", "3"}, {"title", ""}, {"result", "failed"}, {"file", nullptr},
                                {"bytes", 0}, {"resumed_from", 0}, {"reason", failure}}}}}));
    EXPECT_TRUE(file_content(zip(2)) == archive);
    for (std::size_t i = before; i < catalogue.requests().size(); ++i) {
        const std::string line = catalogue.requests()[i].request_line;
        EXPECT_EQ(line.find("id=1 "), std::string::npos) << "the complete novel is not asked for: " << line;
        EXPECT_EQ(line.find(escaped("/mirror1/1.zip")), std::string::npos) << line;
    }

    // The tab and table forms of the same summary, once novel 3 is given up.
    const ProcessResult lines = cli({"download", "1", "2", "3", "--dir", folder.string(), "--jobs", "1"}, root);
    EXPECT_EQ(lines.out, "1\t\talready had\t" + std::to_string(archive.size()) + "\t" + zip(1).string() + "\n2\t\talready had\t"
                             + std::to_string(archive.size()) + "\t" + zip(2).string() + "\n3\t\tfailed\t0\t" + failure + "\n");
    const ProcessResult table = cli({"--table", "download", "1", "2", "--dir", folder.string()}, root);
    EXPECT_EQ(table.exit_status, 0);
    EXPECT_EQ(table.out.substr(table.out.rfind('\n', table.out.size() - 2) + 1),
              "0 downloaded, 2 already had, 0 failed\n");
}

// The lists --from reads: ids a line, `list`'s tab lines, `list`'s and `search`'s JSON.
TEST_F(LibraryCli, DownloadFromAList)
{
    for (int id : {1001, 1002})
        ASSERT_EQ(cli({"download", std::to_string(id), "--dir", folder.string()}).exit_status, 0);
    const std::string listing = cli({"list", "23"}).out;
    const std::string first_two = listing.substr(0, listing.find('\n', listing.find('\n') + 1) + 1);
    const struct {
        const char* name;
        std::string list;
        std::vector<std::string> lines; // the summary's id and title of each
    } cases[] = {
        {"ids", "1002\n\n  1001  # the first\n1002\n", {"1002\t", "1001\t"}},
        {"list's lines", first_two, {"1001\t独一无二的书", "1002\t云海传说"}},
        {"list's JSON", Json::parse(cli({"--json", "list", "23"}).out).dump(), {"1001\t独一无二的书", "1002\t云海传说"}},
        {"an array", R"([{"id": "1002", "title": "云海传说"}, "1001", 1002])", {"1002\t云海传说", "1001\t"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(base / "list", c.list);
        // A page of list's JSON names 1003 and more: only those already had are let through.
        const bool whole_page = std::string(c.name) == "list's JSON";
        const ProcessResult r = cli_with_stdin({"download", "--from", "-", "--dir", folder.string(), "--jobs", "4"},
                                               base / "list");
        if (whole_page) {
            EXPECT_EQ(r.out.rfind("1001\t独一无二的书\talready had\t", 0), 0u) << r.out;
            EXPECT_NE(r.out.find("\n1002\t云海传说\talready had\t"), std::string::npos) << r.out;
            continue;
        }
        EXPECT_EQ(r.exit_status, 0) << r.err;
        std::istringstream out(r.out);
        std::string line;
        for (const std::string& expected : c.lines) {
            ASSERT_TRUE(std::getline(out, line));
            EXPECT_EQ(line.rfind(expected + "\talready had\t", 0), 0u) << line;
        }
        EXPECT_FALSE(std::getline(out, line)) << "each novel once: " << line;
    }
    // The titles a list gives reach the library's rows that had none.
    const Json rows = Json::parse(cli({"--json", "library"}).out);
    EXPECT_EQ(rows[0]["title"], "独一无二的书");
    EXPECT_EQ(rows[1]["author"], "猫腻墨客");

    const struct {
        std::string list;
        std::string err;
    } bad[] = {
        {"1001\n12a\n", "lumavex-cli: stdin: line 2: a post id is a number, not \"12a\"\n"},
        {R"({"novels": [{"id": "1001"}, {"title": "x"}]})", "lumavex-cli: stdin: novel 2: a post id is a number, not \"\"\n"},
        {"{not json", "lumavex-cli: stdin: not JSON that lumavex-cli list or search prints\n"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.list);
        write_file(base / "list", b.list);
        const ProcessResult r = cli_with_stdin({"download", "--from", "-"}, base / "list");
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), b.err);
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(LibraryCli, CheckFindsAMovedFileAndForgetLetsARowGo)
{
    for (int id : {1001, 1002})
        ASSERT_EQ(cli({"download", std::to_string(id), "--dir", folder.string()}).exit_status, 0);
    const std::string bytes = std::to_string(std::filesystem::file_size(zip(1002)));
    std::filesystem::rename(zip(1002), folder / "moved.zip");

    const ProcessResult checked = cli({"library", "check"});
    EXPECT_EQ(checked.exit_status, 0);
    EXPECT_EQ(checked.out, "1002\t" + novel(1002).title + "\tcomplete\tmissing\t" + bytes + "\t" + zip(1002).string() + "\n");
    EXPECT_EQ(cli({"--table", "library", "check"}).out, "2 checked, 0 changed\n") << "written: found once";
    EXPECT_EQ(Json::parse(cli({"--json", "library"}).out)[1]["state"], "missing");
    EXPECT_EQ(Json::parse(cli({"--json", "list", "23"}).out)["novels"][1]["downloaded"], nullptr);

    std::filesystem::rename(folder / "moved.zip", zip(1002));
    const Json back = Json::parse(cli({"library", "check", "--json"}).out);
    EXPECT_EQ(back["checked"], 2);
    ASSERT_EQ(back["changed"].size(), 1u);
    EXPECT_EQ(back["changed"][0]["was"], "missing");
    EXPECT_EQ(back["changed"][0]["state"], "complete");

    const ProcessResult forgotten = cli({"library", "forget", "1001"});
    EXPECT_EQ(forgotten.exit_status, 0);
    EXPECT_EQ(forgotten.out, "forgotten\t1001\t" + novel(1001).title + "\t" + zip(1001).string() + "\n");
    EXPECT_TRUE(std::filesystem::exists(zip(1001))) << "the file stays";
    EXPECT_EQ(Json::parse(cli({"--json", "library"}).out).size(), 1u);
    const ProcessResult unknown = cli({"library", "forget", "1001"});
    EXPECT_EQ(unknown.exit_status, 1);
    EXPECT_EQ(unknown.err, "lumavex-cli: novel 1001 is not in the library\n");
}

TEST_F(LibraryCli, ADamagedLibraryIsMovedAsideAndANewOneMade)
{
    std::filesystem::create_directories(library_file.parent_path());
    write_file(library_file, std::string(8192, '\x07'));
    const ProcessResult r = cli({"library"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "");
    std::vector<std::filesystem::path> aside;
    for (const auto& entry : std::filesystem::directory_iterator(library_file.parent_path()))
        if (entry.path().filename().string().rfind("library.sqlite3.corrupt-", 0) == 0)
            aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(file_content(aside[0]), std::string(8192, '\x07'));
    EXPECT_EQ(r.err, "lumavex-cli: the library " + library_file.string() + " was damaged; moved it to " + aside[0].string()
                         + " and began a new one\n");

    ASSERT_EQ(cli({"download", "1001", "--dir", folder.string()}).exit_status, 0);
    const ProcessResult after = cli({"--json", "library"});
    EXPECT_EQ(after.err, "");
    EXPECT_EQ(Json::parse(after.out)[0]["state"], "complete");
}

// A library that cannot be used is a failure of the library's own commands, said with its
// reason, never an empty list or "not in the library"; a file of another program is left as
// it is. Each case with each command.
TEST_F(LibraryCli, AnUnusableLibraryFailsItsCommandsWithTheReason)
{
    const std::string file = library_file.string();
    const auto database = [this](const char* sql) {
        return [this, sql] {
            std::filesystem::create_directories(library_file.parent_path());
            const auto db = SqliteDatabase::open(library_file, true);
            ASSERT_TRUE(db.ok()) << db.error().code;
            ASSERT_EQ(db.value()->execute(sql), 0) << db.value()->last_error().code;
        };
    };
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string reason;
        const char* tables_after; // the file's tables after the commands: left alone
    };
    const Case cases[] = {
        {"a folder in its place", [this] { std::filesystem::create_directories(library_file); },
         "cannot use the library " + file + ": unable to open database file", nullptr},
        {"a negative version", database("CREATE TABLE downloads (x); PRAGMA user_version = -3"),
         "the library " + file + " is a database of another program (schema -3); it is left as it is and not used",
         "downloads"},
        {"another program's tables", database("CREATE TABLE notes (a); INSERT INTO notes VALUES (1)"),
         "the library " + file + " is a database of another program (schema 0); it is left as it is and not used",
         "notes"},
        {"a newer version", database("PRAGMA user_version = 99"),
         "the library " + file + " was written by a newer version (schema 99); it is left as it is and not used", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(library_file.parent_path());
        c.make();
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"library"}, {"library", "check"}, {"library", "forget", "1001"}}) {
            SCOPED_TRACE(command.back());
            const ProcessResult r = cli(command);
            EXPECT_EQ(r.exit_status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "lumavex-cli: " + c.reason + "\n");
        }
        if (c.tables_after != nullptr) {
            const auto db = SqliteDatabase::open(library_file, false);
            ASSERT_TRUE(db.ok()) << db.error().code;
            SqliteStatement tables(*db.value(), "SELECT group_concat(name, ' ') FROM sqlite_master WHERE type = 'table'");
            ASSERT_EQ(tables.step(), 100); // a row
            EXPECT_EQ(tables.text(0), c.tables_after);
        }
    }

    // Without HOME there is no place for a library: said, not put in the working directory.
    std::filesystem::remove_all(library_file.parent_path());
    const ProcessResult homeless =
        run_process({LUMAVEX_CLI, "library"}, {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"});
    EXPECT_EQ(homeless.exit_status, 1);
    EXPECT_EQ(homeless.err, "lumavex-cli: there is no library: neither XDG_DATA_HOME nor HOME names a folder for it\n");
}

// A library another process holds locked past the wait is a failure with its reason.
TEST_F(LibraryCli, ALockedLibraryIsAFailure)
{
    ASSERT_EQ(cli({"download", "1001", "--dir", folder.string()}).exit_status, 0);
    auto opened = SqliteDatabase::open(library_file, false);
    ASSERT_TRUE(opened.ok()) << opened.error().code;
    const std::unique_ptr<SqliteDatabase> holder = std::move(opened.value());
    ASSERT_EQ(holder->execute("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE"), 0) << holder->last_error().code;
    const ProcessResult r = run_process_within(std::chrono::seconds(60), {LUMAVEX_CLI, "library"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "lumavex-cli: cannot use the library " + library_file.string() + ": database is locked\n");
    holder->execute("ROLLBACK");
}

// A download writes only to a regular file: a pipe of its name is refused at once (it would
// wait for a reader), a link to /dev/null too (the library would record the empty file as
// the complete novel).
TEST_F(LibraryCli, ADownloadWritesOnlyToARegularFile)
{
    ASSERT_EQ(::mkfifo((folder / "1001.zip").c_str(), 0600), 0);
    const ProcessResult piped = run_process_within(std::chrono::seconds(60),
                                                   {LUMAVEX_CLI, "--site-root", (*site)->root(), "download", "1001",
                                                    "--dir", folder.string()});
    ASSERT_FALSE(piped.timed_out) << "it hung";
    EXPECT_EQ(piped.exit_status, 1);
    EXPECT_EQ(piped.err, "lumavex-cli: cannot write " + (folder / "1001.zip").string() + ": not a regular file\n");

    std::filesystem::remove(folder / "1001.zip");
    std::filesystem::create_symlink("/dev/null", folder / "1001.zip");
    const ProcessResult nulled = cli({"download", "1001", "--dir", folder.string()});
    EXPECT_EQ(nulled.exit_status, 1);
    EXPECT_EQ(nulled.err, "lumavex-cli: cannot write " + (folder / "1001.zip").string() + ": not a regular file\n");
    const ProcessResult listed = cli({"--json", "library"});
    ASSERT_EQ(listed.exit_status, 0) << listed.err;
    for (const Json& row : Json::parse(listed.out))
        EXPECT_NE(row["state"], "complete") << row.dump();
}

// Ctrl-C stops every download of a batch and keeps each partial file; the next run resumes
// them. On a terminal each running download has its line.
TEST_F(LibraryCli, CtrlCStopsABatchAndTheNextRunResumes)
{
    // Each archive stalls after its first bytes, so both transfers are surely in the middle when
    // the interrupt comes, however loaded the machine; the resuming run gets the rest at once.
    constexpr std::size_t held = 32 * 1024;
    demo::SiteOptions stalling;
    stalling.hold_archives_after = held;
    DemoSite slow(stalling);
    // Under a pseudo-terminal, so that the progress lines are drawn; stdin stays open for it.
    // script runs the command through $SHELL; "exec" makes the program itself the terminal's
    // foreground process whichever shell that is (a fresh machine may have none set, and then
    // /bin/sh forks instead of replacing itself), and the test always uses the plain one.
    RunningProcess running({"/usr/bin/script", "-q", "-e", "-c",
                            "exec " + std::string(LUMAVEX_CLI) + " --site-root " + slow->root()
                                + " download 1001 1002 --dir " + folder.string(),
                            "/dev/null"},
                           {"SHELL=/bin/sh"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::error_code error;
    const auto held_back = [&](int id) {
        return std::filesystem::exists(zip(id)) && std::filesystem::file_size(zip(id), error) == held;
    };
    while (std::chrono::steady_clock::now() < deadline && !(held_back(1001) && held_back(1002)))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(held_back(1001) && held_back(1002)) << "both run at once";
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // a redraw with both figures
    const ProcessResult pgrep = run_process({"/usr/bin/pgrep", "-P", std::to_string(running.pid())});
    ASSERT_FALSE(pgrep.out.empty());
    // As Ctrl-C on the terminal: the signal goes to the foreground process group, which the
    // program leads.
    const pid_t program = std::stoi(pgrep.out);
    ASSERT_EQ(::getpgid(program), program);
    ::kill(-program, SIGINT);
    const ProcessResult stopped = running.wait();
    EXPECT_EQ(stopped.exit_status, 130);
    EXPECT_NE(stopped.out.find("\r1001 "), std::string::npos) << "a line per running download";
    EXPECT_NE(stopped.out.find("\r1002 "), std::string::npos);
    EXPECT_NE(stopped.out.find("\x1b[2A"), std::string::npos) << "redrawn in place";
    EXPECT_NE(stopped.out.find("interrupted: partial files kept; run the same command again to resume"),
              std::string::npos);

    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(std::filesystem::file_size(zip(1001 + i)), held) << "kept as it was";
        ASSERT_LT(held, slow->archive(novel(1001 + i)).size());
    }
    const Json library = Json::parse(cli({"--json", "library"}, slow->root()).out);
    EXPECT_EQ(library[0]["state"], "partial");
    EXPECT_EQ(library[1]["state"], "partial");

    const ProcessResult resumed = cli({"--json", "download", "1001", "1002", "--dir", folder.string()}, slow->root());
    ASSERT_EQ(resumed.exit_status, 0) << resumed.err;
    const Json summary = Json::parse(resumed.out);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(summary["novels"][i]["result"], "downloaded");
        EXPECT_EQ(summary["novels"][i]["resumed_from"], held);
        EXPECT_TRUE(file_content(zip(1001 + i)) == slow->archive(novel(1001 + i)));
    }
}

// Two processes downloading the same novels at the same moment: one writer per file. Each
// file ends as the archive, byte for byte and no longer; a process that finds a file being
// written by the other says so instead of writing into it; the library's digest is the
// file's.
TEST_F(LibraryCli, TwoProcessesDownloadingTheSameNovelsAtOnceLeaveEachFileWhole)
{
    // Slow enough that the two surely overlap.
    DemoSite slow(demo::SiteOptions{.throttle_bytes_per_second = 128 * 1024});
    const std::vector<std::string> ids = {"1001", "1002", "1003"};
    const auto start = [&] {
        std::vector<std::string> argv = {LUMAVEX_CLI, "--site-root", slow->root(), "--json", "download"};
        argv.insert(argv.end(), ids.begin(), ids.end());
        argv.insert(argv.end(), {"--dir", folder.string(), "--jobs", "3"});
        return std::make_unique<RunningProcess>(argv);
    };
    const auto first = start();
    const auto second = start();
    const ProcessResult results[] = {first->wait(), second->wait()};

    for (const ProcessResult& r : results) {
        ASSERT_TRUE(r.exit_status == 0 || r.exit_status == 1) << r.err;
        const Json summary = Json::parse(r.out);
        for (const Json& novel : summary["novels"]) {
            if (novel["result"] == "failed") {
                EXPECT_NE(novel["reason"].get<std::string>().find("already being downloaded by another lumavex process"),
                          std::string::npos)
                    << novel.dump();
            }
        }
    }
    Library library(library_file);
    for (const std::string& id : ids) {
        SCOPED_TRACE(id);
        const std::string archive = slow->archive(*slow->catalogue().novel(std::stoi(id)));
        EXPECT_EQ(file_content(zip(std::stoi(id))), archive) << "whole, and no larger than the archive";
        const std::optional<LibraryEntry> row = library.find("site", id);
        ASSERT_TRUE(row);
        if (row->state == LibraryState::complete) {
            EXPECT_EQ(row->sha256, sha256sum(zip(std::stoi(id))));
        }
    }
    // Whatever either run left undone, a third finishes from what is on disk, fetching nothing
    // that is whole.
    std::vector<std::string> again = {"--json", "download"};
    again.insert(again.end(), ids.begin(), ids.end());
    again.insert(again.end(), {"--dir", folder.string()});
    const ProcessResult third = cli(again, slow->root());
    EXPECT_EQ(third.exit_status, 0) << third.err;
    for (const std::string& id : ids) {
        EXPECT_EQ(library.find("site", id)->state, LibraryState::complete);
    }
}

// --epub with several novels makes the book of each, beside its archive.
TEST_F(LibraryCli, ABatchWithEpubMakesEveryBook)
{
    const ProcessResult r = cli({"--json", "download", "1001", "1002", "--dir", folder.string(), "--epub"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const Json summary = Json::parse(r.out);
    ASSERT_EQ(summary["novels"].size(), 2u);
    Library library(library_file);
    for (const Json& novel : summary["novels"]) {
        const std::string id = novel["id"];
        SCOPED_TRACE(id);
        const std::filesystem::path book = folder / (id + ".epub");
        EXPECT_EQ(novel["epub"], book.string());
        EXPECT_EQ(file_content(book).substr(30, 28), "mimetypeapplication/epub+zip");
        EXPECT_EQ(library.find("site", id)->epub, book) << "the library knows the book";
    }
}

// Without a home there is no default folder: a download names the missing folder and writes
// nothing, neither at the root of the file system nor in the working directory.
TEST_F(LibraryCli, WithoutAHomeADownloadHasNoFolderAndWritesNothing)
{
    const ProcessResult r = run_process({"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", folder.string(), LUMAVEX_CLI,
                                         "--site-root", (*site)->root(), "download", "1001"},
                                        {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.err.find("there is no download folder: HOME is not set; name one with --dir"), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "nothing in the working directory";
    EXPECT_FALSE(std::filesystem::exists("/Downloads/Lumavex目录/1001.zip"));
}

// The site moved: the same catalogue at another address keeps every row and mark, a complete
// novel is not fetched again, and the library says where each novel came from.
TEST_F(LibraryCli, ASiteMoveKeepsTheLibrary)
{
    const std::string first = (*site)->root();
    ASSERT_EQ(first.rfind("http://127.0.0.1:", 0), 0u) << first;
    const std::string moved = "http://localhost:" + first.substr(first.rfind(':') + 1);
    ASSERT_EQ(cli({"download", "1001", "--dir", folder.string()}, first).exit_status, 0);

    const Json page = Json::parse(cli({"--json", "list", "23"}, moved).out);
    EXPECT_EQ(page["novels"][0]["downloaded"], "complete");
    const ProcessResult had = cli({"download", "1001", "--dir", folder.string()}, moved);
    EXPECT_EQ(had.exit_status, 0);
    EXPECT_NE(had.err.find("is already downloaded"), std::string::npos) << had.err;

    ASSERT_EQ(cli({"download", "1002", "--dir", folder.string()}, moved).exit_status, 0);
    const Json rows = Json::parse(cli({"--json", "library"}, moved).out);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["site"], first);
    EXPECT_EQ(rows[1]["site"], moved);
    EXPECT_EQ(rows[0]["site_id"], "site");
    const ProcessResult table = cli({"--table", "library", "--site"}, moved);
    EXPECT_NE(table.out.find("  site\n"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find(moved + "\n"), std::string::npos) << table.out;
}
