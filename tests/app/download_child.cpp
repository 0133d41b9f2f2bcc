#include "download_child.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include "app/main_window.h"
#include "app/novel_list.h"
#include "app/program_lifetime.h"
#include "download/resumable_downloader.h"
#include "app/download_window.h"
#include "gui_fixture.h"
#include "platform/codepage.h"
#include "platform/ui.h"

namespace lumavex::test {

namespace {

std::filesystem::path child_folder;

// A note for the parent test, as a file in the child's folder.
void write_note(const std::string& name, const std::string& content, bool append = false)
{
    std::ofstream(child_folder / name, append ? std::ios::app : std::ios::trunc) << content;
}

// Runs after the exit routine on the way out, however the program ends.
void note_exit_routine()
{
    if (ProgramLifetime::exit_routine_ran())
        write_note("exit-routine-ran", "yes");
}

// Answers every box with OK and notes its text.
class NotingUi final : public UserInterface {
public:
    MessageResult message_box(const Text& text, MessageStyle, const Text&) override
    {
        write_note("messages", to_utf8(text) + "\n", true);
        return result_ok;
    }
    std::filesystem::path browse_for_folder(const Text&) override { return {}; }
    bool open_url(const Text&) override { return false; }
};

} // namespace

int run_download_child_if_asked()
{
    const char* url = std::getenv("LUMAVEX_CHILD_DOWNLOAD_URL");
    const char* folder = std::getenv("LUMAVEX_CHILD_DOWNLOAD_FOLDER");
    if (url == nullptr || folder == nullptr)
        return -1;
    const char* search_site = std::getenv("LUMAVEX_CHILD_SEARCH_SITE");
    child_folder = folder;

    static NotingUi ui;
    install_user_interface(&ui);
    static ProgramLifetime lifetime;
    // As the program does; the note runs after the exit routine on either way out.
    std::atexit(note_exit_routine);
    std::atexit(ProgramLifetime::exit_routine);

    std::unique_ptr<MainWindow> main_window;
    if (search_site != nullptr) {
        main_window = std::make_unique<MainWindow>(AppContext{from_utf8(search_site), from_utf8("127.0.0.1:1")});
        keyword_box(main_window)->setText(QStringLiteral("k"));
    }
    CatalogueService service(SiteOptions{from_utf8("http://127.0.0.1:1"), from_utf8("127.0.0.1:1")});
    JobRunner books;
    auto* window = new DownloadWindow(lifetime.downloader(), main_window ? main_window->service() : service, books);
    window->set_mirror_links({from_utf8(url), from_utf8(url)});
    window->setWindowTitle(QStringLiteral("novel"));
    address_box(window)->setText(QString::fromUtf8(url));
    folder_box(window)->setText(QString::fromUtf8(folder));
    window->show();

    // The user: starts the download (once the search has listed its first page), and closes
    // the window as soon as bytes have arrived.
    bool download_started = false;
    bool closed = false;
    QTimer user;
    user.setInterval(2);
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (!download_started && (!main_window || novel_list(main_window)->row_count() > 0)) {
            download_started = true;
            window->on_download_clicked();
        }
        if (!closed && lifetime.downloader().downloaded_bytes() > 0) {
            closed = true;
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            write_note("closed-at", std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
            window->close(); // the user closes the window during the transfer
        }
    });
    user.start();
    if (main_window)
        QTimer::singleShot(0, main_window.get(), [&] { main_window->on_search_clicked(); });
    const int code = QApplication::exec();
    user.stop();
    const bool window_asked_to_end = window->exit_requested();
    delete window;
    main_window.reset();
    install_user_interface(nullptr);
    return code == 0 && window_asked_to_end ? 0 : 3;
}

} // namespace lumavex::test
