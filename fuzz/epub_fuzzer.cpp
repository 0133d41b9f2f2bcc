// Arbitrary bytes made into an EPUB in memory, as the text of a novel in any encoding: no
// crash, and whenever a book comes out its container is well-formed (mimetype first and
// stored, no extra fields or data descriptors, every CRC right), every XML document in it
// parses, the tables of contents agree, and the book holds as many headings and paragraphs
// as the text has.
//
// The first byte chooses options: bit 0 a cover, bit 1 a title and bit 2 an author taken from
// the text's first bytes (arbitrary bytes through the escaping), bit 3 a description.
#include <exception>
#include <string>

#include "book/book_outline.h"
#include "book/make_epub.h"
#include "fuzz_input.h"
#include "platform/text_file_decoding.h"
#include "support/epub_reader.h"

using namespace lumavex;

namespace {

bool is_xml(const std::string& name)
{
    return name.ends_with(".xhtml") || name.ends_with(".opf") || name.ends_with(".ncx") || name.ends_with(".xml");
}

void check_book(const std::string& text, const book::BookMade& result)
{
    const test::EpubContents epub = test::read_epub(result.epub);
    FUZZ_CHECK(result.summary.bytes == result.epub.size());
    FUZZ_CHECK(!epub.entries.empty());
    FUZZ_CHECK(epub.entries[0].name == "mimetype" && epub.entries[0].method == 0);
    FUZZ_CHECK(epub.entries[0].data == "application/epub+zip");
    FUZZ_CHECK(result.epub.compare(30, 28, "mimetypeapplication/epub+zip") == 0);
    for (const test::ZipEntryFacts& entry : epub.entries) {
        FUZZ_CHECK(entry.local_extra == 0 && entry.central_extra == 0 && !entry.data_descriptor);
        if (is_xml(entry.name))
            test::parse_xml(entry.data);
    }
    const std::vector<test::TocItem> nav = test::nav_toc(epub);
    FUZZ_CHECK(!nav.empty());
    FUZZ_CHECK(nav == test::ncx_toc(epub));
    for (const test::TocItem& item : nav)
        FUZZ_CHECK(epub.entry("OEBPS/" + item.target) != nullptr);
    FUZZ_CHECK(result.summary.chapters <= nav.size());

    // Every heading and paragraph of the text is one block of the book.
    const DecodedText decoded = decode_text_file(text);
    const book::Outline outline = book::outline_text(decoded.utf8);
    std::size_t blocks = outline.paragraphs.size();
    for (const book::Section& section : outline.sections)
        blocks += section.heading.empty() ? 0 : 1;
    FUZZ_CHECK(test::reading_text(epub).size() == blocks);
    FUZZ_CHECK(outline.chapter_count() == result.summary.chapters);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const unsigned options = data[0];
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    book::BookInput input;
    input.text = book::TextBytes{text, "fuzz.txt"};
    if ((options & 1) != 0)
        input.cover = "\x89PNG\r\n\x1A\n" + text.substr(0, 8);
    if ((options & 2) != 0)
        input.title = text.substr(0, 12);
    if ((options & 4) != 0)
        input.author = text.substr(0, 6);
    if ((options & 8) != 0)
        input.description = text.substr(0, 40);
    const book::BookResult result = book::make_epub_bytes(input);
    if (!result.ok() && book::is_cover_error(result.error().kind)) {
        // A cover of a picture's first bytes alone does not decode: refused, never packed.
        FUZZ_CHECK(input.cover.has_value());
        return 0;
    }
    if (!result.ok()) {
        // Only a text of blank lines makes no book.
        FUZZ_CHECK(result.error().kind == book::BookErrorKind::empty_text);
        const book::Outline outline = book::outline_text(decode_text_file(text).utf8);
        FUZZ_CHECK(outline.paragraphs.empty() && outline.sections.empty());
        return 0;
    }
    try {
        check_book(text, result.value());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "malformed book: %s\n", e.what());
        FUZZ_CHECK(false);
    }
    return 0;
}
