// The shelf server over real connections on loopback: feeds, files, the password, requests
// that try to reach what is not the library's, the connection limit, idle connections and a
// stop while a download runs.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "http_probe.h"
#include "serve/shelf_server.h"
#include "shelf_fixture.h"

namespace lumavex::serve {
namespace {

using test::probe;
using test::ProbeConnection;
using test::ProbeResponse;
using test::ShelfFixture;

// Counts matches that do not overlap, since each search restarts after the end of the last one: aa
// in aaaa counts 2.
std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

class ShelfServerTest : public ::testing::Test {
protected:
    // Port 0 lets the system pick a free port, read back through port(). EXPECT rather than ASSERT
    // is used because gtest's ASSERT cannot return from a function that returns a value, so the
    // server is returned even when start failed.
    std::unique_ptr<ShelfServer> start(const std::string& host = "127.0.0.1",
                                       std::optional<std::string> password = std::nullopt,
                                       HttpListener::Limits limits = {})
    {
        auto server = std::make_unique<ShelfServer>(
            ShelfServerOptions{shelf.library().file(), ListenAddress{host, 0}, std::move(password), limits});
        const std::optional<ListenError> error = server->start();
        EXPECT_FALSE(error.has_value());
        return server;
    }

    ShelfFixture shelf;
};

TEST_F(ShelfServerTest, FeedsPageTheShelfAndLeaveOutUnfinishedDownloads)
{
    // 55 finished novels fill one page of 50 and leave 5 for the second; even i get one author and
    // odd i the other, 28 and 27 novels.
    for (int i = 0; i < 55; ++i)
        shelf.add(std::to_string(2000 + i), "小说" + std::to_string(100 + i), i % 2 == 0 ? "甲" : "乙");
    // A download that was started but never finished must not appear in any feed.
    shelf.add_partial("3000", "半截小说");
    const auto server = start();

    const std::optional<ProbeResponse> root = probe(server->port(), "/opds");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->status, 200);
    // The root is a navigation feed linking the recent, all and authors sections and a search
    // description.
    EXPECT_EQ(root->header("content-type"), "application/atom+xml;profile=opds-catalog;kind=navigation;charset=utf-8");
    for (const char* href : {"/opds/recent", "/opds/all?page=1", "/opds/authors?page=1"})
        EXPECT_NE(root->body.find(std::string("rel=\"subsection\" href=\"") + href), std::string::npos) << href;
    EXPECT_NE(root->body.find("type=\"application/opensearchdescription+xml\""), std::string::npos);

    const std::optional<ProbeResponse> first = probe(server->port(), "/opds/all?page=1");
    const std::optional<ProbeResponse> second = probe(server->port(), "/opds/all?page=2");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(count_of(first->body, "<entry>"), 50U);
    EXPECT_EQ(count_of(second->body, "<entry>"), 5U);
    EXPECT_NE(first->body.find("rel=\"next\" href=\"/opds/all?page=2\""), std::string::npos);
    // The first page has no previous link and the last page no next link.
    EXPECT_EQ(first->body.find("rel=\"previous\""), std::string::npos);
    EXPECT_NE(second->body.find("rel=\"previous\" href=\"/opds/all?page=1\""), std::string::npos);
    EXPECT_EQ(second->body.find("rel=\"next\""), std::string::npos);
    EXPECT_EQ((first->body + second->body).find("半截小说"), std::string::npos);

    // A novel finished after the server started shows at once.
    shelf.add("4000", "新来的小说", "丙");
    // The library is read per request: a novel added after start is found by search, and it moves
    // the all feed's second page from 5 to 6 entries while recent stays capped at 50 of the 56.
    const std::optional<ProbeResponse> found = probe(server->port(), "/opds/search?q=%E6%96%B0%E6%9D%A5");
    ASSERT_TRUE(found);
    EXPECT_NE(found->body.find("新来的小说"), std::string::npos);
    EXPECT_EQ(count_of(probe(server->port(), "/opds/all?page=2")->body, "<entry>"), 6U);
    EXPECT_EQ(count_of(probe(server->port(), "/opds/recent")->body, "<entry>"), 50U);

