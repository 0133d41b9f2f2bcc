/*
 * Checks the demo site server by reading its pages with the program's own patterns and comparing
 * what they capture with the catalogue the server was built from: category listings and page
 * counts, searches in code page 936 with and without paging, novel pages and their covers,
 * download pages with mirror links, archives sent whole or in byte ranges, and the version page.
 * One server is shared by the whole suite, bound to a port the system picks and served on a
 * background thread. Tests that need other SiteOptions start and stop their own server with the
 * same helpers, so start must come before any request and stop must come before the server goes
 * away.
 */
#include <thread>

#include <gtest/gtest.h>

#include "support/text_printer.h"

#include "demo/site_server.h"
#include "pattern/pattern_matcher.h"
#include "catalogue/site_patterns.h"
#include "platform/codepage.h"
#include "web/fetch_bytes.h"
#include "web/page_request.h"

using namespace lumavex;

namespace {

// A GET's page text, empty on any failure.
Text http_request_text(const Text& url)
{
    return http_request(PageRequest{.url = url}).page_text;
}

} // namespace
using namespace lumavex::demo;

namespace {

// The demo site, read with the program's own patterns.
class DemoSiteTest : public ::testing::Test {
protected:
    // Suite-level, so the server is built once before the first test and every test reads the same
    // catalogue.
    static void SetUpTestSuite() { start(site, thread, SiteOptions{}); }
    static void TearDownTestSuite() { stop(site, thread); }

    // bind(0) asks the system for a free port; a result of zero or less fails the assertion, which
    // only returns from start, so serve() is never run on an unbound server. The thread captures s
    // by reference, so s must outlive the thread.
    static void start(std::unique_ptr<SiteServer>& s, std::thread& t, SiteOptions options)
    {
        s = std::make_unique<SiteServer>(options);
        ASSERT_GT(s->bind(0), 0);
        t = std::thread([&s] { s->serve(); });
    }
    // The order matters: stop() makes serve() return, join waits for the thread, and only then is
    // the server destroyed; resetting first would free it while the thread still uses it.
    static void stop(std::unique_ptr<SiteServer>& s, std::thread& t)
    {
        s->stop();
        t.join();
        s.reset();
    }

    // The root as Text, the form the pattern builders take.
    Text root() const { return from_utf8(site->root()); }
    Text get(const std::string& target) const { return http_request_text(from_utf8(site->root() + target)); }

    static std::unique_ptr<SiteServer> site;
    static std::thread thread;
};

// Static members need one definition outside the class.
std::unique_ptr<SiteServer> DemoSiteTest::site;
std::thread DemoSiteTest::thread;

} // namespace

TEST_F(DemoSiteTest, CategoryPagesCountAndList)
{
    for (const Category& c : site->catalogue().categories()) {
        SCOPED_TRACE(c.name);
        const Text first = get("/sort/" + std::to_string(c.number));
        ASSERT_FALSE(first.empty());
        PatternMatcher m;
        // A category with a last-page link yields its page count from that pattern. Without one,
        // the page-link pattern is run instead, and the count is read from group 2 of its first
        // match.
        m.execute(category_last_page_pattern(root()), first);
        if (c.last_page_link) {
            ASSERT_EQ(m.match_count(), 1);
        } else {
            EXPECT_EQ(m.match_count(), 0);
            m.execute(category_page_link_pattern(root()), first);
        }
        EXPECT_EQ(to_utf8(m.submatch_text(1, 2)), std::to_string(c.page_count));

        // Every page lists its novels in the site's order; the last one is not full.
        for (int page = 1; page <= c.page_count; ++page) {
            // Listing matches put the title in group 3, the author in 5, the size in 6, the
            // publisher in 8 and the time in 9. Groups 1 and 2 joined give the novel's post URL.
            m.execute(category_listing_pattern(root()), get("/sort/" + std::to_string(c.number) + "/page/" + std::to_string(page)));
            const auto novels = site->catalogue().page(c.number, page);
            ASSERT_EQ(m.match_count(), static_cast<int>(novels.size())) << "page " << page;
            for (std::size_t i = 0; i < novels.size(); ++i) {
                // Match indices start at 1, so the i-th novel is match i + 1.
                const auto k = static_cast<std::int32_t>(i + 1);
                EXPECT_EQ(to_utf8(m.submatch_text(k, 3)), novels[i]->title);
                EXPECT_EQ(to_utf8(m.submatch_text(k, 5)), novels[i]->author);
                EXPECT_EQ(to_utf8(m.submatch_text(k, 6)), novels[i]->size);
                EXPECT_EQ(to_utf8(m.submatch_text(k, 8)), novels[i]->publisher);
                EXPECT_EQ(to_utf8(m.submatch_text(k, 9)), novels[i]->time);
                EXPECT_EQ(to_utf8(m.submatch_text(k, 1) + m.submatch_text(k, 2)),
                          site->root() + "/post/" + std::to_string(novels[i]->id));
            }
        }
    }
}

