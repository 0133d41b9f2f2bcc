// The downloader against the curl command-line tool: both fetch the same file from the same
// loopback server in one run. Reports both throughputs, their ratio, and the downloader's
// peak memory for a 64 MiB and a 512 MiB file (it must not grow with the file).
//
//   downloader_bench [MiB for the throughput run, default 512]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <httplib.h>

#include "download/resumable_downloader.h"
#include "platform/codepage.h"

using namespace lumavex;

namespace {

constexpr std::size_t mebibyte = 1024 * 1024;

// Serves /file/<MiB> as that many MiB of a repeating pattern, with Range support.
class FileServer {
public:
    FileServer()
    {
        static const std::string block = [] {
            std::string b(64 * 1024, '\0');
            for (std::size_t i = 0; i < b.size(); ++i)
                b[i] = static_cast<char>(i * 31 + 7);
            return b;
        }();
        m_server.Get(R"(/file/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            const std::size_t size = std::stoull(req.matches[1]) * mebibyte;
            res.set_content_provider(size, "application/octet-stream",
                                     [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                         const std::size_t at = offset % block.size();
                                         const std::size_t n = std::min(length, block.size() - at);
                                         return sink.write(block.data() + at, n);
                                     });
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~FileServer()
    {
        m_server.stop();
        m_thread.join();
    }
    std::string url(std::size_t mib) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + "/file/" + std::to_string(mib);
    }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool download(const std::string& url, const std::filesystem::path& target)
{
    std::filesystem::remove(target);
    ResumableDownloader downloader;
    Text path = from_utf8(target.string());
    if (!downloader.prepare(from_utf8(url), path, true))
        return false;
    return downloader.run([] {}, [] {});
}

// Runs the download in a child process and returns its peak resident size in KiB.
long child_peak_kib(const std::string& url, const std::filesystem::path& target)
{
    const pid_t child = fork();
    if (child == 0)
        _exit(download(url, target) ? 0 : 1);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? usage.ru_maxrss : -1;
}

} // namespace

int main(int argc, char* argv[])
{
    const std::size_t mib = argc > 1 ? std::stoull(argv[1]) : 512;
    FileServer server;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "lumavex-bench";
    std::filesystem::create_directories(folder);
    const std::filesystem::path target = folder / "file.bin";

    auto start = std::chrono::steady_clock::now();
    if (!download(server.url(mib), target)) {
        std::fprintf(stderr, "the downloader failed\n");
        return 1;
    }
    const double ours = seconds_since(start);
    const bool whole = std::filesystem::file_size(target) == mib * mebibyte;

    const std::string curl_command = "curl -s -o '" + (folder / "curl.bin").string() + "' '" + server.url(mib) + "'";
    start = std::chrono::steady_clock::now();
    const int curl_status = std::system(curl_command.c_str());
    const double curls = seconds_since(start);

    std::printf("file: %zu MiB over loopback%s\n", mib, whole ? "" : " (downloader's file has the wrong size!)");
    std::printf("downloader:   %8.3f s  %9.1f MiB/s\n", ours, static_cast<double>(mib) / ours);
    if (curl_status == 0)
        std::printf("curl command: %8.3f s  %9.1f MiB/s\n", curls, static_cast<double>(mib) / curls);
    else
        std::printf("curl command: failed (status %d)\n", curl_status);
    std::printf("throughput ratio downloader / curl: %.2f\n", curls / ours);

    for (std::size_t size : {std::size_t{64}, std::size_t{512}})
        std::printf("peak memory of a %zu MiB download: %ld KiB\n", size, child_peak_kib(server.url(size), target));

    std::filesystem::remove_all(folder);
    return whole ? 0 : 1;
}
