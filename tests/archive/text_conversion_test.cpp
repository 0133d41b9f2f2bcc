#include <gtest/gtest.h>

#include <random>

#include "archive/text_conversion.h"
#include "platform/codepage.h"
#include "platform/text.h"

using namespace lumavex;

namespace {

std::string gbk(std::string_view utf8)
{
    return from_utf8(utf8).bytes();
}

} // namespace

TEST(TextName, EndsInTxtInAnyCase)
{
    for (const char* name : {"a.txt", "第一章.TXT", "dir/b.TxT", ".txt"})
        EXPECT_TRUE(is_text_name(name)) << name;
    for (const char* name : {"a.txt.zip", "txt", "atxt", "a.text", "a.tx", ""})
        EXPECT_FALSE(is_text_name(name)) << name;
}

TEST(Utf8Check, DecidesWhichFilesStayAsTheyAre)
{
    struct Row {
        const char* what;
        std::string bytes;
        bool valid;
        bool keep;
    };
    const Row rows[] = {
        {"empty", "", true, true},
        {"ASCII with CR LF", "line\r\nline\r\n", true, true},
        {"Chinese in UTF-8", "第一章\r\n", true, true},
        {"UTF-8 with a BOM", "\xEF\xBB\xBF第一章", true, true},
        {"four-byte character", "\xF0\x9F\x98\x80", true, true},
        {"code page 936", gbk("第一章\r\n"), false, false},
        // 小说 in code page 936 (D0 A1 CB B5) is well-formed UTF-8 as it happens.
        {"code page 936 that reads as UTF-8", gbk("小说"), true, true},
        {"BOM, then a bad byte", "\xEF\xBB\xBF" "abc\xFF", false, true},
        {"UTF-16LE BOM", std::string("\xFF\xFE" "a\0", 4), false, true},
        {"UTF-16BE BOM", std::string("\xFE\xFF\0a", 4), false, true},
        {"overlong slash", "\xC0\xAF", false, false},
        {"overlong three bytes", "\xE0\x80\xAF", false, false},
        {"surrogate", "\xED\xA0\x80", false, false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false, false},
        {"cut at the end", "abc\xE4\xB8", false, false},
        {"lone continuation byte", "a\x80", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(is_valid_utf8(row.bytes), row.valid);
        Utf8Check whole;
        whole.feed(row.bytes);
        EXPECT_EQ(whole.keep_as_is(), row.keep);
        // The same answer when the bytes come one at a time (a sequence cut between pieces).
        Utf8Check bytewise;
        for (char c : row.bytes)
            bytewise.feed(std::string_view(&c, 1));
        EXPECT_EQ(bytewise.valid(), row.valid);
        EXPECT_EQ(bytewise.keep_as_is(), row.keep);
    }
}

TEST(Cp936ToUtf8, ConvertsAndKeepsLineEndsAndZeroBytes)
{
    Cp936ToUtf8 converter;
    const std::string text = gbk("第一章\r\n　　夜色\n\r") + std::string("a\0b", 3) + gbk("。\r\n");
    std::string out = converter.convert(text);
    out += converter.finish();
    EXPECT_EQ(out, std::string("第一章\r\n　　夜色\n\r") + std::string("a\0b", 3) + "。\r\n");
}

TEST(Cp936ToUtf8, ALeadByteLeftAtTheEndBecomesAReplacementCharacter)
{
    Cp936ToUtf8 converter;
    std::string out = converter.convert(gbk("章") + "\xD6");
    EXPECT_EQ(out, "章");
    out += converter.finish();
    EXPECT_EQ(out, "章\xEF\xBF\xBD");
}

TEST(Cp936ToUtf8, PiecesCutAnywhereGiveTheConversionOfTheWhole)
{
    // Random bytes weighted towards lead and trail bytes, line ends and zero bytes, cut at
    // random places: the output must equal converting the whole at once.
    std::mt19937 random(936);
    const std::string alphabet = gbk("第章夜色") + std::string("\r\n\0a\x80\x81\xFE\xFF\x7F\x40 ", 11);
    for (int round = 0; round < 300; ++round) {
        std::string input;
        const std::size_t length = random() % 64;
        for (std::size_t i = 0; i < length; ++i)
            input += alphabet[random() % alphabet.size()];

        Cp936ToUtf8 whole;
        std::string expected = whole.convert(input);
        expected += whole.finish();

        Cp936ToUtf8 pieces;
        std::string got;
        std::size_t at = 0;
        while (at < input.size()) {
            const std::size_t count = std::min<std::size_t>(random() % 5, input.size() - at);
            got += pieces.convert(std::string_view(input).substr(at, count));
            at += count;
        }
        got += pieces.finish();
        ASSERT_EQ(got, expected) << "round " << round;
        // Without zero bytes the result is what the program's own conversion gives.
        if (input.find('\0') == std::string::npos) {
            ASSERT_EQ(got, to_utf8(Text::from_cp936_bytes(input))) << "round " << round;
        }
    }
}
