#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <sys/types.h>

namespace lumavex::bench {

// nginx on loopback terminating TLS 1.3 before the plain HTTP server on `upstream_port`, as
// a site's front server does: a process of its own, started from a configuration written
// into `folder`, with the certificate and key given. Stopped when this goes.
class NginxFront final {
public:
    // nullptr when nginx is missing or does not start; `why` says which.
    static std::unique_ptr<NginxFront> start(int upstream_port, const std::filesystem::path& folder,
                                             const std::filesystem::path& certificate,
                                             const std::filesystem::path& key, std::string& why);
    ~NginxFront();
    NginxFront(const NginxFront&) = delete;
    NginxFront& operator=(const NginxFront&) = delete;

    int port() const { return m_port; }

private:
    NginxFront() = default;
    pid_t m_pid = -1;
    int m_port = 0;
};

} // namespace lumavex::bench
