/*
 * Tests for ResumableDownloader, run against a ScriptedServer whose callback builds the reply for
 * each recorded request and can delay, pace, cut or hang it. prepare turns a link into an escaped
 * request URL and a save path, then opens and holds the file. run streams the body into that file,
 * sends a Range header that resumes from the file's current size, and calls the progress routine
 * after each chunk and the stop routine when a stop ends the transfer. Tests check the bytes on
 * disk, the recorded requests, and the error kind, errno and path that a failure carries.
 */
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "support/file_content.h"
#include "support/text_literals.h"
#include "support/text_printer.h"

#include "download/resumable_downloader.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "support/scripted_server.h"

using namespace lumavex;
using lumavex::test::http_reply;
using lumavex::test::RecordedRequest;
using lumavex::test::Reply;
using lumavex::test::range_reply;
using lumavex::test::ScriptedServer;

namespace {

using lumavex::test::t;

using lumavex::test::file_content;

// Each byte depends on its position, so a chunk written at the wrong offset shows up in a
// comparison; for example i = 8 gives (1048 + 1) & 0xFF = 25.
std::string pattern_bytes(std::size_t size)
{
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    return out;
}

// Gives prepare a fixed folder and caption; when prepare is told not to keep the given path, it
// builds the path as folder, caption and dotted extension, e.g. "Title.rar".
class FixedSource final : public SavePathSource {
public:
    FixedSource(std::filesystem::path folder, Text caption) : m_folder(std::move(folder)), m_caption(std::move(caption)) {}
    std::filesystem::path storage_folder() const override { return m_folder; }
    Text caption() const override { return m_caption; }

private:
    std::filesystem::path m_folder;
    Text m_caption;
};


// Each TEST_F gets a fresh temporary folder that is removed again after the test; download()
// shares the progress record between helper and test.
class DownloaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and test name keep runs and tests apart, and remove_all clears whatever
        // an earlier run that died left behind.
        folder = std::filesystem::temp_directory_path()
            / ("lumavex-dl-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::filesystem::path path_of(const std::string& name) const { return folder / name; }

    // Binary mode and truncation, so the file holds exactly these bytes; tests use it to seed a
    // partial file for a resume.
    void write_file(const std::string& name, const std::string& content) const
    {
        std::ofstream(folder / name, std::ios::binary) << content;
    }

    // Prepares `link` into the named file and runs it, recording the progress calls.
    bool download(ResumableDownloader& d, const std::string& link, const std::string& name)
    {
        // prepare takes the path by reference and may write a new one back into it.
        std::filesystem::path path = path_of(name);
        if (!d.prepare(t(link), path, true).ok())
            return false;
        // Cleared only after a successful prepare, so a failed prepare leaves the previous run's
        // values; stop_calls is never reset and counts over a whole test.
        progress.clear();
        return d.run([&] { progress.push_back(d.downloaded_bytes()); }, [&] { ++stop_calls; }).ok();
    }

    std::filesystem::path folder;
    std::vector<std::int64_t> progress;
    int stop_calls = 0;
};

} // namespace

// When the folder is missing prepare fails, but request_url is still filled in, which is what this
// loop relies on.
TEST(DownloaderText, UrlEncodeAndRequestUrls)
{
    // Every byte of the link's path, in its UTF-8 form, goes as "%XX".
    const struct {
        const char* path;
        const char* request;
    } escapes[] = {{"abc", "%61%62%63"}, {"\t", "%09"}, {"下载.rar", "%E4%B8%8B%E8%BD%BD%2E%72%61%72"}, {"a/b", "%61%2F%62"}, {"", ""}};
    for (const auto& e : escapes) {
        SCOPED_TRACE(e.path);
        ResumableDownloader d;
        std::filesystem::path path = "/nonexistent-folder-for-lumavex/x";
        d.prepare(t(std::string("http://h/") + e.path), path, true); // the folder is missing: it fails
        EXPECT_EQ(d.request_url(), t(std::string("http://h/") + e.request));
    }

    ResumableDownloader d;
    const FixedSource source("/tmp/nonexistent-folder-for-lumavex", t("Title"));
    d.set_save_path_source(&source);
    // With false as the last argument, the save path comes from the FixedSource and not from the
    // path passed in.
    for (const std::string scheme : {"http://", "https://"}) {
        SCOPED_TRACE(scheme);
        std::filesystem::path path;
        const auto prepared = d.prepare(t(scheme + "host.example/dir/a b.rar"), path, false); // the folder is missing
        EXPECT_EQ(d.extension(), t("rar"));
        EXPECT_EQ(d.dotted_extension(), t(".rar"));
        // The host is left as it is; the space becomes %20 and each separator becomes %2F.
        EXPECT_EQ(d.request_url(), t(scheme + "host.example/%64%69%72%2F%61%20%62%2E%72%61%72"));
        EXPECT_EQ(path, std::filesystem::path("/tmp/nonexistent-folder-for-lumavex/Title.rar")) << "the path is written back";
        ASSERT_FALSE(prepared.ok());
        EXPECT_EQ(prepared.error().kind, DownloadErrorKind::file);
        EXPECT_EQ(prepared.error().os_error, ENOENT);
        EXPECT_EQ(prepared.error().path, path);
        // The error keeps the link exactly as given, with nothing escaped.
        EXPECT_EQ(prepared.error().address, scheme + "host.example/dir/a b.rar");
    }
}

