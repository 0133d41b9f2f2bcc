/*
 * Shows the TransferHub's transfers as table rows, one per transfer at the same index, with title,
 * size, progress bar, speed, state and a set of action buttons. The constructor builds a row for
 * each transfer that already exists. It then connects the hub's changed signal to show_row, which
 * both adds rows and refreshes their text, bar and button states. The row buttons act on the hub
 * by transfer id, except the folder button, which reads the row's status when clicked. The two
 * bottom buttons pause or resume everything through the hub.
 */
#include "app/downloads_window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/transfer_hub.h"
#include "app/transfer_words.h"
#include "platform/codepage.h"
#include "platform/ui.h"

namespace lumavex {

namespace {

// column_count comes last, so its value is the number of columns; the order matches the header
// labels.
enum Column { title_column, size_column, progress_column, speed_column, state_column, actions_column, column_count };

// A done transfer counts as 100 even when its total is unknown. Example: 750 of 1000 bytes gives
// 75; a total of zero or less gives 0 until the transfer is done.
int percent_of(const TransferStatus& status)
{
    if (status.state == TransferState::done)
        return 100;
    if (status.total <= 0)
        return 0;
    return static_cast<int>(std::clamp<std::int64_t>(status.bytes * 100 / status.total, 0, 100));
}

// The known byte total is preferred; until it is known, the size text from the novel's row is
// shown.
QString size_words(const TransferStatus& status)
{
    if (status.total > 0)
        return byte_words(static_cast<double>(status.total));
    return QString::fromStdString(to_utf8(status.order.novel.size));
}

} // namespace

DownloadsWindow::DownloadsWindow(TransferHub& hub, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_hub(hub)
{
    setObjectName(QStringLiteral("下载"));
    setWindowTitle(QStringLiteral("下载"));
    setAccessibleName(QStringLiteral("下载"));
    resize(760, 360);

    m_table = new QTableWidget(0, column_count, this);
    m_table->setObjectName(QStringLiteral("下载列表"));
    m_table->setAccessibleName(QStringLiteral("下载列表"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("标题"), QStringLiteral("大小"), QStringLiteral("进度"),
                                        QStringLiteral("速度"), QStringLiteral("状态"), QStringLiteral("操作")});
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Title and state stretch to take the spare width; the other columns keep fixed widths.
    m_table->horizontalHeader()->setSectionResizeMode(title_column, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(state_column, QHeaderView::Stretch);
    m_table->setColumnWidth(size_column, 80);
    m_table->setColumnWidth(progress_column, 120);
    m_table->setColumnWidth(speed_column, 90);
    m_table->setColumnWidth(actions_column, 250);

    m_pause_all = new QPushButton(QStringLiteral("全部暂停"), this);
    m_pause_all->setObjectName(QStringLiteral("按钮_全部暂停"));
    m_resume_all = new QPushButton(QStringLiteral("全部继续"), this);
    m_resume_all->setObjectName(QStringLiteral("按钮_全部继续"));
    connect(m_pause_all, &QPushButton::clicked, this, [this] { m_hub.pause_all(); });
    connect(m_resume_all, &QPushButton::clicked, this, [this] { m_hub.resume_all(); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_pause_all);
    buttons->addWidget(m_resume_all);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_table, 1);
    layout->addLayout(buttons);

    // Every existing transfer is shown with added set before changed is connected, so each one
    // gets exactly one row.
    for (int row = 0; row < static_cast<int>(m_hub.transfers().size()); ++row)
        show_row(row, true);
    connect(&m_hub, &TransferHub::changed, this, &DownloadsWindow::show_row);
}

QToolButton* DownloadsWindow::row_button(int row, const QString& action) const
{
    QWidget* actions = m_table->cellWidget(row, actions_column);
    if (actions == nullptr)
        return nullptr;
    for (QToolButton* button : actions->findChildren<QToolButton*>())
        if (button->text() == action)
            return button;
    return nullptr;
}

void DownloadsWindow::show_row(int row, bool added)
{
    const TransferStatus& status = m_hub.transfers().at(static_cast<std::size_t>(row));
    const QString title = transfer_title(status);
    // A row is inserted when the hub reports an addition, or when the table has fewer rows than
    // the index; otherwise only the row's contents are refreshed.
    if (added || row >= m_table->rowCount()) {
        m_table->insertRow(row);
        // The text columns get empty items here because the code below calls setText on item()
        // without a null check; the progress and action cells hold widgets instead.
        for (int column : {title_column, size_column, speed_column, state_column})
            m_table->setItem(row, column, new QTableWidgetItem);
        auto* progress = new QProgressBar;
        progress->setRange(0, 100);
        progress->setAccessibleName(QStringLiteral("进度：%1").arg(title));
        m_table->setCellWidget(row, progress_column, progress);

        auto* actions = new QWidget;
        auto* layout = new QHBoxLayout(actions);
        layout->setContentsMargins(2, 0, 2, 0);
        const TransferId id = status.id;
        // Each button's accessible name joins its action and the title, so screen readers can tell
        // rows apart. row_button later finds buttons by their visible text, so the four texts must
        // stay distinct.
        const auto add_button = [&](const QString& text, std::function<void()> act) {
            auto* button = new QToolButton(actions);
            button->setText(text);
            button->setAccessibleName(QStringLiteral("%1：%2").arg(text, title));
            layout->addWidget(button);
            connect(button, &QToolButton::clicked, this, std::move(act));
        };
        add_button(QStringLiteral("暂停"), [this, id] { m_hub.pause(id); });
        add_button(QStringLiteral("继续"), [this, id] { m_hub.resume(id); });
        add_button(QStringLiteral("取消"), [this, id] { m_hub.cancel(id); });
        // This button captures the row index rather than the id, and looks up that row's status
        // when it is clicked.
        add_button(QStringLiteral("打开所在文件夹"), [this, row] { open_folder_of(row); });
        layout->addStretch(1);
        m_table->setCellWidget(row, actions_column, actions);
    }
    m_table->item(row, title_column)->setText(title);
    m_table->item(row, size_column)->setText(size_words(status));
    // A speed is shown only while the transfer runs with a positive rate; otherwise the cell is
    // blank.
    m_table->item(row, speed_column)
        ->setText(status.state == TransferState::running && status.bytes_per_second > 0
                      ? byte_words(status.bytes_per_second) + QStringLiteral("/s")
                      : QString());
    const QString state = transfer_state_words(status);
    m_table->item(row, state_column)->setText(state);
    m_table->item(row, state_column)->setToolTip(state);
    if (auto* progress = qobject_cast<QProgressBar*>(m_table->cellWidget(row, progress_column))) {
        progress->setValue(percent_of(status));
        progress->setAccessibleDescription(state);
    }

    // Pause is enabled while queued or running, and resume when paused, failed or cancelled.
    // Cancel is enabled until the transfer finishes, and also after a failure. Example: a failed
    // row enables resume and cancel, not pause.
    const bool going = status.state == TransferState::queued || status.state == TransferState::running;
    const bool stopped = status.state == TransferState::paused || status.state == TransferState::failed
        || status.state == TransferState::cancelled;
    row_button(row, QStringLiteral("暂停"))->setEnabled(going);
    row_button(row, QStringLiteral("继续"))->setEnabled(stopped);
    row_button(row, QStringLiteral("取消"))->setEnabled(!status.finished() || status.state == TransferState::failed);
    row_button(row, QStringLiteral("打开所在文件夹"))->setEnabled(!status.file.empty());
}

void DownloadsWindow::open_folder_of(int row)
{
    const TransferStatus& status = m_hub.transfers().at(static_cast<std::size_t>(row));
    // Nothing opens until the transfer has a file path.
    if (!status.file.empty())
        open_path(status.file.parent_path());
}

} // namespace lumavex
