// Keyword search: the search button's handler and the result-page fill.
#include <QLineEdit>

#include "app/main_window.h"
#include "app/novel_list.h"
#include "pattern/pattern_matcher.h"
#include "pattern/site_patterns.h"
#include "platform/codepage.h"
#include "platform/qt_ui.h"
#include "platform/text_numbers.h"
#include "platform/ui.h"
#include "platform/ui_events.h"
#include "web/page_request.h"

namespace lumavex {

void MainWindow::on_search_clicked()
{
    超级列表框1->remove_all_rows();
    const double start = m_clock();
    const Text keyword = from_qstring(编辑框1->text());
    if (keyword.empty())
        return;

    // The keyword goes into the addresses as it stands.
    const Text first_address = m_context.site_root + ascii("/index.php?keyword=") + keyword;
    超级列表框1->remove_all_rows();
    {
        PatternMatcher matcher;
        const Text first_page = fetch_page(first_address);
        matcher.execute(search_last_page_pattern(), first_page);
        const std::int32_t last_page = text_to_int(matcher.submatch_text(1, 2));
        if (matcher.match_count() == 0) {
            fill_from_search_page(first_address);
        } else {
            for (std::int32_t n = 1; n <= last_page; ++n) {
                const Text keyword_now = from_qstring(编辑框1->text());
                fill_from_search_page(m_context.site_root + ascii("/?keyword=") + keyword_now + ascii("&page=")
                                      + int_to_text(n));
                process_pending_events();
            }
        }
    }
    const double end = m_clock();

    const Text seconds = double_to_text((end - start) / 1000.0);
    const Text result_line = 超级列表框1->cell(0, 1).empty()
        ? from_utf8("抱歉，没有找到符合你搜索的结果。")
        : from_utf8("已找到 ") + int_to_text(超级列表框1->row_count()) + from_utf8("个符合你搜索的结果");
    message_box(from_utf8("耗时：") + seconds + from_utf8(" 秒\r\n") + result_line, style_information,
                from_utf8("耗时"));
    超级列表框1->give_focus();
    超级列表框1->make_current(0);
}

void MainWindow::fill_from_search_page(const Text& address)
{
    PatternMatcher matcher;
    const Text page = fetch_page(address);
    if (page.empty())
        return;
    matcher.execute(search_listing_pattern(m_context.site_root), page);
    append_novel_rows(matcher, {3, 5, 7, 14, 15, 1, 2});
}

} // namespace lumavex
