// The transfer session as both front ends drive it: a queue that runs at most N at once,
// pause and resume that continue the file, retries of what may pass and none of what cannot,
// the window's queue kept across a restart, and the per-novel policy it applies.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "catalogue/catalogue_service.h"
#include "catalogue/site_identity.h"
#include "demo/site_server.h"
#include "demo/binary_writers.h"
#include "demo/pages.h"
#include "library/file_digest.h"
#include "library/library.h"
#include "library/library_recorder.h"
#include "platform/codepage.h"
#include "support/demo_site_thread.h"
#include "support/file_content.h"
#include "support/scratch_folder.h"
#include "support/scripted_server.h"
#include "transfers/transfer_session.h"

using namespace lumavex;
using namespace lumavex::test;

namespace {

using namespace std::chrono_literals;

// Waits (at most a minute: a limit for a broken build, not a measure) until `done` holds.
template <class Condition>
bool eventually(Condition done)
{
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

SiteOptions site_of(const std::string& root)
{
    SiteOptions site;
    site.site_root = from_utf8(root);
    site.timeout_seconds = 10;
    return site;
}

TransferOrder order_of(const demo::Novel& novel, const std::filesystem::path& folder)
{
    TransferOrder order;
    order.novel = {from_utf8(std::to_string(novel.id)), from_utf8(novel.title), from_utf8(novel.author),
                   from_utf8(novel.size)};
    order.folder = folder;
    return order;
}

RetryPolicy quick_retries()
{
    RetryPolicy policy;
    policy.first_pause = 20ms;
    return policy;
}

class TransferSessionTest : public ::testing::Test {
protected:
    ScratchFolder folder{"lumavex-transfers"};
    std::shared_ptr<Library> library = std::make_shared<Library>(folder / "library.sqlite3");
};

// Three novels, two at a time: never more than two run at once, all end done, and each file
// is the archive byte for byte, recorded complete with its digest.
TEST_F(TransferSessionTest, AQueueRunsAtMostItsLimitAtOnceAndEveryFileEndsWhole)
{
    DemoSite site(demo::SiteOptions{.throttle_bytes_per_second = 256 * 1024});
    CatalogueService service(site_of(site->root()));
    service.set_recorder(std::make_shared<LibraryRecorder>(library));
    std::mutex mutex;
    std::map<TransferId, TransferState> states;
    std::size_t most_running = 0;
    TransferSession session(service, library, 2, quick_retries());
    session.set_observer([&](const TransferStatus& status) {
        std::lock_guard lock(mutex);
        states[status.id] = status.state;
        most_running = std::max<std::size_t>(
            most_running, std::count_if(states.begin(), states.end(), [](const auto& s) { return s.second == TransferState::running; }));
    });
    const auto novels = site->catalogue().page(23, 1);
    std::vector<TransferId> ids;
    for (int i = 0; i < 3; ++i)
        ids.push_back(session.add(order_of(*novels[i], folder.path())));
    EXPECT_EQ(session.add(order_of(*novels[0], folder.path())), ids[0]) << "a novel queued already keeps its transfer";
    ASSERT_TRUE(session.wait_idle(60s));

    EXPECT_EQ(most_running, 2u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(novels[i]->id);
        const TransferStatus status = *session.status(ids[i]);
        ASSERT_EQ(status.state, TransferState::done);
        EXPECT_FALSE(status.already_had);
        const std::string archive = site->archive(*novels[i]);
        EXPECT_EQ(file_content(status.file), archive);
        const std::optional<LibraryEntry> row = library->find(site_identity(service.site()), std::to_string(novels[i]->id));
        ASSERT_TRUE(row);
        EXPECT_EQ(row->state, LibraryState::complete);
        EXPECT_EQ(row->sha256, sha256_of_file(status.file).value_or("?"));
    }

    // Asked again, the intact copies are not fetched: done at once, already had.
    const std::size_t connections = site->connections_seen();
    const TransferId again = session.add(order_of(*novels[1], folder.path()));
    ASSERT_TRUE(session.wait_idle(60s));
    EXPECT_TRUE(session.status(again)->already_had);
    EXPECT_EQ(session.status(again)->state, TransferState::done);
    EXPECT_EQ(site->connections_seen(), connections);
}

// A paused transfer keeps what arrived; resumed, it asks only for the rest, and the file
// ends as the archive. The site holds each archive after its first 32 KiB, so the pause
// surely comes in the middle.
TEST_F(TransferSessionTest, PauseKeepsThePartialFileAndResumeContinuesIt)
{
    constexpr std::size_t held = 32 * 1024;
    DemoSite site(demo::SiteOptions{.hold_archives_after = held});
    CatalogueService service(site_of(site->root()));
    service.set_recorder(std::make_shared<LibraryRecorder>(library));
    TransferSession session(service, library, 2, quick_retries());
    const demo::Novel& novel = *site->catalogue().page(23, 1).front();

    const TransferId id = session.add(order_of(novel, folder.path()));
    ASSERT_TRUE(eventually([&] { return session.status(id)->bytes == static_cast<std::int64_t>(held); }));
    session.pause(id);
    ASSERT_TRUE(eventually([&] { return session.status(id)->state == TransferState::paused; }));
    const TransferStatus paused = *session.status(id);
    EXPECT_EQ(std::filesystem::file_size(paused.file), held);
    EXPECT_EQ(library->find(site_identity(service.site()), std::to_string(novel.id))->state, LibraryState::partial);

    session.resume(id);
    ASSERT_TRUE(eventually([&] { return session.status(id)->finished(); }));
    const TransferStatus done = *session.status(id);
    ASSERT_EQ(done.state, TransferState::done);
    EXPECT_EQ(done.resumed_from, static_cast<std::int64_t>(held));
    EXPECT_EQ(file_content(done.file), site->archive(novel)) << "the resumed file is the archive, byte for byte";
}

// A server failure or a cut connection is tried twice more, with a pause that grows; an
// answer of the site that says no (404) is not tried again.
TEST_F(TransferSessionTest, TransientFailuresAreRetriedTwiceAndOthersNot)
{
    const demo::Catalogue catalogue;
    const demo::Novel& novel = *catalogue.page(23, 1).front();
    const std::string archive = demo::write_zip("书.txt", "正文");
    const struct {
        const char* name;
        int failures;            // answers of `status` before the archive is served
        const char* status;
        TransferState end;
        std::size_t archive_requests;
    } cases[] = {
        {"503 once, then the archive", 1, "HTTP/1.1 503 Busy", TransferState::done, 2},
        {"500 twice, then the archive", 2, "HTTP/1.1 500 Oops", TransferState::done, 3},
        {"502 three times", 3, "HTTP/1.1 502 Bad Gateway", TransferState::failed, 3},
        {"404", 5, "HTTP/1.1 404 Not Found", TransferState::failed, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> archive_requests{0};
        std::string root;
        ScriptedServer server([&](const RecordedRequest& r) {
            if (r.request_line.find("/download.php") != std::string::npos)
                return http_reply("HTTP/1.1 200 OK", {"Content-Type: text/html"},
                                  from_utf8(demo::download_page(root, novel)).bytes());
            if (archive_requests++ < c.failures)
                return http_reply(c.status, {}, "");
            return range_reply(r, archive);
        });
        root = server.root();
        ScratchFolder files{"lumavex-retries"};
        CatalogueService service(site_of(root));
        TransferSession session(service, nullptr, 2, quick_retries());
        TransferOrder order = order_of(novel, files.path());
        order.only_mirror = 1;
        const TransferId id = session.add(order);
        ASSERT_TRUE(session.wait_idle(60s));
        const TransferStatus status = *session.status(id);
        EXPECT_EQ(status.state, c.end);
        EXPECT_EQ(static_cast<std::size_t>(archive_requests), c.archive_requests);
        EXPECT_EQ(status.retries, static_cast<int>(c.archive_requests) - 1);
        if (c.end == TransferState::failed) {
            ASSERT_TRUE(status.failure);
            EXPECT_EQ(status.failure->kind, TransferFailureKind::site);
            EXPECT_EQ(status.failure->service.kind, ServiceErrorKind::http_status);
            // The failure carries the exchange's facts itself: the status and the address asked.
            EXPECT_EQ(status.failure->http_status, std::stoi(std::string(c.status).substr(9, 3)));
            EXPECT_NE(status.failure->address.find(root), std::string::npos) << status.failure->address;
        } else {
            EXPECT_EQ(file_content(status.file), archive);
        }
    }
}

// The window's transfers stay in the library until they end: a new session (the program
// started again) finds them paused, and resumed they complete; a cancelled one is gone.
TEST_F(TransferSessionTest, KeptTransfersComeBackAfterARestart)
{
    constexpr std::size_t held = 32 * 1024;
    DemoSite site(demo::SiteOptions{.hold_archives_after = held});
    const auto novels = site->catalogue().page(23, 1);
    {
        CatalogueService service(site_of(site->root()));
        service.set_recorder(std::make_shared<LibraryRecorder>(library));
        TransferSession session(service, library, 2, quick_retries());
        for (int i = 0; i < 3; ++i) {
            TransferOrder order = order_of(*novels[i], folder.path());
            order.kept = true;
            order.make_book = i == 2;
            session.add(order);
        }
        const auto holds = [&](std::size_t i) {
            return session.transfers().at(i).bytes == static_cast<std::int64_t>(held);
        };
        ASSERT_TRUE(eventually([&] { return holds(0) && holds(1); }));
        session.cancel(session.transfers().at(1).id);
        ASSERT_TRUE(eventually([&] { return holds(2); })) << "the third starts in the place the second left";
        // The program ends here with the first and the third in the middle of their files.
    }
    const std::vector<QueuedNovel> kept = library->queue();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].post_id, std::to_string(novels[0]->id));
    EXPECT_EQ(kept[1].post_id, std::to_string(novels[2]->id));
    EXPECT_EQ(kept[1].title, novels[2]->title);
    EXPECT_TRUE(kept[1].make_book);

    CatalogueService service(site_of(site->root()));
    service.set_recorder(std::make_shared<LibraryRecorder>(library));
    TransferSession session(service, library, 2, quick_retries());
    EXPECT_EQ(session.restore_kept(false), 2u);
    EXPECT_FALSE(library->queue().at(0).paused) << "shown paused, but not paused by the user";
    const std::vector<TransferStatus> restored = session.transfers();
    ASSERT_EQ(restored.size(), 2u);
    for (const TransferStatus& status : restored)
        EXPECT_EQ(status.state, TransferState::paused) << "nothing starts before the user says so";
    EXPECT_EQ(to_utf8(restored[1].order.novel.title), novels[2]->title);

    session.resume_all();
    ASSERT_TRUE(session.wait_idle(60s));
    for (const TransferStatus& status : session.transfers())
        EXPECT_EQ(status.state, TransferState::done);
    EXPECT_EQ(file_content(session.transfers()[0].file), site->archive(*novels[0]));
    EXPECT_EQ(session.transfers()[0].resumed_from, static_cast<std::int64_t>(held));
    EXPECT_FALSE(session.transfers()[1].book.empty()) << "the book asked for is made";
    EXPECT_TRUE(library->queue().empty()) << "what ended leaves the queue";
}

} // namespace
