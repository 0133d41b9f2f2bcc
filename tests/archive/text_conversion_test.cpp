#include <gtest/gtest.h>

#include <random>

#include "support/text_literals.h"
#include "archive/text_conversion.h"
#include "platform/codepage.h"
#include "platform/text.h"

using namespace lumavex;

namespace {

using lumavex::test::gbk;

} // namespace

TEST(TextName, EndsInTxtInAnyCase)
{
    for (const char* name : {"a.txt", "第一章.TXT", "dir/b.TxT", ".txt"})
        EXPECT_TRUE(is_text_name(name)) << name;
    for (const char* name : {"a.txt.zip", "txt", "atxt", "a.text", "a.tx", ""})
        EXPECT_FALSE(is_text_name(name)) << name;
}

std::string utf16le(std::u16string_view units)
{
    std::string out;
    for (char16_t u : units) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return out;
}

TEST(TextSniffer, DecidesHowEachFileReachesUtf8WithoutGuessing)
{
    using E = TextEncoding;
    // Lines long enough to be a novel's: the check is about files, not single words.
    const std::string gbk_line = gbk("第一章　夜色渐深，城门已经关了。\r\n");
    const std::string utf8_line = "他说：“今晚不走了。”\r\n";
    const struct Row {
        const char* what;
        std::string bytes;
        bool valid_utf8;
        TextEncoding encoding;
    } rows[] = {
        {"empty", "", true, E::utf8},
        {"ASCII with CR LF", "line\r\nline\r\n", true, E::utf8},
        {"Chinese in UTF-8", "第一章\r\n" + utf8_line, true, E::utf8},
        {"UTF-8 with a BOM", "\xEF\xBB\xBF第一章", true, E::utf8},
        {"four-byte character", "\xF0\x9F\x98\x80", true, E::utf8},
        {"code page 936", gbk("第一章\r\n") + gbk_line + gbk_line, false, E::cp936},
        {"code page 936 with the euro sign and user-defined pairs", gbk_line + "\x80\xAA\xA1\xFE\x40", false, E::cp936},
        // 小说 in code page 936 (D0 A1 CB B5) is well-formed UTF-8 as it happens: it stays.
        {"code page 936 that reads as UTF-8", gbk("小说"), true, E::utf8},
        // ... and as one line of a code page 936 file it is no UTF-8 line: it reads as letters
        // (U+0421, U+02F5), not as Chinese.
        {"a line of code page 936 that is valid UTF-8", gbk_line + gbk("小说\r\n") + gbk_line, false, E::cp936},
        {"UTF-8 and GBK lines mixed", gbk_line + utf8_line + gbk_line, false, E::unknown},
        {"a UTF-8 line last, without a line end", gbk_line + "夜色渐深", false, E::unknown},
        {"UTF-16LE BOM", std::string("\xFF\xFE") + utf16le(u"第一章\r\n"), false, E::utf16le},
        {"UTF-16BE BOM", std::string("\xFE\xFF\x7B\x2C\x00\x0A", 6), false, E::utf16be},
        {"UTF-16LE without a BOM", utf16le(u"第一章\r\nChapter one\r\n"), false, E::unknown},
        {"ASCII in UTF-16 without a BOM", utf16le(u"Chapter one\r\n"), true, E::unknown},
        {"UTF-32LE BOM", std::string("\xFF\xFE\0\0\x2C\x7B\0\0", 8), false, E::unknown},
        {"BOM, then a bad byte", "\xEF\xBB\xBF" "abc\xFF", false, E::unknown},
        {"0xFF", gbk_line + "\xFF", false, E::unknown},
        {"a lead byte without its second byte", gbk_line + "\xD6\r\n", false, E::unknown},
        {"a lead byte at the very end", gbk_line + "\xD6", false, E::unknown},
        {"overlong slash", "\xC0\xAF", false, E::cp936},
        {"a surrogate, which is valid code page 936", "\xED\xA0\x80", false, E::cp936},
        {"lone continuation byte", "a\x80", false, E::cp936},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(is_valid_utf8(row.bytes), row.valid_utf8);
        TextSniffer whole;
        whole.feed(row.bytes);
        const TextVerdict verdict = whole.verdict();
        EXPECT_EQ(verdict.encoding, row.encoding);
        EXPECT_EQ(verdict.doubt == TextDoubt::none, row.encoding != E::unknown);
        // The same answer when the bytes come one at a time (a sequence cut between pieces).
        TextSniffer bytewise;
        Utf8Check utf8;
        for (char c : row.bytes) {
            bytewise.feed(std::string_view(&c, 1));
            utf8.feed(std::string_view(&c, 1));
        }
        EXPECT_EQ(bytewise.verdict().encoding, row.encoding);
        EXPECT_EQ(bytewise.verdict().doubt, verdict.doubt);
        EXPECT_EQ(utf8.valid(), row.valid_utf8);
    }

    TextSniffer mixed;
    mixed.feed(gbk_line + utf8_line);
    EXPECT_EQ(mixed.verdict().doubt, TextDoubt::mixed_lines);
    TextSniffer utf16;
    utf16.feed(utf16le(u"第一章"));
    EXPECT_EQ(utf16.verdict().doubt, TextDoubt::zero_bytes);
}

TEST(Utf16ToUtf8, ConvertsInPiecesCutAnywhereAndDropsTheMark)
{
    const std::u16string text = u"第一章\r\n\U0001F4DA 書\r\n";
    const std::string expected = "第一章\r\n\U0001F4DA 書\r\n";
    std::string big_endian = "\xFE\xFF";
    for (char16_t u : text) {
        big_endian += static_cast<char>(u >> 8);
        big_endian += static_cast<char>(u & 0xFF);
    }
    const std::pair<bool, std::string> inputs[] = {{false, "\xFF\xFE" + utf16le(text)}, {true, big_endian}};
    for (const auto& [big, bytes] : inputs) {
        for (std::size_t piece = 1; piece <= 5; ++piece) {
            SCOPED_TRACE((big ? "big-endian, pieces of " : "little-endian, pieces of ") + std::to_string(piece));
            Utf16ToUtf8 converter(big);
            std::string out;
            for (std::size_t at = 0; at < bytes.size(); at += piece)
                out += converter.convert(std::string_view(bytes).substr(at, piece));
            out += converter.finish();
            EXPECT_EQ(out, expected);
        }
    }

    // An unpaired surrogate at either place and an odd byte at the end each become U+FFFD; a
    // mark later in the file is a character like any other (U+FEFF, kept).
    Utf16ToUtf8 faulty(false);
    std::string out = faulty.convert("\xFF\xFE" + utf16le(u"a") + utf16le(std::u16string(1, char16_t(0xDC00)))
                                     + utf16le(std::u16string(1, char16_t(0xD800))) + utf16le(u"b\uFEFF") + "c");
    out += faulty.finish();
    EXPECT_EQ(out, "a\xEF\xBF\xBD\xEF\xBF\xBD" "b\xEF\xBB\xBF\xEF\xBF\xBD");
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
