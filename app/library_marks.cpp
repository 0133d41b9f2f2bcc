// The download library in the main window: its rows marked by what is on disk, the service's
// downloads recorded, and the library's problems said.
#include <algorithm>

#include <QEvent>
#include <QLocale>

#include "app/failure_words.h"
#include "app/path_text.h"
#include "app/main_window.h"
#include "app/novel_list.h"
#include "app/shelf_model.h"
#include "catalogue/site_identity.h"
#include "library/library.h"
#include "library/library_recorder.h"
#include "platform/codepage.h"
#include "app/qt_ui.h"
#include "platform/ui.h"

namespace lumavex {

namespace {

// Where the file is and how much of it is there.
QString tooltip_of(const LibraryEntry& entry)
{
    const QString bytes = QLocale(QLocale::Chinese, QLocale::China).toString(static_cast<qlonglong>(entry.bytes));
    if (entry.state == LibraryState::complete)
        return QString::fromUtf8("已下载：%1\n%2 字节，完整").arg(path_text(entry.file), bytes);
    return QString::fromUtf8("未下载完：%1\n已有 %2 字节，再次下载将接着下载").arg(path_text(entry.file), bytes);
}

} // namespace

void MainWindow::connect_library()
{
    // Opened on its first use, off the window thread: opening checks and migrates the file.
    m_library = std::make_shared<Library>(default_library_file());
    // Called on whichever thread met the problem; said on the window's.
    m_library->set_problem_handler([this, deliver = m_library_notes.delivery()](const LibraryProblem& problem) {
        deliver([this, problem] { show_library_problem(problem); });
    });
    auto recorder = std::make_shared<LibraryRecorder>(m_library);
    recorder->set_on_ended([this, deliver = m_library_notes.delivery()] { deliver([this] { refresh_marks(); }); });
    m_service->set_recorder(std::move(recorder));
}

void MainWindow::refresh_marks()
{
    // The latest read wins: the library may have changed since an earlier one began.
    m_marks_read.start([this](JobOwner::Delivery deliver) {
        return m_background->start([library = m_library, site = site_identity(m_context), deliver, this](Job&) {
            DownloadMarks marks = DownloadMarks::read(*library, site);
            deliver([this, marks = std::move(marks)]() mutable {
                m_marks = std::move(marks);
                mark_rows(0);
            });
        });
    });
}

void MainWindow::mark_rows(int from)
{
    for (int row = std::max(from, 0); row < m_novel_list->row_count(); ++row) {
        const LibraryEntry* entry = m_marks.find(to_utf8(m_novel_list->cell(row, 7)));
        if (entry == nullptr)
            m_novel_list->set_mark(row, RowMark::none, {});
        else if (entry->state == LibraryState::complete && listed_anew(*entry))
            m_novel_list->set_mark(row, RowMark::updated, update_tooltip(*entry));
        else
            m_novel_list->set_mark(row, entry->state == LibraryState::complete ? RowMark::complete : RowMark::partial,
                                   tooltip_of(*entry));
    }
}

void MainWindow::show_library_problem(const LibraryProblem& problem)
{
    Text text;
    switch (problem.kind) {
    case LibraryProblemKind::moved_aside:
        text = from_utf8("下载记录文件已损坏，已移到：\r\n") + from_qstring(path_text(problem.moved_to))
            + from_utf8("\r\n并新建了一个。");
        break;
    case LibraryProblemKind::newer_schema:
        text = from_utf8("下载记录文件由更新版本的程序写成，本程序不使用它：\r\n") + from_qstring(path_text(problem.path));
        break;
    case LibraryProblemKind::foreign_schema:
        text = from_utf8("下载记录文件是其他程序的数据库，本程序不使用也不改动它：\r\n") + from_qstring(path_text(problem.path));
        break;
    case LibraryProblemKind::no_location:
        text = from_utf8("未设置 HOME（也未设置 XDG_DATA_HOME），没有存放下载记录的位置；下载照常进行。");
        break;
    case LibraryProblemKind::unusable:
        text = from_utf8("无法使用下载记录文件：\r\n") + from_qstring(path_text(problem.path)) + from_utf8("\r\n")
            + library_failure_reason(problem) + from_utf8("\r\n下载照常进行。");
        break;
    }
    message_box(text, style_information);
}

bool MainWindow::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate)
        refresh_marks();
    return QWidget::event(event);
}

} // namespace lumavex
