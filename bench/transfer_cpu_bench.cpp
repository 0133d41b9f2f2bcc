// The processor time of four transfers at once against four curl processes at once: the
// command-line program (`lumavex-cli download A B C D --jobs 4`, the transfer session both
// front ends use) fetches four large archives of the demo site, and four `curl -s -o FILE URL`
// fetch the same four archives, in interleaved rounds. Each side is measured as child
// processes (user + system time from wait4), so the demo site, which serves from a thread of
// this process, is counted for neither.
//
// The program ends each download with the SHA-256 of the file on disk, which the library
// records with it; curl hashes nothing. So that both sides do the same work, each curl is
// followed by the digest of its file, made by the library's own routine in a process of its
// own (this program with --digest), counted with it: the ratio printed is of the transfers.
// The ratio against curl alone, which counts the digest against the program, goes to stderr.
//
//   transfer_cpu_bench [--rounds N (default 5)] [--mib M (each archive's size, default 64)]
//   transfer_cpu_bench --serve [--mib M]   serves the site, prints its root and waits for the
//                                          end of the input (for a profiler run by hand)
//   transfer_cpu_bench --digest FILE       prints the file's SHA-256 as the library makes it
//
// Prints the rounds to stderr and the median of the per-round ratios to stdout.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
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
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "demo/site_server.h"
#include "library/file_digest.h"

extern char** environ;

