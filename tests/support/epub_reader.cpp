/*
 * Reads an EPUB back from its bytes in memory so tests can check both the zip container and the
 * book. read_epub walks the central directory, checks each entry against its local header and
 * CRC-32, and inflates its data. parse_xml turns one entry into an XmlNode tree through expat
 * callbacks that share a ParseState. The book helpers chain from container.xml to the package
 * document and on to the spine, navigation document or NCX, and any malformed step throws.
 */
#include "support/epub_reader.h"

#include <cstdint>
#include <functional>

#include <expat.h>
#include <zlib.h>

namespace lumavex::test {

namespace {

// root owns the tree; open holds raw pointers to elements started but not yet ended, innermost
// last, so its back receives new children and text.
struct ParseState {
    std::unique_ptr<XmlNode> root;
    std::vector<XmlNode*> open;
};

// expat's attributes alternate name and value and end with a null name; the node goes under the
// innermost open element, or becomes the root when none is open.
void on_start(void* user, const XML_Char* name, const XML_Char** attributes)
{
    auto& state = *static_cast<ParseState*>(user);
    auto node = std::make_unique<XmlNode>();
    node->name = name;
    for (std::size_t i = 0; attributes[i] != nullptr; i += 2)
        node->attributes[attributes[i]] = attributes[i + 1];
    XmlNode* raw = node.get();
    if (state.open.empty())
        state.root = std::move(node);
    else
        state.open.back()->children.push_back(std::move(node));
    state.open.push_back(raw);
}

// Adding the closed element's text to its parent keeps document order: for <p>a<b>x</b>c</p>, p
// gets "a", b collects "x" and hands it up at its end, then "c" follows, so p ends with "axc".
void on_end(void* user, const XML_Char*)
{
    auto& state = *static_cast<ParseState*>(user);
    XmlNode* closed = state.open.back();
    state.open.pop_back();
    if (!state.open.empty())
        state.open.back()->text += closed->text;
}

// Character data may arrive in several pieces and is not null-terminated, hence an append with an
// explicit length.
void on_text(void* user, const XML_Char* text, int length)
{
    auto& state = *static_cast<ParseState*>(user);
    if (!state.open.empty())
        state.open.back()->text.append(text, static_cast<std::size_t>(length));
}

// Little-endian, as zip stores numbers, built from the highest byte down: bytes 50 4b 05 06 give
// 0x06054b50. The bounds check makes a bad offset throw instead of reading past the string.
std::uint32_t le(const std::string& bytes, std::size_t pos, int count)
{
    if (pos + static_cast<std::size_t>(count) > bytes.size())
        throw std::runtime_error("zip: a header runs past the end");
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[pos + static_cast<std::size_t>(i)]);
    return value;
}

// Raw deflate (window bits -15: no zlib header or trailer) is inflated in one call into a buffer
// of exactly the stated size; anything but a finished stream that fills it exactly throws, so
// short or excess data never passes.
std::string inflate_raw(std::string_view compressed, std::size_t size)
{
    std::string out(size, '\0');
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK)
        throw std::runtime_error("zlib: inflateInit2");
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&stream, Z_FINISH);
    const bool whole = status == Z_STREAM_END && stream.total_out == size;
    inflateEnd(&stream);
    if (!whole)
        throw std::runtime_error("zip: deflated data does not inflate to its size");
    return out;
}

// "OEBPS/content.opf" gives "OEBPS/"; a name without a slash gives an empty prefix.
std::string folder_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Each li yields an item from its last a or span child (one without href gets an empty target),
// then any ol inside it is walked one level deeper; an li without a label adds nothing, but its
// nested list is still read.
void collect_toc(const XmlNode& list, int depth, std::vector<TocItem>& out)
{
    for (const auto& item : list.children) {
        if (item->name != "li")
            continue;
        const XmlNode* link = nullptr;
        for (const auto& child : item->children)
            if (child->name == "a" || child->name == "span")
                link = child.get();
        if (link != nullptr)
            out.push_back({link->text, link->attribute("href"), depth});
        for (const auto& child : item->children)
            if (child->name == "ol")
                collect_toc(*child, depth + 1, out);
    }
}

// Pre-order: each navPoint yields an item from the first text and content elements under it in
// document order, then its nested navPoints follow one level deeper. A missing label or content
// gives empty strings, not an error.
void collect_nav_points(const XmlNode& parent, int depth, std::vector<TocItem>& out)
{
    for (const auto& point : parent.children) {
        if (point->name != "navPoint")
            continue;
        const XmlNode* label = point->find("text");
        const XmlNode* content = point->find("content");
        out.push_back({label != nullptr ? label->text : "", content != nullptr ? content->attribute("src") : "", depth});
        collect_nav_points(*point, depth + 1, out);
    }
}

} // namespace

