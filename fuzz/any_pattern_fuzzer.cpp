// Arbitrary patterns, with arbitrary options, over a fixed listing page.
#include "fuzz_input.h"
#include "pattern/pattern_matcher.h"
#include "platform/codepage.h"

using namespace lumavex;

// The first byte holds four option bits for execute, and the rest of the input is cut into two
// pieces: the pattern and the replacement text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Built once and reused by every run, so each input is matched against the same page.
    static const Text page = from_utf8(
        "<dl id=\"plist\">\n  <dt><a href=\"http://127.0.0.1:8391/post/1001\">《星河纪元》[全本]作者：天蚕土豆</a></dt>\n"
        "  <dd class=\"des\">\n【TXT大小】：2.3 MB\n【内容简介】：少年离开故乡。\n一路向前。</dd>\n"
        "  <dd>分类：<a href=\"/sort/23\">都市·娱乐</a> 发布者：<a href=\"/u/1\" >书虫</a>&nbsp;&nbsp;&nbsp;时间：2026-01-02<span></span></dd>\n"
        "</dl>\n<div class=\"pagenavi\"><em>1/8</em> <a href=\"http://127.0.0.1:8391/sort/23/page/8\" title=\"尾页\">尾页</a></div>\n");
    // An empty input has no option byte to read.
    if (size == 0)
        return 0;
    const std::uint8_t flags = data[0];
    const auto in = fuzz::pieces(data + 1, size - 1, 2);
    PatternMatcher m;
    if (m.execute(in[0], page, flags & 1, flags & 2, flags & 4, flags & 8) == MatchRun::matched) {
        // Matches are numbered from 1 to match_count inclusive, and groups likewise.
        for (std::int32_t i = 1; i <= m.match_count(); ++i) {
            std::int32_t position = 0;
            m.match_text(i, &position);
            FUZZ_CHECK(position >= -2);
            for (std::int32_t g = 1; g <= m.submatch_count(); ++g)
                m.submatch_text(i, g, &position);
        }
        m.replace(in[1]);
        m.pattern();
        // A copy taken after replace must report the same number of matches.
        PatternMatcher copy(m);
        FUZZ_CHECK(copy.match_count() == m.match_count());
    } else {
        // A run that does not match must leave no matches behind.
        FUZZ_CHECK(m.match_count() == 0);
    }
    return 0;
}
