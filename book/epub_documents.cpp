/*
 * Builds the text of every file the EPUB 3 book holds, plus an EPUB 2 NCX, from an Outline of
 * sections and paragraphs. plan_documents runs first: it cuts each section into TextDocuments at
 * paragraph ends and names them in reading order. text_document, navigation_document, ncx_document
 * and package_document all take that same list, so file names agree across manifest, spine, nav
 * and NCX. toc_tree turns the documents that open sections into a contents tree of at most two
 * levels, shared by the nav list and the NCX. Headings, paragraphs, titles, author, description
 * and identifier all pass through append_xml_text before going into markup.
 */
#include "book/epub_documents.h"

#include <cstdio>
#include <optional>

#include "book/xml_text.h"

namespace lumavex::book {

namespace {

// The opening shared by every XHTML file here, up to the open title element; head() adds the
// title, the stylesheet link and the closing head tag.
constexpr std::string_view xhtml_head_start =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE html>\n"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\" xml:lang=\"zh\" "
    "lang=\"zh\">\n<head>\n<title>";

// An entry of the table of contents; a volume holds the chapters after it.
struct TocEntry {
    std::string label;
    std::string_view file;
    std::vector<TocEntry> children;
};

// Only documents that open a section count, in document order. Front matter gets no entry, a
// volume starts a top-level entry, and a chapter goes under the latest volume, or at the top level
// if no volume has come yet. A part is labelled by its count among parts, not by its heading.
// Example: chapter X, volume A, chapter Y gives [X, A[Y]].
std::vector<TocEntry> toc_tree(const Outline& outline, const std::vector<TextDocument>& documents)
{
    std::vector<TocEntry> top;
    std::optional<std::size_t> volume; // the last volume's place in `top`
    std::size_t part_number = 0;
    for (const TextDocument& document : documents) {
        if (!document.opens_section)
            continue;
        const Section& section = outline.sections[document.section];
        switch (section.kind) {
        case SectionKind::front_matter:
            break;
        case SectionKind::volume:
            // An index, not a reference: the push_back below and later ones can reallocate top.
            volume = top.size();
            top.push_back({std::string(section.heading), document.file, {}});
            break;
        case SectionKind::chapter:
            (volume ? top[*volume].children : top).push_back({std::string(section.heading), document.file, {}});
            break;
        case SectionKind::part:
            top.push_back({std::to_string(++part_number), document.file, {}});
            break;
        }
    }
    return top;
}

// The title is escaped; the stylesheet path is written as given, relative to the file:
// "../style.css" from text/, "style.css" beside OEBPS root files.
std::string head(std::string_view title, std::string_view stylesheet)
{
    std::string out(xhtml_head_start);
    append_xml_text(out, title);
    out += "</title>\n<link rel=\"stylesheet\" type=\"text/css\" href=\"";
    out += stylesheet;
    out += "\"/>\n</head>\n";
    return out;
}

// Writes one <ol> per level, recursing into children inside the parent's <li> with four more
// spaces of indent, so a volume's chapters become a list nested in its item.
void append_nav_list(std::string& out, const std::vector<TocEntry>& entries, std::string_view indent)
{
    out += indent;
    out += "<ol>\n";
    for (const TocEntry& entry : entries) {
        out += indent;
        out += "  <li><a href=\"";
        out += entry.file;
        out += "\">";
        append_xml_text(out, entry.label);
        out += "</a>";
        if (!entry.children.empty()) {
            out += '\n';
            append_nav_list(out, entry.children, std::string(indent) + "    ");
            out += indent;
            out += "  ";
        }
        out += "</li>\n";
    }
    out += indent;
    out += "</ol>\n";
}

// play_order is shared through the recursion and incremented before each use, so navPoints are
// numbered in document order, parent before children: [A[1, 2], B] numbers A 1, its chapters 2 and
// 3, B 4. The id is "p" plus the same number.
void append_nav_points(std::string& out, const std::vector<TocEntry>& entries, std::size_t& play_order,
                       std::string_view indent)
{
    for (const TocEntry& entry : entries) {
        const std::string order = std::to_string(++play_order);
        out += indent;
        out += "<navPoint id=\"p" + order + "\" playOrder=\"" + order + "\"><navLabel><text>";
        append_xml_text(out, entry.label);
        out += "</text></navLabel><content src=\"";
        out += entry.file;
        out += "\"/>";
        if (!entry.children.empty()) {
            out += '\n';
            append_nav_points(out, entry.children, play_order, std::string(indent) + "  ");
            out += indent;
        }
        out += "</navPoint>\n";
    }
}

// The NCX dtb:depth. toc_tree nests at most one level, so any entry with children means 2;
// otherwise 1, an empty list included.
std::size_t depth(const std::vector<TocEntry>& entries)
{
    for (const TocEntry& entry : entries)
        if (!entry.children.empty())
            return 2;
    return 1;
}

// "d12" for the twelfth document: the manifest id of a text document.
std::string document_id(std::size_t index)
{
    std::string id = "d"; // appended, not "d" + ...: GCC 12 warns falsely (-Wrestrict) about that at -O3
    id += std::to_string(index + 1);
    return id;
}

} // namespace

// Sums paragraph sizes per section. A paragraph that would push a non-empty document past
// max_document_bytes starts a new document that does not open the section. With paragraphs of 200,
// 100 and 50 KiB, the first stands alone (300 > 256) and the other two share a document. Because
// of the bytes > 0 test, one paragraph above the limit still gets a document to itself rather than
// being split. An empty section yields one document with no paragraphs, so its heading still gets
// a file.
std::vector<TextDocument> plan_documents(const Outline& outline)
{
    std::vector<TextDocument> documents;
    for (std::size_t s = 0; s < outline.sections.size(); ++s) {
        const Section& section = outline.sections[s];
        TextDocument document{s, section.first, section.first, true, {}};
        std::size_t bytes = 0;
        for (std::size_t p = section.first; p < section.end; ++p) {
            const std::size_t size = outline.paragraphs[p].size();
            if (bytes > 0 && bytes + size > max_document_bytes) {
                documents.push_back(document);
                document = TextDocument{s, p, p, false, {}};
                bytes = 0;
            }
            bytes += size;
            document.end = p + 1;
        }
        documents.push_back(document);
    }
    // Names in reading order that sort as they read: text/0001.xhtml, ...
    const int width = documents.size() < 10000 ? 4 : static_cast<int>(std::to_string(documents.size()).size());
    for (std::size_t i = 0; i < documents.size(); ++i) {
        char name[32];
        // 32 bytes hold "text/", up to 20 digits of a 64-bit size_t, ".xhtml" and the terminator.
        std::snprintf(name, sizeof name, "text/%0*zu.xhtml", width, i + 1);
        documents[i].file = name;
    }
    return documents;
}

std::string text_document(const Outline& outline, const TextDocument& document, std::string_view book_title)
{
    const Section& section = outline.sections[document.section];
    // Only a section's first document shows a heading. Continuations and sections with an empty
    // heading use the book title as <title> and get no h1/h2.
    const bool heading = document.opens_section && !section.heading.empty();
    // A reserve estimate: room for the head, the heading written twice (title and h1/h2), the book
    // title, and 8 bytes per paragraph for "<p>", "</p>" and the newline. Escaping can still grow
    // the string past it.
    std::size_t size = 512 + section.heading.size() * 2 + book_title.size();
    for (std::size_t p = document.first; p < document.end; ++p)
        size += outline.paragraphs[p].size() + 8;
    std::string out;
    out.reserve(size);
    out += head(heading ? section.heading : book_title, "../style.css");
    out += "<body>\n";
    if (heading) {
        // Volumes get h1 and every other kind h2, matching the stylesheet's two heading sizes.
        const char* tag = section.kind == SectionKind::volume ? "h1" : "h2";
        out += "<";
        out += tag;
        out += ">";
        append_xml_text(out, section.heading);
        out += "</";
        out += tag;
        out += ">\n";
    }
    for (std::size_t p = document.first; p < document.end; ++p) {
        out += "<p>";
        append_xml_text(out, outline.paragraphs[p]);
        out += "</p>\n";
    }
    out += "</body>\n</html>\n";
    return out;
}

// The EPUB 3 nav: the toc from toc_tree, then a hidden landmarks list with cover.xhtml when there
// is a cover and the first text document as body matter. With no documents, the body matter
// landmark is left out.
std::string navigation_document(const Outline& outline, const std::vector<TextDocument>& documents,
                                const BookFacts& facts)
{
    std::string out = head(facts.title, "style.css");
    out += "<body>\n<nav epub:type=\"toc\" id=\"toc\">\n  <h1>目录</h1>\n";
    append_nav_list(out, toc_tree(outline, documents), "  ");
    out += "</nav>\n<nav epub:type=\"landmarks\" hidden=\"hidden\">\n  <ol>\n";
    if (facts.cover)
        out += "    <li><a epub:type=\"cover\" href=\"cover.xhtml\">封面</a></li>\n";
    if (!documents.empty()) {
        out += "    <li><a epub:type=\"bodymatter\" href=\"";
        out += documents.front().file;
        out += "\">正文</a></li>\n";
    }
    out += "  </ol>\n</nav>\n</body>\n</html>\n";
    return out;
}

// The EPUB 2 counterpart of the nav, built from the same tree. dtb:uid carries the same identifier
// as the package's dc:identifier, and the page counts are 0 since no page list is written.
std::string ncx_document(const Outline& outline, const std::vector<TextDocument>& documents, const BookFacts& facts)
{
    const std::vector<TocEntry> tree = toc_tree(outline, documents);
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\" xml:lang=\"zh\">\n"
                      "<head>\n  <meta name=\"dtb:uid\" content=\"";
    append_xml_text(out, facts.identifier);
    out += "\"/>\n  <meta name=\"dtb:depth\" content=\"" + std::to_string(depth(tree))
        + "\"/>\n  <meta name=\"dtb:totalPageCount\" content=\"0\"/>\n"
          "  <meta name=\"dtb:maxPageNumber\" content=\"0\"/>\n</head>\n<docTitle><text>";
    append_xml_text(out, facts.title);
    out += "</text></docTitle>\n";
    if (!facts.author.empty()) {
        out += "<docAuthor><text>";
        append_xml_text(out, facts.author);
        out += "</text></docAuthor>\n";
    }
    out += "<navMap>\n";
    std::size_t play_order = 0;
    append_nav_points(out, tree, play_order, "  ");
    out += "</navMap>\n</ncx>\n";
    return out;
}

// Manifest ids are nav, ncx, style, cover-image and cover, then d1, d2, … by index in documents.
// The spine lists the cover page first when there is one, then every text document in plan order,
// which is the reading order.
std::string package_document(const std::vector<TextDocument>& documents, const BookFacts& facts)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"book-id\" "
                      "xml:lang=\"zh\">\n"
                      "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
                      "  <dc:identifier id=\"book-id\">";
    append_xml_text(out, facts.identifier);
    out += "</dc:identifier>\n  <dc:title>";
    append_xml_text(out, facts.title);
    out += "</dc:title>\n";
    if (!facts.author.empty()) {
        out += "  <dc:creator>";
        append_xml_text(out, facts.author);
        out += "</dc:creator>\n";
    }
    out += "  <dc:language>zh</dc:language>\n";
    if (!facts.description.empty()) {
        out += "  <dc:description>";
        append_xml_text(out, facts.description);
        out += "</dc:description>\n";
    }
    // Written unescaped, so modified must already be in the form BookFacts gives for it.
    out += "  <meta property=\"dcterms:modified\">" + facts.modified + "</meta>\n";
    if (facts.cover)
        out += "  <meta name=\"cover\" content=\"cover-image\"/>\n"; // for EPUB 2 reading systems
    out += "</metadata>\n<manifest>\n"
           "  <item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>\n"
           "  <item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>\n"
           "  <item id=\"style\" href=\"style.css\" media-type=\"text/css\"/>\n";
    if (facts.cover) {
        out += "  <item id=\"cover-image\" href=\"";
        out += facts.cover->file_name;
        out += "\" media-type=\"";
        out += facts.cover->media_type;
        out += "\" properties=\"cover-image\"/>\n"
               "  <item id=\"cover\" href=\"cover.xhtml\" media-type=\"application/xhtml+xml\"/>\n";
    }
    for (std::size_t i = 0; i < documents.size(); ++i)
        out += "  <item id=\"" + document_id(i) + "\" href=\"" + documents[i].file
            + "\" media-type=\"application/xhtml+xml\"/>\n";
    out += "</manifest>\n<spine toc=\"ncx\">\n";
    if (facts.cover)
        out += "  <itemref idref=\"cover\"/>\n";
    for (std::size_t i = 0; i < documents.size(); ++i)
        out += "  <itemref idref=\"" + document_id(i) + "\"/>\n";
    out += "</spine>\n</package>\n";
    return out;
}

