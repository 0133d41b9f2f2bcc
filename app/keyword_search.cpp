// Keyword search: the search button's handler and the result-page fill.
#include <QLineEdit>

#include "app/main_window.h"
#include "app/novel_list.h"
#include "catalogue/page_readers.h"
#include "catalogue/site_addresses.h"
#include "platform/codepage.h"
#include "platform/qt_ui.h"
#include "platform/text_numbers.h"
#include "platform/ui.h"
#include "platform/ui_events.h"
#include "web/page_request.h"

namespace lumavex {

void MainWindow::on_search_clicked()
{
    m_novel_list->remove_all_rows();
    const double start = m_clock();
    const Text keyword = from_qstring(m_keyword->text());
    if (keyword.empty())
        return;

    // The keyword goes into the addresses as it stands.
    const Text first_address = search_first_address(m_context.site_root, keyword);
    m_novel_list->remove_all_rows();
    const SearchPaging paging = read_search_paging(fetch_page(first_address));
    if (!paging.has_last_page_link) {
        fill_from_search_page(first_address);
    } else {
        for (std::int32_t n = 1; n <= paging.last_page; ++n) {
            // The keyword box is read again for every page.
            fill_from_search_page(search_page_address(m_context.site_root, from_qstring(m_keyword->text()), n));
            process_pending_events();
        }
    }
    const double end = m_clock();

    const Text seconds = double_to_text((end - start) / 1000.0);
    const Text result_line = m_novel_list->cell(0, 1).empty()
        ? from_utf8("抱歉，没有找到符合你搜索的结果。")
        : from_utf8("已找到 ") + int_to_text(m_novel_list->row_count()) + from_utf8("个符合你搜索的结果");
    message_box(from_utf8("耗时：") + seconds + from_utf8(" 秒\r\n") + result_line, style_information,
                from_utf8("耗时"));
    m_novel_list->give_focus();
    m_novel_list->make_current(0);
}

void MainWindow::fill_from_search_page(const Text& address)
{
    const Text page = fetch_page(address);
    if (page.empty())
        return;
    read_search_rows(m_context.site_root, page, [this](const NovelRow& row) { append_novel_row(row); });
}

} // namespace lumavex
