/*
 * Converts between the program's Text, held in code page 936, and Qt's UTF-16 strings, and serves
 * the UserInterface calls with Qt's modal message boxes, folder dialog and desktop URL opening.
 */
#include "app/qt_ui.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

#include "platform/codepage.h"

namespace lumavex {

QString to_qstring(const Text& text)
{
    const std::u16string units = decode_cp936(text);
    // QChar and char16_t are both single UTF-16 code units, so the decoded buffer is copied unit
    // for unit.
    return QString(reinterpret_cast<const QChar*>(units.data()), static_cast<qsizetype>(units.size()));
}

Text from_qstring(const QString& text)
{
    return encode_cp936(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                            static_cast<std::size_t>(text.size())));
}

MessageResult QtUserInterface::message_box(const Text& text, MessageStyle style, const Text& title)
{
    // Only style_information shows an icon; style_ok_cancel then adds Cancel, and every other
    // style keeps OK alone.
    QMessageBox box(style == style_information ? QMessageBox::Information : QMessageBox::NoIcon, to_qstring(title),
                    to_qstring(text), QMessageBox::Ok);
    if (style == style_ok_cancel)
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    box.setWindowModality(Qt::ApplicationModal);
    // Any outcome but the OK button maps to result_cancel.
    return box.exec() == QMessageBox::Ok ? result_ok : result_cancel;
}

std::filesystem::path QtUserInterface::browse_for_folder(const Text& title)
{
    const QString folder = QFileDialog::getExistingDirectory(QApplication::activeWindow(), to_qstring(title), QString(),
                                                             QFileDialog::ShowDirsOnly);
    // A cancelled dialog yields an empty string and so an empty path; separators are made native
    // before the UTF-8 bytes become a u8string.
    const QByteArray utf8 = QDir::toNativeSeparators(folder).toUtf8();
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

bool QtUserInterface::open_url(const Text& url)
{
    return QDesktopServices::openUrl(QUrl(to_qstring(url)));
}

bool QtUserInterface::open_path(const std::filesystem::path& path)
{
    const std::u8string name = path.u8string();
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromUtf8(reinterpret_cast<const char*>(name.data()),
                                                                           static_cast<qsizetype>(name.size()))));
}

bool QtUserInterface::confirm_with_option(const Text& question, const Text& option_label, bool& option)
{
    QMessageBox box(QMessageBox::Question, to_qstring(from_utf8("信息：")), to_qstring(question),
                    QMessageBox::Ok | QMessageBox::Cancel);
    // Parented to the box, the check box is freed with it and can still be read after exec
    // returns.
    auto* check = new QCheckBox(to_qstring(option_label), &box);
    check->setChecked(option);
    box.setCheckBox(check);
    box.setWindowModality(Qt::ApplicationModal);
    // On cancel the caller's option keeps its value.
    if (box.exec() != QMessageBox::Ok)
        return false;
    option = check->isChecked();
    return true;
}

} // namespace lumavex
