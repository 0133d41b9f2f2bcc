// The server library's TLS server needs its OpenSSL support, which Debian's build has on.
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include "tls_front.h"

#include <chrono>
#include <cstdlib>
#include <string>

#include <httplib.h>

namespace lumavex::bench {

struct TlsFront::Server {
    Server(const std::string& certificate, const std::string& key) : https(certificate.c_str(), key.c_str()) {}
    httplib::SSLServer https;
};

TlsFront::TlsFront(int upstream_port, const std::filesystem::path& certificate, const std::filesystem::path& key)
    : m_server(std::make_unique<Server>(certificate.string(), key.string()))
{
    httplib::SSLServer& https = m_server->https;
    https.set_keep_alive_max_count(1000);
    https.set_keep_alive_timeout(1);
    https.Get(".*", [upstream_port](const httplib::Request& request, httplib::Response& response) {
        // The demo site writes links for the address the client asked, over https. Each of the
        // front's threads keeps its connection to the site, so that the front adds no
        // handshake of its own to a request.
        thread_local httplib::Client upstream("127.0.0.1", upstream_port);
        upstream.set_keep_alive(true);
        upstream.set_tcp_nodelay(true);
        const httplib::Headers headers = {{"Host", request.get_header_value("Host")}, {"X-Forwarded-Proto", "https"}};
        const httplib::Result answer = upstream.Get(request.target, headers);
        if (!answer) {
            response.status = 502;
            return;
        }
        response.status = answer->status;
        response.set_content(answer->body, answer->get_header_value("Content-Type"));
    });
    m_port = https.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server->https.listen_after_bind(); });
    while (!https.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TlsFront::~TlsFront()
{
    m_server->https.stop();
    m_thread.join();
}

bool make_certificate(const std::filesystem::path& certificate, const std::filesystem::path& key)
{
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
                                " -addext subjectAltName=IP:127.0.0.1 -keyout '"
        + key.string() + "' -out '" + certificate.string() + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

} // namespace lumavex::bench
