/*
 * Tests the EPUB maker from the outside. Each test builds its inputs in a scratch folder
 * (demo-site archives, hand-made zips, UTF-8 texts, broken or special files) and calls make_epub,
 * through make_file or directly. It then checks the summary, the book read back with the EPUB
 * reader, or the error's kind, path and OS error. others_in lists what else lies in the folder, so
 * a refused, failed or cancelled run can be shown to leave no temporary file behind. The cancel
 * test times one whole book first and uses a third of that time to stop a later run in its middle.
 */
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "book/make_epub.h"
#include "book_fixtures.h"
#include "demo/site_server.h"
#include "fixtures.h"
#include "support/epub_reader.h"
#include "zip_builder.h"

using namespace lumavex;
using namespace lumavex::test;
using book::BookErrorKind;
using book::BookInput;
using book::BookResult;

namespace {

// Makes a book from a file path alone, with no title, cover or cancel flag. Overwrite defaults to
// false, so an existing output makes the call fail.
BookResult make_file(const std::filesystem::path& input, const std::filesystem::path& out, bool overwrite = false)
{
    BookInput request;
    request.text = input;
    return book::make_epub(request, out, overwrite);
}

// Whatever is in the folder besides the named files: a temporary file left behind shows here.
std::vector<std::string> others_in(const ScratchFolder& folder, const std::vector<std::string>& expected)
{
    // tree gives each entry as a name, so expected names must be written the way tree writes them.
    // For example, a folder is "folder.txt/" and a link is "zero.txt -> /dev/zero", as the cases
    // below pass them.
    std::vector<std::string> others;
    for (const std::string& name : tree(folder.path()))
        if (std::find(expected.begin(), expected.end(), name) == expected.end())
            others.push_back(name);
    return others;
}

} // namespace

// The demo site's archives, as a download leaves them, become books with their chapters,
// title and author.
TEST(MakeEpub, DemoSiteArchives)
{
    demo::SiteServer site({});
    // Takes the first result page of the first category and needs at least three novels on it, one
    // book each.
    const auto novels = site.catalogue().page(site.catalogue().categories().front().number, 1);
    ASSERT_GE(novels.size(), 3u);
    ScratchFolder scratch;
    for (std::size_t n = 0; n < 3; ++n) {
        const demo::Novel& novel = *novels[n];
        SCOPED_TRACE(novel.title);
        const std::filesystem::path archive = scratch / (std::to_string(novel.id) + ".zip");
        write_bytes(archive, site.archive(novel));
        // default_epub_path puts "<id>.epub" beside "<id>.zip"; that file is read back below and
        // its size compared with the summary.
        const BookResult result = make_file(archive, book::default_epub_path(archive));
        ASSERT_TRUE(result.ok()) << book::book_error_kind_name(result.error().kind) << " " << result.error().path;
        EXPECT_EQ(result.value().summary.title, novel.title);
        EXPECT_EQ(result.value().summary.author, novel.author);
        // The demo archives hold GB18030 text, and the summary must report that encoding, the
        // text's name as "<title>.txt", and one text entry.
        EXPECT_EQ(result.value().summary.encoding, TextEncoding::gb18030);
        EXPECT_EQ(result.value().summary.text_name, novel.title + ".txt");
        EXPECT_EQ(result.value().summary.text_entries, 1u);

        const std::string epub = read_bytes(scratch / (std::to_string(novel.id) + ".epub"));
        EXPECT_EQ(result.value().summary.bytes, epub.size());
        const EpubContents book = read_epub(epub);
        const std::vector<TocItem> toc = nav_toc(book);
        // The nav table of contents has exactly as many items as the summary's chapter count. The
        // labels run in order, so the third item must be "第3章".
        ASSERT_EQ(toc.size(), result.value().summary.chapters);
        EXPECT_GE(toc.size(), 40u);
        for (std::size_t i = 0; i < toc.size(); ++i)
            EXPECT_EQ(toc[i].label, "第" + std::to_string(i + 1) + "章");
        const std::vector<std::string> text = reading_text(book);
        ASSERT_GE(text.size(), 2u);
        // The reading text begins with the head lines of the archive's text: the title in 《》, then
        // the author after 作者：.
        EXPECT_EQ(text[0], "《" + novel.title + "》");
        EXPECT_EQ(text[1], "作者：" + novel.author);
    }
}

