#pragma once

#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>

#include "x_input.h"

namespace lumavex::test {

// The arrow that opens a combo box's list.
inline QPoint arrow_of(const QComboBox* box)
{
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = true;
    const QRect arrow = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, box);
    return arrow.isValid() ? arrow.center() : QPoint(box->width() - 6, box->height() / 2);
}

// Clicks the box's arrow and waits for its list to show.
inline void open_list(XInput& input, QComboBox* box)
{
    input.click(box, arrow_of(box));
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->view()->isVisible(); }, 3000)) << "the list opens";
    XInput::settle();
}

// Opens the box's list and clicks item `index` in it; does not wait for what the pick asks for.
inline void click_item(XInput& input, QComboBox* box, int index)
{
    open_list(input, box);
    QAbstractItemView* view = box->view();
    const QModelIndex item = view->model()->index(index, box->modelColumn());
    view->scrollTo(item);
    XInput::settle();
    input.click(view->viewport(), view->visualRect(item).center());
    XInput::settle();
}

// Opens the box's list, walks to item `index` with the arrow keys and presses Enter; does not
// wait for what the pick asks for.
inline void key_to_item(XInput& input, QComboBox* box, int index)
{
    open_list(input, box);
    QAbstractItemView* view = box->view();
    input.key(XK_Home);
    for (int i = 0; i < index; ++i)
        input.key(XK_Down);
    ASSERT_EQ(view->currentIndex().row(), index);
    input.key(XK_Return);
    XInput::settle();
}

} // namespace lumavex::test
