/*
 * Runs each scraping pattern through PatternMatcher over small hand-written pages and checks hit
 * counts and captured groups. execute reports MatchRun::matched whenever the run completes, even
 * with no hits. match_count then gives the hits, and submatch_text(match, group) reads a capture,
 * with both indexes starting at 1; to_utf8 turns it back for comparison. category_entry and
 * search_entry each build one listing block, so pages holding two blocks test that a match stays
 * inside its own block. expect_scrape bundles the run, the count and the first match's groups.
 */
#include <gtest/gtest.h>

#include "support/text_literals.h"
#include "support/text_printer.h"

#include "pattern/pattern_matcher.h"
#include "catalogue/site_patterns.h"
#include "pattern/site_patterns.h"
#include "platform/codepage.h"

using namespace lumavex;

// Every pattern the program scrapes with, over small pages in code page 936 as the site
// serves them. The fixtures are written in UTF-8 here and become code page 936 through the
// Text conversion; the first test pins that conversion to the bytes of the site.

namespace {

using lumavex::test::t;

// A dot in the host must stand for any character, as the site root goes in unescaped.
const Text site_root = t("http://book.example");

// Builds one category listing block. The publisher ends with the id and the day digit is the id's
// first character, so id 101 gives day 1 and 202 gives day 2, which lets the two matches be told
// apart.
std::string category_entry(const std::string& id, const std::string& title, const std::string& author)
{
    return "<dl id=\"plist\">\n"
           "  <dt><a href=\"http://book.example/post/" + id + "\">《" + title + "》[全本]作者：" + author + "</a></dt>\n"
           "  <dd class=\"des\">\n"
           "【TXT大小】：2.35 MB\n"
           "【内容简介】：少年在山中修行，\n一路向前。</dd>\n"
           "  <dd>分类：<a href=\"/sort/26\">奇幻·玄幻</a> 发布者：<a href=\"http://book.example/u/9\" >书友"
           + id + "</a>&nbsp;&nbsp;&nbsp;时间：2021-03-0" + id.substr(0, 1) + "<span></span></dd>\n"
           "</dl>\n";
}

// Builds one search listing block with extra markup the search pattern must capture: a paragraph
// inside the synopsis cell, category and tag links, and a second post link in a trailing div. The
// day digit is again the id's first character, so 42 gives day 4.
std::string search_entry(const std::string& id, const std::string& title)
{
    return "<dl id=\"plist\">\n"
           "<dt><a href=\"http://book.example/post/" + id + "\">《" + title + "》（精校）作者：某人" + id + "</a></dt>\n"
           "<dd class=\"des\"><p>简述</p>【TXT大小】：880 KB\n"
           "【内容简介】：故事\n开始。</dd>\n"
           "<dd>\n"
           "  分类：\n"
           "  <a href=\"http://book.example/sort/23\">都市·娱乐</a>\n"
           "  &nbsp; <a href=\"http://book.example/tag/1\">完本</a> &nbsp;&nbsp;&nbsp;发布者：<a href=\"http://book.example/u/2\" >发布人"
           + id + "</a>&nbsp;&nbsp;&nbsp;时间：2020-01-0" + id.substr(0, 1)
           + "<div align=\"right\"><a href=\"http://book.example/post/" + id + "\" class=\"vw\">查看全文</a></div></dd>\n"
           "</dl>\n";
}

// Holds the outcome expected of one run: the hit count and, for the first match only, pairs of
// group index and UTF-8 text.
struct Expected {
    int match_count;
    std::vector<std::pair<int, std::string>> groups_of_match_1; // group index, UTF-8 text
};

void expect_scrape(const Text& pattern, const Text& page, const Expected& expected)
{
    PatternMatcher m;
    // ASSERT ends the helper on a failed run or a wrong count, so the group checks never read a
    // missing match.
    ASSERT_EQ(m.execute(pattern, page), MatchRun::matched);
    ASSERT_EQ(m.match_count(), expected.match_count);
    for (const auto& [group, text] : expected.groups_of_match_1)
        EXPECT_EQ(to_utf8(m.submatch_text(1, group)), text) << "group " << group;
}

} // namespace

TEST(SitePatterns, FixturesAreCodePage936)
{
    // Compares converted text with raw bytes, tying the t() conversion to the site's encoding. The
    // UTF-8 fixtures in the later tests then stand for the bytes the site sends.
    EXPECT_EQ(t("《书》"), Text::from_cp936_bytes(std::string("\xA1\xB6\xCA\xE9\xA1\xB7")));
}

