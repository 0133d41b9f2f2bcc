#include "app/novel_list.h"

#include <algorithm>
#include <array>
#include <vector>

#include <QAbstractTableModel>
#include <QFocusEvent>
#include <QHeaderView>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

#include "platform/codepage.h"
#include "app/qt_ui.h"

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

// A frame of a 60 Hz display: rows being appended reach the screen at most this often.
constexpr int frame_milliseconds = 16;

// Rows of novels on disk: pale green when complete, pale amber when cut off; the text stays
// black on it, and the selection's colours replace it as on any row.
const QColor complete_background(0xDF, 0xF3, 0xE3);
const QColor partial_background(0xFF, 0xEC, 0xC2);
const QColor updated_background(0xDC, 0xEA, 0xFB);

// A dot before the title: full for a complete novel, half for a partial one.
QIcon mark_icon(RowMark mark)
{
    static const QIcon icons[3] = {
        [] {
            QPixmap picture(12, 12);
            picture.fill(Qt::transparent);
            QPainter painter(&picture);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QColor(0x1E, 0x7B, 0x34));
            painter.setBrush(QColor(0x2E, 0x9B, 0x45));
            painter.drawEllipse(QRectF(1, 1, 10, 10));
            return QIcon(picture);
        }(),
        [] {
            QPixmap picture(12, 12);
            picture.fill(Qt::transparent);
            QPainter painter(&picture);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QColor(0xB0, 0x6A, 0x00));
            painter.setBrush(Qt::white);
            painter.drawEllipse(QRectF(1, 1, 10, 10));
            painter.setBrush(QColor(0xE8, 0x9A, 0x10));
            painter.drawPie(QRectF(1, 1, 10, 10), 90 * 16, 180 * 16);
            return QIcon(picture);
        }(),
        // A full blue dot with a white arrow up: had, and newer on the site.
        [] {
            QPixmap picture(12, 12);
            picture.fill(Qt::transparent);
            QPainter painter(&picture);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QColor(0x1A, 0x5C, 0xB0));
            painter.setBrush(QColor(0x2F, 0x7E, 0xD8));
            painter.drawEllipse(QRectF(1, 1, 10, 10));
            painter.setPen(QPen(Qt::white, 1.5));
            painter.drawLine(QPointF(6, 3), QPointF(6, 9));
            painter.drawLine(QPointF(3.5, 5.5), QPointF(6, 3));
            painter.drawLine(QPointF(8.5, 5.5), QPointF(6, 3));
            return QIcon(picture);
        }(),
    };
    return icons[mark == RowMark::complete ? 0 : mark == RowMark::partial ? 1 : 2];
}

Qt::Alignment alignment_of(int column)
{
    return columns[column].centred ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter);
}

} // namespace

// The rows as Text, byte for byte as they were set. The views know of the first `shown`
// rows; the rest were appended since the last frame.
class NovelListModel final : public QAbstractTableModel {
public:
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_shown; }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : NovelList::column_count;
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_shown)
            return {};
        if (role == Qt::DisplayRole)
            return to_qstring(m_rows[static_cast<std::size_t>(index.row())][static_cast<std::size_t>(index.column())]);
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(alignment_of(index.column()));
        const Mark& mark = m_marks[static_cast<std::size_t>(index.row())];
        if (mark.mark == RowMark::none)
            return {};
        switch (role) {
        case Qt::BackgroundRole:
            return mark.mark == RowMark::complete ? complete_background
                : mark.mark == RowMark::partial    ? partial_background
                                                   : updated_background;
        case Qt::DecorationRole:
            return index.column() == 1 ? QVariant(mark_icon(mark.mark)) : QVariant();
        case Qt::ToolTipRole:
            return mark.tooltip;
        case Qt::AccessibleDescriptionRole:
            return QString::fromUtf8(mark.mark == RowMark::complete ? "已下载"
                                     : mark.mark == RowMark::partial ? "未下载完"
                                                                     : "已下载，网站上有更新");
        default:
            return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || section < 0 || section >= NovelList::column_count)
            return {};
        if (role == Qt::DisplayRole)
            return QString::fromUtf8(columns[section].header);
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(alignment_of(section));
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

    int row_count() const { return static_cast<int>(m_rows.size()); }

    int append_row()
    {
        m_rows.emplace_back();
        m_marks.emplace_back();
        return row_count() - 1;
    }

    void set_mark(int row, RowMark mark, const QString& tooltip)
    {
        Mark& m = m_marks[static_cast<std::size_t>(row)];
        if (m.mark == mark && m.tooltip == tooltip)
            return;
        m = {mark, tooltip};
        if (row < m_shown)
            emit dataChanged(index(row, 0), index(row, NovelList::column_count - 1));
    }

    RowMark mark(int row) const { return m_marks[static_cast<std::size_t>(row)].mark; }

    void set_cell(int row, int column, const Text& text)
    {
        m_rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = text;
        if (row < m_shown)
            emit dataChanged(index(row, column), index(row, column));
    }

    const Text& cell(int row, int column) const
    {
        return m_rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    }

    void show_appended_rows()
    {
        if (m_shown == row_count())
            return;
        beginInsertRows({}, m_shown, row_count() - 1);
        m_shown = row_count();
        endInsertRows();
    }

    void clear()
    {
        beginResetModel();
        m_rows.clear();
        m_marks.clear();
        m_shown = 0;
        endResetModel();
    }

