#include "demo/site_server.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>
#include <thread>

#include <httplib.h>

#include "demo/binary_writers.h"
#include "demo/pages.h"
#include "platform/codepage.h"

namespace lumavex::demo {

namespace {

const char* const html_type = "text/html; charset=gbk";

// Every byte but the unreserved ones percent-encoded: a keyword as it goes into a link.
std::string percent_encode(const std::string& bytes)
{
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '_'
            || b == '.' || b == '~') {
            out += c;
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0x0F];
        }
    }
    return out;
}

void send_html(httplib::Response& res, const std::string& utf8_html, int status = 200)
{
    res.status = status;
    res.set_content(from_utf8(utf8_html).bytes(), html_type);
}

int to_int(const std::string& text)
{
    try {
        return std::stoi(text);
    } catch (...) {
        return 0;
    }
}

// The text of a novel's archive: the whole novel in code page 936.
std::string novel_text(const Novel& n)
{
    std::string text = "《" + n.title + "》\r\n作者：" + n.author + "\r\n\r\n" + n.synopsis + "\r\n\r\n";
    const int chapters = first_chapter_count(n) + n.added_chapters;
    for (int c = 1; c <= chapters; ++c) {
        if (c == n.removed_chapter)
            continue;
        text += "第" + std::to_string(c) + "章\r\n\r\n";
        for (int p = 0; p < 12; ++p)
            text += "　　夜色渐深，山风吹过竹林，他握紧手中的剑，望向远方的灯火。这一路走来，有太多的人和事值得铭记。\r\n";
        text += "\r\n";
    }
    return from_utf8(text).bytes();
}

