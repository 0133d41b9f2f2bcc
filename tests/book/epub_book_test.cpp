/*
 * Checks make_epub_bytes end to end. Each test builds a book from text bytes and reads it back
 * with read_epub to check the zip container, the reading text in every encoding, the tables of
 * contents, metadata, identifier, cover, long-chapter splitting, character replacement, numbered
 * parts and the refusal of blank text. make fixes the modification time, so a book depends only on
 * the text and the file name. made turns a failed result into an exception that names the error
 * kind.
 */
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "book/epub_documents.h"
#include "book/make_epub.h"
#include "book_fixtures.h"
#include "support/epub_reader.h"

using namespace lumavex;
using namespace lumavex::test;
using book::BookInput;
using book::BookResult;
using book::TextBytes;

namespace {

// A novel with a head, a volume, chapters, a named heading, markup characters and a
// character beyond the Basic Multilingual Plane.
const std::string novel =
    "《云海传说》\n作者：张三\n\n　　一个关于云海的故事。\n"
    "第一卷 风起\n"
    "第一章 少年\n　　他说：“<b>&amp;</b> \"引号\" 'x' > y”\n　　第二天，他又来了。\n"
    "第二章 归来\n　　𠀀字在这里。\n"
    "番外 后来\n　　完。\n";

// With a fixed modification time, the package's modified value is known and repeated builds of one
// text compare equal.
const std::chrono::system_clock::time_point fixed_time = std::chrono::sys_days{std::chrono::year{2024} / 5 / 6}
    + std::chrono::hours{7} + std::chrono::minutes{8} + std::chrono::seconds{9};

BookResult make(std::string bytes, std::string name = "novel.txt")
{
    BookInput input;
    input.text = TextBytes{std::move(bytes), std::move(name)};
    input.modified = fixed_time;
    return book::make_epub_bytes(input);
}

EpubContents made(const BookResult& result)
{
    // Throwing stops the test at the failure with the error kind's name, instead of reading an
    // archive that does not exist.
    if (!result.ok())
        throw std::runtime_error(std::string("no book: ") + book::book_error_kind_name(result.error().kind));
    return read_epub(result.value().epub);
}

} // namespace

// What reading systems and epubcheck read first: mimetype as the first entry, stored, with no
// extra field, so that "application/epub+zip" stands at byte 38 of the file.
TEST(EpubBook, ContainerStartsWithPlainMimetype)
{
    const BookResult result = make(novel);
    const EpubContents book = made(result);
    // The local header's fixed part is 30 bytes, so the first entry's name starts at byte 30. With
    // an 8-byte name and no extra field, its stored data starts at byte 38.
    EXPECT_EQ(result.value().epub.substr(30, 8), "mimetype");
    EXPECT_EQ(result.value().epub.substr(38, 20), "application/epub+zip");
    ASSERT_FALSE(book.entries.empty());
    EXPECT_EQ(book.entries[0].name, "mimetype");
    EXPECT_EQ(book.entries[0].method, 0);
    // The summary's byte count is the length of the whole archive.
    EXPECT_EQ(result.value().summary.bytes, result.value().epub.size());
    for (const ZipEntryFacts& entry : book.entries) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(entry.local_extra, 0u);
        EXPECT_EQ(entry.central_extra, 0u);
        EXPECT_FALSE(entry.data_descriptor);
        if (entry.name != "mimetype") {
            EXPECT_EQ(entry.method, 8);
        }
        // Every entry whose name ends like an XML document must parse as XML.
        const bool xml = entry.name.ends_with(".xhtml") || entry.name.ends_with(".opf")
            || entry.name.ends_with(".ncx") || entry.name.ends_with(".xml");
        if (xml) {
            EXPECT_NO_THROW(parse_xml(entry.data));
        }
    }
    EXPECT_EQ(package_path(book), "OEBPS/content.opf");
}

// The same novel in every encoding and with every line end gives the same book text: every
// paragraph of the source, in order, character for character, less its indent.
TEST(EpubBook, EveryParagraphSurvivesInEveryEncoding)
{
    // Every encoding and line-end variant below must give these paragraphs, taken from the plain
    // UTF-8 novel.
    const std::vector<std::string> expected = expected_paragraphs(novel);
    std::string crlf;
    std::string cr;
    // Only line ends change: no byte of a multi-byte UTF-8 character equals '\n'.
    for (char c : novel) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        cr += c == '\n' ? '\r' : c;
    }
    // Code page 936 lacks 𠀀; GB18030 writes it in four bytes (95 32 82 36).
    const std::size_t rare = novel.find("𠀀");
    const std::string gb18030 =
        to_gbk(novel.substr(0, rare)) + "\x95\x32\x82\x36" + to_gbk(novel.substr(rare + std::string("𠀀").size()));
    struct Case {
        const char* name;
        std::string bytes;
        TextEncoding encoding;
    };
    const Case cases[] = {
        {"UTF-8", novel, TextEncoding::utf8},
        {"UTF-8, CR LF", crlf, TextEncoding::utf8},
        {"UTF-8, CR", cr, TextEncoding::utf8},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + novel, TextEncoding::utf8_with_bom},
        {"UTF-16LE", to_utf16(crlf, false), TextEncoding::utf16le},
        {"UTF-16BE", to_utf16(novel, true), TextEncoding::utf16be},
        {"GB18030", gb18030, TextEncoding::gb18030},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BookResult result = make(c.bytes);
        EXPECT_EQ(result.value().summary.encoding, c.encoding);
        EXPECT_EQ(reading_text(made(result)), expected);
    }
}

