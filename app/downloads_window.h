#pragma once

#include <QWidget>

class QProgressBar;
class QPushButton;
class QTableWidget;
class QToolButton;

namespace lumavex {

class TransferHub;
struct TransferStatus;

// The 下载 window: one row per transfer of the program (title, size, progress, speed, state)
// with 暂停 / 继续 / 取消 / 打开所在文件夹 in the row, and 全部暂停 / 全部继续 below. It follows
// the transfer hub as transfers change; a failed row says why in words.
class DownloadsWindow final : public QWidget {
    Q_OBJECT
public:
    explicit DownloadsWindow(TransferHub& hub, QWidget* parent = nullptr);

    // The row's buttons, by what they do (for the tests): "暂停", "继续", "取消", "打开所在文件夹".
    QToolButton* row_button(int row, const QString& action) const;

private:
    void show_row(int row, bool added);
    void open_folder_of(int row);

    TransferHub& m_hub;
    QTableWidget* m_table;
    QPushButton* m_pause_all;
    QPushButton* m_resume_all;
};

} // namespace lumavex
