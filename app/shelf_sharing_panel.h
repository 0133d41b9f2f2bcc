#pragma once

#include <QByteArray>
#include <QImage>
#include <QWidget>

class QCheckBox;
class QLabel;

namespace lumavex {

class SharedShelf;

// The 书架 window's part that shares the shelf on the local network: the check box
// 通过局域网共享书架, and while sharing the catalogue's address, the user name and password,
// and a QR code of the address for a phone.
class ShelfSharingPanel final : public QWidget {
    Q_OBJECT
public:
    ShelfSharingPanel(SharedShelf& shared, QWidget* parent = nullptr);

    QCheckBox* check_box() const { return m_check; }

private:
    void show_state();

    SharedShelf& m_shared;
    QCheckBox* m_check;
    QLabel* m_words;
    QLabel* m_code;
};

// The QR code of `text` as a picture of `module` pixels a module with a quiet zone of four
// modules; a null image when the text cannot be encoded.
QImage qr_code_image(const QByteArray& text, int module);

} // namespace lumavex
