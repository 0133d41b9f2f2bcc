// execute plus reading every group of every match with the category listing pattern, over a
// listing page of 30 novels and over a 4 MiB page; std::regex (ECMAScript) on the same
// subject is the baseline.
#include <regex>
#include <string>

#include <benchmark/benchmark.h>

#include "pattern/pattern_matcher.h"
#include "catalogue/site_patterns.h"
#include "platform/codepage.h"

using namespace lumavex;

namespace {

const Text site_root = from_utf8("http://book.example");

// One novel's block of the listing; the id goes into its link, title, author and publisher, so
// every match's groups differ.
std::string listing_entry(int id)
{
    const std::string n = std::to_string(id);
    return "<dl id=\"plist\">\n"
           "  <dt><a href=\"http://book.example/post/" + n + "\">《第" + n + "部长篇小说》[全本]作者：作者" + n
           + "</a></dt>\n"
             "  <dd class=\"des\">\n"
             "【TXT大小】：2.35 MB\n"
             "【内容简介】：少年在山中修行，历经磨难，终成一代宗师。这是一段很长的简介，"
             "写满了故事的开端、经过与结局。\n第二段简介。</dd>\n"
             "  <dd>分类：<a href=\"/sort/26\">奇幻·玄幻</a> 发布者：<a href=\"http://book.example/u/9\" >书友"
           + n + "</a>&nbsp;&nbsp;&nbsp;时间：2021-03-04<span></span></dd>\n"
                 "</dl>\n";
}

Text listing_page(std::size_t min_bytes, int max_entries)
{
    std::string page = "<html><head><meta charset=\"gbk\"></head><body>\n";
    Text text;
    for (int id = 1; id <= max_entries; ++id) {
        page += listing_entry(id);
        // The converted size is checked only every 64 entries, so the page can pass min_bytes by
        // up to 63 entries; with min_bytes 0 and 30 entries the check never comes, giving exactly
        // 30.
        if (id % 64 == 0 && from_utf8(page).size() >= min_bytes)
            break;
    }
    page += "</body></html>\n";
    return from_utf8(page);
}

const Text& small_page()
{
    // Built once on first use, outside any timed loop.
    static const Text page = listing_page(0, 30);
    return page;
}

const Text& large_page()
{
    static const Text page = listing_page(4 * 1024 * 1024, 1'000'000);
    return page;
}

void matcher(benchmark::State& state, const Text& page)
{
    const Text pattern = category_listing_pattern(site_root);
    std::int64_t matches = 0;
    for (auto _ : state) {
        // A new matcher each iteration, so no state carries over between runs; matches and groups
        // are counted from 1.
        PatternMatcher m;
        m.execute(pattern, page);
        for (std::int32_t i = 1; i <= m.match_count(); ++i)
            for (std::int32_t g = 1; g <= 9; ++g)
                benchmark::DoNotOptimize(m.submatch_text(i, g));
        // The counter reports the last iteration's match count, for comparison with the
        // baseline's.
        matches = m.match_count();
    }
    state.counters["matches"] = static_cast<double>(matches);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page.size()));
}

std::wstring widen(const std::u16string& units)
{
    // Each UTF-16 unit becomes one wchar_t, with no joining of surrogate pairs.
    return std::wstring(units.begin(), units.end()); // the pages hold BMP characters only
}

void std_regex(benchmark::State& state, const Text& page)
{
    const std::wstring pattern = widen(decode_cp936(category_listing_pattern(site_root)));
    std::int64_t matches = 0;
    // The timed loop includes decoding the page, compiling the regex and encoding each group back
    // to the code page, so the baseline yields the same form of text the matcher hands back.
    for (auto _ : state) {
        const std::wstring subject = widen(decode_cp936(page));
        const std::wregex re(pattern, std::regex::ECMAScript | std::regex::icase | std::regex::multiline);
        matches = 0;
        for (std::wsregex_iterator it(subject.begin(), subject.end(), re), end; it != end; ++it) {
            for (std::size_t g = 1; g <= 9; ++g)
                benchmark::DoNotOptimize(encode_cp936(std::u16string((*it)[g].first, (*it)[g].second)));
            ++matches;
        }
    }
    state.counters["matches"] = static_cast<double>(matches);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page.size()));
}

} // namespace

// The page is captured by reference; the small page is reported in microseconds, the large one in
// milliseconds.
BENCHMARK_CAPTURE(matcher, listing_30_novels, small_page())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(std_regex, listing_30_novels, small_page())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(matcher, page_4MiB, large_page())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(std_regex, page_4MiB, large_page())->Unit(benchmark::kMillisecond);
