// lumavex-cli library updates against a demo site that posts novels again: which novels it
// names, the new copy fetched beside the old one (kept as NAME.previous.EXT, the old one left
// as it was when the download is cut off), the chapter difference and the new book, and a
// site that fails in the middle of a check.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "demo/pages.h"
#include "demo/site_server.h"
#include "library/library.h"
#include "platform/codepage.h"
#include "support/child_process.h"
#include "support/demo_site_thread.h"
#include "support/epub_reader.h"
#include "support/file_content.h"
#include "support/scripted_server.h"

using namespace lumavex;
using namespace lumavex::test;
using Json = nlohmann::ordered_json;

namespace {

class UpdatesCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        base = std::filesystem::temp_directory_path() / ("lumavex-updates-" + name + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(base);
        folder = base / "books";
        std::filesystem::create_directories(folder);
        ::setenv("XDG_DATA_HOME", (base / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (base / "config").c_str(), 1);
        library_file = base / "data" / "lumavex" / "library.sqlite3";
    }
    void TearDown() override { std::filesystem::remove_all(base); }

    ProcessResult cli(const std::string& root, std::vector<std::string> arguments)
    {
        std::vector<std::string> argv = {LUMAVEX_CLI, "--site-root", root};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return run_process(argv);
    }

    // The novels downloaded as from a list: the library keeps their listing facts.
    void download_listed(DemoSite& site, const std::vector<int>& ids, bool epub = false)
    {
        Json list = Json::array();
        for (int id : ids) {
            const demo::Novel& n = *site->catalogue().novel(id);
            list.push_back({{"id", std::to_string(id)}, {"title", n.title}, {"author", n.author}, {"size", n.size},
                            {"published", n.time}});
        }
        write_file(base / "list.json", list.dump());
        std::vector<std::string> arguments = {"download", "--from", (base / "list.json").string(), "--dir", folder.string()};
        if (epub)
            arguments.push_back("--epub");
        const ProcessResult r = cli(site->root(), arguments);
        ASSERT_EQ(r.exit_status, 0) << r.err;
    }

    std::filesystem::path zip(int id, const char* tail = "") { return folder / (std::to_string(id) + tail + ".zip"); }

    std::filesystem::path base;
    std::filesystem::path folder;
    std::filesystem::path library_file;
};

} // namespace

// A novel downloaded by its id alone whose listing is not found keeps no facts, and its download
// is done all the same: a page that shows no title (1002), a title under which the search does
// not list the novel (1003), a page that cannot be read (1004).
TEST_F(UpdatesCli, ADownloadByIdWhoseListingIsNotFoundKeepsNoFacts)
{
    DemoSite site;
    const demo::Catalogue& catalogue = site->catalogue();
    std::map<std::string, std::string> archives;
    for (int id : {1002, 1003, 1004})
        archives[demo::archive_path(1, *catalogue.novel(id))] = site->archive(*catalogue.novel(id));
    std::string root;
    std::vector<std::string> keywords; // of every search request, as sent (code page 936)
    ScriptedServer server([&](const RecordedRequest& r) {
        std::string target;
        const std::string line = r.request_line.substr(4, r.request_line.rfind(' ') - 4);
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '%' && i + 2 < line.size()) {
                target += static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                target += line[i];
            }
        }
        const auto html = [](const std::string& page) {
            return http_reply("HTTP/1.1 200 OK", {"Content-Type: text/html"}, from_utf8(page).bytes());
        };
        const std::string download_page = "/download.php?id=";
        if (target == "/post/1002")
            return html("<html><head><title></title></head><body><p>书</p></body></html>");
        if (target == "/post/1003")
            return html(demo::novel_page(root, *catalogue.novel(1003)));
        const std::string search = "/index.php?keyword=";
        if (target.rfind(search, 0) == 0) {
            keywords.push_back(target.substr(search.size(), target.find('&') - search.size()));
            return html(demo::search_page(root, "x", 1, 1, {catalogue.novel(1004)}));
        }
        if (target.rfind(download_page, 0) == 0)
            return html(demo::download_page(root, *catalogue.novel(std::stoi(target.substr(download_page.size())))));
        if (const auto archive = archives.find(target); archive != archives.end())
            return range_reply(r, archive->second);
        return http_reply("HTTP/1.1 500 Internal Server Error", {}, "");
    });
    root = server.root();

    const ProcessResult r = cli(root, {"download", "1002", "1003", "1004", "--dir", folder.string()});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const Json rows = Json::parse(cli(root, {"--json", "library"}).out);
    ASSERT_EQ(rows.size(), 3u);
    for (const Json& row : rows) {
        SCOPED_TRACE(row["id"].get<std::string>());
        EXPECT_EQ(row["state"], "complete");
        EXPECT_EQ(row["title"], "");
        EXPECT_EQ(row["author"], "");
        EXPECT_EQ(row["size"], nullptr);
        EXPECT_EQ(row["published"], nullptr);
    }
    ASSERT_FALSE(keywords.empty());
    for (const std::string& keyword : keywords)
        EXPECT_EQ(keyword, from_utf8(catalogue.novel(1003)->title).bytes()) << "only the title 1003's page shows";
}

