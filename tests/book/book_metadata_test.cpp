/*
 * Checks that read_head finds a title and an author in the first lines of an outlined text, in
 * several layouts, and gives empty values when they come after the first heading, past head_lines
 * lines, or in an ordinary long paragraph. Checks that read_file_name splits a file stem into a
 * title and an author.
 */
#include <string>

#include <gtest/gtest.h>

#include "book/book_metadata.h"

using namespace lumavex::book;

TEST(BookMetadata, ReadsTitleAndAuthorFromTheHead)
{
    struct Case {
        const char* text;
        const char* title;
        const char* author;
    };
    const Case cases[] = {
        {"《云海传说》\r\n作者：张三\r\n\r\n第一章\r\n正文。", "云海传说", "张三"},
        {"《云海传说》作者：张三\n第一章\n正文。", "云海传说", "张三"},
        {"《云海传说》 全集\n 作 者 : 张三  著\n第一章\n正文。", "云海传说", "张三"},
        {"书名：云海传说\n作者: 李四\n第一章\n正文。", "云海传说", "李四"},
        {"书名：云海传说 作者：王五\n第一章\n正文。", "云海传说", "王五"},
        {"《作家之路》作者：钱七\n第一章\n正文。", "作家之路", "钱七"},       // 作 inside the title
        {"本书来自网络\n\n　　《云海传说》\n作者：张三\n第一章\n正文。", "云海传说", "张三"}, // after a notice
        {"第一章\n《云海传说》\n作者：张三\n", "", ""},                       // not the head any more
        {"《道德经》有云：道可道，非常道；名可名，非常名。无名天地之始，有名万物之母。故常无欲以观其妙，常有欲以观其徼。\n第一章\n正文。",
         "", ""}, // a paragraph that starts with a book's name
        {"没有标题的一段话。\n又一段。", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // read_head is given the outline built from the text, not the raw bytes.
        const TitleAndAuthor found = read_head(outline_text(c.text));
        EXPECT_EQ(found.title, c.title);
        EXPECT_EQ(found.author, c.author);
    }
}

TEST(BookMetadata, OnlyTheFirstLinesAreTheHead)
{
    std::string text;
    // head_lines filler paragraphs push the author line just past the head, so it is no longer
    // read.
    for (std::size_t i = 0; i < head_lines; ++i)
        text += "一段。\n";
    text += "作者：张三\n第一章\n正文。";
    EXPECT_EQ(read_head(outline_text(text)).author, "");
}

TEST(BookMetadata, ReadsTitleAndAuthorFromTheFileName)
{
    struct Case {
        const char* stem;
        const char* title;
        const char* author;
    };
    const Case cases[] = {
        {"《云海传说》作者：张三", "云海传说", "张三"},
        {"云海传说 作者：张三", "云海传说", "张三"},
        {"云海传说_作者：张三", "云海传说", "张三"},
        {"云海传说", "云海传说", ""},
        {"1001", "1001", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stem);
        // A stem without an author marker is taken whole as the title, even when it is only
        // digits.
        const TitleAndAuthor found = read_file_name(c.stem);
        EXPECT_EQ(found.title, c.title);
        EXPECT_EQ(found.author, c.author);
    }
}
