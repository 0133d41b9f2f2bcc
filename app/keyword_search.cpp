// Keyword search: the search button's handler.
#include <QLineEdit>

#include "app/main_window.h"
#include "app/novel_list.h"
#include "platform/codepage.h"
#include "app/qt_ui.h"
#include "platform/text_numbers.h"
#include "platform/ui.h"

namespace lumavex {

void MainWindow::on_search_clicked()
{
    m_novel_list->remove_all_rows();
    m_synopses.clear();
    const double start = m_clock();
    // Read once: a keyword edited while the search runs starts no second search inside it.
    const Text keyword = from_qstring(m_keyword->text());
    if (keyword.empty()) {
        m_listing.cancel();
        return;
    }

    // The window's search reads its result pages one at a time and in order.
    constexpr int pages_at_once = 1;
    m_listing.start([&](JobOwner::Delivery deliver) {
        return m_service->search(
            keyword, pages_at_once,
            [this, deliver](std::int32_t, const std::vector<NovelRow>& rows) {
                deliver([this, rows] { append_novel_rows(rows); });
            },
            [this, deliver, start](Outcome<CatalogueService::SearchPages> searched) {
                deliver([this, start, searched = std::move(searched)] {
                    if (searched.ok())
                        clear_failure();
                    else
                        show_failure(from_utf8("搜索结果"), searched.error());
                    // A failure that left the list empty leaves no cover of an earlier novel.
                    if (!searched.ok() && m_novel_list->row_count() == 0)
                        clear_cover();
                    const double end = m_clock();
                    const Text seconds = double_to_text((end - start) / 1000.0);
                    const Text result_line = m_novel_list->cell(0, 1).empty()
                        ? from_utf8("抱歉，没有找到符合你搜索的结果。")
                        : from_utf8("已找到 ") + int_to_text(m_novel_list->row_count()) + from_utf8("个符合你搜索的结果");
                    message_box(from_utf8("耗时：") + seconds + from_utf8(" 秒\r\n") + result_line, style_information,
                                from_utf8("耗时"));
                    m_novel_list->give_focus();
                    m_novel_list->make_current(0);
                });
            });
    });
}

} // namespace lumavex
