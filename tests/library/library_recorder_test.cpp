// The catalogue service's download job writing the library: a partial row while the file
// arrives, complete with its digest at the end, what a cut-off transfer leaves, a download
// anew, and a library that cannot be written, which fails no download.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "support/job_wait.h"
#include "catalogue/catalogue_service.h"
#include "download/resumable_downloader.h"
#include "library/file_digest.h"
#include "library/library.h"
#include "library/library_recorder.h"
#include "platform/codepage.h"
#include "support/scripted_server.h"

using namespace lumavex;
using namespace lumavex::test;

namespace {

using lumavex::test::wait_for;

class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Byte i holds the low byte of i*7, so the 40,000 bytes are not uniform and the digest
        // compared at the end depends on every byte landing in its place.
        for (std::size_t i = 0; i < content.size(); ++i)
            content[i] = static_cast<char>(i * 7);
        // The process id keeps concurrent runs apart; anything an earlier run with the same id
        // left behind is removed first.
        folder = std::filesystem::temp_directory_path() / ("lumavex-recorder-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        library = std::make_shared<Library>(folder / "library.sqlite3");
        library->set_problem_handler([this](const LibraryProblem& p) { problems.push_back(p); });
        // Downloads that service runs from here on write their rows through a recorder sharing
        // this library.
        service.set_recorder(std::make_shared<LibraryRecorder>(library));
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    Outcome<CatalogueService::Downloaded> download(const std::string& link, const std::string& id, bool afresh = false,
                                                   const std::function<void()>& on_progress = {})
    {
        CatalogueService::DownloadOrder order;
        // The same address is given twice; the order without a post id further down leaves the
        // second link empty, sets no novel, and keeps no row.
        order.links = {from_utf8(link), from_utf8(link)};
        order.folder = folder;
        order.title = from_utf8(id);
        order.novel = {from_utf8(id), from_utf8("书" + id), from_utf8("作者"), from_utf8("40 KB")};
        order.afresh = afresh;
        return wait_for<CatalogueService::Downloaded>([&](auto done) {
            // The progress callback drops both byte counts and only calls on_progress, when one is
            // given, so a caller can look at the library mid-transfer.
            return service.download(
                downloader, order, [&](std::int64_t, std::int64_t) { if (on_progress) on_progress(); }, done);
        });
    }

    // Any address but the demo served here is the catalogue site.
    std::optional<LibraryEntry> row(const std::string& id) { return library->find("site", id); }

    std::string content = std::string(40'000, '\0');
    ScriptedServer mirror{[this](const RecordedRequest& r) {
        Reply reply = range_reply(r, content);
        if (r.request_line.find("/%63%75%74%2E") != std::string::npos) // "cut.zip": a part, then the end
            reply.cut_after = reply.bytes.find("\r\n\r\n") + 4 + 1000;
        return reply;
    }};
    CatalogueService service{SiteOptions{from_utf8(mirror.root()), from_utf8("127.0.0.1:1")}};
    ResumableDownloader downloader;
    std::filesystem::path folder;
    std::shared_ptr<Library> library;
    std::vector<LibraryProblem> problems;
};

} // namespace

TEST_F(RecorderTest, ARowWhileTheFileArrivesAndItsDigestAtTheEnd)
{
    std::optional<LibraryState> while_arriving;
    const auto done = download(mirror.root() + "/a.zip", "7", false, [&] {
        // Only the first progress call records the state, so it reflects the row during the
        // transfer; no row at that moment is recorded as missing.
        if (!while_arriving)
            while_arriving = row("7") ? row("7")->state : LibraryState::missing;
    });
    ASSERT_TRUE(done.ok());
    EXPECT_EQ(while_arriving, LibraryState::partial);
    const auto whole = row("7");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->state, LibraryState::complete);
    EXPECT_EQ(whole->file, folder / "7.zip");
    EXPECT_EQ(whole->bytes, 40'000);
    // The recorded digest must equal one computed separately from the file on disk.
    EXPECT_EQ(whole->sha256, sha256_of_file(folder / "7.zip"));
    EXPECT_EQ(whole->title, "书7");
    EXPECT_EQ(whole->author, "作者");
    EXPECT_EQ(whole->size, "40 KB");

    // Cut off: partial with what arrived.
    ASSERT_FALSE(download(mirror.root() + "/cut.zip", "8").ok());
    EXPECT_EQ(row("8")->state, LibraryState::partial);
    EXPECT_EQ(row("8")->bytes, 1000);

    // Anew: the whole file is asked for again instead of the end found complete.
    const std::size_t before = mirror.requests().size();
    ASSERT_TRUE(download(mirror.root() + "/a.zip", "7", true).ok());
    // Exactly one new request, ranged from byte 0, shows the complete 7.zip was fetched whole
    // again and not treated as already finished.
    ASSERT_EQ(mirror.requests().size(), before + 1);
    EXPECT_EQ(mirror.requests().back().header("Range"), "bytes=0-");
    EXPECT_EQ(row("7")->state, LibraryState::complete);
    EXPECT_EQ(row("7")->bytes, 40'000);

    // Without a post id no row is kept.
    CatalogueService::DownloadOrder order;
    order.links = {from_utf8(mirror.root() + "/a.zip"), {}};
    order.folder = folder;
    order.title = from_utf8("no-id");
    ASSERT_TRUE(wait_for<CatalogueService::Downloaded>([&](auto d) {
                    return service.download(downloader, order, [](std::int64_t, std::int64_t) {}, d);
                }).ok());
    // Only novels 7 and 8 have rows; the download without a post id added none.
    EXPECT_EQ(library->entries().size(), 2u);
    EXPECT_TRUE(problems.empty());
}

TEST_F(RecorderTest, ALibraryThatCannotBeWrittenFailsNoDownload)
{
    library = std::make_shared<Library>(folder / "a-folder");
    // A folder takes the library's path, so the database cannot be opened there.
    std::filesystem::create_directories(folder / "a-folder");
    library->set_problem_handler([this](const LibraryProblem& p) { problems.push_back(p); });
    // The service is handed a recorder for this library in place of the one SetUp gave it.
    service.set_recorder(std::make_shared<LibraryRecorder>(library));
    for (const char* id : {"1", "2"}) {
        const auto done = download(mirror.root() + "/a.zip", id);
        ASSERT_TRUE(done.ok()) << id;
        EXPECT_EQ(done.value().bytes, 40'000);
    }
    // Both downloads reach the failing library, yet the handler hears of it only once.
    EXPECT_EQ(problems.size(), 1u) << "reported once";
}
