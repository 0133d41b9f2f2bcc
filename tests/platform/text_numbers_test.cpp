/*
 * Checks the conversions between code-page text and numbers while the C locale is German, which
 * writes a decimal comma; the expected results keep the point whatever the locale says. The
 * fixture saves the previous locale, switches, and restores it afterwards. Every test is skipped
 * when the German locale is not installed.
 */
#include <clocale>
#include <cmath>
#include <gtest/gtest.h>

#include "support/text_literals.h"
#include "support/text_printer.h"

#include "platform/text_numbers.h"

using namespace lumavex;

namespace {

using lumavex::test::raw;

// A locale that writes a decimal comma; the conversions must not notice it.
class UnderGermanLocale : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The name is copied into a std::string because the next setlocale call may overwrite the
        // string the returned pointer refers to.
        m_previous = std::setlocale(LC_ALL, nullptr);
        // On a skip the locale is left unchanged, and TearDown still puts back the saved name.
        if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
            GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (scripts/setup.sh generates it)";
    }
    void TearDown() override { std::setlocale(LC_ALL, m_previous.c_str()); }

private:
    std::string m_previous;
};

} // namespace

TEST_F(UnderGermanLocale, TextToInt)
{
    // Parsing skips leading blanks, takes an optional sign, then digits up to the first non-digit:
    // "42abc" gives 42, "1.9" gives 1, and "- 3" gives 0. Values out of range clamp to 2147483647
    // or -2147483648.
    const struct {
        std::string input;
        std::int32_t expected;
    } cases[] = {
        {"125", 125}, {"  \t42abc", 42}, {"-3", -3}, {"+7", 7}, {"abc", 0}, {"", 0}, {"- 3", 0},
        {"0012", 12}, {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}, {"1.9", 1},
        {"\xA1\xA1" "5", 0}, // the full-width space is not white space for numbers
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(text_to_int(raw(c.input)), c.expected);
    }
}

TEST_F(UnderGermanLocale, IntToText)
{
    EXPECT_EQ(int_to_text(0), raw("0"));
    EXPECT_EQ(int_to_text(1234567), raw("1234567"));
    EXPECT_EQ(int_to_text(-2), raw("-2"));
}

TEST_F(UnderGermanLocale, TextToDouble)
{
    // Only decimal forms parse, using the longest valid prefix: "1,5" gives 1, "1e" gives 1 and
    // "1.2.3" gives 1.2. inf, nan and hex give 0; overflow gives HUGE_VAL and underflow gives 0.
    const struct {
        std::string input;
        double expected;
    } cases[] = {
        {"1.05", 1.05}, {"1.10", 1.1}, {" 2", 2.0}, {"-0.5x", -0.5}, {"1,5", 1.0}, {".5", 0.5},
        {"1e2", 100.0}, {"1e", 1.0}, {"1.2.3", 1.2}, {"abc", 0.0}, {"", 0.0}, {"inf", 0.0}, {"nan", 0.0},
        {"0x10", 0.0}, {"+3.25", 3.25}, {".", 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(text_to_double(raw(c.input)), c.expected);
    }
    EXPECT_EQ(text_to_double(raw("1e999")), HUGE_VAL);
    EXPECT_EQ(text_to_double(raw("1e-999")), 0.0);
}

TEST_F(UnderGermanLocale, DoubleToTextWithThirteenSignificantDigits)
{
    // The cases follow %.13g: 1/3 shows thirteen 3s; 1234567890123 has 13 digits and stays plain,
    // while 1e13 needs 14 and switches to an exponent; 0.00001 is below 1e-4 and so takes one too.
    const struct {
        double input;
        std::string expected;
    } cases[] = {
        {1.06, "1.06"}, {1.1, "1.1"}, {2.0, "2"}, {2.5, "2.5"}, {0.0, "0"}, {-0.25, "-0.25"},
        {1.0 / 3.0, "0.3333333333333"}, {1e13, "1e+13"}, {1234567890123.0, "1234567890123"}, {0.0001, "0.0001"},
        {0.00001, "1e-05"}, {1.05 - 1e-12, "1.049999999999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(double_to_text(c.input), raw(c.expected));
    }
}
