/*
 * Checks the catalogue address builders, category lookup and page readers against pages the demo
 * writers produce. Builders are compared with the root plus an expected path. Readers take page
 * text and return an Outcome, so .value() is taken where the page is well formed, and the last
 * test covers the failure path. Readers that emit rows call a sink once per row, and rows_of
 * gathers those calls into a vector so tests can index them.
 */
#include <gtest/gtest.h>

#include "support/text_literals.h"
#include "support/text_printer.h"

#include "catalogue/categories.h"
#include "catalogue/page_readers.h"
#include "catalogue/site_addresses.h"
#include "demo/pages.h"
#include "platform/codepage.h"

using namespace lumavex;

// The catalogue module over pages that the demo site's writers produce, the same HTML the
// window and the command-line program read.

namespace {

using lumavex::test::t;

const std::string root = "http://book.example:8080";

// Builds a demo novel whose text fields all carry the id, so a row read back can be traced to its
// novel. Category 25 is fixed and the day digit is id % 10, so id 32 gives day 2 and id 41 gives
// day 1.
demo::Novel novel(int id, demo::CoverKind cover = demo::CoverKind::none)
{
    demo::Novel n;
    n.id = id;
    n.category_number = 25;
    n.title = "书" + std::to_string(id);
    n.tag = "[全本]";
    n.author = "作者" + std::to_string(id);
    n.size = std::to_string(id) + " KB";
    n.publisher = "书友" + std::to_string(id);
    n.time = "2026-03-0" + std::to_string(id % 10);
    n.synopsis = "第一行\n第二行";
    n.cover = cover;
    return n;
}

// Copies each row the reader hands to the sink, in call order, so rows[0] is the first row
// reported.
std::vector<NovelRow> rows_of(const std::function<void(const NovelRowSink&)>& read)
{
    std::vector<NovelRow> rows;
    read([&](const NovelRow& row) { rows.push_back(row); });
    return rows;
}

} // namespace

TEST(Catalogue, Addresses)
{
    // Builders append to the root as given; the search keyword keeps its space, # and & unescaped.
    const Text r = t(root);
    const struct {
        Text address;
        const char* expected;
    } cases[] = {
        {category_first_page_address(r, 23), "/sort/23"},
        {category_page_address(r, 55, t("007")), "/sort/55/page/007"}, // the page box's text, unchanged
        {search_first_address(r, t("C# 斗罗&")), "/index.php?keyword=C# 斗罗&"},
        {search_page_address(r, t("斗罗"), 12), "/?keyword=斗罗&page=12"},
        {post_page_address(r, t("73041")), "/post/73041"},
        {download_page_address(r, t("73041")), "/download.php?id=73041"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.address, t(root + c.expected));
    EXPECT_EQ(version_page_address(t("maker.example:81")), t("http://maker.example:81/?p=357"));
}

TEST(Catalogue, CategoriesByNumberOrName)
{
    ASSERT_TRUE(find_category("23"));
    EXPECT_EQ(find_category("23")->number, 23);
    EXPECT_EQ(find_category("二次元")->number, 55);
    EXPECT_STREQ(find_category("28")->name, "历史·军事");
    // Only an exact decimal number or an exact name matches. An unused number, empty text, a
    // trailing space, a sign or hex notation gives nothing.
    for (const char* unknown : {"24", "", "23 ", "都市", "+23", "0x17"})
        EXPECT_FALSE(find_category(unknown)) << unknown;
}

TEST(Catalogue, CategoryPagesGiveTheirPageCountAndRows)
{
    const demo::Novel a = novel(31);
    demo::Novel b = novel(32);
    // The reader trims the padding, the ideographic space included. It turns the break tag and the
    // CRLF after it into one line break each, and the entity into a plain space.
    b.synopsis = " 　少年离家。<br />\r\n江湖路远&nbsp;<b>！</b> ";
    // The last flag asks the writer for a last-page link. With it the count is 125; without it the
    // reader falls back to the page links and gets 4. No links, or links under another root, give
    // 0 rather than a failure.
    const Text with_last_link = t(demo::category_page(root, {25, "武侠·仙侠", 125, true}, 1, {&a, &b}));
    const Text with_page_links = t(demo::category_page(root, {25, "武侠·仙侠", 4, false}, 1, {&a}));
    EXPECT_EQ(read_category_page_count(t(root), with_last_link).value(), 125);
    EXPECT_EQ(read_category_page_count(t(root), with_page_links).value(), 4) << "the first page link, without a last-page link";
    EXPECT_EQ(read_category_page_count(t(root), t("<p>维护中</p>")).value(), 0);
    EXPECT_EQ(read_category_page_count(t("http://elsewhere.example"), with_last_link).value(), 0) << "links of another site";

    const auto rows = rows_of([&](const NovelRowSink& sink) { read_category_rows(t(root), with_last_link, sink); });
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].title, t("书32"));
    EXPECT_EQ(rows[1].author, t("作者32"));
    EXPECT_EQ(rows[1].size, t("32 KB"));
    EXPECT_EQ(rows[1].publisher, t("书友32"));
    EXPECT_EQ(rows[1].published, t("2026-03-02"));
    EXPECT_EQ(rows[1].link_prefix, t(root + "/post/"));
    EXPECT_EQ(rows[1].post_id, t("32"));
    EXPECT_EQ(rows[0].synopsis, t("第一行\n第二行"));
    EXPECT_EQ(rows[1].synopsis, t("少年离家。\n\n江湖路远 ！")) << "markup gone, line breaks kept";
}

