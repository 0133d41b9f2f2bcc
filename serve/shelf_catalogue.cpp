/*
 * Builds the catalogue's read-only view of the library and answers its queries. ShelfSource stats
 * the library file and its "-wal" companion under a mutex, and builds a new ShelfSnapshot only
 * when either one's length or change time differs from the last build; callers share it through
 * shared_ptr. The snapshot holds the complete entries sorted by title, author and key, with an
 * index of them newest first, a sorted key table for lookups, and counts per author. Paged queries
 * return pointers into the snapshot, so a ShelfPage is usable only while its snapshot lives.
 */
#include "serve/shelf_catalogue.h"

#include <sys/stat.h>

#include <openssl/sha.h>

#include <algorithm>

#include "library/cover_store.h"

namespace lumavex::serve {

namespace {

char fold(char c)
{
    // Only ASCII A to Z are folded; every other byte, including each byte of a multi-byte UTF-8
    // character, must match exactly.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool holds(std::string_view text, std::string_view words)
{
    // An empty query matches every book.
    if (words.empty())
        return true;
    // A byte-wise substring search: "ann" finds "Joanna", and "ANN" finds it too.
    return std::search(text.begin(), text.end(), words.begin(), words.end(),
                       [](char a, char b) { return fold(a) == fold(b); })
        != text.end();
}

} // namespace

std::string shelf_book_key(std::string_view site, std::string_view post_id)
{
    // The site's length first, so that no two pairs of texts run together alike.
    std::string named = "lumavex shelf book " + std::to_string(site.size()) + ":";
    named += site;
    named += post_id;
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(named.data()), named.size(), digest);
    // RFC 9562 puts version 8 in the top nibble of byte 6 and the bits 10 at the top of byte 8;
    // the other 122 bits come from the digest.
    digest[6] = static_cast<unsigned char>((digest[6] & 0x0f) | 0x80); // version 8
    digest[8] = static_cast<unsigned char>((digest[8] & 0x3f) | 0x80); // the RFC's variant
    static constexpr char digits[] = "0123456789abcdef";
    std::string key;
    // Only the first 16 of the digest's 32 bytes are used. They are printed as 32 hex digits with
    // dashes before bytes 4, 6, 8 and 10, which gives the 8-4-4-4-12 form of 36 characters.
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            key += '-';
        key += digits[digest[i] >> 4];
        key += digits[digest[i] & 15];
    }
    return key;
}

ShelfPage page_of(const std::vector<const ShelfBook*>& books, std::size_t page, std::size_t per_page)
{
    ShelfPage result;
    result.total = books.size();
    if (page == 0 || per_page == 0)
        return result;
    // Example: page 3 at 50 per page over 120 books gives first 100 and last 120, so 20 books.
    // Page 4 clamps first to 120 and gives no books, while total stays 120.
    result.first = std::min((page - 1) * per_page, books.size());
    const std::size_t last = std::min(result.first + per_page, books.size());
    result.books.assign(books.begin() + static_cast<std::ptrdiff_t>(result.first),
                        books.begin() + static_cast<std::ptrdiff_t>(last));
    return result;
}

ShelfSnapshot::ShelfSnapshot(const std::vector<LibraryEntry>& entries, const std::filesystem::path& covers_folder)
{
    const CoverStore covers(covers_folder);
    for (const LibraryEntry& entry : entries) {
        // Entries whose download is not complete count in no feed and no author.
        if (entry.state != LibraryState::complete)
            continue;
        ShelfBook book;
        book.key = shelf_book_key(entry.site, entry.post_id);
        // An entry with an empty title is listed under its post id.
        book.title = entry.title.empty() ? entry.post_id : entry.title;
        book.author = entry.author;
        book.summary = entry.synopsis;
        book.listed_anew = listed_anew(entry);
        // Uses the start time when there is no finish time. ISO 8601 UTC texts of one form sort in
        // time order, which recent() and newest() rely on.
        book.updated = entry.finished.empty() ? entry.started : entry.finished;
        book.archive = entry.file;
        book.epub = entry.epub;
        book.cover = covers.file_of(entry.site, entry.post_id);
        m_books.push_back(std::move(book));
    }
    // The key settles ties between equal titles and authors, so the order is the same on every
    // build.
    std::sort(m_books.begin(), m_books.end(), [](const ShelfBook& a, const ShelfBook& b) {
        return std::tie(a.title, a.author, a.key) < std::tie(b.title, b.author, b.key);
    });
    // m_keys holds views into the keys of m_books and indexes into it, so this must run after the
    // sort, and m_books must not change afterwards.
    for (std::size_t i = 0; i < m_books.size(); ++i) {
        m_recent.push_back(i);
        m_keys.emplace_back(m_books[i].key, i);
        m_newest = std::max(m_newest, m_books[i].updated);
    }
    // The sort is stable, so books with the same time keep title order.
    std::stable_sort(m_recent.begin(), m_recent.end(),
                     [this](std::size_t a, std::size_t b) { return m_books[a].updated > m_books[b].updated; });
    std::sort(m_keys.begin(), m_keys.end());
    std::vector<std::string_view> names;
    for (const ShelfBook& book : m_books)
        if (!book.author.empty())
            names.push_back(book.author);
    // Counts by runs over the sorted names. Example: B, A, B sorts to A, B, B and gives {A, 1},
    // {B, 2}. Books with no author are left out.
    std::sort(names.begin(), names.end());
    for (const std::string_view name : names) {
        if (m_authors.empty() || m_authors.back().name != name)
            m_authors.push_back({std::string(name), 0});
        ++m_authors.back().books;
    }
}

