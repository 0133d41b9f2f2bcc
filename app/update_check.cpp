#include "app/update_check.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "pattern/pattern_matcher.h"
#include "pattern/site_patterns.h"
#include "platform/codepage.h"
#include "platform/text_numbers.h"
#include "platform/ui.h"
#include "platform/ui_events.h"
#include "web/page_request.h"

namespace lumavex {

Text version_page_address(const AppContext& context)
{
    return ascii("http://") + context.update_host + ascii("/?p=357");
}

void check_for_update(const AppContext& context)
{
    PatternMatcher matcher;
    const Text address = version_page_address(context);
    const Text page = fetch_page(address);
    if (page.empty()) {
        message_box(from_utf8("请检查网络连接是否正常"), style_ok);
        return;
    }

    matcher.execute(version_pattern(), page);
    std::vector<double> versions(static_cast<std::size_t>(matcher.match_count()), 0.0);
    for (std::int32_t i = 1; i <= matcher.match_count(); ++i) {
        versions[static_cast<std::size_t>(i) - 1] = text_to_double(matcher.submatch_text(i, 1));
        process_pending_events();
    }
    // A page that lists no version has nothing newer to offer.
    if (versions.empty())
        return;

    std::sort(versions.begin(), versions.end(), std::greater<>());
    const double newest = versions.front();
    if (newest - own_version > newer_version_threshold) {
        const Text prompt = from_utf8("网站有新版本") + double_to_text(newest) + from_utf8("可用是否前往更新？");
        if (message_box(prompt, style_ok_cancel, from_utf8("提示")) == result_ok)
            open_url(address);
    }
}

} // namespace lumavex
