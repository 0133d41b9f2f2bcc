// The shelf server on loopback with a library of 10,000 novels: the time one acquisition feed
// page takes (request to last byte, over a kept connection, every page of 全部 in turn), and a
// 100 MiB EPUB downloaded through it by curl against curl reading the same file from disk
// (file://), both to /dev/null with the file in the page cache. Prints the rounds to stderr
// and the two medians to stdout.
//
//   shelf_server_bench [--rounds N (default 7)]
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include "library/library.h"
#include "serve/shelf_catalogue.h"
#include "serve/shelf_server.h"

namespace {

// 10,000 novels fill 200 pages of 50 in the all feed, the page count the timing loop walks.
constexpr int novel_count = 10'000;
// 100 << 20 is 104,857,600 bytes. The writing loop below reaches it in 100 blocks of 1 MiB.
constexpr std::int64_t book_bytes = 100LL << 20;
// Every novel is recorded under this site string. The feed itself is fetched from whatever port
// the server picks, not from this address.
const char* const site = "http://127.0.0.1:8391";

using Clock = std::chrono::steady_clock;

// Takes a copy, so sorting leaves the caller's vector alone. An odd count gives the middle value
// and an even count the mean of the two middle ones, so {4,1,3,2} gives 2.5.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Post ids run from 100000 to 109999. Every third novel gets an EPUB path under books that is
// never written, and only post 100000 ends up pointing at the generated file.
void fill_library(const std::filesystem::path& file, const std::filesystem::path& books, const std::filesystem::path& epub)
{
    lumavex::Library library(file);
    for (int i = 0; i < novel_count; ++i) {
        lumavex::LibraryEntry novel;
        novel.site = site;
        novel.post_id = std::to_string(100'000 + i);
        // Titles and authors hold non-ASCII text. Authors cycle with i % 997, so the 10,000 novels
        // share 997 author names.
        novel.title = "第" + std::to_string(i) + "本书·长夜将明";
        novel.author = "作者" + std::to_string(i % 997);
        novel.size = "1.5 MB";
        const std::filesystem::path archive = books / (novel.post_id + ".zip");
        library.record_started(novel, archive, 0);
        library.record_ended(novel, archive, 1'000'000 + i, lumavex::LibraryState::complete, std::string(64, 'a'));
        if (i % 3 == 0)
            library.set_epub(site, novel.post_id, books / (novel.post_id + ".epub"));
    }
    // At i = 0 novel 100000 was given the path of a file that is never written. This call replaces
    // it with the generated EPUB, the one the download rounds fetch.
    library.set_epub(site, "100000", epub);
}

// One GET on a kept connection, read to the end of its body; false when it failed.
bool get(int socket, const std::string& target)
{
    // HTTP/1.1 keeps a connection open by default, so every call reuses the one socket the caller
    // connected.
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (::send(socket, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return false;
    std::string received;
    char piece[65536];
    // head_end stays npos until the blank line that ends the headers has arrived, which may take
    // several recv calls.
    std::size_t head_end = std::string::npos;
    std::size_t length = 0;
    for (;;) {
        const ssize_t got = ::recv(socket, piece, sizeof piece, 0);
        if (got <= 0)
            return false;
        received.append(piece, static_cast<std::size_t>(got));
        if (head_end == std::string::npos && (head_end = received.find("\r\n\r\n")) != std::string::npos) {
            const std::size_t at = received.find("Content-Length: ");
            // Offset 9 skips "HTTP/1.1 " to the status code. The match must lie before head_end,
            // so a Content-Length found inside the body is refused. The header is matched only in
            // this exact spelling and case.
            if (received.compare(9, 3, "200") != 0 || at == std::string::npos || at > head_end)
                return false;
            // 16 is the length of "Content-Length: ", and stoull stops at the CR after the digits.
            length = std::stoull(received.substr(at + 16));
        }
        // Done once the headers, the 4-byte blank line and the whole body are in. With head_end
        // 120 and length 5000, that means 5124 bytes. Only one request is ever outstanding, so no
        // bytes of a later response can be mixed in.
        if (head_end != std::string::npos && received.size() >= head_end + 4 + length)
            return true;
    }
}

// Seconds curl takes to fetch `url` to /dev/null.
double curl_seconds(const std::string& url)
{
    // The clock starts before fork, so curl's process start-up counts in every time, on both sides
    // of the ratio alike.
    const auto started = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::execlp("curl", "curl", "-s", "-f", "-o", "/dev/null", url.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Any curl failure ends the whole bench. That covers -f turning an HTTP error status into a
    // non-zero exit, and exec failing with 127.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "curl failed on %s\n", url.c_str());
        std::exit(1);
    }
    return std::chrono::duration<double>(Clock::now() - started).count();
}

} // namespace

int main(int argc, char* argv[])
{
    int rounds = 7;
    // Only a flag followed by a value is read. A zero, negative or non-numeric value becomes 1
    // round.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));

    // mkdtemp replaces the XXXXXX in place, so pattern then names the folder it created.
    char pattern[] = "/tmp/lumavex-shelf-server-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        return 1;
    const std::filesystem::path folder = pattern;
    const std::filesystem::path books = folder / "books";
    std::filesystem::create_directories(books);
    const std::filesystem::path epub = books / "big.epub";
    {
        std::ofstream out(epub, std::ios::binary);
        // The fixed seed gives the same file on every run, and the random words do not compress.
        std::mt19937_64 random(7);
        std::vector<std::uint64_t> block(1 << 17);
        for (std::int64_t written = 0; written < book_bytes; written += static_cast<std::int64_t>(block.size() * 8)) {
            for (std::uint64_t& word : block)
                word = random();
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
        }
    }
    const std::filesystem::path library_file = folder / "library.sqlite3";
    fill_library(library_file, books, epub);

    lumavex::serve::ShelfServer server(
        lumavex::serve::ShelfServerOptions{library_file, {"127.0.0.1", 0}, std::nullopt, {}});
    if (server.start()) {
        std::fprintf(stderr, "cannot listen\n");
        return 1;
    }
    const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());

    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server.port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The first request on the connection fetches the feed root, untimed, before the page rounds
    // begin.
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || !get(socket, "/opds"))
        return 1;
    // Every page of 全部 (200 of 50 books), one round each pass.
    std::vector<double> page_ms;
    for (int round = 0; round < rounds; ++round) {
        std::vector<double> times;
        // Pages run from 1 to 200. Each round's median over its 200 page times goes into page_ms,
        // and the printed figure is the median of those medians.
        for (int page = 1; page <= novel_count / 50; ++page) {
            const auto started = Clock::now();
            if (!get(socket, "/opds/all?page=" + std::to_string(page)))
                return 1;
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
        }
        page_ms.push_back(median(times));
        std::fprintf(stderr, "round %d: median %.2f ms per page, slowest %.2f ms\n", round + 1, page_ms.back(),
                     *std::max_element(times.begin(), times.end()));
    }
    ::close(socket);

    const std::string key = lumavex::serve::shelf_book_key(site, "100000");
    const std::string served = origin + "/opds/books/" + key + "/epub";
    const std::string on_disk = "file://" + epub.string();
    // This run and the one after it are warm-ups whose times are thrown away.
    curl_seconds(on_disk); // into the page cache
    curl_seconds(served);
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        // Served and direct runs alternate within a round. A ratio of 1.3 means the server took
        // 30% longer than curl reading the file directly.
        const double through = curl_seconds(served);
        const double direct = curl_seconds(on_disk);
        ratios.push_back(through / direct);
        std::fprintf(stderr, "round %d: server %.3f s, file:// %.3f s, ratio %.2f\n", round + 1, through, direct,
                     ratios.back());
    }
    // The server is stopped before the folder that holds its library file is removed.
    server.stop();
    std::filesystem::remove_all(folder);

    std::printf("median ms per feed page, 10000 books: %.1f\n", median(page_ms));
    std::printf("median ratio EPUB download / curl file://, 100 MiB: %.2f\n", median(ratios));
    return 0;
}
