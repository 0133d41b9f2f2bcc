#include <cstdlib>
#include <iostream>
#include <variant>

#include <QApplication>

#include "app/app_context.h"
#include "app/main_window.h"
#include "app/program_lifetime.h"
#include "app/download_window.h"
#include "platform/qt_ui.h"

int main(int argc, char* argv[])
{
    // The command line is read before the window system is touched, so a bad address is
    // reported on a machine without a display too. Qt's own options are not taken (the
    // QT_* environment variables serve instead).
    const auto parsed = lumavex::parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
    if (const auto* error = std::get_if<std::string>(&parsed)) {
        std::cerr << "lumavex: " << *error << "\n";
        return 2;
    }
    if (const auto* info = std::get_if<lumavex::InfoRequest>(&parsed)) {
        std::cout << info->text;
        return 0;
    }
    QApplication application(argc, argv);
    // Desktops match the windows to the menu entry and its icon by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("lumavex"));

    lumavex::QtUserInterface user_interface;
    lumavex::install_user_interface(&user_interface);

    // The downloader lives from here to the end; the exit routine runs however the program
    // ends: at the end of main or through std::exit.
    lumavex::ProgramLifetime lifetime;
    std::atexit(lumavex::ProgramLifetime::exit_routine);

    lumavex::MainWindow window(std::get<lumavex::AppContext>(parsed));
    lumavex::DownloadWindowOpener download_window_opener(window, lifetime.downloader());
    window.show();
    window.on_created();
    const int status = QApplication::exec();
    lumavex::install_user_interface(nullptr);
    return status;
}
