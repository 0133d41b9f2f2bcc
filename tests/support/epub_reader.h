#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lumavex::test {

// An XML element as the parser read it: its text is the concatenated character data of the
// element and everything inside it.
struct XmlNode {
    std::string name; // with its namespace prefix as written ("dc:title")
    std::map<std::string, std::string> attributes;
    std::vector<std::unique_ptr<XmlNode>> children;
    std::string text;

    // The element's descendants (and itself) of that name, in document order.
    std::vector<const XmlNode*> find_all(std::string_view element) const;
    const XmlNode* find(std::string_view element) const; // the first, or nullptr
    std::string attribute(const std::string& key) const; // "" when absent
};

// Parses a whole XML document with expat; throws std::runtime_error with the parser's message
// and line when it is not well-formed.
std::unique_ptr<XmlNode> parse_xml(std::string_view document);

// An EPUB's zip container read back, with what its raw bytes say about each entry.
struct ZipEntryFacts {
    std::string name;
    std::string data;          // uncompressed
    int method = -1;           // 0 stored, 8 deflated
    std::size_t local_extra = 0;   // extra field length in the local header
    std::size_t central_extra = 0; // ... in the central directory
    bool data_descriptor = false;  // general-purpose bit 3
};

struct EpubContents {
    std::vector<ZipEntryFacts> entries; // in the archive's order
    const ZipEntryFacts* entry(std::string_view name) const;
    const std::string& data(std::string_view name) const; // throws when absent
};

// Reads a zip archive from memory: the central directory walked byte by byte, each entry's
// local header checked against it, its data inflated and its CRC-32 checked. Throws
// std::runtime_error on anything malformed.
EpubContents read_epub(const std::string& bytes);

// An entry of a table of contents: its label, its target and its depth (1 for the top level).
struct TocItem {
    std::string label;
    std::string target;
    int depth = 1;
    friend bool operator==(const TocItem&, const TocItem&) = default;
};

// The package document's path (from META-INF/container.xml) and its folder ("OEBPS/").
std::string package_path(const EpubContents& book);

// The spine's documents, as entry names, in reading order.
std::vector<std::string> spine_documents(const EpubContents& book);

// The text of every h1, h2 and p of the spine's documents, in reading order.
std::vector<std::string> reading_text(const EpubContents& book);

// The entries of the navigation document's toc nav, and of toc.ncx's navMap.
std::vector<TocItem> nav_toc(const EpubContents& book);
std::vector<TocItem> ncx_toc(const EpubContents& book);

// The text of the package document's first element of that name ("dc:title"); "" when none.
std::string package_value(const EpubContents& book, std::string_view element);

} // namespace lumavex::test
