#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "serve/http_listener.h"
#include "serve/shelf_catalogue.h"

namespace lumavex::serve {

// The user name the catalogue asks for with its password.
inline constexpr std::string_view serve_user = "lumavex";

// Whether clients must give the password: `asked` is the user's explicit choice (--auth:
// true, --no-auth: false); without one, a loopback address needs none and any other does.
bool password_required(const ListenAddress& address, std::optional<bool> asked);

// True when an Authorization header gives `user` and `password` with HTTP Basic. The
// comparison takes the same time wherever the given credentials differ.
bool basic_credentials_match(std::string_view header, std::string_view user, std::string_view password);

struct ShelfServerOptions {
    std::filesystem::path library_file;
    ListenAddress address;
    // The password HTTP Basic asks for with serve_user; nullopt: none is asked.
    std::optional<std::string> password;
    HttpListener::Limits limits{};
};

// The library as an OPDS 1.2 catalogue over HTTP, read-only: feeds of the novels whose
// download is complete, their books, archives and covers, and an OpenSearch description.
// Only GET and HEAD are answered; only files that the library records for a novel are sent.
class ShelfServer final {
public:
    explicit ShelfServer(ShelfServerOptions options);
    ~ShelfServer(); // stop()
    ShelfServer(const ShelfServer&) = delete;
    ShelfServer& operator=(const ShelfServer&) = delete;

    std::optional<ListenError> start();
    // Ends once the responses being sent have ended. Safe to call more than once.
    void stop();
    std::uint16_t port() const { return m_listener.port(); }
    int open_connections() const { return m_listener.open_connections(); }
    // The catalogue's address: "http://HOST:PORT/opds".
    std::string catalogue_address() const;

    // The answer to one request (what the listener sends).
    HttpResponse answer(const HttpRequest& request);

private:
    HttpResponse answer_book(const HttpRequest& request, const ShelfSnapshot& shelf, std::string_view rest);
    std::string origin_of(const HttpRequest& request) const;

    ShelfServerOptions m_options;
    ShelfSource m_source;
    HttpListener m_listener;
};

} // namespace lumavex::serve