    const std::optional<ProbeResponse> author = probe(server->port(), "/opds/author?name=%E4%B9%99&page=1");
    ASSERT_TRUE(author);
    // 27 matches the count of odd i in 0..54, so the name in the query is the odd novels' author,
    // and all of them fit on page 1.
    EXPECT_EQ(count_of(author->body, "<entry>"), 27U);
}

// The navigation offers the novels a check for updates found listed anew, and entries carry the
// synopsis the site's listing gave.
TEST_F(ShelfServerTest, TheUpdatedFeedAndTheSynopsis)
{
    shelf.add("5001", "长大了的小说", "甲");
    shelf.add("5002", "没变的小说", "乙");
    LibraryEntry facts;
    facts.site = ShelfFixture::site;
    facts.post_id = "5002";
    facts.synopsis = "少年离家 & 远行<归来>";
    ASSERT_TRUE(shelf.library().fill_facts(facts));
    // 5001's listing brings a size other than the 1M the fixture recorded, plus a date; 5002's
    // repeats 1M with an empty date. Only 5001 is expected in the updated feed.
    ASSERT_TRUE(shelf.library().record_listing(ShelfFixture::site, "5001", "2M", "2027-01-15"));
    ASSERT_TRUE(shelf.library().record_listing(ShelfFixture::site, "5002", "1M", ""));
    const auto server = start();

    const std::optional<ProbeResponse> root = probe(server->port(), "/opds");
    ASSERT_TRUE(root);
    EXPECT_NE(root->body.find("rel=\"subsection\" href=\"/opds/updated?page=1\""), std::string::npos) << root->body;
    const std::optional<ProbeResponse> updated = probe(server->port(), "/opds/updated?page=1");
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->status, 200);
    EXPECT_EQ(count_of(updated->body, "<entry>"), 1U) << updated->body;
    EXPECT_NE(updated->body.find("长大了的小说"), std::string::npos);

    const std::optional<ProbeResponse> all = probe(server->port(), "/opds/all?page=1");
    ASSERT_TRUE(all);
    // The synopsis is XML-escaped inside a text summary, with &, < and > turned into entities.
    EXPECT_NE(all->body.find("<summary type=\"text\">少年离家 &amp; 远行&lt;归来&gt;</summary>"), std::string::npos)
        << all->body;
}

TEST_F(ShelfServerTest, OffLoopbackEveryRequestNeedsThePassword)
{
    const ShelfFixture::Novel novel = shelf.add("1001", "秘密的书名", "作者甲", 3000, true);
    const std::string password = "right-password-0123456789";
    // Listening on every address; reached through loopback, and asked all the same.
    const auto server = start("0.0.0.0", password);
    const std::string right = "Authorization: " + test::basic_authorization("lumavex", password) + "\r\n";
    // Differs from the right password only in its last digit.
    const std::string wrong = "Authorization: " + test::basic_authorization("lumavex", "right-password-0123456788") + "\r\n";
    // The right password under an empty user name.
    const std::string no_user = "Authorization: " + test::basic_authorization("", password) + "\r\n";
    struct Row {
        const char* name;
        std::string target;
        std::string headers;
        int status;
    };
    const std::string epub = "/opds/books/" + novel.key + "/epub";
    // An unknown path also answers 401 rather than 404, so without the password nothing shows
    // which paths exist.
    const Row rows[] = {
        {"feed, nothing", "/opds/all?page=1", "", 401},     {"feed, wrong", "/opds/all?page=1", wrong, 401},
        {"feed, no user", "/opds/all?page=1", no_user, 401}, {"feed, right", "/opds/all?page=1", right, 200},
        {"book, nothing", epub, "", 401},                   {"book, wrong", epub, wrong, 401},
        {"book, right", epub, right, 200},                  {"unknown, nothing", "/nothing", "", 401},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<ProbeResponse> response = probe(server->port(), row.target, row.headers);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, row.status);
        // Every refusal carries the Basic challenge and contains neither the title nor the book's
        // bytes.
        if (row.status == 401) {
            EXPECT_EQ(response->header("www-authenticate"), "Basic realm=\"Lumavex\", charset=\"UTF-8\"");
            EXPECT_EQ(response->body.find("秘密的书名"), std::string::npos);
            EXPECT_EQ(response->body.find(novel.epub_bytes), std::string::npos);
        }
    }
}