// Parses "bytes=N-" and "bytes=N-M"; nullopt for any other form.
std::optional<std::pair<std::size_t, std::size_t>> parse_range(const std::string& value, std::size_t size)
{
    if (value.rfind("bytes=", 0) != 0)
        return std::nullopt;
    const std::string spec = value.substr(6);
    const auto dash = spec.find('-');
    if (dash == std::string::npos || dash == 0 || spec.find(',') != std::string::npos)
        return std::nullopt;
    try {
        const std::size_t first = std::stoull(spec.substr(0, dash));
        const std::string last_text = spec.substr(dash + 1);
        const std::size_t last = last_text.empty() ? size - 1 : std::min<std::size_t>(std::stoull(last_text), size - 1);
        return std::make_pair(first, last);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

SiteServer::SiteServer(SiteOptions options) : m_options(options), m_server(std::make_unique<httplib::Server>())
{
    // Connections stay open for many requests, as a web site's do (the library's default
    // closes one after five), so that a client that keeps them gets to use them.
    m_server->set_keep_alive_max_count(options.one_request_per_connection ? 1 : keep_alive_requests);
    // The server library gives each open connection a thread of its own for as long as it
    // stays open, eight in all unless told otherwise: a client that keeps more connections
    // (a search with more jobs beside a download and a cover) would leave the next one waiting
    // until an idle one is let go. A web site answers many more at once.
    m_server->new_task_queue = [] { return new httplib::ThreadPool(connection_threads); };
    // An idle connection is closed after a second: enough for requests that follow one
    // another, and stopping the site waits for no idle connection longer than that.
    m_server->set_keep_alive_timeout(1);
    // A response goes out at once: with Nagle's algorithm its last segment would wait for
    // the client's delayed acknowledgement of the one before (40 ms on Linux).
    m_server->set_tcp_nodelay(true);
    m_server->set_logger([this](const httplib::Request& request, const httplib::Response&) {
        std::lock_guard lock(m_connections_mutex);
        m_client_ports.insert(request.remote_port);
    });
    install_routes();
    for (const Repost& r : options.reposts)
        repost(r);
}

void SiteServer::repost(const Repost& repost)
{
    Novel* novel = m_catalogue.novel(repost.id);
    if (novel == nullptr)
        return;
    apply_repost(*novel, repost);
    std::lock_guard lock(m_archives_mutex);
    m_archives.erase(repost.id);
}

std::string SiteServer::root_for(const httplib::Request& request) const
{
    // Behind a relay or a TLS front the links must name the address the client used: the
    // Host line and the scheme a front forwards. Anything but a plain host and port is
    // ignored, so that no header reaches the pages as markup.
    const std::string host = request.get_header_value("Host");
    const std::string scheme = request.get_header_value("X-Forwarded-Proto") == "https" ? "https" : "http";
    const bool plain = !host.empty() && host.size() <= 255
        && std::all_of(host.begin(), host.end(), [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == ':' || c == '-' || c == '['
                   || c == ']';
           });
    return plain ? scheme + "://" + host : m_root;
}

std::size_t SiteServer::connections_seen() const
{
    std::lock_guard lock(m_connections_mutex);
    return m_client_ports.size();
}

SiteServer::~SiteServer() = default;

int SiteServer::bind(int port)
{
    const int bound = port == 0 ? m_server->bind_to_any_port("127.0.0.1")
                                : (m_server->bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound > 0)
        m_root = "http://127.0.0.1:" + std::to_string(bound);
    return bound;
}

bool SiteServer::serve()
{
    return m_server->listen_after_bind();
}

bool SiteServer::running() const
{
    return m_server->is_running();
}

void SiteServer::stop()
{
    m_server->stop();
}

std::shared_ptr<const std::string> SiteServer::archive_data(const Novel& novel)
{
    std::lock_guard lock(m_archives_mutex);
    auto it = m_archives.find(novel.id);
    if (it == m_archives.end()) {
        std::string text = novel_text(novel);
        if (text.size() < m_options.archive_text_bytes) {
            const std::string once = text;
            text.reserve(m_options.archive_text_bytes + once.size());
            while (text.size() < m_options.archive_text_bytes)
                text += once;
        }
        it = m_archives.emplace(novel.id, std::make_shared<const std::string>(write_zip(novel.title + ".txt", text))).first;
    }
    return it->second;
}

std::string SiteServer::archive(const Novel& novel)
{
    return *archive_data(novel);
}

std::string SiteServer::cover(const Novel& novel) const
{
    constexpr int width = 180;
    constexpr int height = 240;
    const int hue = novel.id * 47 % 360;
    std::vector<Rgb> pixels;
    pixels.reserve(width * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool band = (y / 24) % 3 == 1 && x > 16 && x < width - 16;
            const int shade = 255 - y * 120 / height;
            auto channel = [&](int offset) {
                const int h = (hue + offset) % 360;
                const int v = h < 120 ? 255 - h * 2 : (h < 240 ? 15 : (h - 240) * 2);
                return static_cast<std::uint8_t>(band ? 250 : std::clamp(v * shade / 255, 0, 255));
            };
            pixels.push_back({channel(0), channel(120), channel(240)});
        }
    }
    return write_png(width, height, pixels);
}

void SiteServer::install_routes()
{
    httplib::Server& s = *m_server;

    s.Get("/", [this](const httplib::Request& req, httplib::Response& res) {
        if (req.has_param("keyword")) {
            const std::string keyword_gbk = req.get_param_value("keyword");
            const auto found = m_catalogue.search(to_utf8(Text::from_cp936_bytes(keyword_gbk)));
            const int per_page = Catalogue::results_per_search_page;
            const int pages = static_cast<int>((found.size() + per_page - 1) / per_page);
            const int page = req.has_param("page") ? to_int(req.get_param_value("page")) : 1;
            std::vector<const Novel*> shown;
            for (int i = (page - 1) * per_page; page >= 1 && i < page * per_page && i < static_cast<int>(found.size()); ++i)
                shown.push_back(found[static_cast<std::size_t>(i)]);
            return send_html(res, search_page(root_for(req), percent_encode(keyword_gbk), page, pages, shown));
        }
        if (req.get_param_value("p") == "357") {
            std::vector<std::string> versions = {"1.05", "1.04", "1.03", "1.02", "1.01"};
            if (m_options.newer_version)
                versions.insert(versions.begin(), "1.06");
            return send_html(res, version_page(versions));
        }
        send_html(res, home_page(root_for(req), m_catalogue));
    });

    s.Get("/index.php", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string keyword_gbk = req.get_param_value("keyword");
        const auto found = m_catalogue.search(to_utf8(Text::from_cp936_bytes(keyword_gbk)));
        const int per_page = Catalogue::results_per_search_page;
        const int pages = static_cast<int>((found.size() + per_page - 1) / per_page);
        std::vector<const Novel*> shown(found.begin(), found.begin() + std::min<std::size_t>(found.size(), per_page));
        send_html(res, search_page(root_for(req), percent_encode(keyword_gbk), 1, pages, shown));
    });

    auto category = [this](const httplib::Request& req, httplib::Response& res) {
        const Category* c = m_catalogue.category(to_int(req.matches[1]));
        if (c == nullptr)
            return send_html(res, not_found_page(), 404);
        const int page = req.matches.size() > 2 ? to_int(req.matches[2]) : 1;
        send_html(res, category_page(root_for(req), *c, page, m_catalogue.page(c->number, page)));
    };
    s.Get(R"(/sort/(\d+))", category);
    s.Get(R"(/sort/(\d+)/page/(-?\d+))", category);

    s.Get(R"(/post/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
        const Novel* n = m_catalogue.novel(to_int(req.matches[1]));
        if (n == nullptr)
            return send_html(res, not_found_page(), 404);
        send_html(res, novel_page(root_for(req), *n));
    });

    s.Get(R"(/cover/(\d+)\.png)", [this](const httplib::Request& req, httplib::Response& res) {
        const Novel* n = m_catalogue.novel(to_int(req.matches[1]));
        if (n == nullptr || n->cover == CoverKind::none)
            return send_html(res, not_found_page(), 404);
        res.set_content(cover(*n), "image/png");
    });

    s.Get("/download.php", [this](const httplib::Request& req, httplib::Response& res) {
        const Novel* n = m_catalogue.novel(to_int(req.get_param_value("id")));
        if (n == nullptr)
            return send_html(res, not_found_page(), 404);
        send_html(res, download_page(root_for(req), *n));
    });

    s.Get(R"(/mirror([12])/(\d+)\.zip)", [this](const httplib::Request& req, httplib::Response& res) {
        const Novel* n = m_catalogue.novel(to_int(req.matches[2]));
        if (n == nullptr)
            return send_html(res, not_found_page(), 404);
        const std::shared_ptr<const std::string> data = archive_data(*n);
        // A satisfiable range is cut out of the whole file by the server library itself
        // (206 with Content-Range); one that starts at or after the end gets a 416 that
        // names the file's size.
        bool from_the_start = true;
        if (req.has_header("Range")) {
            const auto range = parse_range(req.get_header_value("Range"), data->size());
            if (!range || range->first >= data->size()) {
                res.status = 416;
                res.set_header("Content-Range", "bytes */" + std::to_string(data->size()));
                return;
            }
            from_the_start = range->first == 0;
        }
        const std::size_t throttle = m_options.throttle_bytes_per_second;
        const std::size_t hold = from_the_start ? m_options.hold_archives_after : 0;
        res.set_content_provider(
            data->size(), "application/zip",
            [data, throttle, hold](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                constexpr std::size_t chunk = 16 * 1024;
                if (hold > 0 && offset >= hold) {
                    // Nothing more; the server library asks again until the site stops.
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    return true;
                }
                std::size_t n = std::min(chunk, length);
                if (hold > 0)
                    n = std::min(n, hold - offset);
                if (throttle > 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(n * 1'000'000 / throttle));
                return sink.write(data->data() + offset, n);
            });
    });
}

} // namespace lumavex::demo
