#pragma once

#include <QComboBox>

namespace lumavex {

// A drop-down list with an editable text field whose one event is a pick: the user chose an
// item from the open list, with the mouse or with the keys inside it, also the item already
// shown. Typing, Enter, Tab, losing the focus, Escape, the arrow keys or the wheel on the
// closed box, and text set by the program raise nothing. Typed text is never completed to
// an item and never becomes one.
class PickComboBox final : public QComboBox {
    Q_OBJECT

public:
    explicit PickComboBox(QWidget* parent = nullptr);

    // The index of the item picked last; -1 before the first pick and after the items were
    // removed. Typed text does not change it.
    int picked_index() const;

    void hidePopup() override;
    void showPopup() override;

signals:
    // Delivered after the event that caused the pick has been handled, once per pick.
    void item_picked();

private:
    void on_activated(int index);

    // Set while the open list is being closed: the list closes itself right before it
    // reports a pick, so an activation that follows a close is a pick from the list.
    bool m_closing_list = false;
    // Between showPopup and hidePopup.
    bool m_list_open = false;
    int m_picked_index = -1;
};

} // namespace lumavex
