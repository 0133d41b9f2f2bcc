// The downloader against the curl command-line tool (and wget and aria2c where installed):
// each fetches the same file from the same loopback server, in interleaved rounds (ours,
// curl, wget, aria2c, ours, curl, ...), every fetch in a child process of its own, so that
// wall time and processor time (user + system, from the child's resource usage) are measured
// the same way for all of them. Reports the medians, the downloader's peak memory for a
// 64 MiB and the large file (it must not grow with the file), and ends with the medians of
// the per-round ratios downloader / curl.
//
// The server is nginx on loopback when it is installed, else a server inside this process.
//
//   downloader_bench [--rounds N (default 5)] [--mib M | M (MiB, default 512)]
//
// The downloader runs as downloader_fetch, a program that makes one download as the
// program's download button does and nothing else.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace {

// MiB as the unit of every size given on the command line and in URLs.
constexpr std::size_t mebibyte = 1024 * 1024;
constexpr std::size_t small_mib = 64; // the second size of the peak-memory check

// The served content: a repeating pattern, byte i of a file is pattern[i % size].
const std::string& pattern_block()
{
    // Built once, on first use. One MiB is exactly 16 blocks, so every served size is a whole
    // number of blocks.
    static const std::string block = [] {
        std::string b(64 * 1024, '\0');
        for (std::size_t i = 0; i < b.size(); ++i)
            b[i] = static_cast<char>(i * 31 + 7 + i / 251);
        return b;
    }();
    return block;
}