namespace {

constexpr int first_novel = 1001;
constexpr int transfers = 4;

double seconds_of(const timeval& time)
{
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// The process's environment with the data and settings folders replaced and no proxy.
std::vector<std::string> child_environment(const std::filesystem::path& home)
{
    std::vector<std::string> out;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string line = *entry;
        const std::string name = line.substr(0, line.find('='));
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (name == "XDG_DATA_HOME" || name == "XDG_CONFIG_HOME" || name == "HOME" || lower == "http_proxy"
            || lower == "https_proxy" || lower == "all_proxy")
            continue;
        out.push_back(line);
    }
    out.push_back("HOME=" + home.string());
    out.push_back("XDG_DATA_HOME=" + (home / "data").string());
    out.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    return out;
}

std::vector<char*> pointers(std::vector<std::string>& words)
{
    std::vector<char*> out;
    for (std::string& word : words)
        out.push_back(word.data());
    out.push_back(nullptr);
    return out;
}

// Starts the command (found on the PATH unless it is a path) with its output to /dev/null; -1 when it could not be started.
pid_t start(std::vector<std::string> command, std::vector<std::string> environment)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv = pointers(command);
    std::vector<char*> envp = pointers(environment);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

struct Usage {
    bool ok = true;
    double cpu = 0;  // user + system of every child
    double wall = 0;
};

// Processor time and whether it ended well, of a child that ended.
Usage ended_child(pid_t child, int status, const rusage& used)
{
    Usage usage;
    usage.ok = child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    usage.cpu = seconds_of(used.ru_utime) + seconds_of(used.ru_stime);
    return usage;
}

// Waits for the children; their processor time adds up.
Usage wait_all(const std::vector<pid_t>& children, std::chrono::steady_clock::time_point began)
{
    Usage usage;
    for (pid_t child : children) {
        int status = 0;
        rusage used{};
        if (child < 0 || wait4(child, &status, 0, &used) != child) {
            usage.ok = false;
            continue;
        }
        const Usage one = ended_child(child, status, used);
        usage.ok = usage.ok && one.ok;
        usage.cpu += one.cpu;
    }
    usage.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    return usage;
}

std::string content_of(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 3 && std::strcmp(argv[1], "--digest") == 0) {
        const std::optional<std::string> digest = lumavex::sha256_of_file(argv[2]);
        std::printf("%s\n", digest.value_or("").c_str());
        return digest ? 0 : 1;
    }
    int rounds = 5;
    std::size_t mib = 64;
    bool serve_only = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--serve") == 0)
            serve_only = true;
        else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--mib") == 0 && i + 1 < argc)
            mib = static_cast<std::size_t>(std::max(1, std::atoi(argv[++i])));
    }

    lumavex::demo::SiteServer site({.archive_text_bytes = mib * 1024 * 1024});
    if (site.bind(0) <= 0) {
        std::fprintf(stderr, "transfer_cpu_bench: the demo site cannot listen\n");
        return 1;
    }
    std::thread serving([&] { site.serve(); });
    std::vector<std::string> ids;
    std::vector<std::string> archives;
    for (int i = 0; i < transfers; ++i) {
        const lumavex::demo::Novel* novel = site.catalogue().novel(first_novel + i);
        ids.push_back(std::to_string(novel->id));
        archives.push_back(site.archive(*novel)); // made now, not while a round runs
    }

    if (serve_only) {
        std::printf("%s\n", site.root().c_str());
        std::fflush(stdout);
        while (std::getchar() != EOF) {
        }
        site.stop();
        serving.join();
        return 0;
    }

    const std::filesystem::path scratch = std::filesystem::temp_directory_path()
        / ("lumavex-transfer-cpu-bench-" + std::to_string(getpid()));
    bool all_ok = true;
    // Whether each file holds its archive; says which does not.
    const auto check = [&](const char* who, const std::vector<std::filesystem::path>& files) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (content_of(files[i]) != archives[i]) {
                std::fprintf(stderr, "transfer_cpu_bench: %s: %s is not the archive\n", who, files[i].c_str());
                all_ok = false;
            }
        }
    };

    std::fprintf(stderr, "transfer_cpu_bench: 4 archives of %zu MiB each; both sides end with each file's SHA-256\n",
                 archives[0].size() / (1024 * 1024));
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    std::vector<double> ratios;
    std::vector<double> raw_ratios;
    for (int round = 1; round <= rounds; ++round) {
        std::filesystem::remove_all(scratch);
        const std::filesystem::path ours = scratch / "ours";
        const std::filesystem::path theirs = scratch / "curl";
        std::filesystem::create_directories(ours / "books");
        std::filesystem::create_directories(ours / "config");
        std::filesystem::create_directories(theirs);

        std::vector<std::string> command = {LUMAVEX_CLI, "--site-root", site.root(), "download"};
        command.insert(command.end(), ids.begin(), ids.end());
        command.insert(command.end(), {"--jobs", std::to_string(transfers), "--dir", (ours / "books").string()});
        auto began = std::chrono::steady_clock::now();
        const Usage program = wait_all({start(command, child_environment(ours))}, began);

        // Four curl at once; as each ends, the digest of its file.
        std::vector<std::filesystem::path> curl_files;
        std::vector<pid_t> curls;
        began = std::chrono::steady_clock::now();
        const std::vector<std::string> environment = child_environment(theirs);
        for (const std::string& id : ids) {
            curl_files.push_back(theirs / (id + ".zip"));
            curls.push_back(start({"curl", "-s", "-o", curl_files.back().string(), site.root() + "/mirror1/" + id + ".zip"},
                                  environment));
        }
        Usage curl;
        Usage digests;
        for (int left = 2 * transfers; left > 0; --left) {
            int status = 0;
            rusage used{};
            const pid_t child = wait4(-1, &status, 0, &used);
            const Usage one = ended_child(child, status, used);
            const auto which = std::find(curls.begin(), curls.end(), child);
            Usage& side = which != curls.end() ? curl : digests;
            side.ok = side.ok && one.ok;
            side.cpu += one.cpu;
            if (which != curls.end()) {
                const std::string file = curl_files[static_cast<std::size_t>(which - curls.begin())].string();
                if (start({self, "--digest", file}, environment) < 0)
                    digests.ok = false;
            }
            if (child < 0)
                break;
        }
        curl.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

        std::vector<std::filesystem::path> program_files;
        for (const std::string& id : ids)
            program_files.push_back(ours / "books" / (id + ".zip"));
        if (!program.ok || !curl.ok || !digests.ok) {
            std::fprintf(stderr, "transfer_cpu_bench: round %d: %s failed\n", round,
                         !program.ok ? "lumavex-cli" : !curl.ok ? "curl" : "the digest");
            all_ok = false;
        }
        check("lumavex-cli", program_files);
        check("curl", curl_files);
        ratios.push_back(program.cpu / (curl.cpu + digests.cpu));
        raw_ratios.push_back(program.cpu / curl.cpu);
        std::fprintf(stderr,
                     "round %d: 4 transfers %.3f s cpu (%.3f s wall); 4 curl %.3f s cpu + their digests %.3f s (%.3f s wall); "
                     "ratio %.2f (against curl alone %.2f)\n",
                     round, program.cpu, program.wall, curl.cpu, digests.cpu, curl.wall, ratios.back(), raw_ratios.back());
    }
    std::filesystem::remove_all(scratch);
    site.stop();
    serving.join();

    std::fprintf(stderr, "median cpu ratio 4 transfers / 4 curl without their digests: %.2f\n", median(raw_ratios));
    std::printf("median cpu ratio 4 transfers / 4 curl: %.2f\n", median(ratios));
    return all_ok ? 0 : 1;
}
