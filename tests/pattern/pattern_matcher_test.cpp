/*
 * Pins down how PatternMatcher behaves: execute runs a pattern over a subject and reports matched,
 * refused or too_large, and match_count, match_text, submatch_text and replace then read what that
 * run left. Match and group indices start at 1, and anything out of range reads as empty Text; a
 * refused or runaway run leaves no matches at all. The bool arguments after the subject are, in
 * order, case sensitivity, multi-line, all matches and the quote-token substitution; left out,
 * they give case-insensitive, multi-line, all-matches runs. Positions are byte offsets into the
 * subject, and a copy keeps its own results.
 */
#include <gtest/gtest.h>

#include "support/text_literals.h"
#include "support/text_printer.h"

#include "pattern/pattern_matcher.h"
#include "platform/codepage.h"

using namespace lumavex;

namespace {

using lumavex::test::t;

} // namespace

TEST(PatternMatcher, BeforeAnyExecuteEverythingIsEmpty)
{
    PatternMatcher m;
    EXPECT_EQ(m.match_count(), 0);
    EXPECT_EQ(m.submatch_count(), 0);
    EXPECT_EQ(m.match_text(1), Text{});
    EXPECT_EQ(m.submatch_text(1, 1), Text{});
    EXPECT_EQ(m.pattern(), Text{});
    // Before any execute there is no subject, so replace returns empty Text rather than passing
    // text through.
    EXPECT_EQ(m.replace(t("x")), Text{});
}

TEST(PatternMatcher, NoOccurrenceIsASuccessfulExecuteWithoutMatches)
{
    PatternMatcher m;
    EXPECT_EQ(m.execute(t("(abc)"), t("xyz")), MatchRun::matched);
    EXPECT_EQ(m.match_count(), 0);
    EXPECT_EQ(m.submatch_text(1, 1), Text{});
    // submatch_count reports zero when nothing matched, even though the pattern has a group.
    EXPECT_EQ(m.submatch_count(), 0);
}

TEST(PatternMatcher, BadSyntaxFailsAndDropsTheEarlierMatches)
{
    PatternMatcher m;
    ASSERT_EQ(m.execute(t("a"), t("aaa")), MatchRun::matched);
    ASSERT_EQ(m.match_count(), 3);
    EXPECT_EQ(m.execute(t("(a"), t("aaa")), MatchRun::refused);
    // A refused run clears the three matches of the run before it.
    EXPECT_EQ(m.match_count(), 0);
    EXPECT_EQ(m.match_text(1), Text{});
    // The refused pattern is still the one the matcher holds; there is nothing to replace with it.
    EXPECT_EQ(m.pattern(), t("(a"));
    EXPECT_EQ(m.replace(t("x")), Text{});
    // The trailing true turns on the quote-token substitution, and the pattern is kept as
    // substituted even though it is refused.
    EXPECT_EQ(m.execute(t("(#引号书"), t("aaa"), false, true, true, true), MatchRun::refused);
    EXPECT_EQ(m.pattern(), t("(\"书")) << "after the quote substitution";
    // A reversed range and a quantifier with nothing to repeat are both refused.
    EXPECT_EQ(m.execute(t("[z-a]"), t("aaa")), MatchRun::refused);
    EXPECT_EQ(m.execute(t("*"), t("aaa")), MatchRun::refused);
}

TEST(PatternMatcher, ThreeGroupsTwoMatchesAndIndicesOutOfRange)
{
    PatternMatcher m;
    ASSERT_EQ(m.execute(t("(\\w)=(\\d)(;)"), t("a=1; b=2;")), MatchRun::matched);
    EXPECT_EQ(m.match_count(), 2);
    EXPECT_EQ(m.submatch_count(), 3);
    EXPECT_EQ(m.match_text(2), t("b=2;"));
    EXPECT_EQ(m.submatch_text(2, 1), t("b"));
    EXPECT_EQ(m.submatch_text(2, 3), t(";"));
    EXPECT_EQ(m.submatch_text(3, 1), Text{});
    EXPECT_EQ(m.submatch_text(1, 4), Text{});
    // Indices are 1-based for matches and groups alike; index 0 does not give the whole match, and
    // negatives read empty too.
    EXPECT_EQ(m.submatch_text(0, 1), Text{});
    EXPECT_EQ(m.submatch_text(1, 0), Text{});
    EXPECT_EQ(m.submatch_text(-1, -1), Text{});
    EXPECT_EQ(m.match_text(0), Text{});
    EXPECT_EQ(m.match_text(3), Text{});
}

TEST(PatternMatcher, AGroupThatTookNoPartIsEmpty)
{
    PatternMatcher m;
    ASSERT_EQ(m.execute(t("(x)?(y)"), t("y")), MatchRun::matched);
    EXPECT_EQ(m.submatch_count(), 2);
    EXPECT_EQ(m.submatch_text(1, 1), Text{});
    EXPECT_EQ(m.submatch_text(1, 2), t("y"));
}

