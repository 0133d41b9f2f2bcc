/*
 * Checks decode_text_file and is_well_formed_utf8. decode_text_file takes a file's raw bytes,
 * picks UTF-8, UTF-8 with byte order mark, UTF-16 of either byte order or GB18030, and returns the
 * text as UTF-8 along with the encoding it chose. Each case checks both the converted text and the
 * chosen encoding. Bytes that cannot be decoded, including a sequence cut off at the end, are
 * expected to come out as U+FFFD.
 */
#include <string>

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/text_file_decoding.h"

using namespace lumavex;

namespace {

// U+FFFD in UTF-8, which is 3 bytes long; the tests below count on that size.
const std::string replacement = "\xEF\xBF\xBD";

} // namespace

TEST(TextFileDecoding, FindsTheEncodingAndConverts)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::string utf8;
        TextEncoding encoding;
    };
    const Case cases[] = {
        {"UTF-8", "第一章\r\n", "第一章\r\n", TextEncoding::utf8},
        {"ASCII", "Chapter 1\n", "Chapter 1\n", TextEncoding::utf8},
        {"empty", "", "", TextEncoding::utf8},
        {"UTF-8 with BOM", "\xEF\xBB\xBF第一章", "第一章", TextEncoding::utf8_with_bom},
        {"UTF-8 with BOM and a bad byte", "\xEF\xBB\xBF" "a\xFF" "b", "a" + replacement + "b", TextEncoding::utf8_with_bom},
        {"UTF-16LE", std::string("\xFF\xFE\x2C\x7B\x00\x4E\x0D\x00\x0A\x00", 10), "第一\r\n", TextEncoding::utf16le},
        {"UTF-16BE", std::string("\xFE\xFF\x7B\x2C\x4E\x00\x00\x0A", 8), "第一\n", TextEncoding::utf16be},
        {"UTF-16LE surrogate pair", std::string("\xFF\xFE\x40\xD8\x00\xDC", 6), "𠀀", TextEncoding::utf16le},
        {"UTF-16LE lone surrogate and a cut unit", std::string("\xFF\xFE\x00\xD8" "a\x00" "b", 7),
         replacement + "a" + replacement, TextEncoding::utf16le},
        // UTF-16 without a byte order mark, told by the zero bytes of its line breaks, or of its
        // ASCII when it has none; 一 (U+4E00) has a zero byte of its own.
        {"UTF-16LE without BOM", std::string("\x2C\x7B\x00\x4E\x0D\x00\x0A\x00", 8), "第一\r\n", TextEncoding::utf16le},
        {"UTF-16BE without BOM", std::string("\x7B\x2C\x4E\x00\x00\x0A", 6), "第一\n", TextEncoding::utf16be},
        {"UTF-16LE without BOM or line break", std::string("\x2C\x7B" "1\x00" "2\x00", 6), "第12", TextEncoding::utf16le},
        {"UTF-8 with a line break and a zero byte", std::string("a\n\0b", 4), std::string("a\n\0b", 4), TextEncoding::utf8},
        {"GBK", "\xB5\xDA\xD2\xBB\xD5\xC2\r\n", "第一章\r\n", TextEncoding::gb18030},
        {"GB18030 four-byte sequences", "\xD6\xD0\x95\x32\x82\x36\x81\x30\x81\x30", "中𠀀\xC2\x80", TextEncoding::gb18030},
        {"GBK with a zero byte and a cut character", std::string("\xD6\xD0\0a\xD6", 5),
         std::string("中\0a", 5) + replacement, TextEncoding::gb18030},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodedText decoded = decode_text_file(c.bytes);
        EXPECT_EQ(decoded.utf8, c.utf8);
        // The encodings are compared by the names text_encoding_name gives, so a mismatch prints
        // readable names instead of enum values.
        EXPECT_STREQ(text_encoding_name(decoded.encoding), text_encoding_name(c.encoding));
    }
}

// The conversion goes a block at a time; no character is cut where one block ends.
TEST(TextFileDecoding, LongTextsConvertWhole)
{
    std::string gbk;
    std::string utf8;
    // Each round adds 7 bytes: one single-byte, one double-byte and one four-byte character.
    // Because 7 bytes per round does not line up with block ends, those ends fall inside sequences
    // of every length.
    for (int i = 0; i < 40000; ++i) { // 280,000 bytes: several blocks, boundaries at every offset
        gbk += "a\xD6\xD0\x95\x32\x82\x36";
        utf8 += "a中𠀀";
    }
    EXPECT_EQ(decode_text_file(gbk).utf8, utf8);
    // After the byte order mark, 2D 4E is 中. The 200001 'a' bytes pair up into 100000 units of
    // 0x6161, a CJK character that takes 3 bytes in UTF-8, with one byte left over.
    const std::string utf16 = "\xFF\xFE" + std::string("\x2D\x4E", 2) + std::string(200001, 'a');
    const DecodedText odd = decode_text_file(utf16); // ends in half a unit
    // 3 bytes for 中, plus 100000 × 3 bytes, plus 3 bytes for the replacement character of the
    // leftover byte, gives 300006.
    EXPECT_EQ(odd.utf8.size(), 3 + 100000 * 3 + 3);
    EXPECT_EQ(odd.utf8.substr(odd.utf8.size() - 3), replacement);
}

TEST(TextFileDecoding, WellFormedUtf8)
{
    // The edge cases of each length: the smallest two-byte and four-byte sequences, U+D7FF just
    // below the surrogates, and U+10FFFF, the highest code point.
    for (const char* good : {"", "abc", "\xC2\x80", "\xE4\xB8\xAD", "\xED\x9F\xBF", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF"})
        EXPECT_TRUE(is_well_formed_utf8(good)) << good;
    // Rejected here: a lone continuation byte, overlong forms of each length, a surrogate, a code
    // point above U+10FFFF, lead byte F5, and sequences cut off at the end, including one after a
    // run of ASCII.
    for (const char* bad : {"\x80", "\xC0\x80", "\xC1\xBF", "\xE0\x80\x80", "\xED\xA0\x80", "\xF0\x80\x80\x80",
                            "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xE4\xB8", "abcdefgh\xE4"})
        EXPECT_FALSE(is_well_formed_utf8(bad)) << bad;
}
