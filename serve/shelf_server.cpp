/*
 * Answers HTTP requests for the OPDS catalogue. The listener calls answer for each request. answer
 * refuses methods other than GET and HEAD, checks HTTP Basic credentials when a password is set,
 * and takes the current snapshot from ShelfSource. It then picks a feed by exact path and builds
 * it with the feed functions, or passes /opds/books/KEY/FILE to answer_book, which sends only
 * files the snapshot records for that key. Addresses inside answers use the client's Host header
 * when it passes is_host_text, and the listening address otherwise.
 */
#include "serve/shelf_server.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <charconv>

#include "serve/book_files.h"
#include "serve/opds_feeds.h"

namespace lumavex::serve {

namespace {

// The most pages a feed is asked for: far past any shelf, and a number that cannot overflow.
constexpr std::size_t max_page = 1000000;
// A Host header longer than this is not used to make addresses.
constexpr std::size_t max_host_length = 255;

// Collects 6 bits per letter and puts out a byte whenever 8 or more are held. Example: "TWE="
// gives T = 19, W = 22, E = 4, which makes 'M' after W and 'a' after E, with 2 bits left over.
// High bits pushed out of the 32-bit store were already put out.
std::optional<std::string> base64_decode(std::string_view text)
{
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    std::size_t padding = 0;
    for (const char c : text) {
        if (c == '=') {
            ++padding;
            continue;
        }
        const std::size_t value = alphabet.find(c);
        // A letter outside the alphabet, or any letter after a '=', rejects the whole text.
        if (value == std::string_view::npos || padding > 0)
            return std::nullopt;
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xff);
        }
    }
    // At most two '=' are allowed; the text's length is not otherwise checked.
    if (padding > 2)
        return std::nullopt;
    return out;
}

std::array<unsigned char, SHA256_DIGEST_LENGTH> digest_of(std::string_view bytes)
{
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
    return digest;
}

// "1" to max_page; nullopt for anything else (a missing page is the first).
std::optional<std::size_t> page_number(const HttpRequest& request)
{
    // If query_value finds no page and the query has no "page=" at all, the feed starts at page 1.
    // A "page=" it cannot read gives nullopt instead.
    const std::optional<std::string> text = query_value(request.query(), "page");
    if (!text)
        return request.query().find("page=") == std::string_view::npos ? std::optional<std::size_t>(1) : std::nullopt;
    std::size_t page = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), page);
    // from_chars must use up the whole text and does not accept signs, so "1x", "0", "-1", "+2"
    // and "1000001" all fail.
    if (error != std::errc() || end != text->data() + text->size() || page < 1 || page > max_page)
        return std::nullopt;
    return page;
}

bool is_host_text(std::string_view host)
{
    // Allows only ASCII letters, digits and . - : [ ], so "host:8399" and "[::1]:8399" pass, and
    // nothing else reaches the addresses made from it.
    return !host.empty() && host.size() <= max_host_length && std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-'
            || c == ':' || c == '[' || c == ']';
    });
}

HttpResponse feed_response(std::string_view type, std::string body)
{
    HttpResponse response;
    // no-cache tells readers to ask again instead of reusing an older feed.
    response.headers = {{"Content-Type", std::string(type) + ";charset=utf-8"}, {"Cache-Control", "no-cache"}};
    response.body = std::move(body);
    return response;
}

HttpResponse not_found()
{
    return HttpResponse::text(404, "not found\n");
}

PictureType cover_types()
{
    // A new callable on each call; it works out each book's cover type from its cover path when
    // the feed is written.
    return [](const ShelfBook& book) { return picture_type(book.cover); };
}

} // namespace

bool password_required(const ListenAddress& address, std::optional<bool> asked)
{
    // An explicit --auth or --no-auth choice wins; without one, only a loopback host goes without
    // a password.
    return asked.value_or(!is_loopback(address.host));
}

bool basic_credentials_match(std::string_view header, std::string_view user, std::string_view password)
{
    // "| 0x20" turns ASCII capitals into small letters and leaves the space (0x20) as it is: 'B'
    // (0x42) becomes 'b' (0x62). The header must be longer than the scheme.
    constexpr std::string_view scheme = "basic ";
    bool basic = header.size() > scheme.size();
    for (std::size_t i = 0; basic && i < scheme.size(); ++i)
        basic = (header[i] | 0x20) == scheme[i];
    std::string given;
    if (basic) {
        std::string_view encoded = header.substr(scheme.size());
        // Any spaces between the scheme and the encoded text are skipped.
        while (!encoded.empty() && encoded.front() == ' ')
            encoded.remove_prefix(1);
        if (const std::optional<std::string> decoded = base64_decode(encoded))
            given = *decoded;
        else
            basic = false;
    }
    // Digests of equal length compared in constant time: how long the comparison takes says
    // nothing of where the given password differs, nor of the password's length.
    std::string expected(user);
    expected += ':';
    expected += password;
    // Both digests are made and compared even when the header was not Basic or did not decode;
    // given is then empty. Every call therefore does the same work.
    const auto given_digest = digest_of(given);
    const auto expected_digest = digest_of(expected);
    const bool same = CRYPTO_memcmp(given_digest.data(), expected_digest.data(), given_digest.size()) == 0;
    // A header that failed as Basic is refused whatever the comparison gave.
    return basic && same;
}