// Recursive pre-order walk starting with this node itself, so results are in document order; names
// compare as written, prefix included.
std::vector<const XmlNode*> XmlNode::find_all(std::string_view element) const
{
    std::vector<const XmlNode*> found;
    std::function<void(const XmlNode&)> walk = [&](const XmlNode& node) {
        if (node.name == element)
            found.push_back(&node);
        for (const auto& child : node.children)
            walk(*child);
    };
    walk(*this);
    return found;
}

const XmlNode* XmlNode::find(std::string_view element) const
{
    const auto found = find_all(element);
    return found.empty() ? nullptr : found.front();
}

std::string XmlNode::attribute(const std::string& key) const
{
    const auto it = attributes.find(key);
    return it == attributes.end() ? std::string() : it->second;
}

std::unique_ptr<XmlNode> parse_xml(std::string_view document)
{
    ParseState state;
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(parser, on_start, on_end);
    XML_SetCharacterDataHandler(parser, on_text);
    // The whole document goes in one call with the final flag set, so a truncated document is an
    // error too.
    const bool ok = XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1) == XML_STATUS_OK;
    // The message and line are taken before freeing, as both come from the parser's state.
    std::string error;
    if (!ok)
        error = std::string("XML: ") + XML_ErrorString(XML_GetErrorCode(parser)) + " at line "
            + std::to_string(XML_GetCurrentLineNumber(parser));
    XML_ParserFree(parser);
    if (!ok)
        throw std::runtime_error(error);
    if (!state.root)
        throw std::runtime_error("XML: no element");
    return std::move(state.root);
}

// Linear search; with duplicate names the first entry wins.
const ZipEntryFacts* EpubContents::entry(std::string_view name) const
{
    for (const ZipEntryFacts& e : entries)
        if (e.name == name)
            return &e;
    return nullptr;
}

const std::string& EpubContents::data(std::string_view name) const
{
    const ZipEntryFacts* found = entry(name);
    if (found == nullptr)
        throw std::runtime_error("the book has no " + std::string(name));
    return found->data;
}

// Entries are kept in central-directory order with their extra-field lengths and data-descriptor
// flag as found, so tests can check how the archive was laid out as well as what it holds.
EpubContents read_epub(const std::string& bytes)
{
    constexpr std::uint32_t end_signature = 0x06054b50;
    constexpr std::size_t end_size = 22;
    if (bytes.size() < end_size)
        throw std::runtime_error("zip: too short");
    // No archive comment is written, so the end record is the last 22 bytes.
    const std::size_t end = bytes.size() - end_size;
    if (le(bytes, end, 4) != end_signature)
        throw std::runtime_error("zip: no end of central directory record at the end");
    // Total entry count and the central directory's offset from the start of the file.
    const std::size_t count = le(bytes, end + 10, 2);
    std::size_t pos = le(bytes, end + 16, 4);
    EpubContents book;
    for (std::size_t i = 0; i < count; ++i) {
        if (le(bytes, pos, 4) != 0x02014b50)
            throw std::runtime_error("zip: bad central directory header");
        ZipEntryFacts entry;
        const std::uint32_t flags = le(bytes, pos + 8, 2);
        entry.method = static_cast<int>(le(bytes, pos + 10, 2));
        const std::uint32_t crc = le(bytes, pos + 16, 4);
        const std::size_t compressed = le(bytes, pos + 20, 4);
        const std::size_t size = le(bytes, pos + 24, 4);
        const std::size_t name_length = le(bytes, pos + 28, 2);
        entry.central_extra = le(bytes, pos + 30, 2);
        const std::size_t comment_length = le(bytes, pos + 32, 2);
        const std::size_t local = le(bytes, pos + 42, 4);
        entry.name = bytes.substr(pos + 46, name_length);
        entry.data_descriptor = (flags & 0x08) != 0;
        // The next central header follows this one's name, extra field and comment.
        pos += 46 + name_length + entry.central_extra + comment_length;

        if (le(bytes, local, 4) != 0x04034b50)
            throw std::runtime_error("zip: bad local header of " + entry.name);
        const std::size_t local_name_length = le(bytes, local + 26, 2);
        entry.local_extra = le(bytes, local + 28, 2);
        if (bytes.compare(local + 30, local_name_length, entry.name) != 0 || le(bytes, local + 14, 4) != crc
            || le(bytes, local + 18, 4) != compressed || le(bytes, local + 22, 4) != size)
            throw std::runtime_error("zip: local header of " + entry.name + " differs from the central directory");
        // Data follows the local header's own name and extra field, whose lengths may differ from
        // the central ones.
        const std::size_t data_start = local + 30 + local_name_length + entry.local_extra;
        if (data_start + compressed > bytes.size())
            throw std::runtime_error("zip: data of " + entry.name + " runs past the end");
        const std::string_view data(bytes.data() + data_start, compressed);
        if (entry.method == 0)
            entry.data = std::string(data);
        else if (entry.method == 8)
            entry.data = inflate_raw(data, size);
        else
            throw std::runtime_error("zip: unknown method of " + entry.name);
        // Also covers stored entries, which no inflation size check reaches.
        if (entry.data.size() != size
            || crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()), static_cast<uInt>(entry.data.size())) != crc)
            throw std::runtime_error("zip: CRC-32 of " + entry.name + " does not match");
        book.entries.push_back(std::move(entry));
    }
    return book;
}

