#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include "support/text_printer.h"

#include "platform/charset_decoder.h"
#include "platform/codepage.h"

using namespace lumavex;

namespace {

Text raw(std::string bytes)
{
    return Text::from_cp936_bytes(std::move(bytes));
}

Bytes utf16le(std::u16string_view units, bool terminate)
{
    Bytes out;
    for (char16_t u : units) {
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    if (terminate) {
        out.push_back(0);
        out.push_back(0);
    }
    return out;
}

} // namespace

TEST(ToUtf16, DecodesCodePage936AndEndsWithOneZeroUnit)
{
    // 中文 is D6 D0 CE C4 in code page 936; byte 80 is the euro sign.
    EXPECT_EQ(to_utf16(raw("\xD6\xD0\xCE\xC4" "a")), utf16le(u"中文a", true));
    EXPECT_EQ(to_utf16(raw("\x80")), utf16le(u"\u20AC", true));
    EXPECT_EQ(to_utf16(Text{}), Bytes{});
    // Decoding stops at the first zero byte.
    EXPECT_EQ(to_utf16(raw(std::string("ab\0cd", 5))), utf16le(u"ab", true));
}

TEST(ToUtf16, InvalidSequencesBecomeReplacementCharacters)
{
    // A lead byte at the very end, and a lead byte followed by a byte that cannot follow it.
    const std::u16string truncated = decode_cp936(raw("a\xD6"));
    ASSERT_EQ(truncated.size(), 2u);
    EXPECT_EQ(truncated[0], u'a');
    EXPECT_EQ(truncated[1], u'\uFFFD');
    const std::u16string bad_trail = decode_cp936(raw("\xD6\x20z"));
    EXPECT_EQ(bad_trail.front(), u'\uFFFD');
    EXPECT_EQ(bad_trail.back(), u'z');
}

TEST(FromUtf16, EncodesStopsAtZeroAndSubstitutesQuestionMark)
{
    EXPECT_EQ(from_utf16(utf16le(u"中文a", true)), raw("\xD6\xD0\xCE\xC4" "a"));
    EXPECT_EQ(from_utf16(utf16le(u"\u20AC", false)), raw("\x80"));
    EXPECT_EQ(from_utf16(utf16le(std::u16string(u"ab\0cd", 5), false)), raw("ab"));
    EXPECT_EQ(from_utf16(Bytes{}), Text{});
    // An odd trailing byte is not a unit.
    EXPECT_EQ(from_utf16(Bytes{'a', 0, 'b'}), raw("a"));
    // Characters outside the code page: a Hangul syllable, an emoji (a surrogate pair), a
    // lone surrogate.
    EXPECT_EQ(from_utf16(utf16le(u"x\uD55Cy", false)), raw("x?y"));
    EXPECT_EQ(from_utf16(utf16le(u"x\U0001F600y", false)), raw("x?y"));
    EXPECT_EQ(from_utf16(utf16le(u"x\xD800y", false)), raw("x?y"));
}

TEST(FromUtf16, ComposesABaseCharacterWithItsCombiningMark)
{
    // e + COMBINING ACUTE ACCENT is é, which code page 936 holds (A8 A6).
    EXPECT_EQ(from_utf16(utf16le(u"e\u0301", false)), raw("\xA8\xA6"));
    // Without a precomposed form in the code page the mark alone becomes "?".
    EXPECT_EQ(from_utf16(utf16le(u"q\u0301", false)), raw("q?"));
}

TEST(FromUtf16, CompatibilityIdeographsKeepTheirCode)
{
    // U+F92C is in code page 936 (FD 9C); canonical normalisation would turn it into U+90CE.
    const Text encoded = from_utf16(utf16le(u"\uF92C", false));
    EXPECT_EQ(decode_cp936(encoded), u"\uF92C");
}

TEST(RoundTrip, EveryDoubleByteCharacterOfTheCodePageSurvives)
{
    int checked = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F)
                continue;
            const Text original = raw(std::string{static_cast<char>(lead), static_cast<char>(trail)});
            const std::u16string decoded = decode_cp936(original);
            if (decoded == u"\uFFFD")
                continue; // not assigned in the code page
            ASSERT_EQ(encode_cp936(decoded), original) << std::hex << lead << ' ' << trail;
            ++checked;
        }
    }
    EXPECT_GT(checked, 21000); // GBK assigns 21886 double-byte codes
}