// The dialect every pattern of the program is written for.
TEST(PatternMatcher, Dialect)
{
    const struct {
        const char* name;
        const char* pattern;
        const char* subject;
        int count;
        const char* first; // text of match 1 ("" when count is 0)
    } cases[] = {
        {"lower-case markup matches capitals", "<dl id=\"plist\">", "<DL ID=\"PLIST\">", 1, "<DL ID=\"PLIST\">"},
        {"lazy dot stops at a line feed", "a(.*?)b", "a\nb", 0, ""},
        {"lazy class crosses a line feed", "a([\\s\\S]*?)b", "a\nb", 1, "a\nb"},
        {"dot matches a carriage return", "a.b", "a\rb", 1, "a\rb"},
        {"a Chinese character is one character", "《(.)》", "《书》", 1, "《书》"},
        {"quantifier over Chinese characters", "作者：(.+?)<", "作者：天蚕土豆<", 1, "作者：天蚕土豆<"},
        {"\\s covers space tab LF CR VT FF", "a\\s+b", "a \t\n\r\v\fb", 1, "a \t\n\r\v\fb"},
        {"\\s is not the full-width space", "a\\sb", "a\u3000b", 0, ""},
        {"\\w is ASCII only", "\\w+", "中a_1文", 1, "a_1"},
        {"[^\\w] takes a quote", "charset=[^\\w]?([-\\w]+)", "charset=\"utf-8\"", 1, "charset=\"utf-8"},
        {"[-\\w] takes hyphens", "([-\\w]+)", "x-y_z", 1, "x-y_z"},
        {"leftmost-first lazy", "<a>(.*?)</a>", "<a>1</a><a>2</a>", 2, "<a>1</a>"},
        {"greedy star", "<a>(.*)</a>", "<a>1</a><a>2</a>", 1, "<a>1</a><a>2</a>"},
        {"^ and $ at line breaks", "^b$", "a\nb\nc", 1, "b"},
        {"ignore case folds Greek letters too", "α", "Α", 1, "Α"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh matcher with default options for each case: case-insensitive, multi-line and all
        // matches.
        PatternMatcher m;
        ASSERT_EQ(m.execute(t(c.pattern), t(c.subject)), MatchRun::matched);
        EXPECT_EQ(m.match_count(), c.count);
        EXPECT_EQ(m.match_text(1), t(c.first));
    }
}

TEST(PatternMatcher, Options)
{
    PatternMatcher m;
    ASSERT_EQ(m.execute(t("abc"), t("ABC abc"), /*case_sensitive=*/true), MatchRun::matched);
    EXPECT_EQ(m.match_count(), 1);
    // Case-insensitive by default, with only the first match kept, so the upper-case ABC is the
    // one found.
    ASSERT_EQ(m.execute(t("abc"), t("ABC abc"), false, true, /*all_matches=*/false), MatchRun::matched);
    EXPECT_EQ(m.match_count(), 1);
    EXPECT_EQ(m.match_text(1), t("ABC"));
    // Without multi-line, ^ only holds at the start of the subject, so the b after the line feed
    // is not found.
    ASSERT_EQ(m.execute(t("^b"), t("a\nb"), false, /*multi_line=*/false), MatchRun::matched);
    EXPECT_EQ(m.match_count(), 0);
}

TEST(PatternMatcher, QuoteTokenStandsForADoubleQuoteOnlyWhenAsked)
{
    PatternMatcher m;
    // Without the flag the token is literal text: the quoted href is skipped and the pattern is
    // kept as given.
    ASSERT_EQ(m.execute(t("href=#引号(.*?)#引号"), t("href=\"x\" href=#引号y#引号")), MatchRun::matched);
    EXPECT_EQ(m.match_count(), 1);
    EXPECT_EQ(m.submatch_text(1, 1), t("y"));
    EXPECT_EQ(m.pattern(), t("href=#引号(.*?)#引号"));

    // With the flag both tokens become double quotes, so now the quoted href is the one that
    // matches.
    ASSERT_EQ(m.execute(t("href=#引号(.*?)#引号"), t("href=\"x\" href=#引号y#引号"), false, true, true, true), MatchRun::matched);
    EXPECT_EQ(m.match_count(), 1);
    EXPECT_EQ(m.submatch_text(1, 1), t("x"));
    EXPECT_EQ(m.pattern(), t("href=\"(.*?)\""));
}

TEST(PatternMatcher, ReplaceUsesTheExpressionOptions)
{
    PatternMatcher m;
    ASSERT_EQ(m.execute(t("(\\d)"), t("a1b2")), MatchRun::matched);
    EXPECT_EQ(m.replace(t("<$1>")), t("a<1>b<2>"));
    // With no argument each match is replaced by nothing.
    EXPECT_EQ(m.replace(), t("ab"));
    ASSERT_EQ(m.execute(t("(\\d)"), t("a1b2"), false, true, false), MatchRun::matched);
    EXPECT_EQ(m.replace(t("#")), t("a#b2"));
    ASSERT_EQ(m.execute(t("书"), t("好书好书")), MatchRun::matched);
    EXPECT_EQ(m.replace(t("字")), t("好字好字"));
}

TEST(PatternMatcher, PositionsCountBytesOfTheSubject)
{
    PatternMatcher m;
    // "中文" is four bytes but two characters: match 1 starts at character 2, byte 4.
    ASSERT_EQ(m.execute(t("a(b)"), t("中文ab")), MatchRun::matched);
    std::int32_t position = -1;
    EXPECT_EQ(m.match_text(1, &position), t("ab"));
    EXPECT_EQ(position, 4);
    // A group's position is searched from the start of its match.
    EXPECT_EQ(m.submatch_text(1, 1, &position), t("b"));
    // Group 1, the b, is found one byte after its match, which starts at byte 4.
    EXPECT_EQ(position, 5);
    // The search follows the expression's letter case: an upper-case subject is found.
    ASSERT_EQ(m.execute(t("x"), t("X")), MatchRun::matched);
    EXPECT_EQ(m.match_text(1, &position), t("X"));
    EXPECT_EQ(position, 0);
}

TEST(PatternMatcher, CopySharesMatchesAndKeepsItsOwnSubject)
{
    PatternMatcher original;
    ASSERT_EQ(original.execute(t("(\\d)"), t("a1b2")), MatchRun::matched);
    PatternMatcher copy(original);
    // Running the original again leaves the copy with its two matches, its pattern and its own
    // subject a1b2 to replace in.
    ASSERT_EQ(original.execute(t("z"), t("zzz")), MatchRun::matched);
    EXPECT_EQ(original.match_count(), 3);
    EXPECT_EQ(copy.match_count(), 2);
    EXPECT_EQ(copy.submatch_text(2, 1), t("2"));
    EXPECT_EQ(copy.pattern(), t("(\\d)"));
    EXPECT_EQ(copy.replace(t("_")), t("a_b_"));
}

TEST(PatternMatcher, SubjectEndsAtItsFirstZeroByte)
{
    PatternMatcher m;
    // The cp936 bytes hold a zero after a, so the subject is only a and b is never reached: a
    // successful run with no match.
    ASSERT_EQ(m.execute(t("b"), Text::from_cp936_bytes(std::string("a\0b", 3))), MatchRun::matched);
    EXPECT_EQ(m.match_count(), 0);
}

TEST(PatternMatcher, ARunawayPatternEndsCleanly)
{
    // Nested quantifiers over a subject they cannot match backtrack exponentially; the
    // engine's limits end the run, which is said as such: no list of what was found so far.
    PatternMatcher m;
    // The trailing ! means $ can never hold after the a's, so every way of splitting the 64 a's is
    // tried.
    const Text subject = Text::from_cp936_bytes(std::string(64, 'a') + "!");
    EXPECT_EQ(m.execute(t("^(a|aa)+$"), subject), MatchRun::too_large);
    EXPECT_EQ(m.match_count(), 0);
    // After matches were found, too: the matches before the limit are no full list.
    const Text many = Text::from_cp936_bytes("aa!aa!" + std::string(64, 'a') + "?");
    // This run leaves one match, so the zero count after the next run shows it was cleared.
    EXPECT_EQ(m.execute(t("(a|aa)+!"), t("aa!")), MatchRun::matched);
    // The subject starts with two matches of aa!, then a 64-a tail ending in ? drives the run past
    // the limits; the two found are discarded.
    EXPECT_EQ(m.execute(t("(a|aa)+[!]|(a|aa)+$"), many), MatchRun::too_large);
    EXPECT_EQ(m.match_count(), 0);
}

TEST(PatternMatcher, ALazyClassGroupSpanningMegabytesStillMatches)
{
    // The JIT's own stack must be large enough for a long lazy `[\s\S]*?` group.
    const std::string body(3 * 1024 * 1024, 'x');
    const Text subject = t("<p>\n") + Text::from_cp936_bytes(body + "\n") + t("</p>");
    PatternMatcher m;
    ASSERT_EQ(m.execute(t("<p>([\\s\\S]*?)</p>"), subject), MatchRun::matched);
    ASSERT_EQ(m.match_count(), 1);
    // The group holds the line feed, the 3 MiB body and the line feed after it, hence two bytes
    // more than body.
    EXPECT_EQ(m.submatch_text(1, 1).size(), body.size() + 2);
}
