#pragma once

#include <memory>
#include <vector>

#include <QTableView>
#include <QTimer>

#include "platform/text.h"

namespace lumavex {

class NovelListModel;

// What the download library says of a row's novel; shown as the row's colour and an icon
// before its title, never in the cells' text.
// `updated`: complete, and the site lists the novel anew (a larger size or a newer time).
enum class RowMark { none, complete, partial, updated };

// The novel list: one NovelRow per row, eight Text cells (0 empty, 1 title, 2 author, 3 size,
// 4 publisher, 5 time, 6 link prefix, 7 link suffix). Columns 0, 6 and 7 are not shown.
// Rows stay in the order they were appended; nothing is edited or sorted.
class NovelList final : public QTableView {
    Q_OBJECT

public:
    static constexpr int column_count = 8;

    explicit NovelList(QWidget* parent = nullptr);
    ~NovelList() override;

    void remove_all_rows();
    int append_row(); // an empty row; returns its index
    void set_cell(int row, int column, const Text& text); // nothing happens for a row that does not exist
    Text cell(int row, int column) const;                 // empty Text for a row that does not exist
    int row_count() const;
    // The row's mark, and the tooltip each of its cells shows; nothing happens for a row that
    // does not exist.
    void set_mark(int row, RowMark mark, const QString& tooltip);
    RowMark mark(int row) const; // none for a row that does not exist
    // The row with the focus mark when it is selected (the last one clicked), else the first
    // selected row; -1 when none is selected.
    int current_row() const;
    // Every selected row, in the list's order.
    std::vector<int> selected_rows() const;
    // Selects row `row` and gives it the focus mark; nothing happens when there is no such row.
    void make_current(int row);
    void give_focus();

signals:
    // A row newly gained the focus mark: by a click, by the keys or by make_current. Raised
    // before the call that caused it returns; never by appending or removing rows.
    void current_row_changed();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

private:
    // Raised once the row that gained the focus mark is also the selected row.
    void announce_when_selected(int row);
    void announce_pending();
    // Shows the rows appended since the last frame.
    void show_appended_rows();

    std::unique_ptr<NovelListModel> m_model;
    // A row that gained the focus mark before the view selected it (a mouse press moves the
    // mark first and selects afterwards); announced as soon as it is selected.
    int m_pending_row = -1;
    // Appended rows reach the view once a frame, not once a row: a fill handles pending
    // events after every row, and laying out and painting the view each time would cost
    // more than the rows themselves. Everything that reads the list sees every row at once.
    QTimer m_frame_timer;
};

} // namespace lumavex
