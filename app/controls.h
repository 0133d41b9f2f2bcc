#pragma once

#include <QRect>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace lumavex {

// Controls at a fixed place, named as in the window's layout. Labels draw their text
// left-aligned and vertically centred.
QLabel* make_label(QWidget* parent, const char* name, const char* text, QRect place);
QPushButton* make_button(QWidget* parent, const char* name, const char* text, QRect place);
QLineEdit* make_edit(QWidget* parent, const char* name, QRect place);

} // namespace lumavex
