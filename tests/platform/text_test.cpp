#include <gtest/gtest.h>

#include "support/text_literals.h"
#include "support/text_printer.h"

#include "platform/codepage.h"
#include "platform/text.h"

using namespace lumavex;

namespace {

using lumavex::test::raw;

} // namespace

// Bytes 81 5C and 81 41 are double-byte characters whose second byte is "\" and "A".
// A byte-wise search must never start a match on such a second byte.
TEST(TextSearch, NeverMatchesOnTheSecondByteOfADoubleByteCharacter)
{
    const Text text = raw("\x81\x5C" "x\x81\x41");
    EXPECT_EQ(find_text(text, raw("\\")), Text::npos);
    EXPECT_EQ(find_text(text, raw("a"), 0, Case::ignore_ascii), Text::npos);
    EXPECT_EQ(find_text(text, raw("x")), 2u);
    EXPECT_EQ(find_text(text, raw("\x41")), Text::npos);
    EXPECT_EQ(find_last_text(raw("\x81\x5C\\"), raw("\\")), 2u);
    // Replacing "\" leaves the double-byte character whole.
    EXPECT_EQ(replace_all(raw("\x81\x5C\\"), raw("\\"), raw("/")), raw("\x81\x5C/"));
}

TEST(TextSearch, IgnoresCaseOfAsciiLettersOnly)
{
    EXPECT_EQ(find_text(raw("xxCookie: a"), raw("cookie:"), 0, Case::ignore_ascii), 2u);
    EXPECT_EQ(find_text(raw("xxCookie: a"), raw("cookie:")), Text::npos);
    EXPECT_TRUE(starts_with(raw("LOCATION: /x"), raw("Location: "), Case::ignore_ascii));
    EXPECT_FALSE(starts_with(raw("LOCATION: /x"), raw("Location: ")));
}

TEST(TextSearch, EmptyNeedleAndOutOfRangeStart)
{
    EXPECT_EQ(find_text(raw("abc"), raw(""), 1), 1u);
    EXPECT_EQ(find_text(raw("abc"), raw(""), 3), 3u);
    EXPECT_EQ(find_text(raw("abc"), raw("c"), 4), Text::npos);
    EXPECT_EQ(find_text(Text{}, raw("a")), Text::npos);
}

TEST(TextTrim, AsciiAndFullWidthSpacesButNotTabs)
{
    const struct {
        const char* name;
        std::string input;
        std::string expected;
    } cases[] = {
        {"ascii both ends", "  a b  ", "a b"},
        {"full-width both ends", "\xA1\xA1" "a" "\xA1\xA1", "a"},
        {"mixed", " \xA1\xA1 a \xA1\xA1 ", "a"},
        {"tab is not a space", "\ta\t", "\ta\t"},
        {"only spaces", " \xA1\xA1 ", ""},
        {"empty", "", ""},
        // B0 A1 is one character; its A1 and the next byte A1 do not form a full-width space.
        {"A1 A1 across a character boundary", "\xB0\xA1\xA1", "\xB0\xA1\xA1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trim_spaces(raw(c.input)), raw(c.expected));
    }
}

TEST(TextBasics, BytesBecomeTextUpToTheFirstZeroByte)
{
    EXPECT_EQ(Text::from_bytes_until_zero(Bytes{'a', 'b', 0, 'c'}), raw("ab"));
    EXPECT_EQ(Text::from_bytes_until_zero(Bytes{'a', 'b'}), raw("ab"));
    EXPECT_EQ(raw("abc").substr(1, 1), raw("b"));
    EXPECT_EQ(raw("abc").substr(5), Text{});
}