TEST(DownloaderText, OtherSchemesChangeNothing)
{
    ResumableDownloader d;
    // An upper-case scheme, an empty link and a single slash all fail, and this reused downloader
    // keeps no extension or URL from them.
    for (const char* link : {"ftp://h/a.zip", "HTTP://h/a.zip", "", "http:/h/a.zip"}) {
        std::filesystem::path path = "unchanged";
        EXPECT_FALSE(d.prepare(t(link), path, false).ok()) << link;
        EXPECT_EQ(path, std::filesystem::path("unchanged"));
        EXPECT_EQ(d.extension(), Text{});
        EXPECT_EQ(d.request_url(), Text{});
    }
}

TEST_F(DownloaderTest, SavePathsStayInTheStorageFolder)
{
    ResumableDownloader d;
    // The folder box's text ends in a separator; the name goes inside the folder all the same.
    const FixedSource source(folder / "", t("../../x"));
    d.set_save_path_source(&source);
    std::filesystem::path path;
    ASSERT_TRUE(d.prepare(t("http://h/files/a.zip"), path, false).ok());
    EXPECT_EQ(path.parent_path(), folder);
    // Traced from "../../x": the two leading dots become "__", each "/" becomes "_", and the inner
    // ".." stays, which gives "___.._x" followed by ".zip".
    EXPECT_EQ(path.filename(), "___.._x.zip");
    EXPECT_TRUE(std::filesystem::exists(folder / "___.._x.zip"));
    // An extension taken from a link can hold a separator too.
    ASSERT_TRUE(d.prepare(t("http://h/files/a.b/c"), path, false).ok());
    // The extension is whatever follows the last dot, "b/c" here; in the file name its "/" turns
    // into "_".
    EXPECT_EQ(d.extension(), t("b/c"));
    EXPECT_TRUE(std::filesystem::exists(folder / "___.._x.b_c"));
    // A tab and DEL (0x7F) are replaced like separators.
    EXPECT_EQ(safe_file_name_part(t("a\tb\x7f" "c")), t("a_b_c"));
    // Leading dots would hide the file (or name the folder itself); inner ones stay.
    EXPECT_EQ(safe_file_name_part(t(".hidden.txt")), t("_hidden.txt"));
    EXPECT_EQ(safe_file_name_part(t("..")), t("__"));
    EXPECT_EQ(safe_file_name_part(t("a..b.")), t("a..b."));
    // A double-byte character whose second byte is "\" stays whole.
    EXPECT_EQ(safe_file_name_part(Text::from_cp936_bytes(std::string("\x81\x5C/"))),
              Text::from_cp936_bytes(std::string("\x81\x5C_")));
    // A lead byte whose next byte is no trail byte does not hide that byte: "/" after it would
    // be a separator once the name is UTF-8.
    for (const std::string& name : {std::string("\x81/../x"), std::string("a\xFF/b"), std::string("z\x81")}) {
        // Each result must be a single path component with no "/" left, whatever the lead bytes
        // do.
        const Text safe = safe_file_name_part(Text::from_cp936_bytes(name));
        EXPECT_EQ(to_path(safe).filename(), to_path(safe)) << "one name, no folder in it";
        EXPECT_EQ(to_path(safe).string().find('/'), std::string::npos);
    }
    // 0x81 followed by "/" is not a pair, so both become "_"; the dots are no longer leading and
    // stay as they are.
    EXPECT_EQ(safe_file_name_part(Text::from_cp936_bytes(std::string("\x81/../x"))), t("__.._x"));
    EXPECT_EQ(safe_file_name_part(Text::from_cp936_bytes(std::string("\x80"))), Text::from_cp936_bytes(std::string("\x80")))
        << "the euro sign";
}

