#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "book/heading_lines.h"

using namespace lumavex::book;

namespace {

struct HeadingCase {
    const char* line;
    std::optional<HeadingLevel> expected;
};

const std::optional<HeadingLevel> chapter = HeadingLevel::chapter;
const std::optional<HeadingLevel> volume = HeadingLevel::volume;
const std::optional<HeadingLevel> text = std::nullopt;

std::string describe(const std::optional<HeadingLevel>& level)
{
    return !level ? "text" : *level == HeadingLevel::volume ? "volume" : "chapter";
}

} // namespace

// Every kind of heading line, and lines that start like one but are sentences of the text.
TEST(HeadingLines, TellsHeadingsFromText)
{
    const HeadingCase cases[] = {
        // 第 + number + unit, numbers of every kind
        {"第一章", chapter},
        {"第1章 少年", chapter},
        {"第１２章　风起", chapter},
        {"第一百二十三章：归来", chapter},
        {"第一千零一章 终局", chapter},
        {"第两百章", chapter},
        {"第〇章 缘起", chapter},
        {"第壹章 开端", chapter},
        {"第 12 章 标题", chapter},
        {"第十回 大闹天宫", chapter},
        {"第三节", chapter},
        {"第二集 重逢", chapter},
        {"第四篇 xx", chapter},
        {"第二章、启程", chapter},
        {"第3章-出发", chapter},
        {"第一章风起云涌", chapter},         // a title glued on
        {"第一章（上）", chapter},
        {"第一章 你好！", chapter},
        {"第五章 天才，还是疯子？", chapter}, // a comma inside a title that ends as a question
        {"第十章 结束。", chapter},           // a short title that ends with a full stop
        {"　　第一章 少年　　", chapter},      // indented, spaces after
        // in brackets, after 正文
        {"【第一章】少年", chapter},
        {"【第一章 少年】", chapter},
        {"[第3章] 少年", chapter},
        {"正文 第一章 少年", chapter},
        // volumes
        {"第一卷 开端", volume},
        {"第二部 风云", volume},
        {"【第三卷】", volume},
        {"第一卷 第三章 少年", chapter}, // names the chapter
        // the named headings
        {"序章", chapter},
        {"序章 初遇", chapter},
        {"序言", chapter},
        {"楔子", chapter},
        {"【楔子】", chapter},
        {"引子", chapter},
        {"前言", chapter},
        {"后记", chapter},
        {"尾声：重逢", chapter},
        {"终章", chapter},
        {"完本感言", chapter},
        {"完结感言：谢谢", chapter},
        {"番外", chapter},
        {"番外一 春日", chapter},
        {"番外篇：后来", chapter},
        // sentences of the text
        {"第二天一早，他就出发了。", text},
        {"第二天", text},
        {"第三章里写的那些事…", text},
        {"第一次见面", text},
        {"第一节课上，老师说", text},
        {"第十章了，你还没看完？", text},
        {"第三章 就这样结束了，然后他走了。", text}, // a title that ends as a sentence
        {"第一章，他说", text},
        {"第一卷 完", text}, // the end of a volume, not a heading
        {"第一卷完", text},
        {"第12a章", text},
        {"第章", text},
        {"第一", text},
        {"尾声渐近", text},
        {"前言不搭后语", text},
        {"后记得他", text},
        {"番外，他想", text},
        {"序章之后，他说道：", text},
        {"目录", text},
        {"正文第一章", text},
        {"", text},
        // too long for a heading of its own
        {"第一章 这是一个长得不像标题的标题这是一个长得不像标题的标题这是一个长得不像标题", text},
    };
    for (const HeadingCase& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(describe(heading_level(c.line)), describe(c.expected));
    }
}

TEST(HeadingLines, KnowsTheListingTitle)
{
    for (const char* line : {"目录", "目 录", "　目录　", "目錄"})
        EXPECT_TRUE(is_listing_title(line)) << line;
    for (const char* line : {"目录学", "本书目录", "目", ""})
        EXPECT_FALSE(is_listing_title(line)) << line;
}

// Malformed bytes never read past the line or stop the walk.
TEST(HeadingLines, ToleratesMalformedUtf8)
{
    EXPECT_EQ(describe(heading_level("第\xE4\xB8")), "text");
    EXPECT_EQ(describe(heading_level("\xFF\xFE第一章")), "text");
    EXPECT_EQ(describe(heading_level("第一章 \xC3")), "chapter");
}
