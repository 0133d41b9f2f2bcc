// Cover preview: the novel list's current-row event shows the current novel's cover.
#include "app/main_window.h"
#include "app/novel_list.h"
#include "app/picture_box.h"
#include "app/placeholder_picture.h"
#include "platform/codepage.h"

namespace lumavex {

void MainWindow::on_current_row_changed()
{
    show_cover();
}

void MainWindow::show_cover()
{
    // The cover asked for last is the one shown: a click on another row while a cover
    // loads cancels it.
    const std::uint64_t cover = ++m_cover_generation;
    if (m_cover_job)
        m_cover_job->cancel();
    m_cover_job = nullptr;
    const int row = m_novel_list->current_row();
    if (row < 0)
        return;
    NovelRow novel;
    novel.link_prefix = m_novel_list->cell(row, 6);
    novel.post_id = m_novel_list->cell(row, 7);
    m_cover_job = m_service->cover_of_row(novel, [this, cover, post = novel.post_id](Outcome<CatalogueService::Cover> got) {
        m_delivery.post([this, cover, post, got = std::move(got)] {
            if (cover != m_cover_generation)
                return;
            m_cover_picture.clear();
            m_cover_post = {};
            if (!got.ok()) {
                // No old cover stays beside the failure: it belongs to another novel.
                m_cover->set_picture({});
                show_cover_failure(got.error());
                return;
            }
            clear_cover_failure();
            const Bytes picture = got.value().address ? got.value().picture : placeholder_picture();
            // A row without a title shows no cover.
            if (!m_novel_list->cell(m_novel_list->current_row(), 1).empty()) {
                m_cover->set_picture(picture);
                if (got.value().address && m_cover->has_picture()) {
                    m_cover_picture = picture;
                    m_cover_post = post;
                }
            }
        });
    });
}

} // namespace lumavex