TEST_F(DemoSiteTest, SearchWithPagingAndWithOnePage)
{
    const std::string keyword = "龙";
    const std::string encoded = "%C1%FA"; // 龙 in code page 936
    const auto found = site->catalogue().search(keyword);
    ASSERT_GT(found.size(), 20u) << "a keyword with several result pages";

    PatternMatcher m;
    m.execute(search_last_page_pattern(), get("/index.php?keyword=" + encoded));
    ASSERT_EQ(m.match_count(), 1);
    const int pages = std::stoi(to_utf8(m.submatch_text(1, 2)));
    // Ten results to a page, rounded up: 21 results give (21 + 9) / 10 = 3 pages.
    EXPECT_EQ(pages, static_cast<int>((found.size() + 9) / 10));
    std::size_t listed = 0;
    for (int page = 1; page <= pages; ++page) {
        // listed runs through found across every page, so the pages together must list each result
        // once, in the catalogue's order.
        m.execute(search_listing_pattern(root()), get("/?keyword=" + encoded + "&page=" + std::to_string(page)));
        for (std::int32_t i = 1; i <= m.match_count(); ++i, ++listed)
            EXPECT_EQ(to_utf8(m.submatch_text(i, 3)), found[listed]->title);
    }
    EXPECT_EQ(listed, found.size());

    // One result: no last-page link.
    const Text single = get("/index.php?keyword=%B6%C0%D2%BB%CE%DE%B6%FE"); // 独一无二
    m.execute(search_last_page_pattern(), single);
    EXPECT_EQ(m.match_count(), 0);
    m.execute(search_listing_pattern(root()), single);
    ASSERT_EQ(m.match_count(), 1);
    EXPECT_EQ(to_utf8(m.submatch_text(1, 3)), "独一无二的书");

    // A keyword with no results lists nothing.
    m.execute(search_listing_pattern(root()), get("/index.php?keyword=zzz"));
    EXPECT_EQ(m.match_count(), 0);
}

TEST_F(DemoSiteTest, NovelPagesCoversDownloadPagesAndArchives)
{
    // Counts per cover kind, indexed by the enum's value. All three kinds handled by the switch
    // must appear among ids 1001 to 1040.
    int seen[3] = {0, 0, 0};
    for (int id = 1001; id <= 1040; ++id) {
        const Novel* n = site->catalogue().novel(id);
        ASSERT_NE(n, nullptr);
        const Text page = get("/post/" + std::to_string(id));
        PatternMatcher first, second;
        first.execute(cover_pattern_1(), page);
        second.execute(cover_pattern_2(), page);
        const std::string cover = site->root() + "/cover/" + std::to_string(id) + ".png";
        switch (n->cover) {
        case CoverKind::image_with_title:
            EXPECT_EQ(to_utf8(first.submatch_text(1, 1)), cover);
            break;
        case CoverKind::link_around_image:
            EXPECT_EQ(first.match_count(), 0);
            EXPECT_EQ(to_utf8(second.submatch_text(1, 1)), cover);
            break;
        case CoverKind::none:
            EXPECT_EQ(first.match_count() + second.match_count(), 0);
            break;
        }
        ++seen[static_cast<int>(n->cover)];
        // Only covers below id 1010 are fetched; each must begin with the PNG signature.
        if (n->cover != CoverKind::none && id < 1010) {
            const Bytes png = fetch_body(from_utf8(cover)).body;
            ASSERT_GT(png.size(), 8u);
            EXPECT_EQ(std::string(png.begin(), png.begin() + 4), "\x89PNG");
        }
    }
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
    EXPECT_GT(seen[2], 0);

    PatternMatcher m;
    // One match carries both mirror URLs, in groups 1 and 2.
    m.execute(mirror_links_pattern(), get("/download.php?id=1002"));
    ASSERT_EQ(m.match_count(), 1);
    EXPECT_EQ(to_utf8(m.submatch_text(1, 1)), site->root() + "/mirror1/1002.zip");
    EXPECT_EQ(to_utf8(m.submatch_text(1, 2)), site->root() + "/mirror2/1002.zip");
    // An archive from the first mirror must begin with the zip local-header signature.
    const Bytes zip = fetch_body(m.submatch_text(1, 1)).body;
    ASSERT_GT(zip.size(), 1000u);
    EXPECT_EQ(std::string(zip.begin(), zip.begin() + 4), "PK\x03\x04");
}

