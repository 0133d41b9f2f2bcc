/*
 * Shows and controls a SharedShelf: a check box that starts or stops sharing, a label with the
 * address (plus user name and password when a password is set), and a QR code of the address. The
 * check box only asks the shelf to start or stop. The shelf's changed signal drives show_state,
 * which rebuilds every widget from the shelf's state alone, so the panel keeps no state beyond its
 * widgets. qr_code_image turns libqrencode's module grid into a grayscale picture.
 */
#include "app/shelf_sharing_panel.h"

#include <qrencode.h>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include "app/shared_shelf.h"

namespace lumavex {

namespace {

// Pixels per module of the code on screen: a 4-pixel module reads well from a phone's camera.
constexpr int code_module = 4;
// The quiet zone the QR standard asks around a code, in modules.
constexpr int quiet_modules = 4;

} // namespace

QImage qr_code_image(const QByteArray& text, int module)
{
    // Version 0 lets libqrencode choose the smallest version that fits, with level M error
    // correction and 8-bit mode; the last argument keeps letter case as given.
    QRcode* code = QRcode_encodeString(text.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    // A null image tells show_state to hide the code label rather than show an empty picture.
    if (code == nullptr)
        return {};
    const int width = code->width;
    // Worked example: a 21-module code with 4-pixel modules gives a side of (21 + 2 * 4) * 4 = 116
    // pixels.
    const int side = (width + 2 * quiet_modules) * module;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    for (int y = 0; y < width; ++y)
        for (int x = 0; x < width; ++x)
            if ((code->data[y * width + x] & 1) != 0)
                for (int dy = 0; dy < module; ++dy)
                    for (int dx = 0; dx < module; ++dx)
                        image.setPixel((x + quiet_modules) * module + dx, (y + quiet_modules) * module + dy, 0);
    // The pixels are already copied into the image, so the code can be freed before returning.
    QRcode_free(code);
    return image;
}

ShelfSharingPanel::ShelfSharingPanel(SharedShelf& shared, QWidget* parent) : QWidget(parent), m_shared(shared)
{
    m_check = new QCheckBox(QStringLiteral("通过局域网共享书架"), this);
    m_check->setObjectName(QStringLiteral("复选框_共享书架"));
    m_check->setAccessibleName(QStringLiteral("通过局域网共享书架"));
    m_check->setAccessibleDescription(QStringLiteral("手机或电子书阅读器可通过 OPDS 浏览和下载书架上的小说"));
    m_words = new QLabel(this);
    m_words->setObjectName(QStringLiteral("共享书架地址"));
    m_words->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_words->setWordWrap(true);
    m_code = new QLabel(this);
    m_code->setObjectName(QStringLiteral("共享书架二维码"));
    m_code->setAccessibleName(QStringLiteral("书架地址的二维码"));

    auto* words_column = new QVBoxLayout;
    words_column->addWidget(m_check);
    words_column->addWidget(m_words);
    words_column->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(words_column, 1);
    layout->addWidget(m_code);

    // The slot only asks the shelf to change; the box's final checked state comes back through
    // changed and show_state.
    connect(m_check, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            m_shared.start();
        else
            m_shared.stop();
    });
    connect(&m_shared, &SharedShelf::changed, this, &ShelfSharingPanel::show_state);
    // Shows the shelf's current state at once, since it may already be sharing when the panel is
    // built.
    show_state();
}

void ShelfSharingPanel::show_state()
{
    const SharedShelf::State state = m_shared.state();
    {
        // Blocks toggled while the box is set from the state, else setChecked would call start()
        // or stop() again.
        const QSignalBlocker quiet(m_check);
        // Starting counts as checked, so the box does not drop back while sharing opens.
        m_check->setChecked(state == SharedShelf::State::starting || state == SharedShelf::State::on);
    }
    QString words;
    QImage code;
    switch (state) {
    case SharedShelf::State::off:
        break;
    case SharedShelf::State::starting:
        words = QStringLiteral("正在开启共享…");
        break;
    case SharedShelf::State::failed:
        words = m_shared.failure();
        break;
    case SharedShelf::State::on: {
        const QString address = QString::fromStdString(m_shared.address());
        words = QStringLiteral("地址：%1").arg(address);
        // The user name and password lines appear only when the shelf has a password.
        if (!m_shared.password().empty())
            words += QStringLiteral("\n用户名：%1\n密码：%2")
                         .arg(QString::fromStdString(m_shared.user()), QString::fromStdString(m_shared.password()));
        words += QStringLiteral("\n在阅读器中添加 OPDS 书库，填入以上地址。");
        // The code holds only the address, not the user name or password.
        code = qr_code_image(address.toUtf8(), code_module);
        break;
    }
    }
    m_words->setText(words);
    m_words->setAccessibleName(words);
    // Empty text in the off state hides the label, and a null image hides the code, so a code
    // shows only in the on state with an address that encodes.
    m_words->setVisible(!words.isEmpty());
    m_code->setPixmap(code.isNull() ? QPixmap() : QPixmap::fromImage(code));
    m_code->setAccessibleDescription(code.isNull() ? QString() : QString::fromStdString(m_shared.address()));
    m_code->setVisible(!code.isNull());
}

} // namespace lumavex