TEST_F(ShelfServerTest, NothingButTheLibrarysRecordsIsServed)
{
    const ShelfFixture::Novel novel = shelf.add("1001", "书", "作者", 3000, false, false);
    const auto server = start();
    const std::string book = "/opds/books/" + novel.key;
    // Each target tries to reach the secret file beside the archives or a record that does not
    // exist. They use dot segments, raw or with encoded slashes, an encoded slash inside the key,
    // NUL, a trailing slash, extra segments, a query naming a file, a book or cover never made, an
    // unknown key, a doubled leading slash, a 6000-letter key, and page numbers that are zero,
    // negative, not a number or too large. All must give 404.
    const std::string targets[] = {
        book + "/../../secret.txt",
        book + "/..%2F..%2Fsecret.txt",
        "/opds/books/..%2F..%2Fbooks%2Fsecret.txt/archive",
        "/opds/books/" + novel.key + "%2Farchive",
        book + "/archive%00",
        book + "/archive/",
        book + "/archive/../archive",
        book + "/archive?file=secret.txt",
        book + "/epub",       // no book was made
        book + "/cover",      // no cover is kept
        book + "/secret.txt",
        book + "/",
        book,
        "/opds/books/00000000-0000-8000-8000-000000000000/archive",
        "/opds/books/" + std::string(novel.key.size(), 'a') + "/archive",
        "/secret.txt",
        "/books/secret.txt",
        "/opds/../books/secret.txt",
        "//opds/books/" + novel.key + "/archive",
        "/opds/books/" + std::string(6000, 'a') + "/archive",
        "/opds/all?page=0",
        "/opds/all?page=-1",
        "/opds/all?page=1x",
        "/opds/all?page=99999999999999999999",
        "/opds/author?name=%2",
    };
    for (const std::string& target : targets) {
        SCOPED_TRACE(target.substr(0, 120));
        const std::optional<ProbeResponse> response = probe(server->port(), target);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 404);
        // No answer, error page or not, may contain the secret file's text.
        EXPECT_EQ(response->body.find("TOP-SECRET"), std::string::npos);
    }
    // The record itself is served, and only with GET and HEAD.
    EXPECT_EQ(probe(server->port(), book + "/archive")->body, novel.archive_bytes);
    // Only GET and HEAD are allowed on a file; every other method gets 405 with an Allow header
    // naming the two.
    for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS", "TRACE"}) {
        SCOPED_TRACE(method);
        const std::optional<ProbeResponse> response = probe(server->port(), book + "/archive", "", method);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 405);
        EXPECT_EQ(response->header("allow"), "GET, HEAD");
    }
}

TEST_F(ShelfServerTest, OversizedAndMalformedHeadsAreRefused)
{
    shelf.add("1001", "书", "作者");
    const auto server = start();
    struct Row {
        const char* name;
        std::string request;
        int status;
    };
    // A request line over 8 KiB is 400 and headers past 8 KiB are 431; a head that never ends is
    // 431 once more than the limit has arrived. A body, bytes that are not HTTP, and HTTP/3 give
    // 400, 400 and 505.
    const Row rows[] = {
        {"request line over 8 KiB", "GET /opds?" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n", 400},
        {"headers over 8 KiB", "GET /opds HTTP/1.1\r\nX: " + std::string(5000, 'a') + "\r\nY: " + std::string(4000, 'b') + "\r\n\r\n", 431},
        {"no end of head ever", "GET /opds HTTP/1.1\r\n" + std::string(10000, 'c'), 431},
        {"a request body", "POST /opds HTTP/1.1\r\nContent-Length: 4\r\n\r\nabcd", 400},
        {"binary", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 15), 400},
        {"HTTP/3", "GET /opds HTTP/3\r\n\r\n", 505},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh connection for each row, since each refusal is expected to close it.
        ProbeConnection connection(server->port());
        connection.send(row.request);
        const std::optional<ProbeResponse> response = connection.read();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, row.status);
        // After the error reply the server closes the connection instead of waiting for another
        // request.
        EXPECT_TRUE(connection.closed_within(std::chrono::milliseconds(2000)));
    }
    // The refusals leave the server able to answer normally.
    EXPECT_EQ(probe(server->port(), "/opds")->status, 200);
}

