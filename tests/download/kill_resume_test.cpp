#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>
#include <fstream>
#include <random>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "support/scripted_server.h"

using lumavex::test::http_reply;
using lumavex::test::range_reply;
using lumavex::test::RecordedRequest;
using lumavex::test::Reply;
using lumavex::test::ScriptedServer;

namespace {

std::string sha256_hex(const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    static const char* const hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0x0F];
    }
    return out;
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

// A downloader in a child process, killed with SIGKILL at random moments and started again
// each time, then served by a server that drops the connection at random moments and once
// answers the resume with 200: the file ends byte-identical to the source.
TEST(KillAndResume, TheFileEndsByteIdentical)
{
    constexpr std::size_t size = 64 * 1024 * 1024;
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
        reply.pace_bytes = 256 * 1024;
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

    std::mt19937 moments(42);
    int kills_survived = 0;
    std::uintmax_t last_size = 0;
    for (int k = 0; k < 20; ++k) {
        const pid_t child = start_child(url, file);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(30, 250)(moments)));
        kill(child, SIGKILL);
        wait_for(child);
        const std::uintmax_t now = std::filesystem::exists(file) ? std::filesystem::file_size(file) : 0;
        EXPECT_GE(now, last_size) << "a kill never loses what was on disk";
        last_size = now;
        ++kills_survived;
    }
    EXPECT_LT(last_size, size) << "the kills came before the end";
    const std::string after_kills = read_file(file);
    EXPECT_EQ(after_kills, source.substr(0, after_kills.size())) << "no byte written twice or out of place";

    mode = Mode::drop;
    for (int d = 0; d < 5; ++d)
        wait_for(start_child(url, file));
    mode = Mode::whole_file; // the next resume is answered with the whole file
    const int whole = wait_for(start_child(url, file));
    EXPECT_TRUE(WIFEXITED(whole) && WEXITSTATUS(whole) == 0);
    const int last = wait_for(start_child(url, file)); // already complete: 416 for its size
    EXPECT_TRUE(WIFEXITED(last) && WEXITSTATUS(last) == 0);

    EXPECT_EQ(kills_survived, 20);
    EXPECT_EQ(std::filesystem::file_size(file), size);
    const std::string expected_hash = sha256_hex(source);
    const std::string actual_hash = sha256_hex(read_file(file));
    EXPECT_EQ(actual_hash, expected_hash);
    std::printf("kill-and-resume: %d kills survived; SHA-256 source %s, file %s\n", kills_survived,
                expected_hash.c_str(), actual_hash.c_str());
    std::filesystem::remove(file);
}
