// Cover preview: the novel list's current-row event shows the current novel's cover.
#include "app/cover_picture.h"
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
    const int row = m_novel_list->current_row();
    if (row < 0) {
        m_cover_job.cancel();
        return;
    }
    NovelRow novel;
    novel.link_prefix = m_novel_list->cell(row, 6);
    novel.post_id = m_novel_list->cell(row, 7);
    m_cover_job.start([&](JobOwner::Delivery deliver) {
        return m_service->cover_of_row(novel, [this, deliver, post = novel.post_id](Outcome<CatalogueService::Cover> got) {
            if (!deliver.current())
                return; // another row's cover was asked for meanwhile
            // Decoded here, on the job's thread: a large picture takes its time.
            const bool own = got.ok() && got.value().address;
            const Bytes picture = !got.ok() ? Bytes{} : own ? std::move(got.value().picture) : placeholder_picture();
            CoverPicture decoded = decode_cover(picture);
            if (!decoded.refused.isEmpty())
                decoded.image = decode_cover(placeholder_picture()).image;
            deliver([this, post, own, got = std::move(got), picture, decoded = std::move(decoded)] {
                m_cover_picture.clear();
                m_cover_post = {};
                m_cover->setToolTip(decoded.refused);
                if (!got.ok()) {
                    // No old cover stays beside the failure: it belongs to another novel.
                    m_cover->set_image({});
                    show_cover_failure(got.error());
                    return;
                }
                clear_cover_failure();
                // A row without a title shows no cover.
                if (!m_novel_list->cell(m_novel_list->current_row(), 1).empty()) {
                    m_cover->set_image(decoded.image);
                    // The book takes the novel's own picture, when it could be shown.
                    if (own && decoded.refused.isEmpty() && m_cover->has_picture()) {
                        m_cover_picture = picture;
                        m_cover_post = post;
                    }
                }
            });
        });
    });
}

void MainWindow::clear_cover()
{
    m_cover_job.cancel();
    m_cover->set_image({});
    m_cover->setToolTip({});
    m_cover_picture.clear();
    m_cover_post = {};
}

} // namespace lumavex