TEST(SitePatterns, CategoryListingTwoNovelsDoNotRunIntoEachOther)
{
    const Text page = t("<html><body>\n" + category_entry("101", "星河", "甲") + category_entry("202", "长歌", "乙")
                        + "</body></html>");
    PatternMatcher m;
    ASSERT_EQ(m.execute(category_listing_pattern(site_root), page), MatchRun::matched);
    ASSERT_EQ(m.match_count(), 2);
    // Each match has nine groups, in order: the post address prefix, id, title, tag, author, size,
    // synopsis, publisher and time. The synopsis keeps its embedded line break.
    EXPECT_EQ(m.submatch_count(), 9);
    const char* first[] = {"http://book.example/post/", "101", "星河", "[全本]", "甲", "2.35 MB",
                           "少年在山中修行，\n一路向前。", "书友101", "2021-03-01"};
    const char* second[] = {"http://book.example/post/", "202", "长歌", "[全本]", "乙", "2.35 MB",
                            "少年在山中修行，\n一路向前。", "书友202", "2021-03-02"};
    for (int g = 1; g <= 9; ++g) {
        EXPECT_EQ(to_utf8(m.submatch_text(1, g)), first[g - 1]) << "match 1 group " << g;
        EXPECT_EQ(to_utf8(m.submatch_text(2, g)), second[g - 1]) << "match 2 group " << g;
    }
}

TEST(SitePatterns, CategoryListingTakesTheSiteRootUnescaped)
{
    const Text page = t(category_entry("7", "书", "丙"));
    // "book.example" in the pattern matches "bookXexample": the dot is any character.
    PatternMatcher m;
    // Builds a pattern from a root with no dot and runs it on an empty page. The run still reports
    // matched, so matched means the run completed, not that anything was found.
    ASSERT_EQ(m.execute(category_listing_pattern(t("http://bookXexample")), t("")), MatchRun::matched);
    ASSERT_EQ(m.execute(category_listing_pattern(site_root), replace_all(page, t("book.example"), t("bookXexample"))),
              MatchRun::matched);
    EXPECT_EQ(m.match_count(), 1);
    // Another host does not match.
    ASSERT_EQ(m.execute(category_listing_pattern(t("http://other.example")), page), MatchRun::matched);
    // The run is still matched but has zero hits: a different host yields no match rather than an
    // error.
    EXPECT_EQ(m.match_count(), 0);
}

TEST(SitePatterns, CategoryPageCounts)
{
    const std::string pager_with_last =
        "<div class=\"pages\"><em>1/125</em> <a href=\"http://book.example/sort/23/page/125\" title=\"尾页\">尾页</a></div>";
    // The groups are the category number and the last page number, both read from the last-page
    // link.
    expect_scrape(category_last_page_pattern(site_root), t(pager_with_last), {1, {{1, "23"}, {2, "125"}}});

    const std::string pager_without_last =
        "<div class=\"pages\"><a href=\"http://book.example/sort/25/page/1\">1</a>  "
        "<a href=\"http://book.example/sort/25/page/4\">4</a> </div>";
    // Without a last-page link the last-page pattern finds nothing. The page-link pattern gives
    // one match, for the link to page 4, capturing the category, the page in the address and the
    // link text.
    expect_scrape(category_last_page_pattern(site_root), t(pager_without_last), {0, {}});
    expect_scrape(category_page_link_pattern(site_root), t(pager_without_last), {1, {{1, "25"}, {2, "4"}, {3, "4"}}});
}

TEST(SitePatterns, SearchListingAndLastPage)
{
    const Text page = t("<div id=\"list\">\n" + search_entry("31", "北方") + search_entry("42", "南风")
                        + "<div class=\"pages\"><em>1</em> <a href=\"http://book.example/?keyword=风&page=3\" "
                          "title=\"尾页\">尾页</a></div>");
    PatternMatcher m;
    ASSERT_EQ(m.execute(search_listing_pattern(site_root), page), MatchRun::matched);
    ASSERT_EQ(m.match_count(), 2);
    // Each search match has sixteen groups. The second match is checked in full and the first only
    // by its title, which is enough to show the two blocks split where they should.
    EXPECT_EQ(m.submatch_count(), 16);
    const std::pair<int, std::string> second[] = {
        {1, "http://book.example/post/"}, {2, "42"}, {3, "南风"}, {4, "（精校）"}, {5, "某人42"},
        {6, "<p>简述</p>"}, {7, "880 KB"}, {8, "故事\n开始。"}, {9, "http://book.example/sort/23"},
        {10, "都市·娱乐"}, {11, "http://book.example/tag/1"}, {12, "完本"}, {13, "http://book.example/u/2"},
        {14, "发布人42"}, {15, "2020-01-04"}, {16, "http://book.example/post/42"},
    };
    for (const auto& [group, text] : second)
        EXPECT_EQ(to_utf8(m.submatch_text(2, group)), text) << "group " << group;
    EXPECT_EQ(to_utf8(m.submatch_text(1, 3)), "北方");

    // The last-page pattern takes no root. Group 1 is the address up to the keyword and group 2 is
    // the page number, 3.
    expect_scrape(search_last_page_pattern(), page, {1, {{1, "http://book.example/?keyword=风"}, {2, "3"}}});
}

