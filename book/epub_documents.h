#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "book/book_outline.h"
#include "book/cover_image.h"

namespace lumavex::book {

// What the package document says of the book. Texts are UTF-8.
struct BookFacts {
    std::string title;
    std::string author;      // empty: no dc:creator
    std::string description; // empty: no dc:description
    std::string identifier;  // "urn:uuid:…"
    std::string modified;    // "CCYY-MM-DDThh:mm:ssZ"
    std::optional<CoverKind> cover;
};

// The largest XHTML document of text, in bytes of its paragraphs: some reading devices load a
// whole document at a time and slow down past a few hundred KiB. A longer section continues
// in further documents, cut at paragraph ends.
inline constexpr std::size_t max_document_bytes = 256 * 1024;

// One XHTML document of the book's text.
struct TextDocument {
    std::size_t section = 0; // in Outline::sections
    std::size_t first = 0;   // its paragraphs: [first, end) of Outline::paragraphs
    std::size_t end = 0;
    bool opens_section = false; // the section's first document: it carries the heading
    std::string file;           // its name under OEBPS/: "text/0001.xhtml"
};

// The text documents in reading order: one per section, more for a long one.
std::vector<TextDocument> plan_documents(const Outline& outline);

// Where the book's files go: OEBPS/ holds everything but the mimetype and META-INF/.
inline constexpr std::string_view content_folder = "OEBPS/";

// The files of the book, each complete. The text and names in them are escaped (xml_text).
std::string text_document(const Outline& outline, const TextDocument& document, std::string_view book_title);
std::string navigation_document(const Outline& outline, const std::vector<TextDocument>& documents,
                                const BookFacts& facts);
std::string ncx_document(const Outline& outline, const std::vector<TextDocument>& documents, const BookFacts& facts);
std::string package_document(const std::vector<TextDocument>& documents, const BookFacts& facts);
std::string cover_document(const BookFacts& facts); // only when facts.cover is set
std::string_view container_document();              // META-INF/container.xml
std::string_view style_sheet();                     // OEBPS/style.css

} // namespace lumavex::book