TEST_F(DemoSiteTest, ArchivesHonourRanges)
{
    const Bytes whole = fetch_body(from_utf8(site->root() + "/mirror2/1003.zip")).body;
    ASSERT_GT(whole.size(), 500u);
    const Text archive = from_utf8(site->root() + "/mirror2/1003.zip");
    // "bytes=500-" asks for everything from offset 500 on, so the reply is 206 with exactly the
    // whole archive's tail.
    const PageResult part = http_request({.url = archive, .extra_headers = from_utf8("Range:bytes=500-")});
    EXPECT_EQ(part.status_text, from_utf8("206 Partial Content"));
    EXPECT_EQ(part.response_bytes, Bytes(whole.begin() + 500, whole.end()));

    const PageResult past_end =
        http_request({.url = archive, .extra_headers = from_utf8("Range:bytes=" + std::to_string(whole.size()) + "-")});
    const Text &status = past_end.status_text, &headers = past_end.response_headers;
    EXPECT_EQ(status, from_utf8("416 Range Not Satisfiable"));
    EXPECT_NE(find_text(headers, from_utf8("Content-Range: bytes */" + std::to_string(whole.size()))), Text::npos);
}

// Benchmarks ask for archives of many megabytes: each is served whole and in part, always the
// same bytes, its text the novel's text repeated.
TEST_F(DemoSiteTest, LargeArchivesAreServedWholeAndInPart)
{
    // 3 MiB of text makes an archive larger than that, checked below.
    constexpr std::size_t text_bytes = 3 * 1024 * 1024;
    std::unique_ptr<SiteServer> large;
    std::thread serving;
    start(large, serving, SiteOptions{.archive_text_bytes = text_bytes});
    const Novel& novel = *large->catalogue().novel(1004);
    const std::string archive = large->archive(novel);
    EXPECT_GT(archive.size(), text_bytes);
    EXPECT_EQ(archive, large->archive(novel)) << "made once, the same for every request";
    const std::string small = site->archive(novel);
    // 200 bytes of the novel's text, taken just after the ".txt" entry name in the small archive.
    // Finding them in the large archive's second half shows the text is repeated.
    const std::string text_start = small.substr(small.find(".txt") + 4, 200);
    EXPECT_NE(archive.find(text_start, archive.size() / 2), std::string::npos) << "the novel's text, repeated";

    const Text url = from_utf8(large->root() + "/mirror1/1004.zip");
    const Bytes whole = fetch_body(url).body;
    EXPECT_EQ(std::string(whole.begin(), whole.end()), archive);
    // A range 12345 bytes before the end must return exactly the archive's last 12345 bytes.
    const std::size_t from = archive.size() - 12345;
    const PageResult tail = http_request({.url = url, .extra_headers = from_utf8("Range:bytes=" + std::to_string(from) + "-")});
    EXPECT_EQ(std::string(tail.response_bytes.begin(), tail.response_bytes.end()), archive.substr(from));
    stop(large, serving);
}

TEST_F(DemoSiteTest, VersionPage)
{
    PatternMatcher m;
    // Every version the page lists must compare no greater than "1.05", compared as strings.
    m.execute(version_pattern(), get("/?p=357"));
    ASSERT_GT(m.match_count(), 1);
    for (std::int32_t i = 1; i <= m.match_count(); ++i)
        EXPECT_LE(to_utf8(m.submatch_text(i, 1)), "1.05");

    std::unique_ptr<SiteServer> newer;
    std::thread newer_thread;
    // A second server, built with SiteOptions{0, true}, must list "1.06" as its first version.
    start(newer, newer_thread, SiteOptions{0, true});
    m.execute(version_pattern(), http_request_text(from_utf8(newer->root() + "/?p=357")));
    EXPECT_EQ(to_utf8(m.submatch_text(1, 1)), "1.06");
    stop(newer, newer_thread);
}
