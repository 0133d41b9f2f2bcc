#pragma once

#include <QImage>
#include <QLabel>


namespace lumavex {

// A picture stretched over the whole box, without a border. A null image leaves the box
// empty. Pictures come decoded (decode_cover, off the window thread).
class PictureBox final : public QLabel {
    Q_OBJECT

public:
    explicit PictureBox(QWidget* parent = nullptr);

    void set_image(const QImage& image);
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
