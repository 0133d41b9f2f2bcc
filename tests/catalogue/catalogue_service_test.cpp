// The catalogue service as both front ends use it: jobs that run off the caller's thread,
// their results in the site's order, their failures by kind, cancelling, kept connections
// and the one mirror policy.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/job_wait.h"
#include "support/demo_site_thread.h"
#include "support/file_content.h"
#include "catalogue/catalogue_service.h"
#include "demo/site_server.h"
#include "download/resumable_downloader.h"
#include "platform/codepage.h"
#include "support/scripted_server.h"

using namespace lumavex;
using namespace lumavex::test;

namespace {

using lumavex::test::DemoSite;

using lumavex::test::wait_for;

// What one search gave: the page numbers in the order their rows reached the callback, the post
// ids of all rows in that order, and the job's end. end holds an empty error until the job
// finishes.
struct Searched {
    std::vector<std::int32_t> pages_in_order;
    std::vector<std::string> ids;
    Outcome<CatalogueService::SearchPages> end = ServiceError{};
};

Searched search(CatalogueService& service, const std::string& keyword, int jobs)
{
    Searched s;
    // wait_for starts the job with a done callback and blocks until that callback is called,
    // returning the outcome it got. The rows callback runs once per page before that.
    s.end = wait_for<CatalogueService::SearchPages>([&](auto done) {
        return service.search(
            from_utf8(keyword), jobs,
            [&s](std::int32_t page, const std::vector<NovelRow>& rows) {
                s.pages_in_order.push_back(page);
                for (const NovelRow& row : rows)
                    s.ids.push_back(to_utf8(row.post_id));
            },
            done);
    });
    return s;
}

// The keyword of the demo catalogue with the most result pages.
std::string many_pages_keyword()
{
    // A fixed keyword; the test below asserts that it gives at least three result pages.
    return "江";
}

using lumavex::test::file_content;

} // namespace

// A search reads its result pages over one kept connection; with several jobs the pages come
// back in page order all the same, with the same rows.
TEST(CatalogueService, SearchesKeepTheirConnectionAndTheirOrder)
{
    DemoSite site;
    CatalogueService service(SiteOptions{from_utf8(site->root()), from_utf8("127.0.0.1:1")});
    const Searched one_at_a_time = search(service, many_pages_keyword(), 1);
    ASSERT_TRUE(one_at_a_time.end.ok());
    const std::int32_t pages = one_at_a_time.end.value().pages;
    ASSERT_GE(pages, 3) << "a search of several pages";
    // One connection serves the first address and every result page, so the service must keep its
    // connection between requests.
    EXPECT_EQ(site->connections_seen(), 1u) << "the first address and " << pages << " result pages on one connection";
    // Pages are numbered from 1, so for 3 pages the expected order is 1, 2, 3.
    std::vector<std::int32_t> in_order(static_cast<std::size_t>(pages));
    for (std::int32_t i = 0; i < pages; ++i)
        in_order[static_cast<std::size_t>(i)] = i + 1;
    EXPECT_EQ(one_at_a_time.pages_in_order, in_order);
    EXPECT_EQ(one_at_a_time.end.value().rows, one_at_a_time.ids.size());

    // With four jobs the pages may be fetched at once, yet the callback must still see them in
    // page order, with the same ids as the one-job run.
    const Searched four_at_once = search(service, many_pages_keyword(), 4);
    ASSERT_TRUE(four_at_once.end.ok());
    EXPECT_EQ(four_at_once.pages_in_order, in_order);
    EXPECT_EQ(four_at_once.ids, one_at_a_time.ids);
}

TEST(CatalogueService, FailuresComeAsKinds)
{
    // The server answers every path with a 200 page that is not a catalogue page, except /post/
    // paths, which get a 500.
    ScriptedServer parked([](const RecordedRequest& r) {
        if (r.request_line.find("/post/") != std::string::npos)
            return http_reply("HTTP/1.1 500 Internal Server Error", {}, "oops");
        return http_reply("HTTP/1.1 200 OK", {}, "<html>a parked domain</html>");
    });
    CatalogueService service(SiteOptions{from_utf8(parked.root()), from_utf8("127.0.0.1:1")});
    const auto count = wait_for<std::int32_t>([&](auto done) { return service.category_page_count(23, done); });
    ASSERT_FALSE(count.ok());
    EXPECT_EQ(count.error().kind, ServiceErrorKind::not_catalogue);
    // 23 is a category number, and the error names the address that was read: the root followed by
    // "/sort/23".
    EXPECT_EQ(count.error().address, parked.root() + "/sort/23");

    const auto cover = wait_for<CatalogueService::Cover>([&](auto done) { return service.cover_of_post(from_utf8("5"), done); });
    ASSERT_FALSE(cover.ok());
    EXPECT_EQ(cover.error().kind, ServiceErrorKind::http_status);
    EXPECT_EQ(cover.error().http_status, 500);

    const auto links = wait_for<MirrorLinks>([&](auto done) { return service.mirror_links(from_utf8("5"), done); });
    ASSERT_FALSE(links.ok());
    EXPECT_EQ(links.error().kind, ServiceErrorKind::not_catalogue);

    CatalogueService unreachable(SiteOptions{from_utf8("http://127.0.0.1:1"), from_utf8("127.0.0.1:1")});
    // The test expects the connection to port 1 to fail as connect, with the error naming that
    // host and port.
    const auto version = wait_for<std::optional<double>>([&](auto done) { return unreachable.newest_version(done); });
    ASSERT_FALSE(version.ok());
    EXPECT_EQ(version.error().kind, ServiceErrorKind::connect);
    EXPECT_EQ(version.error().host(), "127.0.0.1:1");
}