TEST(EpubBook, TableOfContentsNestsChaptersInVolumes)
{
    const EpubContents book = made(make(novel));
    // The volume sits at depth 1 with its chapters, 番外 included, at depth 2. Document 0001 holds
    // the head and is not listed.
    const std::vector<TocItem> expected = {{"第一卷 风起", "text/0002.xhtml", 1},
                                           {"第一章 少年", "text/0003.xhtml", 2},
                                           {"第二章 归来", "text/0004.xhtml", 2},
                                           {"番外 后来", "text/0005.xhtml", 2}};
    EXPECT_EQ(nav_toc(book), expected);
    // The EPUB 3 navigation document and the NCX must list the same entries.
    EXPECT_EQ(ncx_toc(book), expected);
    // The front matter leads the spine, though not the table of contents.
    EXPECT_EQ(spine_documents(book).front(), "OEBPS/text/0001.xhtml");
}

TEST(EpubBook, MetadataFromTheHeadOrTheOptions)
{
    const BookResult from_head = make(novel);
    EXPECT_EQ(from_head.value().summary.title, "云海传说");
    EXPECT_EQ(from_head.value().summary.author, "张三");
    // Three chapters: the volume heading is not counted, and 番外 is.
    EXPECT_EQ(from_head.value().summary.chapters, 3u);
    const EpubContents book = made(from_head);
    EXPECT_EQ(package_value(book, "dc:title"), "云海传说");
    EXPECT_EQ(package_value(book, "dc:creator"), "张三");
    EXPECT_EQ(package_value(book, "dc:language"), "zh");
    EXPECT_EQ(package_value(book, "meta"), "2024-05-06T07:08:09Z"); // dcterms:modified comes first
    // With no description given, the package's description is empty.
    EXPECT_EQ(package_value(book, "dc:description"), "");

    BookInput input;
    input.text = TextBytes{novel, "novel.txt"};
    // A title with markup characters must read back exactly as given after the package is parsed.
    input.title = "别名 <&>";
    // An empty author replaces the head's author instead of falling back to it, and no dc:creator
    // element is written.
    input.author = "";
    input.description = "一段简介。";
    const BookResult overridden = book::make_epub_bytes(input);
    const EpubContents other = made(overridden);
    EXPECT_EQ(package_value(other, "dc:title"), "别名 <&>");
    EXPECT_EQ(package_value(other, "dc:creator"), ""); // an empty author is left out
    EXPECT_TRUE(parse_xml(other.data("OEBPS/content.opf"))->find_all("dc:creator").empty());
    EXPECT_EQ(package_value(other, "dc:description"), "一段简介。");

    // Without a head: the file name.
    const BookResult from_name = make("第一章\n正文。\n", "《别的书》作者：李四.txt");
    EXPECT_EQ(from_name.value().summary.title, "别的书");
    EXPECT_EQ(from_name.value().summary.author, "李四");
}

// The same input gives the same identifier, whenever it is made; another text another one.
TEST(EpubBook, IdentifierIsStable)
{
    const std::string first = package_value(made(make(novel)), "dc:identifier");
    BookInput later;
    later.text = TextBytes{novel, "novel.txt"};
    // Made 400 days later, the book must still get the same identifier.
    later.modified = fixed_time + std::chrono::hours{24 * 400};
    const EpubContents again = made(book::make_epub_bytes(later));
    EXPECT_EQ(package_value(again, "dc:identifier"), first);
    // The NCX's first meta element carries the same identifier.
    EXPECT_EQ(parse_xml(again.data("OEBPS/toc.ncx"))->find("meta")->attribute("content"), first); // dtb:uid
    EXPECT_NE(package_value(made(make(novel + "　　多一段。\n")), "dc:identifier"), first);
    EXPECT_EQ(first.substr(0, 9), "urn:uuid:");
    EXPECT_EQ(first.size(), 9u + 36u);
    // In the 8-4-4-4-12 form, character 14 after the prefix is the first of the third group, which
    // holds the version digit.
    EXPECT_EQ(first[9 + 14], '8'); // version 8
}