// An archive with several texts: the largest one, named in the summary.
TEST(MakeEpub, LargestTextOfAnArchive)
{
    ScratchFolder scratch;
    const std::string small = to_gbk("《小》\n第一章\n短。\n");
    const std::string large = to_gbk("《大》\n第一章\n长长长长长长长长长长长长。\n第二章\n更长。\n");
    // The archive holds three .txt entries (one with an upper-case extension and a GBK-encoded
    // name) and a picture. The largest text is chosen, giving the title 大 and two chapters, while
    // text_entries counts all three texts but not the picture.
    write_bytes(scratch / "novel.zip", build_zip({ZipEntry("readme.txt", small), ZipEntry(to_gbk("正文.TXT"), large),
                                                  ZipEntry("cover.jpg", "\xFF\xD8\xFF"), ZipEntry("b.txt", small)}));
    const BookResult result = make_file(scratch / "novel.zip", scratch / "novel.epub");
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value().summary.title, "大");
    EXPECT_EQ(result.value().summary.text_name, "正文.TXT");
    EXPECT_EQ(result.value().summary.text_entries, 3u);
    EXPECT_EQ(result.value().summary.chapters, 2u);
}

TEST(MakeEpub, InputThatCannotBeRead)
{
    ScratchFolder scratch;
    write_bytes(scratch / "page.zip", "<html><body>Not Found</body></html>");
    write_bytes(scratch / "pictures.zip", build_zip({ZipEntry("cover.jpg", "\xFF\xD8\xFF")}));
    write_bytes(scratch / "empty.txt", "");
    std::filesystem::create_directory(scratch / "folder.txt");
    // /dev/zero has no end, and the case expects not_regular_input with os_error 0, so the maker
    // must refuse the link's target without reading it.
    std::filesystem::create_symlink("/dev/zero", scratch / "zero.txt"); // endless: never read
    struct Case {
        const char* name;
        BookErrorKind kind;
        int os_error;
    };
    // Each case names the error kind and the errno the result must carry, with 0 where none is
    // expected; the error's path is always the input's.
    const Case cases[] = {
        {"missing.txt", BookErrorKind::unreadable_input, ENOENT},
        {"missing.zip", BookErrorKind::unreadable_input, 0},
        {"folder.txt", BookErrorKind::not_regular_input, EISDIR},
        {"zero.txt", BookErrorKind::not_regular_input, 0},
        {"page.zip", BookErrorKind::broken_archive, 0},
        {"pictures.zip", BookErrorKind::no_text_in_archive, 0},
        {"empty.txt", BookErrorKind::empty_text, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BookResult result = make_file(scratch / c.name, scratch / "out.epub");
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(book::book_error_kind_name(result.error().kind), std::string(book::book_error_kind_name(c.kind)));
        EXPECT_EQ(result.error().path, scratch / c.name);
        EXPECT_EQ(result.error().os_error, c.os_error);
        // A failed run leaves no output file and, as checked after the loop, no other file besides
        // the inputs.
        EXPECT_FALSE(std::filesystem::exists(scratch / "out.epub"));
    }
    EXPECT_EQ(others_in(scratch, {"page.zip", "pictures.zip", "empty.txt", "folder.txt/", "zero.txt -> /dev/zero"}),
              std::vector<std::string>{});
}

// A book never replaces its own text, however the output names it.
TEST(MakeEpub, TheTextIsNeverItsOwnOutput)
{
    ScratchFolder scratch;
    const std::string text = "第一章\n正文。\n";
    write_bytes(scratch / "novel.txt", text);
    // link.epub is a symbolic link to the text, so writing through it would replace novel.txt. The
    // loop tries the plain path, the path through "." and the link, all with overwrite on. Each
    // must end as output_is_input and leave the text unchanged.
    std::filesystem::create_symlink(scratch / "novel.txt", scratch / "link.epub");
    for (const std::filesystem::path& out : {scratch / "novel.txt", scratch / "." / "novel.txt", scratch / "link.epub"}) {
        SCOPED_TRACE(out.string());
        const BookResult refused = make_file(scratch / "novel.txt", out, true);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().kind, BookErrorKind::output_is_input);
        EXPECT_EQ(read_bytes(scratch / "novel.txt"), text);
    }
}

// An existing book is kept unless overwriting was asked for; a failed write leaves nothing.
TEST(MakeEpub, OutputIsWrittenWholeOrNotAtAll)
{
    ScratchFolder scratch;
    write_bytes(scratch / "novel.txt", "第一章\n正文。\n");
    write_bytes(scratch / "novel.epub", "an older book");

    // Without overwrite, an existing output is an error that names the output's path, and the old
    // bytes stay.
    const BookResult kept = make_file(scratch / "novel.txt", scratch / "novel.epub");
    ASSERT_FALSE(kept.ok());
    EXPECT_EQ(kept.error().kind, BookErrorKind::output_exists);
    EXPECT_EQ(kept.error().path, scratch / "novel.epub");
    EXPECT_EQ(read_bytes(scratch / "novel.epub"), "an older book");

    const BookResult replaced = make_file(scratch / "novel.txt", scratch / "novel.epub", true);
    ASSERT_TRUE(replaced.ok());
    // The replaced book is a zip whose first entry is mimetype, and the summary's byte count
    // equals the file's size on disk.
    EXPECT_EQ(read_epub(read_bytes(scratch / "novel.epub")).entries.front().name, "mimetype");
    EXPECT_EQ(replaced.value().summary.bytes, std::filesystem::file_size(scratch / "novel.epub"));

    // An output folder that does not exist makes the write fail as unwritable_output, carrying
    // ENOENT.
    const BookResult nowhere = make_file(scratch / "novel.txt", scratch / "missing" / "novel.epub");
    ASSERT_FALSE(nowhere.ok());
    EXPECT_EQ(nowhere.error().kind, BookErrorKind::unwritable_output);
    EXPECT_EQ(nowhere.error().os_error, ENOENT);

    EXPECT_EQ(others_in(scratch, {"novel.txt", "novel.epub"}), std::vector<std::string>{});
    // Made with the default permissions, not a temporary file's 0600.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(std::filesystem::status(scratch / "novel.epub").permissions(),
              static_cast<std::filesystem::perms>(0666 & ~mask));
}