TEST_F(DownloaderTest, HeaderBlockAndResumeAfter500Bytes)
{
    const std::string file = pattern_bytes(1200);
    ScriptedServer server([&](const RecordedRequest& r) { return range_reply(r, file); });
    // The 500 seeded bytes make the first request ask for "Range:bytes=500-".
    write_file("a.zip", file.substr(0, 500));
    ResumableDownloader d;
    ASSERT_TRUE(download(d, server.root() + "/a.zip", "a.zip"));
    EXPECT_EQ(d.total_bytes(), 1200);
    EXPECT_EQ(d.percent_done(), 100);
    EXPECT_EQ(file_content(folder / "a.zip"), file);
    EXPECT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 1200);

    // The same downloader, used on a new file, starts again at byte 0.
    ASSERT_TRUE(download(d, server.root() + "/b.zip", "new.zip"));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].request_line, "GET /%61%2E%7A%69%70 HTTP/1.1");
    // Order and exact spelling are checked, including "Range:" with no space after the colon, and
    // Host and the length line are left out.
    EXPECT_EQ(requests[0].lines_besides_host_and_length(),
              (std::vector<std::string>{"Accept: */*", "Accept-Language: zh-cn", "Accept-Encoding: no-gzip, deflate",
                                        "User-Agent: Mozilla/4.0(compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR 1.1.4322)",
                                        "Range:bytes=500-"}));
    EXPECT_EQ(requests[1].header_lines.back(), "Range:bytes=0-");
}

