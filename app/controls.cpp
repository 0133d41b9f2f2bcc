/*
 * Creates labels, buttons and line edits as children of parent at fixed geometry, with objectName
 * set from the UTF-8 name so each control can be found by its layout name.
 */
#include "app/controls.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace lumavex {

QLabel* make_label(QWidget* parent, const char* name, const char* text, QRect place)
{
    // The text is read as UTF-8, so callers pass Chinese literals directly; the parent widget owns
    // and deletes the control.
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setObjectName(QString::fromUtf8(name));
    label->setGeometry(place);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

QPushButton* make_button(QWidget* parent, const char* name, const char* text, QRect place)
{
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setObjectName(QString::fromUtf8(name));
    button->setGeometry(place);
    return button;
}

QLineEdit* make_edit(QWidget* parent, const char* name, QRect place)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromUtf8(name));
    edit->setGeometry(place);
    return edit;
}

} // namespace lumavex
