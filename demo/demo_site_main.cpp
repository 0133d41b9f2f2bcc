// The demo catalogue site. Prints "listening on <port>" once it accepts connections.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include "demo/site_server.h"

namespace {

// The site main runs, kept here for the signal handler, which cannot take arguments; it stays null
// until the site is bound.
lumavex::demo::SiteServer* running_site = nullptr;

void stop_on_signal(int)
{
    if (running_site != nullptr)
        running_site->stop();
}

int usage()
{
    std::cerr << "usage: lumavex-demo-site [--port N] [--throttle BYTES_PER_SECOND] [--newer-version]\n"
                 "                         [--repost ID[+ADDED][-REMOVED],...]\n";
    // Exit status 2 marks a bad command line, apart from 1 for failing to listen or serve.
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    int port = 0;
    lumavex::demo::SiteOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc)
            port = std::atoi(argv[++i]);
        else if (arg == "--throttle" && i + 1 < argc)
            options.throttle_bytes_per_second = static_cast<std::size_t>(std::atoll(argv[++i]));
        else if (arg == "--newer-version")
            options.newer_version = true;
        else if (arg == "--repost" && i + 1 < argc) {
            // Novels posted again: more chapters (3 unless +N), one taken out with -C.
            auto reposts = lumavex::demo::parse_reposts(argv[++i]);
            if (!reposts)
                return usage();
            options.reposts = std::move(*reposts);
        }
        else
            return usage();
    }
    lumavex::demo::SiteServer site(options);
    const int bound = site.bind(port);
    if (bound < 0) {
        std::cerr << "lumavex-demo-site: cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    // Set before the handlers are installed, so a signal always finds a site to stop.
    running_site = &site;
    std::signal(SIGINT, stop_on_signal);
    std::signal(SIGTERM, stop_on_signal);
    // The port printed is the one actually bound, which differs from `port` when 0 was asked; endl
    // flushes it, so a process reading the output sees it at once.
    std::cout << "listening on " << bound << std::endl;
    return site.serve() ? 0 : 1;
}