const ShelfBook* ShelfSnapshot::find(std::string_view key) const
{
    // A binary search that depends on m_keys having been sorted in the constructor; a key is found
    // only by exact match.
    const auto it = std::lower_bound(m_keys.begin(), m_keys.end(), key,
                                     [](const auto& pair, std::string_view wanted) { return pair.first < wanted; });
    return it != m_keys.end() && it->first == key ? &m_books[it->second] : nullptr;
}

ShelfPage ShelfSnapshot::by_title(std::size_t page, std::size_t per_page) const
{
    ShelfPage result;
    result.total = m_books.size();
    if (page == 0 || per_page == 0)
        return result;
    // Pages the same way as page_of, but straight over m_books, which is already in title order.
    result.first = std::min((page - 1) * per_page, m_books.size());
    const std::size_t last = std::min(result.first + per_page, m_books.size());
    for (std::size_t i = result.first; i < last; ++i)
        result.books.push_back(&m_books[i]);
    return result;
}

ShelfPage ShelfSnapshot::recent(std::size_t count) const
{
    ShelfPage result;
    // Here total is the number of books returned, not the shelf's size: asking for 50 from a shelf
    // of 10 gives total 10.
    result.total = std::min(count, m_recent.size());
    for (std::size_t i = 0; i < result.total; ++i)
        result.books.push_back(&m_books[m_recent[i]]);
    return result;
}

ShelfPage ShelfSnapshot::of_author(std::string_view author, std::size_t page, std::size_t per_page) const
{
    std::vector<const ShelfBook*> found;
    // Authors compare byte for byte, and the scan keeps the title order of m_books.
    for (const ShelfBook& book : m_books)
        if (book.author == author)
            found.push_back(&book);
    return page_of(found, page, per_page);
}

ShelfPage ShelfSnapshot::updated(std::size_t page, std::size_t per_page) const
{
    std::vector<const ShelfBook*> found;
    for (const ShelfBook& book : m_books)
        if (book.listed_anew)
            found.push_back(&book);
    return page_of(found, page, per_page);
}

ShelfPage ShelfSnapshot::search(std::string_view words, std::size_t page, std::size_t per_page) const
{
    std::vector<const ShelfBook*> found;
    for (const ShelfBook& book : m_books)
        if (holds(book.title, words) || holds(book.author, words))
            found.push_back(&book);
    return page_of(found, page, per_page);
}

// m_file copies the path before it is moved into m_library. The header declares m_file before
// m_library, so the copy is made first.
ShelfSource::ShelfSource(std::filesystem::path library_file) : m_file(library_file), m_library(std::move(library_file)) {}

ShelfSource::FileMark ShelfSource::mark_of(const std::filesystem::path& file)
{
    struct stat status {};
    // A file that cannot be stat'ed gets the default mark (length -1). A file that stays missing
    // therefore looks unchanged, and one that appears looks changed.
    if (::stat(file.c_str(), &status) != 0)
        return {};
    // The change time is in nanoseconds since the epoch, so writes within the same second still
    // count as a change.
    return {static_cast<std::int64_t>(status.st_size),
            static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

std::shared_ptr<const ShelfSnapshot> ShelfSource::snapshot()
{
    std::lock_guard lock(m_mutex);
    std::filesystem::path log = m_file;
    log += "-wal";
    const FileMark database = mark_of(m_file);
    const FileMark write_log = mark_of(log);
    // The cached snapshot is kept only if both marks are unchanged. Writes that reach only the log
    // still change the log's mark.
    if (m_snapshot && database == m_database && write_log == m_log)
        return m_snapshot;
    // The snapshot is built under the lock, so callers that arrive together wait and then get the
    // same one. Holders of an older snapshot keep it alive through their shared_ptr.
    m_snapshot = std::make_shared<const ShelfSnapshot>(m_library.entries(), covers_folder_of(m_file));
    m_database = database;
    m_log = write_log;
    return m_snapshot;
}

} // namespace lumavex::serve
