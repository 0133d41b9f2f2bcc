#include "app/novel_list.h"

#include <QFocusEvent>
#include <QHeaderView>

#include "platform/codepage.h"
#include "platform/qt_ui.h"

namespace lumavex {

namespace {

struct ColumnSpec {
    const char* header;
    int width;
    bool centred;
};

constexpr ColumnSpec columns[NovelList::column_count] = {
    {"封面", 0, false},     {"书名", 150, true},    {"作者", 150, true},    {"大小", 100, true},
    {"发布者", 100, true},  {"发布时间", 114, true}, {"连接前缀", 0, false}, {"连接后缀", 0, false},
};

// The cell's Text as it was set, byte for byte, beside the text shown.
constexpr int text_role = Qt::UserRole + 1;

} // namespace

NovelList::NovelList(QWidget* parent) : QTableWidget(0, column_count, parent)
{
    for (int c = 0; c < column_count; ++c) {
        auto* header = new QTableWidgetItem(QString::fromUtf8(columns[c].header));
        header->setTextAlignment(columns[c].centred ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter));
        setHorizontalHeaderItem(c, header);
        if (columns[c].width == 0)
            setColumnHidden(c, true);
        else
            setColumnWidth(c, columns[c].width);
    }
    verticalHeader()->hide();
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    setSortingEnabled(false);
    setShowGrid(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);

    // Black on white, and the selection stays visible when the list loses the focus.
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::white);
    colours.setColor(QPalette::Text, Qt::black);
    for (auto role : {QPalette::Highlight, QPalette::HighlightedText})
        colours.setColor(QPalette::Inactive, role, colours.color(QPalette::Active, role));
    setPalette(colours);

    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex& previous) {
                if (current.isValid() && current.row() != previous.row())
                    announce_when_selected(current.row());
            });
}

void NovelList::remove_all_rows()
{
    m_pending_row = -1;
    setRowCount(0);
}

int NovelList::append_row()
{
    const int row = rowCount();
    insertRow(row);
    return row;
}

void NovelList::set_cell(int row, int column, const Text& text)
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= column_count)
        return;
    auto* item = new QTableWidgetItem(to_qstring(text));
    item->setData(text_role, QByteArray::fromStdString(text.bytes()));
    item->setTextAlignment(columns[column].centred ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter));
    setItem(row, column, item);
}

Text NovelList::cell(int row, int column) const
{
    const QTableWidgetItem* it = (row < 0 || row >= rowCount()) ? nullptr : item(row, column);
    return it == nullptr ? Text{} : Text::from_cp936_bytes(it->data(text_role).toByteArray().toStdString());
}

int NovelList::row_count() const
{
    return rowCount();
}

int NovelList::current_row() const
{
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void NovelList::make_current(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    const QModelIndex index = model()->index(row, 1);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
}

void NovelList::give_focus()
{
    setFocus(Qt::OtherFocusReason);
}

void NovelList::announce_when_selected(int row)
{
    // The cover preview reads the selected row, so the event waits until the row the user
    // moved to is the selected one: keys and make_current select before they move the mark,
    // a mouse press moves the mark first.
    if (selectionModel()->isRowSelected(row, QModelIndex())) {
        m_pending_row = -1;
        emit current_row_changed();
    } else {
        m_pending_row = row;
    }
}

void NovelList::announce_pending()
{
    // The press ended without selecting the row (a Ctrl click on the selected row); it has
    // the focus mark all the same.
    if (m_pending_row < 0)
        return;
    m_pending_row = -1;
    emit current_row_changed();
}

void NovelList::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QTableWidget::selectionChanged(selected, deselected);
    if (m_pending_row >= 0 && selectionModel()->isRowSelected(m_pending_row, QModelIndex())) {
        m_pending_row = -1;
        emit current_row_changed();
    }
}

void NovelList::mousePressEvent(QMouseEvent* event)
{
    QTableWidget::mousePressEvent(event);
    announce_pending();
}

void NovelList::mouseMoveEvent(QMouseEvent* event)
{
    QTableWidget::mouseMoveEvent(event);
    announce_pending();
}

void NovelList::focusInEvent(QFocusEvent* event)
{
    // The view would make its first row current when it gains the focus without one; here a
    // row becomes current only by the user or by make_current.
    QFocusEvent as_by_mouse(event->type(), Qt::MouseFocusReason);
    QTableWidget::focusInEvent(&as_by_mouse);
}

} // namespace lumavex