std::string find_program(const std::string& name)
{
    std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    path += ":/usr/sbin:/sbin"; // nginx lives there, outside a user's PATH
    std::size_t pos = 0;
    // Splits on ':'; min() turns the last part's npos into the end. Empty parts are skipped, and
    // an empty string means no executable was found.
    while (pos <= path.size()) {
        const std::size_t end = std::min(path.find(':', pos), path.size());
        const std::string dir = path.substr(pos, end - pos);
        pos = end + 1;
        if (dir.empty())
            continue;
        const std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// Binds port 0, reads the port the kernel chose, then closes; 0 when binding fails. The port is
// reused for nginx's listen line.
int free_loopback_port()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0
        && getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// Used to wait until a server answers on the port.
bool accepts_connections(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// Serves /file/<MiB> (MiB of the pattern) over loopback.
class FileServer {
public:
    virtual ~FileServer() = default;
    virtual std::string name() const = 0;
    virtual std::string url(std::size_t mib) const = 0;
};

// nginx in a folder of its own, serving the files from disk with sendfile, as a site would.
class NginxServer final : public FileServer {
public:
    // Writes the files and the configuration, starts nginx in the foreground and waits up to 5 s,
    // 100 tries of 50 ms. nullptr on failure; the partly built server is destroyed then, which
    // stops the child if one was started.
    static std::unique_ptr<NginxServer> start(const std::string& nginx, const std::filesystem::path& folder,
                                              const std::vector<std::size_t>& sizes)
    {
        auto server = std::unique_ptr<NginxServer>(new NginxServer());
        std::filesystem::create_directories(folder / "file");
        // Readable for nginx's workers, which run as another user when we are root.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all | std::filesystem::perms::group_read
                                         | std::filesystem::perms::group_exec | std::filesystem::perms::others_read
                                         | std::filesystem::perms::others_exec);
        for (std::size_t mib : sizes) {
            std::ofstream out(folder / "file" / std::to_string(mib), std::ios::binary);
            // mib × 16 blocks, e.g. 8192 writes for 512 MiB.
            for (std::size_t i = 0; i < mib * mebibyte / pattern_block().size(); ++i)
                out.write(pattern_block().data(), static_cast<std::streamsize>(pattern_block().size()));
            if (!out)
                return nullptr;
        }
        server->m_port = free_loopback_port();
        const std::filesystem::path config = folder / "nginx.conf";
        // The pid file and error log sit in the folder, so no system paths are touched. With root
        // at the folder, /file/<mib> maps to folder/file/<mib>, which was written above.
        std::ofstream(config) << "worker_processes 1;\n"
                              << "pid " << (folder / "nginx.pid").string() << ";\n"
                              << "error_log " << (folder / "error.log").string() << ";\n"
                              << "events { worker_connections 64; }\n"
                              << "http {\n"
                              << "  access_log off;\n"
                              << "  sendfile on;\n"
                              << "  default_type application/octet-stream;\n"
                              << "  server { listen 127.0.0.1:" << server->m_port << "; root " << folder.string()
                              << "; }\n"
                              << "}\n";
        server->m_pid = fork();
        if (server->m_pid == 0) {
            const std::string prefix = folder.string();
            const std::string config_path = config.string();
            // "daemon off;" keeps nginx in the foreground, so the forked pid is its master
            // process, the one the destructor signals.
            execl(nginx.c_str(), nginx.c_str(), "-p", prefix.c_str(), "-c", config_path.c_str(), "-e",
                  (folder / "error.log").c_str(), "-g", "daemon off;", static_cast<char*>(nullptr));
            // _exit skips the parent's exit handlers in the child; 127 marks a failed exec.
            _exit(127);
        }
        for (int i = 0; i < 100 && !accepts_connections(server->m_port); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!accepts_connections(server->m_port))
            return nullptr;
        return server;
    }
    ~NginxServer() override
    {
        if (m_pid > 0) {
            // SIGQUIT is nginx's graceful stop; waitpid reaps the master so no zombie is left.
            kill(m_pid, SIGQUIT);
            waitpid(m_pid, nullptr, 0);
        }
    }
    std::string name() const override { return "nginx on loopback"; }
    std::string url(std::size_t mib) const override
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + "/file/" + std::to_string(mib);
    }

private:
    NginxServer() = default;
    pid_t m_pid = -1;
    int m_port = 0;
};

// cpp-httplib in a thread of this process: only when nginx is missing.
class InProcessServer final : public FileServer {
public:
    InProcessServer()
    {
        // Each call writes at most to the end of the current block, and httplib calls again from
        // the new offset. For offset 70000: at = 4464, n = min(length, 61072).
        m_server.Get(R"(/file/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            const std::size_t size = std::stoull(req.matches[1]) * mebibyte;
            res.set_content_provider(size, "application/octet-stream",
                                     [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                         const std::string& block = pattern_block();
                                         const std::size_t at = offset % block.size();
                                         const std::size_t n = std::min(length, block.size() - at);
                                         return sink.write(block.data() + at, n);
                                     });
        });
        // The port is bound here and serving starts on the thread; the loop then waits up to 2 s
        // for it to answer.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        for (int i = 0; i < 100 && !accepts_connections(m_port); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ~InProcessServer() override
    {
        // stop() makes listen_after_bind return, so the join can end.
        m_server.stop();
        m_thread.join();
    }
    std::string name() const override { return "cpp-httplib in the bench process (nginx is not installed)"; }
    std::string url(std::size_t mib) const override
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + "/file/" + std::to_string(mib);
    }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

struct Measurement {
    bool ok = false;
    double wall = 0;   // seconds
    double user = 0;   // seconds
    double system = 0; // seconds
    // ru_maxrss, which Linux reports in KiB.
    long peak_kib = 0;
    double cpu() const { return user + system; }
};

double seconds_of(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// Runs the command as a child with its output to /dev/null and measures it.
Measurement measure(const std::vector<std::string>& command)
{
    // Pointers into the command's strings, valid while command lives; execv takes non-const char
    // pointers.
    std::vector<char*> argv;
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);

    Measurement m;
    // The clock starts before fork, so wall time includes starting the program.
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        // The tools' progress output is discarded so it costs the same, nothing, for all of them.
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 gives this child's own usage, not a sum over all children. A failed fork or wait
    // returns ok = false.
    if (child < 0 || wait4(child, &status, 0, &usage) != child)
        return m;
    m.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Only a normal exit with 0 counts; death by a signal does not.
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    m.user = seconds_of(usage.ru_utime);
    m.system = seconds_of(usage.ru_stime);
    m.peak_kib = usage.ru_maxrss;
    return m;
}

// Whether the file holds exactly `mib` MiB of the pattern; the first difference otherwise.
std::optional<std::string> content_error(const std::filesystem::path& file, std::size_t mib)
{
    // Compares block by block against the pattern. A difference inside the bytes read is reported
    // before a short read; a missing file reads nothing and reports that it ends at byte 0.
    std::ifstream in(file, std::ios::binary);
    const std::string& block = pattern_block();
    std::string buffer(block.size(), '\0');
    for (std::size_t offset = 0; offset < mib * mebibyte; offset += block.size()) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        const auto diff = std::mismatch(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got), block.begin());
        if (diff.first != buffer.begin() + static_cast<std::ptrdiff_t>(got))
            return "first difference at byte " + std::to_string(offset + static_cast<std::size_t>(diff.first - buffer.begin()));
        if (got < block.size())
            return "the file ends at byte " + std::to_string(offset + got);
    }
    // Past the expected size, one more byte means the file is too long.
    if (in.peek() != std::char_traits<char>::eof())
        return "the file is longer than " + std::to_string(mib) + " MiB";
    return std::nullopt;
}

