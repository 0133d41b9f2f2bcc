// Cover preview: the novel list's current-row event shows the current novel's cover.
#include "app/main_window.h"
#include "app/novel_list.h"
#include "app/picture_box.h"
#include "app/placeholder_picture.h"
#include "catalogue/page_readers.h"
#include "web/fetch_bytes.h"
#include "web/page_request.h"

namespace lumavex {

void MainWindow::on_current_row_changed()
{
    show_cover();
}

void MainWindow::show_cover()
{
    const int row = m_novel_list->current_row();
    const Text novel_address = m_novel_list->cell(row, 6) + m_novel_list->cell(row, 7);

    const std::optional<Text> cover_address = read_cover_address(fetch_page(novel_address));
    const Bytes picture = cover_address ? fetch_bytes(*cover_address) : placeholder_picture();

    // The row current now, which a nested preview may have changed.
    const int current = m_novel_list->current_row();
    if (!m_novel_list->cell(current, 1).empty())
        m_cover->set_picture(picture);
}

} // namespace lumavex
