#include "app/pick_combo_box.h"

#include <QAbstractItemModel>
#include <QTimer>

namespace lumavex {

PickComboBox::PickComboBox(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert); // typed text never becomes an item
    setCompleter(nullptr);                // nor is it completed to one
    // QComboBox also reports an activation when the text field loses the focus or gets
    // Enter with a text that names an item, and for the arrow keys and the wheel on the
    // closed box; only the ones that follow the list's own close are picks.
    connect(this, &QComboBox::activated, this, &PickComboBox::on_activated);
    connect(model(), &QAbstractItemModel::modelReset, this, [this] { m_picked_index = -1; });
    connect(model(), &QAbstractItemModel::rowsRemoved, this, [this] { m_picked_index = -1; });
}

int PickComboBox::picked_index() const
{
    return m_picked_index;
}

void PickComboBox::showPopup()
{
    m_closing_list = false;
    m_list_open = true;
    QComboBox::showPopup();
}

void PickComboBox::hidePopup()
{
    // Only the close of an open list can come before a pick. With a screen reader running,
    // the key that picked comes to the closed list a second time (the accessibility bridge
    // hands keys to the screen reader and back) and closes it again: that is no second pick.
    m_closing_list = m_list_open;
    m_list_open = false;
    QComboBox::hidePopup();
    // A pick is reported right after this returns, within the same event; a close without a
    // pick (Escape, a click outside) leaves nothing to report.
    QTimer::singleShot(0, this, [this] { m_closing_list = false; });
}

void PickComboBox::on_activated(int index)
{
    if (!m_closing_list)
        return;
    m_closing_list = false;
    m_picked_index = index;
    QMetaObject::invokeMethod(this, &PickComboBox::item_picked, Qt::QueuedConnection);
}

} // namespace lumavex
