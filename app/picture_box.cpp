#include "app/picture_box.h"

#include <QPixmap>

namespace lumavex {

PictureBox::PictureBox(QWidget* parent) : QLabel(parent)
{
    setFrameShape(QFrame::NoFrame);
    setScaledContents(true);
}

void PictureBox::set_picture(const Bytes& bytes)
{
    QPixmap picture;
    if (!bytes.empty() && picture.loadFromData(bytes.data(), static_cast<uint>(bytes.size()))) {
        m_picture_size = picture.size();
        setPixmap(picture);
    } else {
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
