// What a round trip costs the catalogue service, against the curl tool over one connection.
//
// The demo catalogue site runs as a process of its own; a relay inside the bench puts a
// round trip (default 50 ms) between it and its clients, over plain HTTP and, through a TLS
// front with a certificate the bench makes and trusts for its own requests only
// (CURL_CA_BUNDLE), over HTTPS; and over HTTPS through nginx terminating TLS 1.3 before the
// site (the relay in front of nginx), with the same certificate trusted among the system's
// authorities, as a user's machine verifies a site. Each round times, interleaved and each as a process of its
// own: lumavex-cli search with one job (as the window searches) and with 4, lumavex-cli cover
// (the novel's page and its picture), and curl fetching the same addresses over one
// connection. Ends with the medians of the per-round ratios.
//
//   latency_bench [--rounds N (default 5)] [--rtt MS (default 50)]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "delay_relay.h"
#include "nginx_front.h"
#include "tls_front.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using lumavex::bench::DelayRelay;
using lumavex::bench::NginxFront;
using lumavex::bench::TlsFront;

// The search keyword: "书" (GBK CA E9) finds 17 result pages on the demo site.
const char* const keyword = "书";
const char* const keyword_in_address = "%CA%E9";
// A novel with a cover picture.
const int cover_novel = 1002;

// Runs a program to its end with stdout and stderr thrown away; the seconds it took, or a
// negative number when it failed.
double timed_run(const std::vector<std::string>& argv, const std::vector<std::string>& extra_environment)
{
    // The extra variables take the place of inherited ones of the same name: a program that
    // reads its environment from the last line on (a shell) would see the inherited one.
    std::vector<std::string> environment_strings(extra_environment);
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view inherited(*e);
        const std::string_view name = inherited.substr(0, inherited.find('=') + 1);
        if (std::none_of(extra_environment.begin(), extra_environment.end(),
                         [name](const std::string& extra) { return extra.starts_with(name); }))
            environment_strings.emplace_back(inherited);
    }
    std::vector<char*> environment;
    for (std::string& e : environment_strings)
        environment.push_back(e.data());
    environment.push_back(nullptr);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const Clock::time_point start = Clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