// Two novels re-posted (one with chapters added, one with a chapter taken out), one the site no
// longer lists, one the library holds no title for: the check names exactly those, and exits
// 0. A novel downloaded by its id alone had its listing looked up, and is unchanged.
TEST_F(UpdatesCli, TheCheckNamesExactlyTheRepostedNovels)
{
    DemoSite site;
    download_listed(site, {1001, 1002, 1003, 1004});
    // With a novel the library already has, so that the summary lists both: it names the one
    // ordered by id alone by the title its listing gave.
    const ProcessResult downloaded_by_id =
        cli(site->root(), {"--json", "download", "1001", "1005", "--dir", folder.string()});
    ASSERT_EQ(downloaded_by_id.exit_status, 0) << downloaded_by_id.err;
    const demo::Novel& by_id_alone = *site->catalogue().novel(1005);
    const Json summary = Json::parse(downloaded_by_id.out);
    EXPECT_EQ(summary["already_had"], 1) << downloaded_by_id.out;
    EXPECT_EQ(summary["novels"][1]["title"], by_id_alone.title) << downloaded_by_id.out;
    Json row_1005;
    for (const Json& row : Json::parse(cli(site->root(), {"--json", "library"}).out))
        if (row["id"] == "1005")
            row_1005 = row;
    EXPECT_EQ(row_1005["title"], by_id_alone.title);
    EXPECT_EQ(row_1005["author"], by_id_alone.author);
    EXPECT_EQ(row_1005["size"], by_id_alone.size);
    EXPECT_EQ(row_1005["published"], by_id_alone.time);
    {
        Library library(library_file);
        LibraryEntry gone;
        gone.site = "site";
        gone.post_id = "9999";
        gone.title = "早已下架的书";
        gone.size = "1.0 MB";
        ASSERT_TRUE(library.record_ended(gone, folder / "9999.zip", 10, LibraryState::complete, "00"));
        LibraryEntry untitled;
        untitled.site = "site";
        untitled.post_id = "1006";
        ASSERT_TRUE(library.record_ended(untitled, folder / "1006.zip", 10, LibraryState::complete, "00"));
    }
    const demo::Novel before = *site->catalogue().novel(1002);
    site->repost({.id = 1002});
    site->repost({.id = 1003, .added_chapters = 0, .removed_chapter = 5});
    const demo::Novel& after = *site->catalogue().novel(1002);
    ASSERT_NE(after.size, before.size);

    const ProcessResult r = cli(site->root(), {"--json", "library", "updates"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    std::map<std::string, Json> by_id;
    for (const Json& novel : Json::parse(r.out))
        by_id[novel["id"]] = novel;
    const std::map<std::string, std::string> states = {{"1001", "unchanged"}, {"1002", "updated"}, {"1003", "updated"},
                                                       {"1004", "unchanged"}, {"1005", "unchanged"}, {"1006", "unknown"},
                                                       {"9999", "not_found"}};
    ASSERT_EQ(by_id.size(), states.size());
    for (const auto& [id, state] : states)
        EXPECT_EQ(by_id[id]["state"], state) << id;
    EXPECT_EQ(by_id["1002"], (Json{{"id", "1002"},
                                   {"title", before.title},
                                   {"state", "updated"},
                                   {"recorded", {{"size", before.size}, {"published", before.time}}},
                                   {"listed", {{"size", after.size}, {"published", "2027-01-15"}}}}));
    EXPECT_EQ(by_id["9999"]["listed"], nullptr);
    EXPECT_NE(by_id["1006"]["reason"].get<std::string>().find("no title"), std::string::npos);

    // The lines name the same novels; unchanged ones are not printed.
    const ProcessResult lines = cli(site->root(), {"library", "updates"});
    EXPECT_EQ(lines.exit_status, 0);
    EXPECT_EQ(lines.out, "1002\t" + before.title + "\tupdated\t" + before.size + " → " + after.size + "\t" + before.time
                             + " → 2027-01-15\n1003\t" + site->catalogue().novel(1003)->title + "\tupdated\t"
                             + by_id["1003"]["recorded"]["size"].get<std::string>() + " → "
                             + site->catalogue().novel(1003)->size + "\t"
                             + by_id["1003"]["recorded"]["published"].get<std::string>()
                             + " → 2027-01-15\n1006\t\tunknown\t" + by_id["1006"]["reason"].get<std::string>()
                             + "\t\n9999\t早已下架的书\tnot found\t\t\n");
}

// The new copy goes beside the old one and replaces it only once whole: a run killed in the
// middle leaves the old archive and the library as they were; the next run (the site at another
// address now) resumes it, keeps the old copy as .previous and records both.
TEST_F(UpdatesCli, ANewCopyReplacesTheOldOnlyWhole)
{
    DemoSite site;
    download_listed(site, {1001});
    const std::string old_archive = site->archive(*site->catalogue().novel(1001));
    ASSERT_EQ(file_content(zip(1001)), old_archive);
    const Json row_before = Json::parse(cli(site->root(), {"--json", "library"}).out)[0];

    constexpr std::size_t held = 4096;
    demo::SiteOptions stalling;
    stalling.hold_archives_after = held;
    stalling.reposts = {{.id = 1001}};
    DemoSite stalled(stalling);
    {
        RunningProcess running({LUMAVEX_CLI, "--site-root", stalled->root(), "library", "updates", "--download"});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::error_code error;
        while (std::chrono::steady_clock::now() < deadline
               && std::filesystem::file_size(zip(1001, ".updating"), error) != held)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(std::filesystem::file_size(zip(1001, ".updating")), held);
        ::kill(running.pid(), SIGKILL);
        running.wait();
    }
    EXPECT_EQ(file_content(zip(1001)), old_archive) << "the old copy as it was";
    EXPECT_FALSE(std::filesystem::exists(zip(1001, ".previous")));
    EXPECT_EQ(Json::parse(cli(site->root(), {"--json", "library"}).out)[0], row_before);

    site->repost({.id = 1001});
    const std::string new_archive = site->archive(*site->catalogue().novel(1001));
    const ProcessResult r = cli(site->root(), {"library", "updates", "--download"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(r.out.find("1001\t" + site->catalogue().novel(1001)->title + "\tdownloaded\t" + zip(1001).string()
                         + "\tprevious: " + zip(1001, ".previous").string() + "\t\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(file_content(zip(1001)), new_archive);
    EXPECT_EQ(file_content(zip(1001, ".previous")), old_archive);
    EXPECT_FALSE(std::filesystem::exists(zip(1001, ".updating")));

    const Json row = Json::parse(cli(site->root(), {"--json", "library"}).out)[0];
    EXPECT_EQ(row["state"], "complete");
    EXPECT_EQ(row["bytes"], new_archive.size());
    EXPECT_NE(row["sha256"], row_before["sha256"]);
    EXPECT_EQ(row["previous"], zip(1001, ".previous").string());
    EXPECT_EQ(row["published"], "2027-01-15");
    EXPECT_EQ(cli(site->root(), {"library", "updates"}).out, "") << "up to date now";
}

// A novel that had a book gets a new one: the difference is printed and recorded, the new
// chapters are marked and the lost one is kept at the book's end.
TEST_F(UpdatesCli, TheNewBookShowsTheChapterDifference)
{
    DemoSite site;
    download_listed(site, {1002}, true);
    site->repost({.id = 1002, .added_chapters = 2, .removed_chapter = 5});
    const ProcessResult r = cli(site->root(), {"--json", "library", "updates", "--download"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const Json download = Json::parse(r.out)[0]["download"];
    const std::string difference = "+2 chapters (第83章 … 第84章), −1 chapter (第5章)";
    EXPECT_EQ(download["chapters"], difference);
    EXPECT_EQ(download["epub"], (folder / "1002.epub").string());
    EXPECT_EQ(Json::parse(cli(site->root(), {"--json", "library"}).out)[0]["chapters"], difference);

    const std::vector<TocItem> toc = nav_toc(read_epub(file_content(folder / "1002.epub")));
    ASSERT_GE(toc.size(), 4u);
    EXPECT_EQ(toc[toc.size() - 4].label, "第83章（新）");
    EXPECT_EQ(toc[toc.size() - 3].label, "第84章（新）");
    EXPECT_EQ(toc[toc.size() - 2].label, "旧版本中的章节");
    EXPECT_EQ(toc.back().label, "第5章");
    EXPECT_EQ(toc.back().depth, 2);
    for (const TocItem& item : toc) {
        if (item.label == "第5章") {
            EXPECT_EQ(&item, &toc.back()) << "the new copy has no chapter 5 of its own";
        }
    }
}

// The second search fails: exit 1 with the reason, and nothing of the first one is kept.
TEST_F(UpdatesCli, ASiteThatFailsInTheMiddleChangesNothing)
{
    demo::Catalogue catalogue;
    demo::Novel first = *catalogue.novel(1001);
    const demo::Novel second = *catalogue.novel(1002);
    {
        Library library(library_file);
        for (const demo::Novel* n : std::vector<const demo::Novel*>{&first, &second}) {
            LibraryEntry row;
            row.site = "site";
            row.post_id = std::to_string(n->id);
            row.title = n->title;
            row.author = n->author;
            row.size = n->size;
            row.published = n->time;
            ASSERT_TRUE(library.record_ended(row, folder / (row.post_id + ".zip"), 10, LibraryState::complete, "00"));
        }
    }
    first.size = "9.9 MB"; // listed anew
    std::string root;
    int searches = 0;
    ScriptedServer failing([&](const RecordedRequest&) {
        if (++searches == 1)
            return http_reply("HTTP/1.1 200 OK", {"Content-Type: text/html"},
                              from_utf8(demo::search_page(root, "x", 1, 1, {&first})).bytes());
        return http_reply("HTTP/1.1 500 Internal Server Error", {}, "");
    });
    root = failing.root();
    const ProcessResult r = cli(root, {"library", "updates"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("the site answered HTTP 500"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was changed in the library"), std::string::npos) << r.err;
    Library library(library_file);
    for (const LibraryEntry& row : library.entries()) {
        EXPECT_EQ(row.listed_size, "") << row.post_id;
        EXPECT_EQ(row.listed_published, "") << row.post_id;
    }
}