TEST(EpubBook, CoverIsTheFirstPage)
{
    BookInput input;
    input.text = TextBytes{novel, "novel.txt"};
    input.cover = png_picture();
    const EpubContents book = made(book::make_epub_bytes(input));
    const ZipEntryFacts* picture = book.entry("OEBPS/cover.png");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->data, *input.cover);
    // The cover is stored uncompressed, with its bytes unchanged.
    EXPECT_EQ(picture->method, 0);
    const auto package = parse_xml(book.data("OEBPS/content.opf"));
    std::string cover_properties;
    // Finds the manifest item with id cover-image and joins its properties, href and media type.
    for (const XmlNode* item : package->find_all("item"))
        if (item->attribute("id") == "cover-image")
            cover_properties = item->attribute("properties") + " " + item->attribute("href") + " "
                + item->attribute("media-type");
    EXPECT_EQ(cover_properties, "cover-image cover.png image/png");
    bool epub2_cover = false;
    // EPUB 2 readers find the cover through a meta element named cover that points at the same
    // item id.
    for (const XmlNode* meta : package->find_all("meta"))
        epub2_cover = epub2_cover || (meta->attribute("name") == "cover" && meta->attribute("content") == "cover-image");
    EXPECT_TRUE(epub2_cover);
    // The cover page comes first in the spine, before the front matter.
    EXPECT_EQ(spine_documents(book).front(), "OEBPS/cover.xhtml");
    EXPECT_EQ(parse_xml(book.data("OEBPS/cover.xhtml"))->find("img")->attribute("src"), "cover.png");

    // Bytes shaped like a WebP header are refused with not_a_picture, not taken as a cover.
    input.cover = "RIFF\x10\0\0\0WEBPVP8 ";
    const BookResult refused = book::make_epub_bytes(input);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, book::BookErrorKind::not_a_picture);
}

// A chapter too long for one document goes on in further documents; the table of contents
// names it once.
TEST(EpubBook, LongChapterIsSplit)
{
    std::string text = "第一章 长\n";
    for (int i = 0; i < 3000; ++i)
        text += "　　" + std::to_string(i) + std::string(240, 'x') + "。\n";
    text += "第二章 短\n　　完。\n";
    const EpubContents book = made(make(text));
    const std::vector<std::string> documents = spine_documents(book);
    EXPECT_GE(documents.size(), 4u); // 750 KB in pieces of at most 256 KiB, and the second chapter
    for (const std::string& document : documents) // the paragraphs' bytes, and their markup
        EXPECT_LE(book.data(document).size(), book::max_document_bytes + 32 * 1024);
    // The long chapter is listed once, at its first document. The second chapter's href is the
    // last spine path without its 6-byte "OEBPS/" prefix.
    EXPECT_EQ(nav_toc(book), (std::vector<TocItem>{{"第一章 长", "text/0001.xhtml", 1},
                                                   {"第二章 短", documents.back().substr(6), 1}}));
    EXPECT_EQ(reading_text(book), expected_paragraphs(text));
}

// Characters an EPUB document may not hold become U+FFFD; everything else stays.
TEST(EpubBook, ForbiddenCharactersAreReplaced)
{
    // Each escaped byte sequence here must come back as one U+FFFD, in the heading as well as in
    // the paragraph, while the tab between f and g stays.
    const std::string text = "第一章 甲\x01乙\n　　a\x7F b\xC2\x80 c\xEF\xBF\xBF d\xEF\xB7\x90 e\x1F f\tg\n";
    const std::string replaced = "\xEF\xBF\xBD";
    const BookResult result = make(text);
    EXPECT_EQ(reading_text(made(result)),
              (std::vector<std::string>{"第一章 甲" + replaced + "乙", "a" + replaced + " b" + replaced + " c" + replaced
                                            + " d" + replaced + " e" + replaced + " f\tg"}));
}

TEST(EpubBook, TextWithoutHeadingsIsNumberedParts)
{
    std::string text;
    // There are no headings: 100 paragraphs of 600 x and 。 each, so the book is cut into parts
    // labelled 1, 2 and so on.
    for (int i = 0; i < 100; ++i)
        text += "　　" + std::string(600, 'x') + "。\n";
    const BookResult result = make(text);
    const EpubContents book = made(result);
    const std::vector<TocItem> toc = nav_toc(book);
    // The table of contents has one entry per part, matching the summary's chapter count.
    ASSERT_EQ(toc.size(), result.value().summary.chapters);
    ASSERT_GE(toc.size(), 2u);
    for (std::size_t i = 0; i < toc.size(); ++i)
        EXPECT_EQ(toc[i].label, std::to_string(i + 1));
    EXPECT_EQ(reading_text(book), expected_paragraphs(text));
}

TEST(EpubBook, BlankTextMakesNoBook)
{
    // Empty bytes, only line ends and an indent, or only a UTF-8 byte order mark: each is refused
    // with empty_text.
    for (const char* text : {"", "\r\n　　\r\n", "\xEF\xBB\xBF"}) {
        const BookResult result = make(text);
        ASSERT_FALSE(result.ok()) << text;
        EXPECT_EQ(result.error().kind, book::BookErrorKind::empty_text);
    }
}
