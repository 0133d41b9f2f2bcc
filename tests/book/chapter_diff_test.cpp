// The chapters an update added and lost, as words and as the new book shows them: the new
// ones marked in the table of contents, the lost ones kept in a section at the end.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "book/chapter_diff.h"
#include "book/make_epub.h"
#include "fixtures.h"
#include "support/epub_reader.h"
#include "support/scratch_folder.h"

using namespace lumavex;
using namespace lumavex::test;

namespace {

// A text of chapters, each heading followed by one paragraph of its own.
std::string chapters(const std::vector<std::string>& headings)
{
    std::string text = "《书》\n作者：某\n\n";
    for (const std::string& h : headings)
        text += h + "\n　　此为" + h + "的正文。\n";
    return text;
}

std::unique_ptr<book::ChapterChanges> changes_of(const ScratchFolder& scratch, const std::string& before,
                                                 const std::string& after)
{
    write_bytes(scratch / "previous.txt", before);
    write_bytes(scratch / "current.txt", after);
    auto read = book::ChapterChanges::read(scratch / "previous.txt", scratch / "current.txt");
    return read.ok() ? std::move(read.value()) : nullptr;
}

} // namespace

TEST(ChapterDiff, AddedAndLostChaptersInWords)
{
    const struct {
        const char* name;
        std::vector<std::string> before, after, added, removed;
        std::string words;
    } cases[] = {
        {"chapters added at the end", {"第1章", "第2章"}, {"第1章", "第2章", "第3章"}, {"第3章"}, {}, "+1 chapter (第3章)"},
        {"added and one lost", {"第1章", "第2章", "第3章"}, {"第1章", "第3章", "第4章", "第5章"},
         {"第4章", "第5章"}, {"第2章"}, "+2 chapters (第4章 … 第5章), −1 chapter (第2章)"},
        {"only lost", {"第1章 起", "第2章 承", "第3章 转"}, {"第1章 起"}, {}, {"第2章 承", "第3章 转"},
         "−2 chapters (第2章 承 … 第3章 转)"},
        {"a heading that comes once more", {"第1章", "番外 后来"}, {"第1章", "番外 后来", "番外 后来"}, {"番外 后来"}, {},
         "+1 chapter (番外 后来)"},
        {"nothing changed", {"第1章", "第2章"}, {"第1章", "第2章"}, {}, {}, ""},
    };
    ScratchFolder scratch("lumavex-chapter-diff");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto changes = changes_of(scratch, chapters(c.before), chapters(c.after));
        ASSERT_TRUE(changes);
        EXPECT_EQ(changes->diff().added, c.added);
        EXPECT_EQ(changes->diff().removed, c.removed);
        EXPECT_EQ(book::describe_chapter_diff(changes->diff()), c.words);
    }
}

TEST(ChapterDiff, TheBookMarksNewChaptersAndKeepsTheLostOnes)
{
    ScratchFolder scratch("lumavex-chapter-diff");
    const auto changes = changes_of(scratch, chapters({"第1章", "第2章", "第3章"}), chapters({"第1章", "第3章", "第4章"}));
    ASSERT_TRUE(changes);
    book::BookInput input;
    input.text = scratch / "current.txt";
    input.revise = [&changes](book::Outline& outline) { changes->revise(outline); };
    const book::BookResult made = book::make_epub_bytes(input);
    ASSERT_TRUE(made.ok());
    const EpubContents book = read_epub(made.value().epub);
    // The head of the text (title, author) is the first document, outside the table of contents.
    const std::vector<TocItem> expected = {
        {"第1章", "text/0002.xhtml", 1},
        {"第3章", "text/0003.xhtml", 1},
        {"第4章（新）", "text/0004.xhtml", 1},
        {"旧版本中的章节", "text/0005.xhtml", 1},
        {"第2章", "text/0006.xhtml", 2},
    };
    EXPECT_EQ(nav_toc(book), expected);
    const std::vector<std::string> text = reading_text(book);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), "此为第2章的正文。") << "the lost chapter's text is in the book";

    // Without a revision the same text makes the plain book.
    input.revise = nullptr;
    EXPECT_EQ(nav_toc(read_epub(book::make_epub_bytes(input).value().epub)).size(), 3u);
}
