#include <map>
#include <sstream>
#include <string>
#include <vector>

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
// error and no warning. Each start of the checker costs seconds of a Java machine, so the
// books are made first and checked in one run (EpubcheckBooks.java); each book holds as many
// of the shapes as it can.

namespace {

struct Verdict {
    int status = -1; // the checker's exit status for the book; -1: it never finished the book
    std::string report;
};

// The checker's verdict on each book, in one Java machine: the quick compiler only and the
// simple collector, as a run this short is over before the optimising compiler pays back.
std::map<std::string, Verdict> check_books(const std::vector<std::filesystem::path>& books)
{
    std::vector<std::string> argv{LUMAVEX_JAVA, "-XX:TieredStopAtLevel=1", "-XX:+UseSerialGC", "-cp",
                                  LUMAVEX_EPUBCHECK_JAR, EPUBCHECK_BOOKS};
    for (const auto& book : books)
        argv.push_back(book.string());
    const ProcessResult run = run_process(argv);
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;

    std::map<std::string, Verdict> verdicts;
    Verdict* current = nullptr;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("=== exit ", 0) == 0 && current) {
            current->status = std::stoi(line.substr(9));
            current = nullptr;
        } else if (line.rfind("=== ", 0) == 0) {
            current = &verdicts[line.substr(4)];
        } else if (current) {
            current->report += line + "\n";
        }
    }
    return verdicts;
}

// A cover, a description, front matter, a listing, volumes, named headings, a chapter split in
// parts, markup and forbidden characters in the text and in the title.
void make_book_with_everything(const std::filesystem::path& epub)
{
    std::string text = "《云海传说》\r\n作者：张三\r\n\r\n目录\r\n第一章 少年\r\n第二章 归来\r\n第三章 远行\r\n\r\n"
                       "楔子\r\n　　很久以前。\r\n第一卷 风起\r\n　　卷首语。\r\n第一章 少年\r\n"
                       "　　他说：“<b>&amp;</b>” \x01\x7F\xC2\x80\xEF\xBF\xBF 𠀀\r\n第二章 归来\r\n";
    for (int i = 0; i < 1500; ++i)
        text += "　　" + std::string(300, 'x') + "。\r\n";
    text += "第二卷 云散\r\n第三章 远行\r\n　　完。\r\n番外 后来\r\n完本感言\r\n　　谢谢。\r\n";
    book::BookInput input;
    input.text = book::TextBytes{text, "novel.txt"};
    input.title = "云海 <传说> & \"续\"";
    input.description = "一个关于云海的故事。\n第二行。";
    input.cover = png_picture();
    ASSERT_TRUE(book::make_epub(input, epub).ok());
}

// A plain text without headings, head or author, in UTF-16: numbered parts, no cover.
void make_text_without_headings(const std::filesystem::path& epub)
{
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "　　这是没有章节标题的一段文字，第" + std::to_string(i) + "段。\n";
    const auto source = epub.parent_path() / "plain.txt";
    write_bytes(source, to_utf16(text, false));
    book::BookInput input;
    input.text = source;
    const book::BookResult result = book::make_epub(input, epub);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value().summary.author, "");
}

// A download as the demo site serves it, and the book of an update of a demo novel: new
// chapters marked, a lost one kept at the end.
void make_demo_books(const std::filesystem::path& download_epub, const std::filesystem::path& update_epub)
{
    demo::SiteServer site({});
    const auto novels = site.catalogue().page(site.catalogue().categories().back().number, 1);
    ASSERT_FALSE(novels.empty());
    const auto folder = download_epub.parent_path();
    write_bytes(folder / "novel.zip", site.archive(*novels.front()));
    book::BookInput download;
    download.text = folder / "novel.zip";
    ASSERT_TRUE(book::make_epub(download, download_epub).ok());

    const demo::Novel& novel = *site.catalogue().novel(1002);
    write_bytes(folder / "1002.previous.zip", site.archive(novel));
    site.repost({.id = 1002, .added_chapters = 2, .removed_chapter = 5});
    write_bytes(folder / "1002.zip", site.archive(novel));
    auto read = book::ChapterChanges::read(folder / "1002.previous.zip", folder / "1002.zip");
    ASSERT_TRUE(read.ok());
    const auto& changes = read.value();
    book::BookInput update;
    update.text = folder / "1002.zip";
    update.revise = [&changes](book::Outline& outline) { changes->revise(outline); };
    ASSERT_TRUE(book::make_epub(update, update_epub).ok());
}

// The covers the module takes besides PNG: a JPEG and a GIF, each decoded before it went in.
void make_book_with_cover(const std::filesystem::path& epub, std::string picture)
{
    book::BookInput input;
    input.text = book::TextBytes{"第一章 开始\n　　正文。\n", "novel.txt"};
    input.cover = std::move(picture);
    ASSERT_TRUE(book::make_epub(input, epub).ok());
}

} // namespace

TEST(Epubcheck, EveryShapeOfBookPasses)
{
    ScratchFolder scratch;
    const std::vector<std::filesystem::path> books{scratch / "everything.epub", scratch / "plain.epub",
                                                   scratch / "demo-download.epub", scratch / "demo-update.epub",
                                                   scratch / "jpeg-cover.epub", scratch / "gif-cover.epub"};
    make_book_with_everything(books[0]);
    make_text_without_headings(books[1]);
    make_demo_books(books[2], books[3]);
    make_book_with_cover(books[4], jpeg_cover());
    make_book_with_cover(books[5], gif_cover());
    ASSERT_FALSE(HasFailure()) << "a book could not be made";

    const auto verdicts = check_books(books);
    for (const auto& book : books) {
        SCOPED_TRACE(book.filename().string());
        const auto found = verdicts.find(book.string());
        ASSERT_NE(found, verdicts.end()) << "the checker did not report on the book";
        EXPECT_EQ(found->second.status, 0) << found->second.report;
        EXPECT_NE(found->second.report.find("No errors or warnings detected"), std::string::npos)
            << found->second.report;
    }
}