TEST_F(ShelfServerTest, FilesAnswerRangesAndValidators)
{
    // 10000 bytes with a book and a cover; the quotes in the title check that Content-Disposition
    // escapes them.
    const ShelfFixture::Novel novel = shelf.add("1001", "斗破\"苍穹\"", "天蚕土豆", 10000, true, true);
    const auto server = start();
    const std::string archive = "/opds/books/" + novel.key + "/archive";

    const std::optional<ProbeResponse> whole = probe(server->port(), archive);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->body, novel.archive_bytes);
    EXPECT_EQ(whole->header("content-type"), "application/zip");
    // The non-ASCII title and its quotes collapse to one underscore in filename, while filename*
    // keeps all of it, the quotes as %22.
    EXPECT_EQ(whole->header("content-disposition"),
              "attachment; filename=\"_.zip\"; filename*=UTF-8''%E6%96%97%E7%A0%B4%22%E8%8B%8D%E7%A9%B9%22.zip");
    EXPECT_EQ(whole->header("accept-ranges"), "bytes");
    // The tag and date from the full answer are sent back below to test If-Range, If-None-Match
    // and If-Modified-Since.
    const std::string tag = whole->header("etag");
    const std::string modified = whole->header("last-modified");
    EXPECT_FALSE(tag.empty());
    EXPECT_TRUE(parse_http_date(modified).has_value()) << modified;

    const std::optional<ProbeResponse> book = probe(server->port(), "/opds/books/" + novel.key + "/epub");
    ASSERT_TRUE(book);
    EXPECT_EQ(book->header("content-type"), "application/epub+zip");
    EXPECT_EQ(book->body, novel.epub_bytes);
    const std::optional<ProbeResponse> cover = probe(server->port(), "/opds/books/" + novel.key + "/cover");
    ASSERT_TRUE(cover);
    EXPECT_EQ(cover->header("content-type"), "image/png");
    EXPECT_EQ(cover->body, novel.cover_bytes);

    struct Row {
        const char* name;
        std::string headers;
        int status;
        std::string body;
        std::string content_range;
    };
    const std::string& bytes = novel.archive_bytes;
    const Row rows[] = {
        {"first ten", "Range: bytes=0-9\r\n", 206, bytes.substr(0, 10), "bytes 0-9/10000"},
        {"from 9990", "Range: bytes=9990-\r\n", 206, bytes.substr(9990), "bytes 9990-9999/10000"},
        {"last five", "Range: bytes=-5\r\n", 206, bytes.substr(9995), "bytes 9995-9999/10000"},
        {"past the end", "Range: bytes=10000-\r\n", 416, "range not satisfiable\n", "bytes */10000"},
        {"several ranges: whole", "Range: bytes=0-1,4-5\r\n", 200, bytes, ""},
        {"If-Range of this copy", "Range: bytes=0-9\r\nIf-Range: " + tag + "\r\n", 206, bytes.substr(0, 10),
         "bytes 0-9/10000"},
        {"If-Range of another copy", "Range: bytes=0-9\r\nIf-Range: \"other\"\r\n", 200, bytes, ""},
        {"If-None-Match current", "If-None-Match: " + tag + "\r\n", 304, "", ""},
        {"If-None-Match old", "If-None-Match: \"old\"\r\n", 200, bytes, ""},
        {"If-Modified-Since current", "If-Modified-Since: " + modified + "\r\n", 304, "", ""},
        {"If-Modified-Since 1994", "If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n", 200, bytes, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<ProbeResponse> response = probe(server->port(), archive, row.headers);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, row.status);
        EXPECT_EQ(response->body, row.body);
        // An empty string is expected for every row whose answer is not a range.
        EXPECT_EQ(response->header("content-range"), row.content_range);
    }

    const std::optional<ProbeResponse> head = probe(server->port(), archive, "", "HEAD");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    // HEAD reports the full length but sends no body.
    EXPECT_EQ(head->header("content-length"), "10000");
    EXPECT_TRUE(head->body.empty());
}