TEST(Utf8, ChineseLiteralsBecomeCodePage936AndBack)
{
    EXPECT_EQ(from_utf8("下载"), raw("\xCF\xC2\xD4\xD8"));
    EXPECT_EQ(to_utf8(raw("\xCF\xC2\xD4\xD8")), "下载");
    EXPECT_EQ(from_utf8(""), Text{});
    EXPECT_EQ(from_utf8("a\xFF" "b"), raw("a?b")); // invalid UTF-8
    EXPECT_EQ(to_utf8(raw("a\xD6")), "a\xEF\xBF\xBD"); // a cut character becomes U+FFFD
}

// The decoders of the declared character sets: every encoding of the WHATWG Encoding Standard
// by its name there, through ICU.
TEST(DecodeCharset, EveryEncodingOfTheStandard)
{
    const Bytes ascii_bytes = {'A', 'z', '0', '<'};
    for (const char* name : {"UTF-8", "IBM866", "ISO-8859-2", "ISO-8859-3", "ISO-8859-4", "ISO-8859-5", "ISO-8859-6",
                             "ISO-8859-7", "ISO-8859-8", "ISO-8859-8-I", "ISO-8859-10", "ISO-8859-13", "ISO-8859-14",
                             "ISO-8859-15", "KOI8-R", "KOI8-U", "macintosh", "windows-874", "windows-1250",
                             "windows-1251", "windows-1252", "windows-1253", "windows-1254", "windows-1255",
                             "windows-1256", "windows-1257", "windows-1258", "x-mac-cyrillic", "GBK", "gb18030",
                             "Big5", "EUC-JP", "ISO-2022-JP", "Shift_JIS", "EUC-KR", "x-user-defined"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(decode_charset(ascii_bytes, name), std::u16string(u"Az0<"));
    }
}

// ISO-8859-16 is decoded where the ICU data holds its table; where it does not, the check is
// skipped, and says so.
TEST(DecodeCharset, Latin10WhereIcuHasIt)
{
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open("ISO-8859-16", &status);
    if (converter == nullptr || U_FAILURE(status))
        GTEST_SKIP() << "this ICU has no ISO-8859-16 converter";
    ucnv_close(converter);
    const Bytes latin10 = {'A', 'z', 0xA1, 0xA4};
    EXPECT_EQ(decode_charset(latin10, "ISO-8859-16"), std::u16string(u"Az\u0104\u20AC"));
}

TEST(DecodeCharset, NamesMarksAndTheSpecialEncodings)
{
    const struct {
        const char* name;
        std::string bytes;
        std::optional<std::u16string> expected;
    } cases[] = {
        {"windows-1252", "\x80\x81\xE9", u"\u20AC\u0081\u00E9"},
        {"WINDOWS-1252", "\xE9", u"\u00E9"},
        {"Big5", "\xA4\xA4\xA4\xE5", u"中文"},
        {"Shift_JIS", "\x93\xFA\x96\x7B\x5C", u"日本\\"},
        {"EUC-KR", "\xA5\xE1\xC7\xD1", u"\u03B1\uD55C"},
        {"gb18030", "\xA1\xA4\x81\x30\x81\x30", u"\u00B7\u0080"},
        {"UTF-8", "\xEF\xBB\xBF" "a\xFF", u"a\uFFFD"},
        {"UTF-16LE", std::string("\xFF\xFE" "a\0", 4), u"a"},
        {"UTF-16BE", std::string("\xFE\xFF\0a", 4), u"a"},
        {"x-user-defined", "A\x80\xFF", u"A\uF780\uF7FF"},
        {"replacement", "\x1B$)C\x0E", u"\uFFFD"},
        {"replacement", "", u""},
        // Labels are no names: the caller resolves them first.
        {"latin1", "\xE9", std::nullopt},
        {"utf8", "a", std::nullopt},
        {"no-such-set", "a", std::nullopt},
        {"", "a", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_charset(Bytes(c.bytes.begin(), c.bytes.end()), c.name), c.expected);
    }
}
