#pragma once

#include <QLabel>

#include "platform/text.h"

namespace lumavex {

// A picture stretched over the whole box, without a border. Bytes that are empty or not a
// picture leave the box empty.
class PictureBox final : public QLabel {
    Q_OBJECT

public:
    explicit PictureBox(QWidget* parent = nullptr);

    void set_picture(const Bytes& bytes);
    // Whether a picture is shown, and the size of the picture as loaded.
    bool has_picture() const;
    QSize picture_size() const { return m_picture_size; }

signals:
    void double_clicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QSize m_picture_size;
};

} // namespace lumavex
