/*
 * Builds OPDS catalog documents as Atom XML strings: navigation feeds that list subsections,
 * acquisition feeds that list books with cover and download links, and the OpenSearch description
 * that tells clients how to search. Both feed kinds begin with write_head. It writes the id, title
 * and time, links back to the root and to search, and, when the head carries paging data, first,
 * last, previous and next links plus OpenSearch counts. Text from heads, entries and books is
 * written through append_xml_text. root_navigation and author_navigation build the entries a
 * navigation feed renders, reading counts from a ShelfSnapshot.
 */
#include "serve/opds_feeds.h"

#include "book/xml_text.h"
#include "serve/book_files.h"
#include "serve/http_message.h"

namespace lumavex::serve {

namespace {

using book::append_xml_text;

// Leaves the feed element open; each feed function closes it with "</feed>".
constexpr std::string_view feed_open =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<feed xmlns=\"http://www.w3.org/2005/Atom\" xmlns:opds=\"http://opds-spec.org/2010/catalog\" "
    "xmlns:dc=\"http://purl.org/dc/terms/\" xmlns:opensearch=\"http://a9.com/-/spec/opensearch/1.1/\">\n";

// Atom asks for a time in every feed and entry; a library with no dates gives the epoch.
std::string_view atom_time(std::string_view time)
{
    return time.empty() ? std::string_view("1970-01-01T00:00:00Z") : time;
}

// Writes one line: indent, opening tag, escaped text, closing tag and newline. `name` is not
// escaped, so it must be a literal.
void element(std::string& out, std::string_view indent, std::string_view name, std::string_view text)
{
    out += indent;
    out += '<';
    out += name;
    out += '>';
    append_xml_text(out, text);
    out += "</";
    out += name;
    out += ">\n";
}

// Every attribute value is escaped, and the title attribute is written only when non-empty.
void link(std::string& out, std::string_view indent, std::string_view rel, std::string_view href,
          std::string_view type, std::string_view title = {})
{
    out += indent;
    out += "<link rel=\"";
    append_xml_text(out, rel);
    out += "\" href=\"";
    append_xml_text(out, href);
    out += "\" type=\"";
    append_xml_text(out, type);
    if (!title.empty()) {
        out += "\" title=\"";
        append_xml_text(out, title);
    }
    out += "\"/>\n";
}

void write_head(std::string& out, const FeedHead& head, std::string_view self_type)
{
    out += feed_open;
    element(out, "  ", "id", head.id);
    element(out, "  ", "title", head.title);
    element(out, "  ", "updated", atom_time(head.updated));
    out += "  <author><name>Lumavex</name></author>\n";
    link(out, "  ", "self", head.self, self_type);
    link(out, "  ", "start", "/opds", navigation_type, "书架");
    // The root feed leaves out its own "up" link.
    if (head.self != "/opds")
        link(out, "  ", "up", "/opds", navigation_type, "书架");
    link(out, "  ", "search", "/opds/opensearch.xml", opensearch_type, "搜索书架");
    // Paging links and counts are written only for a feed that has a page base and a page size.
    if (head.page_base.empty() || head.per_page == 0)
        return;
    // Ceiling division that keeps an empty list at one page: 45 books at 20 per page give 3 pages,
    // and 0 books give 1 page.
    const std::size_t pages = head.total == 0 ? 1 : (head.total + head.per_page - 1) / head.per_page;
    const auto page_href = [&](std::size_t page) { return head.page_base + std::to_string(page); };
    link(out, "  ", "first", page_href(1), self_type);
    link(out, "  ", "last", page_href(pages), self_type);
    // A page one past the end still points back: with 3 pages, page 4 links previous to page 3
    // through the min. Pages beyond that get no previous link.
    if (head.page > 1 && head.page <= pages + 1)
        link(out, "  ", "previous", page_href(std::min(head.page - 1, pages)), self_type);
    if (head.page < pages)
        link(out, "  ", "next", page_href(head.page + 1), self_type);
    out += "  <opensearch:totalResults>" + std::to_string(head.total) + "</opensearch:totalResults>\n";
    out += "  <opensearch:itemsPerPage>" + std::to_string(head.per_page) + "</opensearch:itemsPerPage>\n";
    // The start index is 1-based: page 3 at 20 per page gives 41.
    out += "  <opensearch:startIndex>" + std::to_string((head.page - 1) * head.per_page + 1)
        + "</opensearch:startIndex>\n";
}

} // namespace

// Returns four fixed entries whose counts are computed at each call. The authors entry leads to
// another navigation feed, while the others lead to acquisition feeds. From shelf.updated(1, 1),
// only `total` is used.
std::vector<NavigationEntry> root_navigation(const ShelfSnapshot& shelf)
{
    const std::string count = std::to_string(shelf.size());
    return {
        {"urn:lumavex:shelf:recent", "最近下载", "/opds/recent", true, "最近下载完成的小说"},
        {"urn:lumavex:shelf:all", "全部", "/opds/all?page=1", true, "书架上的全部 " + count + " 部小说，按书名排列"},
        {"urn:lumavex:shelf:authors", "按作者", "/opds/authors?page=1", false,
         std::to_string(shelf.authors().size()) + " 位作者"},
        {"urn:lumavex:shelf:updated", "有更新", "/opds/updated?page=1", true,
         std::to_string(shelf.updated(1, 1).total) + " 部小说在网站上有更新"},
    };
}

// Pages are 1-based. Page k covers authors (k-1)*feed_page_size up to, but not including,
// k*feed_page_size, so page 0 or a page past the end gives no entries. The name is percent-encoded
// in both the URN and the query so that it stays one value.
std::vector<NavigationEntry> author_navigation(const ShelfSnapshot& shelf, std::size_t page)
{
    std::vector<NavigationEntry> entries;
    const auto& authors = shelf.authors();
    if (page == 0)
        return entries;
    for (std::size_t i = (page - 1) * feed_page_size; i < authors.size() && i < page * feed_page_size; ++i) {
        const AuthorCount& author = authors[i];
        entries.push_back({"urn:lumavex:shelf:author:" + percent_encode(author.name), author.name,
                           "/opds/author?name=" + percent_encode(author.name) + "&page=1", true,
                           std::to_string(author.books) + " 部小说"});
    }
    return entries;
}

std::string navigation_feed(const FeedHead& head, const std::vector<NavigationEntry>& entries)
{
    std::string out;
    write_head(out, head, navigation_type);
    for (const NavigationEntry& entry : entries) {
        out += "  <entry>\n";
        element(out, "    ", "title", entry.title);
        element(out, "    ", "id", entry.id);
        element(out, "    ", "updated", atom_time(head.updated));
        out += "    <content type=\"text\">";
        append_xml_text(out, entry.content);
        out += "</content>\n";
        link(out, "    ", "subsection", entry.href, entry.to_acquisition ? acquisition_type : navigation_type,
             entry.title);
        out += "  </entry>\n";
    }
    out += "</feed>\n";
    return out;
}

// The book key and file name are joined unescaped; link() escapes the whole href when writing it.
std::string book_href(const ShelfBook& book, std::string_view file)
{
    return "/opds/books/" + book.key + "/" + std::string(file);
}

std::string acquisition_feed(const FeedHead& head, const std::vector<const ShelfBook*>& books,
                             const PictureType& cover_type)
{
    std::string out;
    // Reserves an estimated size to avoid repeated growth on large pages.
    out.reserve(1024 + books.size() * 1200);
    write_head(out, head, acquisition_type);
    for (const ShelfBook* book : books) {
        out += "  <entry>\n";
        element(out, "    ", "title", book->title);
        element(out, "    ", "id", "urn:uuid:" + book->key);
        element(out, "    ", "updated", atom_time(book->updated));
        if (!book->author.empty()) {
            out += "    <author>";
            element(out, "", "name", book->author);
            // Removes the newline that element() wrote, so "</author>" stays on the same line.
            out.pop_back();
            out += "</author>\n";
        }
        element(out, "    ", "dc:language", "zh");
        if (!book->summary.empty()) {
            out += "    <summary type=\"text\">";
            append_xml_text(out, book->summary);
            out += "</summary>\n";
        }
        // Cover and thumbnail links appear only when a callback is set and it returns a type, and
        // both links share that type.
        if (const std::optional<std::string> type = cover_type ? cover_type(*book) : std::nullopt) {
            link(out, "    ", "http://opds-spec.org/image", book_href(*book, "cover"), *type);
            link(out, "    ", "http://opds-spec.org/image/thumbnail", book_href(*book, "thumbnail"), *type);
        }
        // The EPUB link appears only for books that have one, while every book gets the archive
        // link.
        if (!book->epub.empty())
            link(out, "    ", "http://opds-spec.org/acquisition", book_href(*book, "epub"), "application/epub+zip",
                 "EPUB");
        link(out, "    ", "http://opds-spec.org/acquisition", book_href(*book, "archive"),
             archive_type(book->archive), "压缩包");
        out += "  </entry>\n";
    }
    out += "</feed>\n";
    return out;
}

std::string opensearch_description(std::string_view origin)
{
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<OpenSearchDescription xmlns=\"http://a9.com/-/spec/opensearch/1.1/\">\n"
        "  <ShortName>Lumavex</ShortName>\n"
        "  <Description>按书名或作者查找书架上的小说</Description>\n"
        "  <InputEncoding>UTF-8</InputEncoding>\n"
        "  <OutputEncoding>UTF-8</OutputEncoding>\n"
        "  <Url type=\"";
    out += acquisition_type;
    out += "\" template=\"";
    // Prefixing the origin makes the template absolute. {searchTerms} is left for the client to
    // fill, and the template is escaped because it sits inside an attribute.
    append_xml_text(out, std::string(origin) + "/opds/search?q={searchTerms}&page=1");
    out += "\"/>\n</OpenSearchDescription>\n";
    return out;
}

} // namespace lumavex::serve
