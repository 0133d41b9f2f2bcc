#include <string>

#include <gtest/gtest.h>

#include "book/chapter_diff.h"
#include "book/make_epub.h"
#include "book_fixtures.h"
#include "demo/site_server.h"
#include "fixtures.h"
#include "support/child_process.h"
#include "support/pictures.h"

using namespace lumavex;
using namespace lumavex::test;

// epubcheck, the EPUB conformance checker, over books of every shape the module makes: no
// error and no warning. Each run starts a Java machine (seconds), so each test checks one
// book that holds as many of the shapes as it can.

namespace {

void expect_clean(const std::filesystem::path& epub)
{
    // The quick compiler only and the simple collector: a run this short is over before the
    // optimising compiler pays back, and it takes half the time.
    const ProcessResult run =
        run_process({LUMAVEX_JAVA, "-XX:TieredStopAtLevel=1", "-XX:+UseSerialGC", "-jar", LUMAVEX_EPUBCHECK_JAR,
                     "--failonwarnings", epub.string()});
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("No errors or warnings detected"), std::string::npos) << run.out << run.err;
}

} // namespace

// A cover, a description, front matter, a listing, volumes, named headings, a chapter split in
// parts, markup and forbidden characters in the text and in the title.
TEST(Epubcheck, BookWithEverything)
{
    std::string text = "《云海传说》\r\n作者：张三\r\n\r\n目录\r\n第一章 少年\r\n第二章 归来\r\n第三章 远行\r\n\r\n"
                       "楔子\r\n　　很久以前。\r\n第一卷 风起\r\n　　卷首语。\r\n第一章 少年\r\n"
                       "　　他说：“<b>&amp;</b>” \x01\x7F\xC2\x80\xEF\xBF\xBF 𠀀\r\n第二章 归来\r\n";
    for (int i = 0; i < 1500; ++i)
        text += "　　" + std::string(300, 'x') + "。\r\n";
    text += "第二卷 云散\r\n第三章 远行\r\n　　完。\r\n番外 后来\r\n完本感言\r\n　　谢谢。\r\n";
    ScratchFolder scratch;
    book::BookInput input;
    input.text = book::TextBytes{text, "novel.txt"};
    input.title = "云海 <传说> & \"续\"";
    input.description = "一个关于云海的故事。\n第二行。";
    input.cover = png_picture();
    const book::BookResult result = book::make_epub(input, scratch / "everything.epub");
    ASSERT_TRUE(result.ok());
    expect_clean(scratch / "everything.epub");
}

// A plain text without headings, head or author, in UTF-16: numbered parts, no cover.
TEST(Epubcheck, TextWithoutHeadings)
{
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "　　这是没有章节标题的一段文字，第" + std::to_string(i) + "段。\n";
    ScratchFolder scratch;
    write_bytes(scratch / "plain.txt", to_utf16(text, false));
    book::BookInput input;
    input.text = scratch / "plain.txt";
    const book::BookResult result = book::make_epub(input, scratch / "plain.epub");
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value().summary.author, "");
    expect_clean(scratch / "plain.epub");
}

// A download as the demo site serves it.
TEST(Epubcheck, DemoSiteArchive)
{
    demo::SiteServer site({});
    const auto novels = site.catalogue().page(site.catalogue().categories().back().number, 1);
    ASSERT_FALSE(novels.empty());
    ScratchFolder scratch;
    write_bytes(scratch / "novel.zip", site.archive(*novels.front()));
    book::BookInput input;
    input.text = scratch / "novel.zip";
    ASSERT_TRUE(book::make_epub(input, scratch / "novel.epub").ok());
    expect_clean(scratch / "novel.epub");
}

// The covers the module takes besides PNG: a JPEG and a GIF, each decoded before it went in.
TEST(Epubcheck, JpegAndGifCovers)
{
    ScratchFolder scratch;
    for (const auto& [name, picture] : {std::pair{"jpeg.epub", jpeg_cover()}, std::pair{"gif.epub", gif_cover()}}) {
        SCOPED_TRACE(name);
        book::BookInput input;
        input.text = book::TextBytes{"第一章 开始\n　　正文。\n", "novel.txt"};
        input.cover = picture;
        const book::BookResult result = book::make_epub(input, scratch / name);
        ASSERT_TRUE(result.ok());
        expect_clean(scratch / name);
    }
}

// The book of an update of a demo novel: new chapters marked, a lost one kept at the end.
TEST(Epubcheck, BookOfAnUpdate)
{
    demo::SiteServer site({});
    const demo::Novel& novel = *site.catalogue().novel(1002);
    ScratchFolder scratch;
    write_bytes(scratch / "1002.previous.zip", site.archive(novel));
    site.repost({.id = 1002, .added_chapters = 2, .removed_chapter = 5});
    write_bytes(scratch / "1002.zip", site.archive(novel));
    auto read = book::ChapterChanges::read(scratch / "1002.previous.zip", scratch / "1002.zip");
    ASSERT_TRUE(read.ok());
    const auto& changes = read.value();
    book::BookInput input;
    input.text = scratch / "1002.zip";
    input.revise = [&changes](book::Outline& outline) { changes->revise(outline); };
    ASSERT_TRUE(book::make_epub(input, scratch / "1002.epub").ok());
    expect_clean(scratch / "1002.epub");
}
