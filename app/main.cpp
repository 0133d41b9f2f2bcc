#include <cstdlib>
#include <iostream>
#include <variant>

#include <QApplication>

#include "app/app_context.h"
#include "app/main_window.h"
#include "app/program_lifetime.h"
#include "app/download_window.h"
#include "app/settings_session.h"
#include "app/qt_ui.h"
#include "settings/setting_words.h"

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
    const auto& start = std::get<lumavex::StartRequest>(parsed);

    // The settings file and the command line; the bundled demo catalogue is served from here
    // to the end of the run when it is the site.
    lumavex::SettingsSession settings(lumavex::settings_file_path(), start.options);
    for (const lumavex::SettingsWarning& warning : settings.stored().warnings)
        std::cerr << "lumavex: warning: " << lumavex::describe_warning(warning) << "\n";
    lumavex::AppContext context;
    try {
        context = settings.context();
    } catch (const std::exception& e) {
        std::cerr << "lumavex: " << e.what() << "\n";
        return 1;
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

    lumavex::MainWindow window(context);
    window.attach_settings(&settings);
    lumavex::DownloadWindowOpener download_window_opener(window, lifetime.downloader());
    window.show();
    window.on_created();
    if (start.open_settings)
        window.open_settings();
    if (start.open_downloads)
        window.open_downloads();
    if (start.open_shelf)
        window.open_shelf();
    const int status = QApplication::exec();
    lumavex::install_user_interface(nullptr);
    return status;
}
