#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/library.h"

namespace lumavex::serve {

// A novel of the library as the catalogue offers it. Texts are UTF-8.
struct ShelfBook {
    std::string key;   // the UUID (36 characters, lower-case hex and dashes) that names it in addresses
    std::string title;
    std::string author;
    std::string updated; // ISO 8601, UTC: when its download was complete
    std::string summary; // the synopsis as the site's listing gave it; may be empty
    bool listed_anew = false; // the last check for updates found a newer copy on the site
    std::filesystem::path archive;
    std::filesystem::path epub;  // empty when no book was made
    std::filesystem::path cover; // where the shelf keeps its cover (whether or not one is kept)
};

// The stable identifier of a novel of the library: a UUID (version 8, RFC 9562) made from the
// SHA-256 of its site and post id, so the same novel has the same identifier however often
// its file is downloaded again or its book made anew.
std::string shelf_book_key(std::string_view site, std::string_view post_id);

// One page of books, from `first` (0-based) out of `total`.
struct ShelfPage {
    std::vector<const ShelfBook*> books;
    std::size_t first = 0;
    std::size_t total = 0;
};

struct AuthorCount {
    std::string name;
    std::size_t books = 0;
};

// The catalogue's view of the library at one moment: the novels whose download is complete.
// Immutable; built from the library's rows.
class ShelfSnapshot final {
public:
    ShelfSnapshot(const std::vector<LibraryEntry>& entries, const std::filesystem::path& covers_folder);

    std::size_t size() const { return m_books.size(); }
    const ShelfBook* find(std::string_view key) const;
    // By title (then author), `per_page` from page `page` (1-based).
    ShelfPage by_title(std::size_t page, std::size_t per_page) const;
    // Newest complete download first.
    ShelfPage recent(std::size_t count) const;
    // The books of one author, by title.
    ShelfPage of_author(std::string_view author, std::size_t page, std::size_t per_page) const;
    // Books whose title or author holds `words` (ASCII letters without regard to case).
    ShelfPage search(std::string_view words, std::size_t page, std::size_t per_page) const;
    // The books the last check for updates found listed anew, by title.
    ShelfPage updated(std::size_t page, std::size_t per_page) const;
    // Every author with a book, by name.
    const std::vector<AuthorCount>& authors() const { return m_authors; }
    // The newest `updated` of any book; empty when there is none.
    const std::string& newest() const { return m_newest; }

private:
    std::vector<ShelfBook> m_books;                // by title, then author, then key
    std::vector<std::size_t> m_recent;             // indexes, newest first
    std::vector<std::pair<std::string_view, std::size_t>> m_keys; // sorted by key
    std::vector<AuthorCount> m_authors;
    std::string m_newest;
};

// Pages are numbered from 1; a page past the last is empty.
ShelfPage page_of(const std::vector<const ShelfBook*>& books, std::size_t page, std::size_t per_page);

// The library as the server reads it: a snapshot taken anew only when the library's file has
// changed (its own or its write-ahead log's time or length), so a catalogue page costs no
// database read while nothing is downloaded. Safe for many threads at once.
class ShelfSource final {
public:
    explicit ShelfSource(std::filesystem::path library_file);
    std::shared_ptr<const ShelfSnapshot> snapshot();

private:
    struct FileMark {
        std::int64_t length = -1;
        std::int64_t changed = 0;
        bool operator==(const FileMark&) const = default;
    };
    static FileMark mark_of(const std::filesystem::path& file);

    std::filesystem::path m_file;
    std::mutex m_mutex;
    Library m_library;
    std::shared_ptr<const ShelfSnapshot> m_snapshot;
    FileMark m_database;
    FileMark m_log;
};

} // namespace lumavex::serve