// Members are built in declaration order, so m_source reads m_options.library_file after the
// options have been moved in; the argument itself is already moved-from. The listener's handler
// calls back into answer through this.
ShelfServer::ShelfServer(ShelfServerOptions options)
    : m_options(std::move(options)),
      m_source(m_options.library_file),
      m_listener([this](const HttpRequest& request) { return answer(request); }, m_options.limits)
{
}

ShelfServer::~ShelfServer()
{
    // m_listener is destroyed first, as the last-declared member. Stopping it here lets answers in
    // progress end while m_source and m_options still exist.
    stop();
}

std::optional<ListenError> ShelfServer::start()
{
    return m_listener.listen(m_options.address);
}

void ShelfServer::stop()
{
    m_listener.stop();
}

std::string ShelfServer::catalogue_address() const
{
    ListenAddress address = m_options.address;
    // The port the listener reports replaces the configured one.
    address.port = port();
    return "http://" + address_text(address) + "/opds";
}

std::string ShelfServer::origin_of(const HttpRequest& request) const
{
    // Addresses in answers follow the Host the client used, so a client that reached the
    // server by any of its addresses can follow them.
    const std::string* host = request.header("host");
    // The Host text is used as given, port included, once it passes is_host_text.
    if (host != nullptr && is_host_text(*host))
        return "http://" + *host;
    ListenAddress address = m_options.address;
    address.port = port();
    return "http://" + address_text(address);
}

