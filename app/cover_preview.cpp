// Cover preview: the novel list's current-row event shows the current novel's cover.
#include "app/main_window.h"
#include "app/novel_list.h"
#include "app/picture_box.h"
#include "app/placeholder_picture.h"
#include "pattern/pattern_matcher.h"
#include "pattern/site_patterns.h"
#include "platform/ui_events.h"
#include "web/fetch_bytes.h"
#include "web/page_request.h"

namespace lumavex {

void MainWindow::on_current_row_changed()
{
    show_cover();
}

void MainWindow::show_cover()
{
    const int row = 超级列表框1->current_row();
    const Text novel_address = 超级列表框1->cell(row, 6) + 超级列表框1->cell(row, 7);

    PatternMatcher matcher;
    const Text page = fetch_page(novel_address);
    Bytes picture;
    bool found = false;
    for (const Text& pattern : {cover_pattern_1(), cover_pattern_2()}) {
        matcher.execute(pattern, page);
        if (matcher.match_count() != 0) {
            process_pending_events();
            // Only the first match counts; the address is used as found.
            picture = fetch_bytes(matcher.submatch_text(1, 1));
            found = true;
            break;
        }
    }
    if (!found)
        picture = placeholder_picture();

    // The row current now, which a nested preview may have changed.
    const int current = 超级列表框1->current_row();
    if (!超级列表框1->cell(current, 1).empty())
        图片框1->set_picture(picture);
}

} // namespace lumavex
