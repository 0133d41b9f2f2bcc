#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "demo/catalogue.h"
#include "demo/repost.h"

namespace httplib {
class Server;
struct Request;
}

namespace lumavex::demo {

struct SiteOptions {
    std::size_t throttle_bytes_per_second = 0; // archives only; 0: as fast as possible
    bool newer_version = false;                // the version page also lists 1.06
    // Each connection serves one request and is closed: stopping the site then waits for no
    // idle connection of a client that keeps them (the program's own demo, which stops when
    // the program ends).
    bool one_request_per_connection = false;
    // A request for an archive from its first byte gets this many bytes and then nothing more
    // until the site stops, as from a server that stalls; one that resumes gets the rest at once.
    // For tests that must interrupt a transfer in the middle. 0: never held.
    std::size_t hold_archives_after = 0;
    // Each archive's text file is the novel's text repeated until it holds at least this
    // many bytes, for benchmarks whose transfers must last. 0: the text once.
    std::size_t archive_text_bytes = 0;
    // Novels the site has posted again (repost.h); none: every novel as first posted.
    std::vector<Repost> reposts{};
};

// The demo catalogue site: a generated catalogue served over HTTP on loopback in the HTML the
// program reads, in code page 936.
class SiteServer final {
public:
    explicit SiteServer(SiteOptions options);
    ~SiteServer();
    SiteServer(const SiteServer&) = delete;
    SiteServer& operator=(const SiteServer&) = delete;

    // Binds 127.0.0.1 on `port` (0: any free port); returns the port, or -1.
    int bind(int port);
    // Serves until stop() is called; returns false when serving failed.
    bool serve();
    // Whether serve() accepts connections; stop() before then stops nothing.
    bool running() const;
    void stop();

    std::string root() const { return m_root; }
    const Catalogue& catalogue() const { return m_catalogue; }

    // How many connections requests have come on so far (told apart by the client's port).
    std::size_t connections_seen() const;

    // Posts the novel again (nothing happens for an id the catalogue lacks). Call it while no
    // request is being served: the pages read the catalogue without a lock.
    void repost(const Repost& repost);

    // The archive and the cover of a novel, as served.
    std::string archive(const Novel& novel);
    std::string cover(const Novel& novel) const;

private:
    void install_routes();
    // The archive as served, made on first use and shared by every request for it.
    std::shared_ptr<const std::string> archive_data(const Novel& novel);
    // The site root the pages' links name for this request.
    std::string root_for(const httplib::Request& request) const;

    SiteOptions m_options;
    Catalogue m_catalogue;
    std::unique_ptr<httplib::Server> m_server;
    std::string m_root;
    std::mutex m_archives_mutex;
    std::map<int, std::shared_ptr<const std::string>> m_archives;
    mutable std::mutex m_connections_mutex;
    std::set<int> m_client_ports;
    static constexpr std::size_t keep_alive_requests = 1000;
    static constexpr std::size_t connection_threads = 32;
};

} // namespace lumavex::demo
