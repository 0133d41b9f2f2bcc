#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "support/scripted_server.h"

using lumavex::test::http_reply;
using lumavex::test::range_reply;
using lumavex::test::RecordedRequest;
using lumavex::test::Reply;
using lumavex::test::ScriptedServer;

namespace {

// Empty when the two are equal; otherwise where they first differ and their sizes.
std::string first_difference(const std::string& actual, const std::string& expected)
{
    if (actual == expected)
        return {};
    const auto mismatch = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    return "first difference at byte " + std::to_string(mismatch.first - actual.begin()) + " of "
        + std::to_string(actual.size()) + " (expected " + std::to_string(expected.size()) + " bytes)";
}

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

pid_t start_child(const std::string& url, const std::filesystem::path& file)
{
    const pid_t child = fork();
    if (child == 0) {
        execl(DOWNLOAD_ONCE, "download_once", url.c_str(), file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return child;
}

int wait_for(pid_t child)
{
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

enum class Mode { paced, drop, whole_file };

} // namespace

// A downloader in a child process, killed with SIGKILL at random points of the transfer and
// started again each time, then served by a server that drops the connection at random moments
// and once answers the resume with 200: the file ends byte-identical to the source.
TEST(KillAndResume, TheFileEndsByteIdentical)
{
    constexpr std::size_t size = 16 * 1024 * 1024;
    constexpr int kills = 20;
    std::string source(size, '\0');
    std::mt19937_64 random(20261213);
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const std::uint64_t v = random();
        std::memcpy(source.data() + i, &v, 8);
    }

    std::atomic<Mode> mode{Mode::paced};
    std::mt19937 cut_random(7);
    ScriptedServer server([&](const RecordedRequest& r) {
        if (mode == Mode::whole_file) {
            mode = Mode::paced;
            return http_reply("HTTP/1.1 200 OK", {}, source);
        }
        Reply reply = range_reply(r, source);
        reply.pace_bytes = 64 * 1024;
        reply.pace_delay = std::chrono::milliseconds(4);
        const std::size_t body = reply.bytes.size() - (reply.bytes.find("\r\n\r\n") + 4);
        if (mode == Mode::drop)
            reply.cut_after = reply.bytes.size() - body + std::uniform_int_distribution<std::size_t>(0, body / 4)(cut_random);
        return reply;
    });
    const std::string url = server.root() + "/novel.zip";
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("lumavex-kill-resume-" + std::to_string(getpid()) + ".zip");
    std::filesystem::remove(file);
    const auto file_size = [&] {
        std::error_code error;
        const std::uintmax_t n = std::filesystem::file_size(file, error);
        return error ? std::uintmax_t{0} : n;
    };

    // Each kill waits until the file has grown by a random share of what is left, so that it
    // lands after some bytes of this run and before the end of the file.
    std::mt19937 points(42);
    std::uintmax_t last_size = 0;
    for (int k = 0; k < kills; ++k) {
        SCOPED_TRACE("kill " + std::to_string(k + 1));
        const std::uintmax_t left = size - last_size;
        const std::uintmax_t target =
            last_size + 1 + std::uniform_int_distribution<std::uintmax_t>(0, left / (2 * (kills - k)))(points);
        const pid_t child = start_child(url, file);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (file_size() < target && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        kill(child, SIGKILL);
        const int status = wait_for(child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child was still transferring";
        const std::uintmax_t now = file_size();
        EXPECT_GT(now, last_size) << "the kill came after some bytes of this run";
        ASSERT_LT(now, size) << "the kill came before the end";
        last_size = now;
    }
    const std::string after_kills = read_file(file);
    EXPECT_EQ(first_difference(after_kills, source.substr(0, after_kills.size())), "")
        << "no byte written twice or out of place";

    mode = Mode::drop;
    for (int d = 0; d < 5; ++d)
        wait_for(start_child(url, file));
    mode = Mode::whole_file; // the next resume is answered with the whole file
    const int whole = wait_for(start_child(url, file));
    EXPECT_TRUE(WIFEXITED(whole) && WEXITSTATUS(whole) == 0);
    const int last = wait_for(start_child(url, file)); // already complete: 416 for its size
    EXPECT_TRUE(WIFEXITED(last) && WEXITSTATUS(last) == 0);

    EXPECT_EQ(first_difference(read_file(file), source), "");
    std::filesystem::remove(file);
}