HttpResponse ShelfServer::answer(const HttpRequest& request)
{
    // Anything other than GET and HEAD gets 405 with an Allow header listing both.
    if (request.method != "GET" && request.method != "HEAD") {
        HttpResponse refusal = HttpResponse::text(405, "GET and HEAD only\n");
        refusal.headers.emplace_back("Allow", "GET, HEAD");
        return refusal;
    }
    // Credentials are checked before the path, so even a 404 needs them.
    if (m_options.password) {
        const std::string* given = request.header("authorization");
        // A missing Authorization header is passed as empty text, which fails the Basic check.
        if (!basic_credentials_match(given == nullptr ? std::string_view() : std::string_view(*given), serve_user,
                                     *m_options.password)) {
            HttpResponse refusal = HttpResponse::text(401, "a user name and password are required\n");
            refusal.headers.emplace_back("WWW-Authenticate", "Basic realm=\"Lumavex\", charset=\"UTF-8\"");
            return refusal;
        }
    }
    const std::string_view path = request.path();
    // Only the routes below are answered. A path such as "/opdsx" passes this test and then
    // matches none of them.
    if (!path.starts_with("/opds"))
        return not_found();
    // One snapshot serves the whole request; the shared_ptr keeps it alive even if a newer one is
    // built meanwhile.
    const std::shared_ptr<const ShelfSnapshot> shelf = m_source.snapshot();
    // The page is read here but checked only after the root, OpenSearch and recent routes, which
    // have one page and ignore it.
    const std::optional<std::size_t> page = page_number(request);

    if (path == "/opds") {
        // An empty page_base and a total of 0 mark the root as a feed of one page.
        FeedHead head{.id = "urn:lumavex:shelf", .title = "Lumavex 书架", .self = "/opds", .updated = shelf->newest(), .page_base = {}, .page = 1, .total = 0, .per_page = feed_page_size};
        return feed_response(navigation_type, navigation_feed(head, root_navigation(*shelf)));
    }
    if (path == "/opds/opensearch.xml")
        return feed_response(opensearch_type, opensearch_description(origin_of(request)));
    if (path == "/opds/recent") {
        // The recent feed is the newest feed_page_size books, always as one page.
        const ShelfPage books = shelf->recent(feed_page_size);
        FeedHead head{.id = "urn:lumavex:shelf:recent", .title = "最近下载", .self = "/opds/recent", .updated = shelf->newest(), .page_base = {}, .page = 1, .total = 0, .per_page = feed_page_size};
        return feed_response(acquisition_type, acquisition_feed(head, books.books, cover_types()));
    }
    // A page that cannot be read gives 404 for the paged feeds below.
    if (!page)
        return not_found();
    const std::string page_text = std::to_string(*page);
    if (path == "/opds/all") {
        const ShelfPage books = shelf->by_title(*page, feed_page_size);
        FeedHead head{"urn:lumavex:shelf:all", "全部", "/opds/all?page=" + page_text, shelf->newest(),
                      "/opds/all?page=", *page, books.total, feed_page_size};
        return feed_response(acquisition_type, acquisition_feed(head, books.books, cover_types()));
    }
    if (path == "/opds/updated") {
        const ShelfPage books = shelf->updated(*page, feed_page_size);
        FeedHead head{"urn:lumavex:shelf:updated", "有更新", "/opds/updated?page=" + page_text, shelf->newest(),
                      "/opds/updated?page=", *page, books.total, feed_page_size};
        return feed_response(acquisition_type, acquisition_feed(head, books.books, cover_types()));
    }
    if (path == "/opds/authors") {
        FeedHead head{"urn:lumavex:shelf:authors", "按作者", "/opds/authors?page=" + page_text, shelf->newest(),
                      "/opds/authors?page=", *page, shelf->authors().size(), feed_page_size};
        return feed_response(navigation_type, navigation_feed(head, author_navigation(*shelf, *page)));
    }
    if (path == "/opds/author") {
        const std::optional<std::string> name = query_value(request.query(), "name");
        // A missing or empty name gives 404.
        if (!name || name->empty())
            return not_found();
        const ShelfPage books = shelf->of_author(*name, *page, feed_page_size);
        // The name is percent-encoded in the page links and the id, so the links carry it back
        // whole; the title shows it as it is.
        const std::string base = "/opds/author?name=" + percent_encode(*name) + "&page=";
        FeedHead head{"urn:lumavex:shelf:author:" + percent_encode(*name), *name, base + page_text,
                      shelf->newest(), base, *page, books.total, feed_page_size};
        return feed_response(acquisition_type, acquisition_feed(head, books.books, cover_types()));
    }
    if (path == "/opds/search") {
        const std::optional<std::string> words = query_value(request.query(), "q");
        // An empty q is allowed and matches every book, because holds treats empty words as found.
        if (!words)
            return not_found();
        const ShelfPage books = shelf->search(*words, *page, feed_page_size);
        const std::string base = "/opds/search?q=" + percent_encode(*words) + "&page=";
        FeedHead head{"urn:lumavex:shelf:search:" + percent_encode(*words), "搜索：" + *words, base + page_text,
                      shelf->newest(), base, *page, books.total, feed_page_size};
        return feed_response(acquisition_type, acquisition_feed(head, books.books, cover_types()));
    }
    constexpr std::string_view books_prefix = "/opds/books/";
    // A book address with any query gives 404.
    if (path.starts_with(books_prefix) && request.query().empty())
        return answer_book(request, *shelf, path.substr(books_prefix.size()));
    return not_found();
}

HttpResponse ShelfServer::answer_book(const HttpRequest& request, const ShelfSnapshot& shelf, std::string_view rest)
{
    // KEY/FILE, nothing else: the key names a novel of the library and the file one of its
    // records; no part of the address becomes a path.
    const std::size_t slash = rest.find('/');
    // Without a slash after the key, as in "/opds/books/KEY", there is no file to name.
    if (slash == std::string_view::npos)
        return not_found();
    // The key must match a complete book of the current snapshot exactly.
    const ShelfBook* book = shelf.find(rest.substr(0, slash));
    if (book == nullptr)
        return not_found();
    const std::string_view file = rest.substr(slash + 1);
    // The file part must be exactly one of the names below; "epub/x" matches none and gives 404.
    if (file == "epub") {
        if (book->epub.empty())
            return not_found();
        // The download is named after the book's title with ".epub" added.
        return file_response(request, book->epub, "application/epub+zip", book->title + ".epub");
    }
    if (file == "archive") {
        // The download name takes the recorded archive's own extension, and archive_type gives its
        // media type.
        const std::string extension = book->archive.extension().string();
        return file_response(request, book->archive, archive_type(book->archive), book->title + extension);
    }
    // cover and thumbnail send the same file, with no download name.
    if (file == "cover" || file == "thumbnail") {
        const std::optional<std::string> type = picture_type(book->cover);
        // A cover that picture_type does not accept, or that does not exist, gives 404.
        if (!type)
            return not_found();
        return file_response(request, book->cover, *type, {});
    }
    return not_found();
}

} // namespace lumavex::serve