std::string package_path(const EpubContents& book)
{
    const auto container = parse_xml(book.data("META-INF/container.xml"));
    const XmlNode* rootfile = container->find("rootfile");
    if (rootfile == nullptr)
        throw std::runtime_error("container.xml names no rootfile");
    return rootfile->attribute("full-path");
}

std::vector<std::string> spine_documents(const EpubContents& book)
{
    const std::string opf_path = package_path(book);
    const auto package = parse_xml(book.data(opf_path));
    std::map<std::string, std::string> hrefs;
    for (const XmlNode* item : package->find_all("item"))
        hrefs[item->attribute("id")] = folder_of(opf_path) + item->attribute("href");
    std::vector<std::string> documents;
    for (const XmlNode* itemref : package->find_all("itemref"))
        documents.push_back(hrefs.at(itemref->attribute("idref")));
    return documents;
}

std::vector<std::string> reading_text(const EpubContents& book)
{
    std::vector<std::string> text;
    for (const std::string& document : spine_documents(book)) {
        const auto root = parse_xml(book.data(document));
        // Descent stops at h1, h2 or p, whose text already includes its descendants', so inline
        // markup inside them adds no separate entries.
        std::function<void(const XmlNode&)> walk = [&](const XmlNode& node) {
            if (node.name == "h1" || node.name == "h2" || node.name == "p") {
                text.push_back(node.text);
                return;
            }
            for (const auto& child : node.children)
                walk(*child);
        };
        walk(*root);
    }
    return text;
}

std::vector<TocItem> nav_toc(const EpubContents& book)
{
    const std::string opf_path = package_path(book);
    const auto package = parse_xml(book.data(opf_path));
    std::string nav_path;
    // "nav" is matched as a substring of properties; the last matching item wins.
    for (const XmlNode* item : package->find_all("item"))
        if (item->attribute("properties").find("nav") != std::string::npos)
            nav_path = folder_of(opf_path) + item->attribute("href");
    const auto nav_document = parse_xml(book.data(nav_path));
    std::vector<TocItem> items;
    // Only navs typed toc are read, and only their direct ol children.
    for (const XmlNode* nav : nav_document->find_all("nav"))
        if (nav->attribute("epub:type") == "toc")
            for (const auto& child : nav->children)
                if (child->name == "ol")
                    collect_toc(*child, 1, items);
    return items;
}

std::vector<TocItem> ncx_toc(const EpubContents& book)
{
    const std::string opf_path = package_path(book);
    const auto package = parse_xml(book.data(opf_path));
    std::string ncx_path;
    // The NCX is found by media type; the last matching item wins.
    for (const XmlNode* item : package->find_all("item"))
        if (item->attribute("media-type") == "application/x-dtbncx+xml")
            ncx_path = folder_of(opf_path) + item->attribute("href");
    const auto ncx = parse_xml(book.data(ncx_path));
    std::vector<TocItem> items;
    if (const XmlNode* map = ncx->find("navMap"))
        collect_nav_points(*map, 1, items);
    return items;
}

std::string package_value(const EpubContents& book, std::string_view element)
{
    const auto package = parse_xml(book.data(package_path(book)));
    const XmlNode* found = package->find(element);
    return found == nullptr ? std::string() : found->text;
}

} // namespace lumavex::test