TEST_F(ShelfServerTest, ThirtyThreeConnectionsAtOnce)
{
    const ShelfFixture::Novel novel = shelf.add("1001", "书", "作者");
    const auto server = start();
    const std::string request = "GET /opds/books/" + novel.key + "/archive HTTP/1.1\r\nHost: x\r\n\r\n";
    std::vector<std::unique_ptr<ProbeConnection>> connections;
    // All 33 connect before any request goes out; the 33rd still connects but must wait for a free
    // slot.
    for (int i = 0; i < 33; ++i) {
        connections.push_back(std::make_unique<ProbeConnection>(server->port()));
        ASSERT_TRUE(connections.back()->connected()) << "connection " << i + 1 << " refused";
    }
    for (int i = 0; i < 33; ++i)
        ASSERT_TRUE(connections[static_cast<std::size_t>(i)]->send(request)) << i;
    // The first 32 (in whatever order they were accepted) are answered and stay open.
    int answered = 0;
    std::size_t waiting = 0;
    for (std::size_t i = 0; i < connections.size(); ++i) {
        // The waiting one may be any index, since accept order need not follow connect order; a
        // failed read just records its index in waiting, and the 300 ms for the last index keeps
        // the wait short.
        const std::optional<ProbeResponse> response = connections[i]->read(false, std::chrono::milliseconds(i < 32 ? 5000 : 300));
        if (response && response->status == 200 && response->body == novel.archive_bytes)
            ++answered;
        else
            waiting = i;
    }
    EXPECT_EQ(answered, 32);
    // Exactly 32 answered and 32 still open means served connections stay open after their reply
    // and the limit is 32.
    EXPECT_EQ(server->open_connections(), 32);
    // When one closes, the one that waited is served.
    connections[waiting == 0 ? 1 : 0].reset();
    const std::optional<ProbeResponse> late = connections[waiting]->read(false, std::chrono::milliseconds(5000));
    ASSERT_TRUE(late);
    EXPECT_EQ(late->status, 200);
    // Closing them all must leave the server accepting new work.
    connections.clear();
    const std::optional<ProbeResponse> after = probe(server->port(), "/opds");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
}

TEST_F(ShelfServerTest, IdleConnectionsAreClosed)
{
    shelf.add("1001", "书", "作者");
    HttpListener::Limits limits;
    // A 300 ms idle limit so the test sees all three connections close quickly.
    limits.idle = std::chrono::milliseconds(300);
    const auto server = start("127.0.0.1", std::nullopt, limits);
    ProbeConnection silent(server->port());
    ProbeConnection slow(server->port());
    slow.send("GET /opds HTTP/1.1\r\nHost: x\r\n"); // never ends its head
    ProbeConnection kept(server->port());
    kept.send("GET /opds HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(kept.read());
    // A connection that never sends, one whose head never ends, and one already answered and left
    // open are all closed by the idle limit.
    for (ProbeConnection* connection : {&silent, &slow, &kept})
        EXPECT_TRUE(connection->closed_within(std::chrono::milliseconds(3000)));
}

TEST_F(ShelfServerTest, StopLetsARunningDownloadEnd)
{
    // 8 << 20 is 8 MiB, so the server is still sending while the client holds off reading.
    const ShelfFixture::Novel novel = shelf.add("1001", "大书", "作者", 8 << 20);
    auto server = start();
    ProbeConnection download(server->port());
    ProbeConnection idle(server->port());
    download.send("GET /opds/books/" + novel.key + "/archive HTTP/1.1\r\nHost: x\r\n\r\n");
    // The client reads slowly: the server is still sending when it is told to stop.
    char first[4096];
    ASSERT_GT(::recv(download.socket(), first, sizeof first, 0), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // stop runs on its own thread because it is expected to block until the download ends.
    std::future<void> stopped = std::async(std::launch::async, [&server] { server->stop(); });
    // Still blocked after 200 ms: stop waits for the running download instead of cutting it off.
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    // The idle connection is closed during the stop, without waiting for the download.
    EXPECT_TRUE(idle.closed_within(std::chrono::milliseconds(2000)));
    std::string rest(first, sizeof first);
    char piece[65536];
    // Draining the socket lets the server finish; the loop ends when the server closes the
    // connection.
    for (ssize_t got; (got = ::recv(download.socket(), piece, sizeof piece, 0)) > 0;)
        rest.append(piece, static_cast<std::size_t>(got));
    const std::size_t body = rest.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_TRUE(rest.compare(body + 4, std::string::npos, novel.archive_bytes) == 0) << "the download was cut short";
    // Once the client has read everything, stop returns.
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // After stop the port no longer accepts connections.
    EXPECT_FALSE(ProbeConnection(server->port()).connected());
}

} // namespace
} // namespace lumavex::serve