// A cancelled job ends at once as cancelled, also while the server says nothing; a service
// that goes away cancels what still runs.
TEST(CatalogueService, CancellingEndsAJobAtOnce)
{
    // Every reply hangs, so the server never answers and only cancelling can end the job.
    ScriptedServer silent([](const RecordedRequest&) {
        Reply reply;
        reply.hang = true;
        return reply;
    });
    CatalogueService service(SiteOptions{from_utf8(silent.root()), from_utf8("127.0.0.1:1")});
    std::optional<Outcome<std::int32_t>> result;
    const JobHandle job = service.category_page_count(23, [&result](Outcome<std::int32_t> o) { result.emplace(std::move(o)); });
    // After 100 ms with no answer the job must still be running. Cancelling must then finish it
    // within 5 s, delivering a cancelled result through its callback.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(job->finished()) << "the server says nothing";
    job->cancel();
    ASSERT_TRUE(job->wait_for(std::chrono::seconds(5)));
    ASSERT_TRUE(result && !result->ok());
    EXPECT_EQ(result->error().kind, ServiceErrorKind::cancelled);

    // The service is destroyed while a job still runs. By the time reset returns, the job must be
    // finished and marked cancelled.
    auto going = std::make_unique<CatalogueService>(SiteOptions{from_utf8(silent.root()), from_utf8("127.0.0.1:1")});
    const JobHandle left = going->category_page_count(25, [](Outcome<std::int32_t>) {});
    going.reset();
    EXPECT_TRUE(left->finished());
    EXPECT_TRUE(left->cancelled());
}

// Mirror 1 first; mirror 2 only when mirror 1 gave no byte, into the same file.
TEST(CatalogueService, TheMirrorPolicy)
{
    // 40,000 bytes of a repeating pattern (i times 13, cut to one byte), so that a part of the
    // file can be told from the whole.
    std::string file(40'000, '\0');
    for (std::size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<char>(i * 13);
    ScriptedServer mirror([&](const RecordedRequest& r) {
        if (r.request_line.find("/%63%75%74%2E") != std::string::npos) { // "cut.zip": a part, then the end
            Reply reply = range_reply(r, file);
            // cut_after counts from the start of the reply, so the header and its blank line come
            // first. The body then stops after 1000 bytes and the connection ends.
            reply.cut_after = reply.bytes.find("\r\n\r\n") + 4 + 1000;
            return reply;
        }
        return range_reply(r, file);
    });
    // The folder is named after the process id and emptied first, so that runs do not see each
    // other's files.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("lumavex-service-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    CatalogueService service(SiteOptions{from_utf8(mirror.root()), from_utf8("127.0.0.1:1")});
    ResumableDownloader downloader;
    auto download = [&](const std::string& first, const std::string& second, const std::string& title, int only = 0) {
        CatalogueService::DownloadOrder order;
        order.links = {from_utf8(first), from_utf8(second)};
        order.only_mirror = only;
        order.folder = folder;
        order.title = from_utf8(title);
        return wait_for<CatalogueService::Downloaded>(
            [&](auto done) { return service.download(downloader, order, [](std::int64_t, std::int64_t) {}, done); });
    };

    // Mirror 1 is on port 1 and gives no byte, so the whole file comes from mirror 2 and is saved
    // as the title plus ".zip".
    const auto fallback = download("http://127.0.0.1:1/a.zip", mirror.root() + "/b.zip", "甲");
    ASSERT_TRUE(fallback.ok());
    EXPECT_EQ(file_content(folder / "甲.zip"), file);
    EXPECT_EQ(fallback.value().file, folder / "甲.zip");

    // Mirror 1 gives 1000 bytes and then stops. The download must fail as read, exactly one
    // request must be seen, and the 1000 bytes must stay in the file.
    const std::size_t before = mirror.requests().size();
    const auto part = download(mirror.root() + "/cut.zip", mirror.root() + "/b.zip", "乙");
    ASSERT_FALSE(part.ok());
    EXPECT_EQ(part.error().kind, ServiceErrorKind::read);
    EXPECT_EQ(mirror.requests().size(), before + 1) << "mirror 1 gave bytes: mirror 2 is not asked";
    EXPECT_EQ(file_content(folder / "乙.zip"), file.substr(0, 1000));

    // only_mirror 2 skips mirror 1 altogether, while the default 0 above tried mirror 1 and then
    // mirror 2.
    const auto second_only = download("http://127.0.0.1:1/a.zip", mirror.root() + "/b.zip", "丙", 2);
    ASSERT_TRUE(second_only.ok());
    EXPECT_EQ(file_content(folder / "丙.zip"), file);
    std::filesystem::remove_all(folder);
}