TEST(SitePatterns, CoverPatternsTakeOnlyTheirOwnLink)
{
    const std::string both =
        "<div class=\"cover\">\n"
        "<a href=\"http://img.example/big/1.jpg\" target=\"_blank\"><img title=\"点击查看原图\" src=\"x\"></a>\n"
        "<img src=\"http://img.example/1.jpg\" title=\"点击查看原图\" alt=\"封面\">\n"
        "<img src=\"http://img.example/2.jpg\" title=\"点击查看原图\" alt=\"封面\">\n"
        "</div>";
    // Pattern 1 takes the src of an img whose title follows it. It finds the two standalone images
    // and skips the one inside the link, whose title comes first. Pattern 2 takes the href of a
    // new-window link around a titled img.
    expect_scrape(cover_pattern_1(), t(both), {2, {{1, "http://img.example/1.jpg"}}});
    expect_scrape(cover_pattern_2(), t(both), {1, {{1, "http://img.example/big/1.jpg"}}});
    // The first pattern needs the space after the title attribute.
    expect_scrape(cover_pattern_1(), t("<img src=\"a.jpg\" title=\"点击查看原图\">"), {0, {}});
}

TEST(SitePatterns, MirrorLinks)
{
    const std::string page =
        "<p><span class=\"downfile\"><a href=\"http://dl1.example/f/书.rar\" target=\"_blank\">线路一</a></span>"
        "<span class=\"downfile\"><a href=\"http://dl2.example/f/书.rar\" target=\"_blank\">线路二</a></span></p>";
    // One match captures both download links, in groups 1 and 2.
    expect_scrape(mirror_links_pattern(), t(page), {1, {{1, "http://dl1.example/f/书.rar"}, {2, "http://dl2.example/f/书.rar"}}});
    // Links that do not stand next to each other are not taken.
    expect_scrape(mirror_links_pattern(),
                  replace_all(t(page), t("</span><span"), t("</span>\n<span")), {0, {}});
}

TEST(SitePatterns, Versions)
{
    const std::string row = "<div class=\"sdm_download_title\">版本号：%s</div></div><div style=\"clear:both;\"></div>";
    std::string page;
    for (const char* v : {"1.03", "1.06", "1.05"})
        page += std::string(row).replace(row.find("%s"), 2, v) + "\n";
    PatternMatcher m;
    ASSERT_EQ(m.execute(version_pattern(), t(page)), MatchRun::matched);
    ASSERT_EQ(m.match_count(), 3);
    // Matches follow page order, not numeric order: match 2 is the second row.
    EXPECT_EQ(to_utf8(m.submatch_text(2, 1)), "1.06");
}

TEST(SitePatterns, CharsetDeclarations)
{
    // Quoted, upper-case and unquoted declarations each give the charset value. A declaration
    // split over lines, and charset= in body text, give no match.
    const struct {
        const char* page;
        int count;
        const char* charset;
    } cases[] = {
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />", 1, "utf-8"},
        {"<META charset=\"GB2312\">", 1, "GB2312"},
        {"<meta charset=gbk>", 1, "gbk"},
        {"<meta name=\"x\"\ncontent=\"text/html; charset=utf-8\">", 0, ""}, // split across lines
        {"<p>charset=utf-8</p>", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        // Builds an empty group list for the cases expected to find nothing, so expect_scrape
        // checks only the count there.
        expect_scrape(charset_meta_pattern(), t(c.page), {c.count, c.count ? std::vector<std::pair<int, std::string>>{{1, c.charset}} : std::vector<std::pair<int, std::string>>{}});
    }
}
