#include <cstdlib>
#include <iostream>
#include <variant>

#include <QApplication>

#include "app/app_context.h"
#include "app/main_window.h"
#include "app/program_globals.h"
#include "download/download_window.h"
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

    lumavex::install_qt_event_processing();
    lumavex::QtUserInterface user_interface;
    lumavex::install_user_interface(&user_interface);

    lumavex::start_program_globals();
    std::atexit(lumavex::exit_routine);

    lumavex::MainWindow window(std::get<lumavex::AppContext>(parsed));
    lumavex::DownloadWindowOpener download_window_opener(window);
    window.show();
    window.on_created();
    const int status = QApplication::exec();
    lumavex::install_user_interface(nullptr);
    return status;
}