TEST(MakeEpub, DefaultOutputIsBesideTheInput)
{
    // Only the last extension is replaced: "novel.tar.gz" gives "novel.tar.epub". A dot in a
    // folder name is not taken as an extension, and a name without one gets ".epub" added.
    EXPECT_EQ(book::default_epub_path("books/1001.zip"), "books/1001.epub");
    EXPECT_EQ(book::default_epub_path("云海传说.txt"), "云海传说.epub");
    EXPECT_EQ(book::default_epub_path("a.b/novel"), "a.b/novel.epub");
    EXPECT_EQ(book::default_epub_path("novel.tar.gz"), "novel.tar.epub");
}

namespace {

// A long novel's text, UTF-8: `chapters` chapters of `paragraphs` paragraphs each.
std::string long_text(int chapters, int paragraphs)
{
    // The head is a title line and an author line, then a blank line. Each chapter is a "第N章 夜行"
    // heading followed by paragraphs indented with two full-width spaces.
    std::string text = "长夜书\n作者：某人\n\n";
    for (int c = 1; c <= chapters; ++c) {
        text += "第" + std::to_string(c) + "章 夜行\n";
        for (int p = 0; p < paragraphs; ++p)
            text += "　　他走过长街，灯火一盏一盏地熄灭，风里有雨的气味，远处传来第" + std::to_string(p) + "声钟响。\n";
    }
    return text;
}

} // namespace

// A maker asked to stop ends as cancelled and leaves nothing: no book, no part of one, an
// older book kept. Asked before it starts, and from another thread while it packs a text of
// 10 MB (a third into the time a whole book takes).
TEST(MakeEpub, CancelledLeavesNoBook)
{
    ScratchFolder scratch;
    // 1200 chapters of 80 paragraphs give 96,000 paragraph lines. The size is asserted above 10 MB
    // so that the run lasts long enough to be stopped in its middle.
    const std::string text = long_text(1200, 80);
    ASSERT_GT(text.size(), 10'000'000u);
    write_bytes(scratch / "novel.txt", text);
    BookInput input;
    input.text = scratch / "novel.txt";

    // The flag starts set, so the first call is cancelled before any work and must leave only
    // novel.txt.
    std::atomic<bool> cancel{true};
    input.cancel = &cancel;
    BookResult stopped = book::make_epub(input, scratch / "novel.epub");
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error().kind, BookErrorKind::cancelled);
    EXPECT_EQ(others_in(scratch, {"novel.txt"}), std::vector<std::string>{});

    // The whole book, timed, so that the next one is stopped in the middle.
    cancel = false;
    const auto begun = std::chrono::steady_clock::now();
    ASSERT_TRUE(book::make_epub(input, scratch / "whole.epub").ok());
    // This measured time of one whole book sets when the other thread raises the flag: a third of
    // the way in.
    const auto whole = std::chrono::steady_clock::now() - begun;

    write_bytes(scratch / "novel.epub", "an older book");
    std::thread canceller([&] {
        std::this_thread::sleep_for(whole / 3);
        cancel = true;
    });
    // Overwrite is asked for, yet the cancelled run must keep the older book's bytes and leave no
    // temporary file.
    stopped = book::make_epub(input, scratch / "novel.epub", true);
    canceller.join();
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error().kind, BookErrorKind::cancelled);
    EXPECT_EQ(read_bytes(scratch / "novel.epub"), "an older book");
    EXPECT_EQ(others_in(scratch, {"novel.txt", "whole.epub", "novel.epub"}), std::vector<std::string>{});

    // Cancelled in memory too.
    cancel = true;
    // make_epub_bytes builds the book in memory from the same text; with the flag already set, it
    // too must end as cancelled.
    input.text = book::TextBytes{text, "novel.txt"};
    EXPECT_EQ(book::make_epub_bytes(input).error().kind, BookErrorKind::cancelled);
}