// The demo site as a process of its own; its port.
class DemoSiteProcess final {
public:
    DemoSiteProcess()
    {
        int out[2];
        if (::pipe(out) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string program = LUMAVEX_DEMO_SITE;
        char* args[] = {program.data(), const_cast<char*>("--port"), const_cast<char*>("0"), nullptr};
        if (posix_spawn(&m_pid, args[0], &actions, nullptr, args, environ) != 0)
            throw std::runtime_error("cannot start the demo site");
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        std::string line;
        char c = 0;
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        ::close(out[0]);
        if (line.rfind("listening on ", 0) != 0)
            throw std::runtime_error("the demo site did not start: " + line);
        m_port = std::stoi(line.substr(13));
    }
    ~DemoSiteProcess()
    {
        ::kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    int port() const { return m_port; }

private:
    pid_t m_pid = -1;
    int m_port = 0;
};

// The certificates a machine trusts, with the run's own added: what the program verifies a
// site's certificate against on a user's machine is the system's bundle of some hundred and
// fifty authorities, and reading it is part of what a new connection costs. Only the run's
// certificate when the system has no bundle where Debian and Fedora keep theirs.
std::filesystem::path system_bundle_with(const std::filesystem::path& certificate, const std::filesystem::path& folder)
{
    for (const char* system : {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt"}) {
        if (!std::filesystem::is_regular_file(system))
            continue;
        const std::filesystem::path bundle = folder / "trusted.pem";
        std::ofstream out(bundle, std::ios::binary);
        out << std::ifstream(system, std::ios::binary).rdbuf() << '\n'
            << std::ifstream(certificate, std::ios::binary).rdbuf();
        if (out)
            return bundle;
    }
    return certificate;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Scheme {
    std::string name;      // "http", "https" or "nginx https"
    std::string root;      // the relay's address
    std::vector<std::string> environment;
    const DelayRelay* relay;
};

} // namespace

int main(int argc, char* argv[])
{
    int rounds = 5;
    int rtt_ms = 50;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--rounds")
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--rtt")
            rtt_ms = std::max(0, std::atoi(argv[i + 1]));
    }

    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("lumavex-latency-" + std::to_string(::getpid()));
    std::filesystem::create_directories(scratch);
    const std::filesystem::path certificate = scratch / "certificate.pem";
    const std::filesystem::path key = scratch / "key.pem";
    if (!lumavex::bench::make_certificate(certificate, key)) {
        std::fprintf(stderr, "latency_bench: the openssl tool could not make a certificate\n");
        return 1;
    }

    DemoSiteProcess site;
    TlsFront tls(site.port(), certificate, key);
    const std::chrono::milliseconds rtt(rtt_ms);
    DelayRelay plain_relay(site.port(), rtt);
    DelayRelay tls_relay(tls.port(), rtt);
    std::vector<Scheme> schemes = {
        {"http", "http://127.0.0.1:" + std::to_string(plain_relay.port()), {}, &plain_relay},
        {"https", "https://127.0.0.1:" + std::to_string(tls_relay.port()), {"CURL_CA_BUNDLE=" + certificate.string()}, &tls_relay},
    };
    std::string nginx_missing;
    std::unique_ptr<NginxFront> nginx = NginxFront::start(site.port(), scratch / "nginx", certificate, key, nginx_missing);
    std::unique_ptr<DelayRelay> nginx_relay;
    if (nginx) {
        nginx_relay = std::make_unique<DelayRelay>(nginx->port(), rtt);
        schemes.push_back({"nginx https", "https://127.0.0.1:" + std::to_string(nginx_relay->port()),
                           {"CURL_CA_BUNDLE=" + system_bundle_with(certificate, scratch).string()}, nginx_relay.get()});
    } else {
        std::fprintf(stderr, "latency_bench: no run through nginx: %s\n", nginx_missing.c_str());
    }
    const std::string cli = LUMAVEX_CLI;
    const std::string cover_file = (scratch / "cover.png").string();
    constexpr int result_pages = 17;

    std::printf("round trip %d ms, %d rounds, search \"%s\" (%d result pages), cover of novel %d\n", rtt_ms, rounds,
                keyword, result_pages, cover_novel);
    // ratios[scheme][measure]
    std::map<std::string, std::map<std::string, std::vector<double>>> ratios;
    for (int round = 1; round <= rounds; ++round) {
        for (const Scheme& scheme : schemes) {
            std::vector<std::string> search_addresses = {scheme.root + "/index.php?keyword=" + keyword_in_address};
            for (int page = 1; page <= result_pages; ++page)
                search_addresses.push_back(scheme.root + "/?keyword=" + keyword_in_address + "&page=" + std::to_string(page));
            const std::vector<std::string> cover_addresses = {scheme.root + "/post/" + std::to_string(cover_novel),
                                                              scheme.root + "/cover/" + std::to_string(cover_novel) + ".png"};
            auto curl = [&](const std::vector<std::string>& addresses) {
                std::vector<std::string> argv = {"curl", "--silent", "--fail", "--http1.1"};
                argv.insert(argv.end(), addresses.begin(), addresses.end());
                return timed_run(argv, scheme.environment);
            };
            const std::vector<std::string> base = {cli, "--site-root", scheme.root};
            auto with = [&base](std::vector<std::string> more) {
                std::vector<std::string> argv = base;
                argv.insert(argv.end(), more.begin(), more.end());
                return argv;
            };

            // Each run's connections through the relay, to show which runs kept theirs.
            std::vector<int> connections;
            int seen = scheme.relay->connections();
            auto counted = [&](double seconds) {
                connections.push_back(scheme.relay->connections() - seen);
                seen = scheme.relay->connections();
                return seconds;
            };
            counted(0);
            const double one_at_a_time = counted(timed_run(with({"search", keyword, "--jobs", "1"}), scheme.environment));
            const double curl_search = counted(curl(search_addresses));
            const double four_jobs = counted(timed_run(with({"search", keyword}), scheme.environment));
            const double cover = counted(timed_run(with({"cover", std::to_string(cover_novel), "-o", cover_file}), scheme.environment));
            const double curl_cover = counted(curl(cover_addresses));
            if (one_at_a_time < 0 || curl_search < 0 || four_jobs < 0 || cover < 0 || curl_cover < 0) {
                std::fprintf(stderr, "latency_bench: a run failed in round %d over %s\n", round, scheme.name.c_str());
                return 1;
            }
            std::printf("round %d %-5s  search 1 job %.3f s (%d connections), 4 jobs %.3f s (%d), curl %.3f s (%d);"
                        "  cover %.3f s (%d), curl %.3f s (%d)\n",
                        round, scheme.name.c_str(), one_at_a_time, connections[1], four_jobs, connections[3], curl_search,
                        connections[2], cover, connections[4], curl_cover, connections[5]);
            ratios[scheme.name]["search one-at-a-time"].push_back(one_at_a_time / curl_search);
            ratios[scheme.name]["search 4 jobs"].push_back(four_jobs / curl_search);
            ratios[scheme.name]["cover"].push_back(cover / curl_cover);
        }
    }
    const bool through_nginx = nginx != nullptr;
    nginx_relay.reset();
    nginx.reset();
    std::filesystem::remove_all(scratch);

    for (const Scheme& scheme : schemes)
        for (const char* measure : {"search one-at-a-time", "search 4 jobs", "cover"})
            std::printf("median ratio %s / curl one connection, %s: %.2f\n", measure, scheme.name.c_str(),
                        median(ratios[scheme.name][measure]));
    return through_nginx ? 0 : 1;
}
