/*
 * Starts nginx as a child process with a configuration written for the run, and hands it back only
 * once its loopback port takes connections. find_nginx picks the binary, free_loopback_port picks
 * a port that goes into the configuration, and accepts_connections is polled after the fork until
 * nginx listens or exits. On any failure `why` carries the reason, with nginx's error log when
 * there is one. The destructor stops and reaps the child whenever a pid is still held.
 */
#include "nginx_front.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace lumavex::bench {

namespace {

std::string find_nginx()
{
    // The sbin folders are searched last, so a PATH entry wins. For example, PATH "/usr/bin"
    // yields the checks /usr/bin/nginx, /usr/sbin/nginx, /sbin/nginx.
    std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    path += ":/usr/sbin:/sbin"; // nginx lives there, outside a user's PATH
    std::size_t pos = 0;
    while (pos <= path.size()) {
        // When no colon is left, find gives npos and the minimum makes the rest of the string the
        // last entry; an empty entry, as from "::", is skipped below.
        const std::size_t end = std::min(path.find(':', pos), path.size());
        const std::string dir = path.substr(pos, end - pos);
        pos = end + 1;
        if (!dir.empty() && ::access((dir + "/nginx").c_str(), X_OK) == 0)
            return dir + "/nginx";
    }
    return {};
}

sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

int free_loopback_port()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 makes bind take any free port, which getsockname then reports.
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    int port = 0;
    // Stays 0 when bind or getsockname fails. The socket is closed before returning, so the port
    // is only free at this moment, not held for nginx.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

bool accepts_connections(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(port);
    // Each probe is a real connection that nginx accepts and sees closed at once.
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

std::string read_file(const std::filesystem::path& file)
{
    // A missing log gives an empty string.
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

std::unique_ptr<NginxFront> NginxFront::start(int upstream_port, const std::filesystem::path& folder,
                                              const std::filesystem::path& certificate,
                                              const std::filesystem::path& key, std::string& why)
{
    const std::string nginx = find_nginx();
    if (nginx.empty()) {
        why = "nginx is not installed";
        return nullptr;
    }
    std::filesystem::create_directories(folder);
    // Built with new because the constructor is private to the class, out of make_unique's reach.
    auto front = std::unique_ptr<NginxFront>(new NginxFront());
    front->m_port = free_loopback_port();
    const std::string dir = folder.string();
    // As a site's nginx is set up (the distribution's defaults and a usual reverse proxy):
    // keep-alive connections for the clients, a TLS session cache and tickets, HTTP/2
    // offered by ALPN, and a new connection to the application for each request. Only
    // TLS 1.3 is offered, so that every client speaks it.
    const std::filesystem::path config = folder / "nginx.conf";
    std::ofstream(config) << "worker_processes auto;\n"
                          << "pid " << dir << "/nginx.pid;\n"
                          << "events { worker_connections 768; }\n"
                          << "http {\n"
                          << "  access_log off;\n"
                          << "  sendfile on;\n"
                          << "  tcp_nopush on;\n"
                          << "  keepalive_timeout 65;\n"
                          << "  default_type application/octet-stream;\n"
                          << "  client_body_temp_path " << dir << "/body;\n"
                          << "  proxy_temp_path " << dir << "/proxy;\n"
                          << "  fastcgi_temp_path " << dir << "/fastcgi;\n"
                          << "  uwsgi_temp_path " << dir << "/uwsgi;\n"
                          << "  scgi_temp_path " << dir << "/scgi;\n"
                          << "  ssl_protocols TLSv1.3;\n"
                          << "  ssl_session_cache shared:SSL:10m;\n"
                          << "  ssl_session_timeout 1d;\n"
                          << "  server {\n"
                          << "    listen 127.0.0.1:" << front->m_port << " ssl http2;\n"
                          << "    server_name 127.0.0.1;\n"
                          << "    ssl_certificate " << certificate.string() << ";\n"
                          << "    ssl_certificate_key " << key.string() << ";\n"
                          << "    location / {\n"
                          << "      proxy_pass http://127.0.0.1:" << upstream_port << ";\n"
                          << "      proxy_set_header Host $http_host;\n"
                          << "      proxy_set_header X-Forwarded-Proto $scheme;\n"
                          << "      proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;\n"
                          << "    }\n"
                          << "  }\n"
                          << "}\n";
    const std::filesystem::path log = folder / "error.log";
    // "daemon off;" keeps nginx's master in the foreground as this very child, so m_pid is the
    // process the destructor signals; -p makes the folder the prefix for relative paths. 127 is
    // the child's exit when execl fails.
    front->m_pid = ::fork();
    if (front->m_pid == 0) {
        ::execl(nginx.c_str(), nginx.c_str(), "-p", dir.c_str(), "-c", config.c_str(), "-e", log.c_str(), "-g",
                "daemon off;", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Polls at most 200 times, 25 ms apart, about five seconds in all.
    for (int i = 0; i < 200 && !accepts_connections(front->m_port); ++i) {
        if (::waitpid(front->m_pid, nullptr, WNOHANG) == front->m_pid) {
            // The child has already been reaped here, so -1 keeps the destructor from signalling
            // or waiting on it.
            front->m_pid = -1;
            why = "nginx did not start: " + read_file(log);
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (!accepts_connections(front->m_port)) {
        // Here nginx may still be running; returning nullptr destroys `front`, whose destructor
        // terminates and reaps it.
        why = "nginx does not accept connections: " + read_file(log);
        return nullptr;
    }
    return front;
}

NginxFront::~NginxFront()
{
    // A pid of -1 means there is no child left to stop.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
}

} // namespace lumavex::bench
