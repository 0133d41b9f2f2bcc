// Every pattern of the program over an arbitrary subject, reading every group of every match.
#include "fuzz_input.h"
#include "pattern/pattern_matcher.h"
#include "catalogue/site_patterns.h"
#include "pattern/site_patterns.h"

using namespace lumavex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const Text root = ascii("http://127.0.0.1:8391");
    static const Text patterns[] = {
        category_last_page_pattern(root), category_page_link_pattern(root), category_listing_pattern(root),
        search_last_page_pattern(),       search_listing_pattern(root),     cover_pattern_1(),
        cover_pattern_2(),                mirror_links_pattern(),           version_pattern(),
        charset_meta_pattern(),
    };
    const Text subject = Text::from_cp936_bytes(std::string(reinterpret_cast<const char*>(data), size));
    for (const Text& pattern : patterns) {
        PatternMatcher m;
        FUZZ_CHECK(m.execute(pattern, subject) != MatchRun::refused); // the engine may give up on a hostile subject
        for (std::int32_t i = 1; i <= m.match_count(); ++i) {
            FUZZ_CHECK(!m.match_text(i).empty()); // no pattern of the program matches empty text
            for (std::int32_t g = 1; g <= m.submatch_count(); ++g)
                m.submatch_text(i, g);
        }
    }
    return 0;
}