// The alt text is the book title. Without a cover, src is left empty.
std::string cover_document(const BookFacts& facts)
{
    std::string out = head(facts.title, "style.css");
    out += "<body class=\"cover\" epub:type=\"cover\">\n<div class=\"cover\"><img src=\"";
    out += facts.cover ? facts.cover->file_name : "";
    out += "\" alt=\"";
    append_xml_text(out, facts.title);
    out += "\"/></div>\n</body>\n</html>\n";
    return out;
}

// Points reading systems to OEBPS/content.opf, so the package document must be stored under that
// name.
std::string_view container_document()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
           "  <rootfiles>\n"
           "    <rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>\n"
           "  </rootfiles>\n"
           "</container>\n";
}

std::string_view style_sheet()
{
    // A two-character indent instead of the source's full-width spaces, room between lines
    // for Chinese text, headings set apart; the cover fills the page.
    return "body { margin: 0; padding: 0 2%; line-height: 1.8; }\n"
           "p { text-indent: 2em; margin: 0 0 0.4em 0; }\n"
           "h1, h2 { text-align: center; font-weight: bold; line-height: 1.4; margin: 1.2em 0 1em 0; }\n"
           "h1 { font-size: 1.5em; }\n"
           "h2 { font-size: 1.25em; }\n"
           "nav ol { list-style-type: none; }\n"
           "body.cover { padding: 0; text-align: center; }\n"
           "div.cover { height: 100%; }\n"
           "div.cover img { max-width: 100%; max-height: 100%; }\n";
}

} // namespace lumavex::book