private:
    struct Mark {
        RowMark mark = RowMark::none;
        QString tooltip;
    };
    std::vector<std::array<Text, NovelList::column_count>> m_rows;
    std::vector<Mark> m_marks; // one per row
    int m_shown = 0;
};

NovelList::NovelList(QWidget* parent) : QTableView(parent), m_model(std::make_unique<NovelListModel>())
{
    setModel(m_model.get());
    for (int c = 0; c < column_count; ++c) {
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
    // Ctrl and Shift clicks, and Ctrl+A, select several rows; a plain click selects one.
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);

    // Black on white, and the selection stays visible when the list loses the focus.
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::white);
    colours.setColor(QPalette::Text, Qt::black);
    for (auto role : {QPalette::Highlight, QPalette::HighlightedText})
        colours.setColor(QPalette::Inactive, role, colours.color(QPalette::Active, role));
    setPalette(colours);

    m_frame_timer.setSingleShot(true);
    m_frame_timer.setInterval(frame_milliseconds);
    m_frame_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_frame_timer, &QTimer::timeout, this, &NovelList::show_appended_rows);

    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex& previous) {
                if (current.isValid() && current.row() != previous.row())
                    announce_when_selected(current.row());
            });
}

NovelList::~NovelList()
{
    setModel(nullptr); // the view lets go of the model before the model goes
}

void NovelList::show_appended_rows()
{
    m_frame_timer.stop();
    m_model->show_appended_rows();
}

void NovelList::remove_all_rows()
{
    m_pending_row = -1;
    m_frame_timer.stop();
    m_model->clear();
}

int NovelList::append_row()
{
    const int row = m_model->append_row();
    if (!m_frame_timer.isActive())
        m_frame_timer.start();
    return row;
}

void NovelList::set_cell(int row, int column, const Text& text)
{
    if (row < 0 || row >= row_count() || column < 0 || column >= column_count)
        return;
    m_model->set_cell(row, column, text);
}

Text NovelList::cell(int row, int column) const
{
    if (row < 0 || row >= row_count() || column < 0 || column >= column_count)
        return {};
    return m_model->cell(row, column);
}

void NovelList::set_mark(int row, RowMark mark, const QString& tooltip)
{
    if (row < 0 || row >= row_count())
        return;
    m_model->set_mark(row, mark, tooltip);
}

RowMark NovelList::mark(int row) const
{
    if (row < 0 || row >= row_count())
        return RowMark::none;
    return m_model->mark(row);
}

int NovelList::row_count() const
{
    return m_model->row_count();
}

int NovelList::current_row() const
{
    const QModelIndex current = selectionModel()->currentIndex();
    if (current.isValid() && selectionModel()->isRowSelected(current.row(), QModelIndex()))
        return current.row();
    const std::vector<int> rows = selected_rows();
    return rows.empty() ? -1 : rows.front();
}

std::vector<int> NovelList::selected_rows() const
{
    std::vector<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void NovelList::make_current(int row)
{
    if (row < 0 || row >= row_count())
        return;
    show_appended_rows();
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
    QTableView::selectionChanged(selected, deselected);
    if (m_pending_row >= 0 && selectionModel()->isRowSelected(m_pending_row, QModelIndex())) {
        m_pending_row = -1;
        emit current_row_changed();
    }
}

void NovelList::mousePressEvent(QMouseEvent* event)
{
    QTableView::mousePressEvent(event);
    announce_pending();
}

void NovelList::mouseMoveEvent(QMouseEvent* event)
{
    QTableView::mouseMoveEvent(event);
    announce_pending();
}

void NovelList::focusInEvent(QFocusEvent* event)
{
    // The view would make its first row current when it gains the focus without one; here a
    // row becomes current only by the user or by make_current.
    QFocusEvent as_by_mouse(event->type(), Qt::MouseFocusReason);
    QTableView::focusInEvent(&as_by_mouse);
}

} // namespace lumavex