// Takes a copy to sort. Empty gives 0; an even count averages the two middles, {1, 3, 4, 9} giving
// 3.5.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Tool {
    std::string name;
    // Capture-less lambdas convert to this function pointer. An empty program means the tool is
    // not installed and is skipped.
    std::vector<std::string> (*command)(const std::string& program, const std::string& url,
                                        const std::filesystem::path& file);
    std::string program;
    // One entry per round, failed ones included, so runs[round] lines up across tools.
    std::vector<Measurement> runs;
};

} // namespace

int main(int argc, char* argv[])
{
    std::size_t rounds = 5;
    std::size_t mib = 512;
    // A flag without its value falls through to the usage line. Sizes and rounds below 1 are
    // raised to 1.
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--rounds" && i + 1 < argc)
            rounds = std::max<std::size_t>(1, std::stoull(argv[++i]));
        else if (word == "--mib" && i + 1 < argc)
            mib = std::max<std::size_t>(1, std::stoull(argv[++i]));
        else if (!word.empty() && std::isdigit(static_cast<unsigned char>(word[0])) != 0)
            mib = std::max<std::size_t>(1, std::stoull(word)); // the size alone, as before
        else {
            std::fprintf(stderr, "usage: downloader_bench [--rounds N] [--mib M | M]\n");
            return 2;
        }
    }

    // The process id keeps concurrent runs in separate folders.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("lumavex-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path target = folder / "fetched.bin";

    std::unique_ptr<FileServer> server;
    // A failed nginx start leaves server null, so the in-process server takes over.
    if (const std::string nginx = find_program("nginx"); !nginx.empty())
        server = NginxServer::start(nginx, folder / "site", {mib, small_mib});
    if (!server)
        server = std::make_unique<InProcessServer>();

    std::vector<Tool> tools;
    // The order is fixed: index 0 is the downloader and 1 is curl, both used by index below.
    tools.push_back({"downloader",
                     [](const std::string& program, const std::string& url, const std::filesystem::path& file) {
                         return std::vector<std::string>{program, url, file.string()};
                     },
                     DOWNLOADER_FETCH,
                     {}});
    tools.push_back({"curl",
                     [](const std::string& program, const std::string& url, const std::filesystem::path& file) {
                         return std::vector<std::string>{program, "-s", "-o", file.string(), url};
                     },
                     find_program("curl"),
                     {}});
    tools.push_back({"wget",
                     [](const std::string& program, const std::string& url, const std::filesystem::path& file) {
                         return std::vector<std::string>{program, "-q", "-O", file.string(), url};
                     },
                     find_program("wget"),
                     {}});
    tools.push_back({"aria2c",
                     [](const std::string& program, const std::string& url, const std::filesystem::path& file) {
                         return std::vector<std::string>{program,
                                                         "-q",
                                                         "--allow-overwrite=true",
                                                         "--file-allocation=none",
                                                         "--auto-file-renaming=false",
                                                         "-d",
                                                         file.parent_path().string(),
                                                         "-o",
                                                         file.filename().string(),
                                                         url};
                     },
                     find_program("aria2c"),
                     {}});
    // curl is required; every ratio is against it.
    if (tools[1].program.empty()) {
        std::fprintf(stderr, "curl is not installed: nothing to compare with\n");
        return 2;
    }

    std::printf("file: %zu MiB from %s, %zu interleaved rounds, each fetch a child process\n", mib,
                server->name().c_str(), rounds);
    bool all_whole = true;
    for (std::size_t round = 0; round < rounds; ++round) {
        for (Tool& tool : tools) {
            if (tool.program.empty())
                continue;
            // Removed first so an earlier fetch's file cannot pass the size check.
            std::filesystem::remove(target);
            sync(); // the previous file's write-back is not charged to this fetch
            Measurement m = measure(tool.command(tool.program, server->url(mib), target));
            std::error_code error;
            // With an error_code, a missing file yields an error and the value -1 as uintmax_t, so
            // it never matches the size.
            bool whole = std::filesystem::file_size(target, error) == mib * mebibyte;
            // Only the downloader's first round is compared byte by byte; every other fetch is
            // checked by size alone.
            if (m.ok && whole && round == 0 && &tool == &tools[0]) {
                if (const auto problem = content_error(target, mib)) {
                    std::fprintf(stderr, "the downloader's file is wrong: %s\n", problem->c_str());
                    whole = false;
                }
            }
            if (!m.ok || !whole) {
                std::fprintf(stderr, "round %zu: %s %s\n", round + 1, tool.name.c_str(),
                             m.ok ? "left a file of the wrong size" : "failed");
                // Marked failed so it drops out of the medians and the ratios.
                m.ok = false;
                all_whole = false;
            }
            tool.runs.push_back(m);
        }
    }
    std::filesystem::remove(target);

    // MiB/s is the size over the median wall time, e.g. 512 MiB in 0.8 s gives 640.
    std::printf("\n%-11s %9s %9s %9s %9s %10s\n", "", "wall s", "cpu s", "user s", "sys s", "MiB/s");
    for (const Tool& tool : tools) {
        if (tool.program.empty()) {
            std::printf("%-11s not installed\n", tool.name.c_str());
            continue;
        }
        std::vector<double> wall, cpu, user, system;
        for (const Measurement& m : tool.runs) {
            if (!m.ok)
                continue;
            wall.push_back(m.wall);
            cpu.push_back(m.cpu());
            user.push_back(m.user);
            system.push_back(m.system);
        }
        if (wall.empty()) {
            std::printf("%-11s failed\n", tool.name.c_str());
            continue;
        }
        std::printf("%-11s %9.3f %9.3f %9.3f %9.3f %10.1f\n", tool.name.c_str(), median(wall), median(cpu),
                    median(user), median(system), static_cast<double>(mib) / median(wall));
    }
    std::printf("(medians of %zu runs each)\n\n", rounds);

    // The largest peak over all of the downloader's rounds, failed ones included.
    long peak_large = 0;
    for (const Measurement& m : tools[0].runs)
        peak_large = std::max(peak_large, m.peak_kib);
    std::filesystem::remove(target);
    // An extra, untimed 64 MiB fetch; next to the large file's peak, it shows whether memory grows
    // with size. Prints -1 when it fails.
    const Measurement small = measure(tools[0].command(tools[0].program, server->url(small_mib), target));
    std::filesystem::remove(target);
    std::printf("peak memory of a %zu MiB download: %ld KiB\n", small_mib, small.ok ? small.peak_kib : -1L);
    // When the main size is 64 MiB, the small run's line stands alone.
    if (mib != small_mib)
        std::printf("peak memory of a %zu MiB download: %ld KiB\n", mib, peak_large);

    // Per round: the downloader's figure over curl's of the same round.
    std::vector<double> wall_ratio, cpu_ratio;
    // Only rounds where both succeeded count. Taking the median of per-round ratios pairs each
    // fetch with curl's under the same conditions; ours 1.2 s against curl's 1.0 s gives 1.2.
    for (std::size_t round = 0; round < rounds; ++round) {
        const Measurement& ours = tools[0].runs[round];
        const Measurement& curl = tools[1].runs[round];
        if (ours.ok && curl.ok && curl.wall > 0 && curl.cpu() > 0) {
            wall_ratio.push_back(ours.wall / curl.wall);
            cpu_ratio.push_back(ours.cpu() / curl.cpu());
        }
    }
    // The server is stopped before its folder is removed, so nginx is not serving deleted files.
    server.reset();
    std::filesystem::remove_all(folder);
    std::printf("ratios: per round, the downloader's figure over curl's in the same round\n");
    std::printf("median wall ratio downloader / curl: %.2f\n", median(wall_ratio));
    std::printf("median cpu ratio downloader / curl: %.2f\n", median(cpu_ratio));
    // 1 when any fetch failed or was wrong; 2 is kept for usage errors and a missing curl.
    return all_whole ? 0 : 1;
}
