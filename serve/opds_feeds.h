#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serve/shelf_catalogue.h"

namespace lumavex::serve {

inline constexpr std::string_view navigation_type = "application/atom+xml;profile=opds-catalog;kind=navigation";
inline constexpr std::string_view acquisition_type = "application/atom+xml;profile=opds-catalog;kind=acquisition";
inline constexpr std::string_view opensearch_type = "application/opensearchdescription+xml";
// Books in one page of an acquisition feed, and authors in one page of the authors' feed.
inline constexpr std::size_t feed_page_size = 50;

// One entry of a navigation feed: a link to another feed.
struct NavigationEntry {
    std::string id;      // the entry's Atom id
    std::string title;
    std::string href;    // from the server's root ("/opds/all")
    bool to_acquisition = true; // what the link leads to: books, or another navigation feed
    std::string content; // one line that says what is there
};

// The entries of the catalogue's root: 最近下载, 全部, 按作者. A feed added later (novels with
// an update, say) is one more entry here and one more route in the server.
std::vector<NavigationEntry> root_navigation(const ShelfSnapshot& shelf);
// The authors' feed: one entry per author of the page, each leading to that author's books.
std::vector<NavigationEntry> author_navigation(const ShelfSnapshot& shelf, std::size_t page);

// What every feed says of itself. `self` is the address of this page; `page_base` + a number
// makes the address of another page (empty when the feed has one page only).
struct FeedHead {
    std::string id;
    std::string title;
    std::string self;
    std::string updated; // ISO 8601, UTC
    std::string page_base;
    std::size_t page = 1;
    std::size_t total = 0; // items in every page together
    std::size_t per_page = feed_page_size;
};

// The picture's media type ("image/jpeg") when the file is a picture; nullopt when there is
// no such file or it is no picture the catalogue offers.
using PictureType = std::function<std::optional<std::string>(const ShelfBook&)>;

std::string navigation_feed(const FeedHead& head, const std::vector<NavigationEntry>& entries);
std::string acquisition_feed(const FeedHead& head, const std::vector<const ShelfBook*>& books,
                             const PictureType& cover_type);
// Searching by title or author, its template an absolute address on `origin` ("http://HOST:PORT").
std::string opensearch_description(std::string_view origin);

// The addresses of a book's files, from the server's root.
std::string book_href(const ShelfBook& book, std::string_view file); // file: epub, archive, cover, thumbnail

} // namespace lumavex::serve
