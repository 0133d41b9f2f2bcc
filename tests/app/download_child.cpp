#include "download_child.h"

#include <cstdlib>

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include "app/program_globals.h"
#include "download/download_window.h"
#include "platform/codepage.h"
#include "platform/ui_events.h"

namespace lumavex::test {

int run_download_child_if_asked()
{
    const char* url = std::getenv("LUMAVEX_CHILD_DOWNLOAD_URL");
    const char* folder = std::getenv("LUMAVEX_CHILD_DOWNLOAD_FOLDER");
    if (url == nullptr || folder == nullptr)
        return -1;

    start_program_globals();
    std::atexit(exit_routine);
    auto* window = new DownloadWindow();
    window->setWindowTitle(QStringLiteral("novel"));
    window->编辑框_下载地址->setText(QString::fromUtf8(url));
    window->编辑框_存放目录->setText(QString::fromUtf8(folder));
    window->show();

    bool closed = false;
    install_event_processor([&] {
        QCoreApplication::processEvents();
        if (!closed && the_downloader().downloaded_bytes() > 0) {
            closed = true;
            window->close(); // the user closes the window during the transfer
        }
    });
    QTimer::singleShot(0, window, [window] { window->on_download_clicked(); });
    const int code = QApplication::exec();
    const bool ended_as_asked = code == 0 && exit_requested == 1 && window->isVisible();
    delete window;
    return ended_as_asked ? 0 : 3;
}

} // namespace lumavex::test