TEST_F(DownloaderTest, ChunksAreAtMost10240BytesWithOneProgressCallEach)
{
    const std::string file = pattern_bytes(100'000);
    ScriptedServer server([&](const RecordedRequest& r) { return range_reply(r, file); });
    ResumableDownloader d;
    ASSERT_TRUE(download(d, server.root() + "/big.zip", "big.zip"));
    std::int64_t before = 0;
    // Every progress call adds between 1 and 10240 bytes, so at least ten calls cover the 100000
    // bytes.
    for (std::int64_t done : progress) {
        EXPECT_GT(done - before, 0);
        EXPECT_LE(done - before, 10240);
        before = done;
    }
    EXPECT_EQ(before, 100'000);
    EXPECT_EQ(file_content(folder / "big.zip"), file);
}

TEST_F(DownloaderTest, EveryReportedChunkIsOnDiskAndNothingBeyondIt)
{
    // Large enough that the connection brings many chunks at a time.
    const std::string file = pattern_bytes(1'000'000);
    ScriptedServer server([&](const RecordedRequest& r) { return range_reply(r, file); });
    ResumableDownloader d;
    // 777 is not a multiple of a page or a chunk, so writes resume at an odd offset.
    write_file("d.zip", file.substr(0, 777)); // a resume from an offset inside a page
    std::filesystem::path path = path_of("d.zip");
    ASSERT_TRUE(d.prepare(t(server.root() + "/d.zip"), path, true).ok());
    std::int64_t before = 777;
    int calls = 0;
    int mismatches = 0;
    ASSERT_TRUE(d.run(
        [&] {
            ++calls;
            const std::int64_t done = d.downloaded_bytes();
            const auto on_disk = static_cast<std::int64_t>(std::filesystem::file_size(folder / "d.zip"));
            // Checked inside the callback: the file size on disk must already equal the count, so
            // each chunk is written before it is reported.
            if (on_disk != done || done - before <= 0 || done - before > 10240) {
                // Only the first three mismatches are reported, which keeps the output short.
                if (++mismatches <= 3)
                    ADD_FAILURE() << "progress call " << calls << ": " << done - before << " bytes counted after "
                                  << before << ", " << on_disk << " on disk";
            }
            before = done;
        },
        [] {}).ok());
    EXPECT_EQ(mismatches, 0);
    // A lower bound from the chunk limit: (1000000 − 777 + 10239) / 10240 = 98 calls.
    EXPECT_GE(calls, static_cast<int>((file.size() - 777 + 10239) / 10240));
    EXPECT_EQ(before, 1'000'000);
    EXPECT_EQ(file_content(folder / "d.zip"), file);
}

TEST_F(DownloaderTest, NoContentLengthKeepsThePercentageAtZero)
{
    ScriptedServer server([](const RecordedRequest&) {
        Reply reply;
        // With no Content-Length the body ends when the server closes the connection.
        reply.bytes = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(30000, 'z');
        return reply;
    });
    ResumableDownloader d;
    std::vector<std::int64_t> percents;
    std::filesystem::path path = path_of("n.zip");
    ASSERT_TRUE(d.prepare(t(server.root() + "/n.zip"), path, true).ok());
    ASSERT_TRUE(d.run([&] { percents.push_back(d.percent_done()); }, [] {}).ok());
    // With no total, percent_done stays at 0 at every progress call.
    EXPECT_EQ(d.total_bytes(), 0);
    for (auto p : percents)
        EXPECT_EQ(p, 0);
    EXPECT_EQ(std::filesystem::file_size(folder / "n.zip"), 30000u);
}

TEST_F(DownloaderTest, StopFromTheProgressRoutineKeepsExactlyTheFirstChunk)
{
    const std::string file = pattern_bytes(200'000);
    ScriptedServer server([&](const RecordedRequest& r) { return range_reply(r, file); });
    ResumableDownloader d;
    std::atomic<bool> cancel{false};
    d.set_cancel_flag(&cancel);
    std::filesystem::path path = path_of("s.zip");
    ASSERT_TRUE(d.prepare(t(server.root() + "/s.zip"), path, true).ok());
    std::int64_t first_chunk = 0;
    int stop_routine_calls = 0;
    EXPECT_FALSE(d.run(
        [&] {
            if (first_chunk == 0) {
                first_chunk = d.downloaded_bytes();
                // The flag is raised inside the first progress call, so run stops before any
                // further chunk is written.
                cancel = true;
            }
        },
        [&] { ++stop_routine_calls; }).ok());
    EXPECT_EQ(stop_routine_calls, 1);
    EXPECT_EQ(file_content(folder / "s.zip"), file.substr(0, static_cast<std::size_t>(first_chunk)));

    // The next preparation resumes from there and completes a byte-identical file.
    cancel = false;
    ASSERT_TRUE(download(d, server.root() + "/s.zip", "s.zip"));
    EXPECT_EQ(file_content(folder / "s.zip"), file);
}

TEST_F(DownloaderTest, ACutConnectionThenAResumeGiveTheWholeFile)
{
    const std::string file = pattern_bytes(50'000);
    int calls = 0;
    ScriptedServer server([&](const RecordedRequest& r) {
        Reply reply = range_reply(r, file);
        // Only the first request is cut, 20000 body bytes after the headers; the resume is served
        // in full.
        if (calls++ == 0)
            reply.cut_after = reply.bytes.find("\r\n\r\n") + 4 + 20'000;
        return reply;
    });
    ResumableDownloader d;
    EXPECT_FALSE(download(d, server.root() + "/c.zip", "c.zip"));
    EXPECT_EQ(d.downloaded_bytes(), 20'000);
    EXPECT_EQ(std::filesystem::file_size(folder / "c.zip"), 20'000u);
    ASSERT_TRUE(download(d, server.root() + "/c.zip", "c.zip"));
    EXPECT_EQ(server.requests()[1].header_lines.back(), "Range:bytes=20000-");
    EXPECT_EQ(std::hash<std::string>{}(file_content(folder / "c.zip")), std::hash<std::string>{}(file));
}

TEST_F(DownloaderTest, TheStatusDecidesWhatIsWritten)
{
    const std::string file = pattern_bytes(3000);
    // The lambda captures the status by reference, so each phase below changes how the next
    // request is answered.
    std::string status = "200";
    ScriptedServer server([&](const RecordedRequest& r) {
        if (status == "200")
            return http_reply("HTTP/1.1 200 OK", {}, file); // ignores the range
        if (status == "404")
            return http_reply("HTTP/1.1 404 Not Found", {}, "<html>没有这个文件</html>");
        if (status == "416-other")
            return http_reply("HTTP/1.1 416 Range Not Satisfiable", {"Content-Range: bytes */9999"}, "bad range");
        return range_reply(r, file);
    });
    ResumableDownloader d;

    // A 200 to a range after byte 0: the file starts again.
    write_file("r.zip", file.substr(0, 1000));
    // The 200 ignores the Range for bytes 1000 onward; the file is rewritten from the start, not
    // appended to.
    ASSERT_TRUE(download(d, server.root() + "/r.zip", "r.zip"));
    EXPECT_EQ(file_content(folder / "r.zip"), file);
    EXPECT_EQ(d.total_bytes(), 3000);
    EXPECT_EQ(d.percent_done(), 100);

    // A 416 that names the local file's size: complete, nothing written.
    status = "206";
    // range_reply answers a range that starts at the full size with a 416; with nothing written,
    // the progress routine is never called.
    ASSERT_TRUE(download(d, server.root() + "/r.zip", "r.zip"));
    EXPECT_EQ(file_content(folder / "r.zip"), file);
    EXPECT_TRUE(progress.empty());

    // An error page or another 416 writes nothing and fails.
    write_file("e.zip", file.substr(0, 100));
    // The 416 here names 9999 bytes, not the local file's size, so it counts as a failure like the
    // 404.
    for (const std::string s : {"404", "416-other"}) {
        status = s;
        EXPECT_FALSE(download(d, server.root() + "/e.zip", "e.zip")) << s;
        EXPECT_EQ(file_content(folder / "e.zip"), file.substr(0, 100)) << s;
    }
}

TEST_F(DownloaderTest, WriteFailuresEndTheTransfer)
{
    const std::string file = pattern_bytes(30'000);
    ScriptedServer server([&](const RecordedRequest& r) { return range_reply(r, file); });
    ResumableDownloader d;
    // A file-size limit stands for a full disk: the write past it fails (EFBIG) instead of
    // ending the process, as the programs set it up.
    const auto previous_signal = std::signal(SIGXFSZ, SIG_IGN);
    // The old limit and signal handler are restored before any assertion on the results, so a
    // failing check does not leave the limit in place for later tests.
    rlimit previous_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous_limit), 0);
    rlimit limit = previous_limit;
    limit.rlim_cur = 10'000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    std::filesystem::path path = path_of("f.zip");
    const bool prepared = d.prepare(t(server.root() + "/f.zip"), path, true).ok();
    // Empty when prepare failed; run is only tried on a prepared downloader.
    std::optional<Result<Done, DownloadError>> ran;
    if (prepared)
        ran.emplace(d.run([] {}, [] {}));
    ::setrlimit(RLIMIT_FSIZE, &previous_limit);
    std::signal(SIGXFSZ, previous_signal);
    ASSERT_TRUE(prepared);
    ASSERT_FALSE(ran->ok()) << "a file that cannot grow";
    EXPECT_EQ(ran->error().kind, DownloadErrorKind::file);
    EXPECT_EQ(ran->error().os_error, EFBIG);
    EXPECT_EQ(ran->error().path, path);
    // Writing stops at the 10000-byte limit, and those bytes stay.
    EXPECT_EQ(std::filesystem::file_size(path), 10'000u) << "what fitted stays";
}

// A download writes only to a regular file: a pipe of its name (which would wait for a
// reader) or a link to a device (which would swallow the bytes) is refused at once.
TEST_F(DownloaderTest, OnlyARegularFileIsWritten)
{
    // A FIFO, a symbolic link to /dev/null and a directory, each carrying a download's name.
    ASSERT_EQ(::mkfifo(path_of("pipe.zip").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/null", path_of("null.zip"));
    std::filesystem::create_directory(path_of("folder.zip"));
    struct Case {
        const char* name;
        int os_error;
    };
    for (const Case& c : {Case{"pipe.zip", not_regular_file_error}, Case{"null.zip", not_regular_file_error},
                          Case{"folder.zip", EISDIR}}) {
        SCOPED_TRACE(c.name);
        ResumableDownloader d;
        std::filesystem::path path = path_of(c.name);
        // prepare fails on the file before the link is ever fetched, so no server is needed.
        const auto prepared = d.prepare(t("http://127.0.0.1:1/") + t(c.name), path, true);
        ASSERT_FALSE(prepared.ok());
        EXPECT_EQ(prepared.error().kind, DownloadErrorKind::file);
        EXPECT_EQ(prepared.error().os_error, c.os_error);
    }
}

// One writer per file: while one downloader holds a file, another (of this process or any
// other) cannot open it, and writes nothing into it.
TEST_F(DownloaderTest, ASecondWriterOfTheSameFileIsRefused)
{
    const std::string file = pattern_bytes(3'000);
    ScriptedServer server([&](const RecordedRequest& r) { return range_reply(r, file); });
    std::filesystem::path target = folder / "g.zip";
    ResumableDownloader first;
    // After prepare the first downloader holds the file until its run ends.
    ASSERT_TRUE(first.prepare(t(server.root() + "/g.zip"), target, true).ok());
    ResumableDownloader second;
    std::filesystem::path same = target;
    // The refusal is of kind busy and names the contested path.
    const auto refused = second.prepare(t(server.root() + "/g.zip"), same, true);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, DownloadErrorKind::busy);
    EXPECT_EQ(refused.error().path, target);
    ASSERT_TRUE(first.run([] {}, [] {}).ok());
    // Once the first has closed the file, it is free again.
    EXPECT_TRUE(second.prepare(t(server.root() + "/g.zip"), same, true).ok());
    // Full size: the second prepare neither truncated nor rewrote what the first downloaded.
    EXPECT_EQ(std::filesystem::file_size(target), file.size());
}

TEST_F(DownloaderTest, PrepareClosesTheFileItHeld)
{
    // Counts the entries in /proc/self/fd; the iterator's own descriptor is open during every
    // count, so the differences still hold.
    auto open_files = [] { return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}); };
    auto d = std::make_unique<ResumableDownloader>();
    std::filesystem::path a = path_of("a.bin");
    std::filesystem::path b = path_of("b.bin");
    ASSERT_TRUE(d->prepare(t("http://h/a.bin"), a, true).ok());
    const auto with_one = open_files();
    // The count stays the same, so preparing b closed a's descriptor.
    ASSERT_TRUE(d->prepare(t("http://h/b.bin"), b, true).ok());
    EXPECT_EQ(open_files(), with_one);
    EXPECT_EQ(d->save_path(), b);
    // Destroying the downloader closes the file it holds.
    d.reset();
    EXPECT_EQ(open_files(), with_one - 1);
    // A file that cannot be opened: nothing is held, and the failure says why.
    d = std::make_unique<ResumableDownloader>();
    // The test folder itself as a target fails with EISDIR, and no descriptor stays open.
    std::filesystem::path folder_as_file = folder;
    const auto prepared = d->prepare(t("http://h/c.bin"), folder_as_file, true);
    EXPECT_EQ(open_files(), with_one - 1);
    ASSERT_FALSE(prepared.ok());
    EXPECT_EQ(prepared.error().kind, DownloadErrorKind::file);
    EXPECT_EQ(prepared.error().os_error, EISDIR);
}

TEST_F(DownloaderTest, AStalledTransferEndsAsAFailedReadKeepingWhatArrived)
{
    const std::string file = pattern_bytes(20'000);
    ScriptedServer server([&](const RecordedRequest& r) {
        Reply reply = range_reply(r, file);
        reply.cut_after = reply.bytes.find("\r\n\r\n") + 4 + 5000; // then silence, the connection open
        reply.hang = true;
        return reply;
    });
    ResumableDownloader d;
    // With no byte for one second the read fails, and the 5000 bytes that arrived stay on disk.
    d.set_stall_limit(std::chrono::seconds(1));
    EXPECT_FALSE(download(d, server.root() + "/x.zip", "x.zip"));
    EXPECT_EQ(file_content(folder / "x.zip"), file.substr(0, 5000));
}

// A stop ends the transfer at once, also on a mirror that sends one chunk and then nothing:
// from the progress routine right after that chunk, and from another thread while nothing
// arrives (the user closes the window during the silence). The file keeps what arrived and
// the next run resumes it.
TEST_F(DownloaderTest, AStopEndsTheTransferAtOnceAlsoWhileNothingArrives)
{
    using Clock = std::chrono::steady_clock;
    const std::string file = pattern_bytes(20'000);
    ScriptedServer server([&](const RecordedRequest& r) {
        Reply reply = range_reply(r, file);
        // Only the first request, from byte 0, goes silent; the resume that follows is served in
        // full.
        if (r.header_lines.back() == "Range:bytes=0-") {
            reply.cut_after = reply.bytes.find("\r\n\r\n") + 4 + 5000; // then silence, the connection open
            reply.hang = true;
        }
        return reply;
    });
    for (const bool from_progress : {true, false}) {
        SCOPED_TRACE(from_progress ? "stop from the progress routine" : "stop from another thread");
        const std::string name = from_progress ? "p.zip" : "e.zip";
        ResumableDownloader d;
        std::atomic<bool> cancel{false};
        d.set_cancel_flag(&cancel);
        // The stall limit of 5 s is far above the 1 s that the timing check allows, so only the
        // stop can end the wait in time.
        d.set_stall_limit(std::chrono::seconds(5));
        std::filesystem::path path = path_of(name);
        ASSERT_TRUE(d.prepare(t(server.root() + "/x.zip"), path, true).ok());

        // Stored as a raw tick count in an atomic, because stop_now may run on the other thread.
        std::atomic<Clock::rep> stopped_at{0};
        // -1 means no stop yet, so the progress routine stops only once, on its first call.
        std::atomic<std::int64_t> kept{-1};
        auto stop_now = [&] {
            stopped_at = Clock::now().time_since_epoch().count();
            kept = d.downloaded_bytes();
            cancel = true;
        };
        // The other thread waits for the first chunk and then for a stretch of silence.
        std::atomic<bool> running{true};
        std::thread other;
        if (!from_progress)
            other = std::thread([&] {
                // Waits for the first chunk and then 300 ms of silence; the check on running stops
                // the wait once run has returned.
                while (running && d.downloaded_bytes() == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                if (running)
                    stop_now();
            });
        int stop_routine_calls = 0;
        const auto ran = d.run(
            [&] {
                if (from_progress && kept < 0)
                    stop_now();
            },
            [&] { ++stop_routine_calls; });
        const Clock::time_point returned_at = Clock::now();
        // Cleared before the join so that a thread still waiting for bytes leaves its loop.
        running = false;
        if (other.joinable())
            other.join();

        ASSERT_FALSE(ran.ok());
        // Kept bytes above zero show the stop came after the first chunk and was not a stall.
        ASSERT_GT(kept, 0) << "the stop was asked for";
        EXPECT_EQ(stop_routine_calls, 1);
        EXPECT_LT(returned_at - Clock::time_point(Clock::duration(stopped_at.load())), std::chrono::seconds(1))
            << "not at the stall limit";
        EXPECT_EQ(ran.error().kind, DownloadErrorKind::stopped);
            EXPECT_EQ(file_content(folder / name), file.substr(0, static_cast<std::size_t>(kept.load())));

        cancel = false;
        ASSERT_TRUE(download(d, server.root() + "/x.zip", name));
        // The resume starts exactly at the byte count kept when the stop was asked for.
        EXPECT_EQ(server.requests().back().header_lines.back(), "Range:bytes=" + std::to_string(kept) + "-");
        EXPECT_EQ(file_content(folder / name), file);
    }
}

// The stall limit bounds each wait on its own: the arrival of the response headers restarts
// its clock as body bytes do.
TEST_F(DownloaderTest, TheStallLimitBoundsEachWait)
{
    const std::string file = pattern_bytes(3000);
    ScriptedServer server([&](const RecordedRequest& r) {
        Reply reply = range_reply(r, file);
        // Headers at 1.5 s and the body 1.5 s later make 3 s in all, over the 2 s limit, so the
        // download succeeds only if each wait is timed on its own.
        reply.delay_before = std::chrono::milliseconds(1500); // the headers at 1.5 s
        reply.pace_bytes = reply.bytes.size();                // the body 1.5 s after them
        reply.pace_delay = std::chrono::milliseconds(1500);
        return reply;
    });
    ResumableDownloader d;
    d.set_stall_limit(std::chrono::seconds(2));
    ASSERT_TRUE(download(d, server.root() + "/w.zip", "w.zip"));
    EXPECT_EQ(file_content(folder / "w.zip"), file);
}

TEST_F(DownloaderTest, AnUnreachableServerFailsAtOnce)
{
    ResumableDownloader d;
    // Port 1 on the loopback address; the failed connection leaves the total at zero.
    EXPECT_FALSE(download(d, "http://127.0.0.1:1/x.zip", "u.zip"));
    EXPECT_EQ(d.total_bytes(), 0);
}
