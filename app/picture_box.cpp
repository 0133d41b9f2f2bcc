/*
 * Shows a decoded image stretched over the label and records its loaded size, which has_picture
 * tests; a double-click is handled by QLabel first, then announced.
 */
#include "app/picture_box.h"

#include <QPixmap>

namespace lumavex {

PictureBox::PictureBox(QWidget* parent) : QLabel(parent)
{
    setFrameShape(QFrame::NoFrame);
    setScaledContents(true);
}

void PictureBox::set_image(const QImage& image)
{
    if (!image.isNull()) {
        m_picture_size = image.size();
        setPixmap(QPixmap::fromImage(image));
    } else {
        // An empty QSize is invalid, so has_picture turns false.
        m_picture_size = {};
        clear();
    }
}

bool PictureBox::has_picture() const
{
    return m_picture_size.isValid();
}

void PictureBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    QLabel::mouseDoubleClickEvent(event);
    emit double_clicked();
}

} // namespace lumavex