TEST(Catalogue, SearchPagesGiveTheirPagingAndRows)
{
    const demo::Novel a = novel(41);
    // The fourth argument is the number of result pages; with 1 the writer emits no last-page
    // link.
    const Text paged = t(demo::search_page(root, "%B6%B7", 1, 3, {&a}));
    const Text single = t(demo::search_page(root, "%B6%B7", 1, 1, {&a}));
    EXPECT_TRUE(read_search_paging(paged).value().has_last_page_link);
    EXPECT_EQ(read_search_paging(paged).value().last_page, 3);
    EXPECT_FALSE(read_search_paging(single).value().has_last_page_link);
    const auto rows = rows_of([&](const NovelRowSink& sink) { read_search_rows(t(root), paged, sink); });
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].size, t("41 KB"));
    EXPECT_EQ(rows[0].synopsis, t("第一行\n第二行"));
    EXPECT_EQ(rows[0].publisher, t("书友41"));
    EXPECT_EQ(rows[0].published, t("2026-03-01"));
    EXPECT_EQ(rows[0].link_prefix + rows[0].post_id, t(root + "/post/41"));
}

TEST(Catalogue, CoverMirrorsAndVersions)
{
    EXPECT_EQ(read_cover_address(t(demo::novel_page(root, novel(5, demo::CoverKind::image_with_title)))).value(),
              t(root + "/cover/5.png"));
    EXPECT_EQ(read_cover_address(t(demo::novel_page(root, novel(6, demo::CoverKind::link_around_image)))).value(),
              t(root + "/cover/6.png"));
    // A novel with no cover reads as an ok outcome holding nullopt, not as an error.
    EXPECT_EQ(read_cover_address(t(demo::novel_page(root, novel(7)))).value(), std::nullopt);
    // Both kinds on one page: the first pattern wins, with its first match.
    const Text both = t("href=\"B\" target=\"_blank\"><img title=\"点击查看原图\""
                        "<img src=\"A1\" title=\"点击查看原图\" <img src=\"A2\" title=\"点击查看原图\" ");
    EXPECT_EQ(read_cover_address(both).value(), t("A1"));

    const MirrorLinks links = read_mirror_links(t(demo::download_page(root, novel(8)))).value();
    EXPECT_EQ(links.first, t(root + "/mirror1/8.zip"));
    EXPECT_EQ(links.second, t(root + "/mirror2/8.zip"));
    // A page without mirror links still reads successfully, with an empty first link.
    EXPECT_TRUE(read_mirror_links(t("<p>无</p>")).value().first.empty());

    // Text that is not a number, x here, lists as 0 rather than being dropped. newest_version
    // takes the largest and gives nullopt for an empty list.
    EXPECT_EQ(read_listed_versions(t(demo::version_page({"1.03", "1.10", "x"}))).value(), (std::vector<double>{1.03, 1.1, 0}));
    EXPECT_EQ(newest_version({1.03, 1.1, 0}), 1.1);
    EXPECT_EQ(newest_version({}), std::nullopt);
    EXPECT_TRUE(is_newer_than_own_version(1.06));
    EXPECT_FALSE(is_newer_than_own_version(1.05));
    // A value a hair above 1.05 does not count as newer, so a tiny floating-point excess is not
    // taken as a new version.
    EXPECT_FALSE(is_newer_than_own_version(1.05000009));
}

// The title a novel's page shows: its heading first, else the page title without the site's
// name after " - "; none when it shows neither.
TEST(PageReaders, TheTitleANovelPageShows)
{
    // The heading beats the title. The title's leading space and its " - " suffix are dropped, and
    // a title without the separator is kept whole. An empty heading, an empty title and guillemets
    // outside a heading give an empty title.
    const struct {
        const char* page;
        const char* title;
    } cases[] = {
        {"<title>别的 - 书海</title>\n<h2>《山河录》</h2>", "山河录"},
        {"<head><title> 云海问道 - 书海小说分享</title></head>", "云海问道"},
        {"<title>无站名</title>", "无站名"},
        {"<h2>《》</h2><title></title><p>《不是标题》</p>", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(read_novel_title(t(c.page)).value(), t(c.title));
    }
    EXPECT_EQ(read_novel_title(t(demo::novel_page(root, novel(5)))).value(), t(novel(5).title));
}

// A page the patterns give up on is a failure of the page, never a shorter list: a listing
// row whose title marks repeat thousands of times on one line without an author makes the
// pattern's adjacent lazy groups try every split of the line, past the engine's limit. The
// rows before it are not handed out as if they were the page.
TEST(PageReaders, APageTooLargeToSearchIsAFailureNotAShorterList)
{
    // This local root shadows the shared one. The repeated closing quote and title marks all stay
    // on one line with no line end.
    const std::string root = "http://127.0.0.1:8391";
    std::string hostile = "<dl id=\"plist\">\n<dt><a href=\"" + root + "/post/";
    for (int i = 0; i < 5000; ++i)
        hostile += "\">《书》";
    hostile += "\n";
    std::size_t handed = 0;
    // The sink only counts calls, which proves that no row was handed out before the failure.
    const Outcome<std::size_t> rows = read_category_rows(t(root), t(hostile), [&](const NovelRow&) { ++handed; });
    ASSERT_FALSE(rows.ok()) << "the engine read the page whole: the limit is not reached";
    EXPECT_EQ(rows.error().kind, ServiceErrorKind::page_too_large);
    EXPECT_EQ(handed, 0u);
    // at_address gives the error the address of the page that failed.
    const ServiceError placed = at_address(rows.error(), t(root + "/sort/23"));
    EXPECT_EQ(placed.address, root + "/sort/23");
}
