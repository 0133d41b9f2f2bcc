/*
 * Checks outline_text, which splits a text into paragraphs and groups them into sections: front
 * matter, volumes, chapters, or parts of a target size when there are no headings. reading_order
 * flattens an outline into one list, with a marker line for each section followed by that
 * section's paragraphs. Most tests therefore compare a whole expected reading order at once. The
 * cases cover indents and line ends, volumes, listings of chapters taken as text, part cutting and
 * blank input.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "book/book_outline.h"

using namespace lumavex::book;

namespace {

// Headings and paragraphs in reading order, each marked with its kind.
std::vector<std::string> reading_order(const Outline& outline)
{
    std::vector<std::string> out;
    // Front matter and parts get bare markers; only volumes and chapters show their heading.
    for (const Section& section : outline.sections) {
        switch (section.kind) {
        case SectionKind::front_matter:
            out.push_back("[front]");
            break;
        case SectionKind::volume:
            out.push_back("[volume] " + std::string(section.heading));
            break;
        case SectionKind::chapter:
            out.push_back("[chapter] " + std::string(section.heading));
            break;
        case SectionKind::part:
            out.push_back("[part]");
            break;
        }
        // A section covers the half-open paragraph range [first, end).
        for (std::size_t p = section.first; p < section.end; ++p)
            out.push_back(std::string(outline.paragraphs[p]));
    }
    return out;
}

using Lines = std::vector<std::string>;

} // namespace

// Every line that is not blank comes back, in order, character for character, less its indent.
TEST(BookOutline, KeepsEveryParagraphInOrder)
{
    // The text mixes CR LF and LF ends and has several kinds of indent, with trailing spaces and a
    // trailing tab. It also has a line of spaces and a line that only begins with a chapter
    // number.
    const std::string text = "《书》\r\n作者：某人\r\n\r\n"
                             "　　简介的一段。  \r\n"
                             "第一章 少年\r\n"
                             "　　他说：“<a> & b”\t\r\n"
                             "\t  第二天，他又来了。\r\n"
                             "   \r\n"
                             "\xC2\xA0\xE3\x80\x80第三章里写的那些事…\n"
                             "第二章\n"
                             "最后一行没有行尾";
    const Outline outline = outline_text(text);
    // Only leading white space is removed, and the all-space line is dropped. The line starting
    // with 第三章 stays a paragraph of the first chapter.
    EXPECT_EQ(reading_order(outline), (Lines{"[front]", "《书》", "作者：某人", "简介的一段。  ", "[chapter] 第一章 少年",
                                             "他说：“<a> & b”\t", "第二天，他又来了。", "第三章里写的那些事…",
                                             "[chapter] 第二章", "最后一行没有行尾"}));
    // The front matter does not count as a chapter.
    EXPECT_EQ(outline.chapter_count(), 2u);
}

TEST(BookOutline, CutsLinesAtEveryKindOfLineEnd)
{
    // Each separator here ends a line. The literal is split after \x0B and \x0C because a
    // following e or f would otherwise be read as more hex digits. The extra CR before CR LF only
    // makes a blank line, which is dropped.
    const std::string text = "a\rb\r\nc\nd\x0B" "e\x0C" "f\xC2\x85g\xE2\x80\xA8h\xE2\x80\xA9i\r\r\nj";
    EXPECT_EQ(reading_order(outline_text(text)),
              (Lines{"[part]", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}));
    // Bytes that only start like a line end stay in the line: U+0080, U+2026 (…).
    EXPECT_EQ(reading_order(outline_text("x\xC2\x80y\xE2\x80\xA6z")), (Lines{"[part]", "x\xC2\x80y\xE2\x80\xA6z"}));
}

TEST(BookOutline, VolumesHoldTheirChapters)
{
    // The paragraph between a volume heading and its first chapter belongs to the volume, and 番外
    // counts as a chapter.
    const Outline outline = outline_text("第一卷 开端\n卷首语。\n第一章 甲\n正文。\n第二章 乙\n正文。\n"
                                         "第二卷 风云\n第三章 丙\n正文。\n番外 后来\n正文。\n");
    EXPECT_EQ(reading_order(outline),
              (Lines{"[volume] 第一卷 开端", "卷首语。", "[chapter] 第一章 甲", "正文。", "[chapter] 第二章 乙", "正文。",
                     "[volume] 第二卷 风云", "[chapter] 第三章 丙", "正文。", "[chapter] 番外 后来", "正文。"}));
    EXPECT_EQ(outline.chapter_count(), 4u);
}

// A listing of the chapters before the text becomes paragraphs, not empty chapters.
TEST(BookOutline, ListingOfChaptersIsText)
{
    struct Case {
        const char* name;
        std::string text;
        Lines expected;
    };
    // In these cases a run of headings is taken as a listing when 目录 heads it or when the same
    // headings come again later. A run of headings with neither, or a volume heading followed by
    // its chapter, still opens sections. A heading repeated at once becomes its chapter's first
    // paragraph.
    const Case cases[] = {
        {"after 目录, straight into the first chapter",
         "书名\n目录\n第一章 甲\n第二章 乙\n\n第三章 丙\n\n第一章 甲\n正文一。\n第二章 乙\n正文二。\n第三章 丙\n正文三。\n",
         {"[front]", "书名", "目录", "第一章 甲", "第二章 乙", "第三章 丙", "[chapter] 第一章 甲", "正文一。",
          "[chapter] 第二章 乙", "正文二。", "[chapter] 第三章 丙", "正文三。"}},
        {"without a title, with volumes, then a synopsis",
         "第一卷 上\n第一章 甲\n第二章 乙\n第二卷 下\n第三章 丙\n简介：一个故事。\n"
         "第一卷 上\n第一章 甲\n正文一。\n第二章 乙\n正文二。\n第二卷 下\n第三章 丙\n正文三。\n",
         {"[front]", "第一卷 上", "第一章 甲", "第二章 乙", "第二卷 下", "第三章 丙", "简介：一个故事。",
          "[volume] 第一卷 上", "[chapter] 第一章 甲", "正文一。", "[chapter] 第二章 乙", "正文二。", "[volume] 第二卷 下",
          "[chapter] 第三章 丙", "正文三。"}},
        {"two entries after 目录",
         "目录\n第一章 甲\n第二章 乙\n第一章 甲\n正文一。\n第二章 乙\n正文二。\n",
         {"[front]", "目录", "第一章 甲", "第二章 乙", "[chapter] 第一章 甲", "正文一。", "[chapter] 第二章 乙", "正文二。"}},
        {"two headings in a row without a listing title stay chapters",
         "第一章 甲\n第二章 乙\n正文二。\n",
         {"[chapter] 第一章 甲", "[chapter] 第二章 乙", "正文二。"}},
        {"a volume heading right before its first chapter is no listing",
         "第一部 天\n第一卷 地\n第一章 甲\n正文一。\n",
         {"[volume] 第一部 天", "[volume] 第一卷 地", "[chapter] 第一章 甲", "正文一。"}},
        {"a heading repeated at once is the chapter's first line",
         "第一章 甲\n\n第一章 甲\n正文一。\n第二章 乙\n第二章　乙\n正文二。\n",
         {"[chapter] 第一章 甲", "第一章 甲", "正文一。", "[chapter] 第二章 乙", "第二章　乙", "正文二。"}},
        {"a listing at the end",
         "第一章 甲\n正文一。\n目录\n第一章 甲\n第二章 乙\n第三章 丙\n",
         {"[chapter] 第一章 甲", "正文一。", "目录", "第一章 甲", "第二章 乙", "第三章 丙"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reading_order(outline_text(c.text)), c.expected);
    }
}

TEST(BookOutline, TextWithoutHeadingsIsCutIntoParts)
{
    // 100 paragraphs of 1,000 bytes: parts end at the first paragraph end past the target.
    std::string text;
    Lines paragraphs;
    for (int i = 0; i < 100; ++i) {
        // Each paragraph is exactly 1,000 bytes: its index, x filler, and the 3-byte 。; e.g. i =
        // 42 gives 2 + 995 + 3.
        std::string paragraph = std::to_string(i) + std::string(997 - std::to_string(i).size(), 'x') + "。";
        paragraphs.push_back(paragraph);
        // The indent and CR LF are not counted, since the outline trims the indent and cuts at the
        // line end.
        text += "　　" + paragraph + "\r\n";
    }
    const Outline outline = outline_text(text);
    ASSERT_EQ(outline.paragraphs.size(), paragraphs.size());
    // per_part is the number of 1,000-byte paragraphs needed to pass part_target_bytes, rounded
    // up; if it were 20,000, per_part would be 20 and 100 paragraphs would make 5 parts.
    const std::size_t per_part = (part_target_bytes + 999) / 1000;
    ASSERT_EQ(outline.sections.size(), (paragraphs.size() + per_part - 1) / per_part);
    for (std::size_t s = 0; s < outline.sections.size(); ++s) {
        const Section& section = outline.sections[s];
        EXPECT_EQ(section.kind, SectionKind::part);
        EXPECT_EQ(section.first, s * per_part);
        // The last part holds whatever paragraphs are left, so it may be shorter.
        EXPECT_EQ(section.end, std::min(paragraphs.size(), (s + 1) * per_part));
    }
    for (std::size_t p = 0; p < paragraphs.size(); ++p)
        EXPECT_EQ(outline.paragraphs[p], paragraphs[p]);
    // Parts count as chapters.
    EXPECT_EQ(outline.chapter_count(), outline.sections.size());
}

TEST(BookOutline, BlankTextHasNothing)
{
    // Empty text, text of only line ends, and text of only indents and spaces all give no
    // paragraphs and no sections.
    for (const char* text : {"", "\r\n\r\n", "　　\n \t\n"}) {
        const Outline outline = outline_text(text);
        EXPECT_TRUE(outline.paragraphs.empty());
        EXPECT_TRUE(outline.sections.empty());
    }
}
