#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTest>

#include "app/download_window.h"
#include "app/main_window.h"
#include "app/novel_list.h"
#include "app/pick_combo_box.h"
#include "app/picture_box.h"
#include "demo/catalogue.h"
#include "platform/codepage.h"
#include "platform/ui.h"
#include "support/scripted_server.h"

namespace lumavex::test {

// Answers as a user would and records what was shown.
class RecordingUi final : public UserInterface {
public:
    struct Message {
        std::string text; // UTF-8
        int style;
        std::string title;
    };

    MessageResult message_box(const Text& text, MessageStyle style, const Text& title) override
    {
        messages.push_back({to_utf8(text), static_cast<int>(style), to_utf8(title)});
        return answer;
    }
    std::filesystem::path browse_for_folder(const Text& title) override
    {
        browse_titles.push_back(to_utf8(title));
        return folder_answer;
    }
    bool open_url(const Text& url) override
    {
        opened.push_back(to_utf8(url));
        return true;
    }
    bool open_path(const std::filesystem::path& path) override
    {
        opened_paths.push_back(path);
        return true;
    }
    bool confirm_with_option(const Text& question, const Text& option_label, bool& option) override
    {
        messages.push_back({to_utf8(question) + " [" + to_utf8(option_label) + "]", -1, {}});
        option = option_answer;
        return answer == result_ok;
    }

    std::vector<Message> messages;
    std::vector<std::string> browse_titles;
    std::vector<std::string> opened;
    std::vector<std::filesystem::path> opened_paths;
    MessageResult answer = result_ok;
    bool option_answer = false; // what the user leaves a question's check box at
    std::filesystem::path folder_answer;
};

// A site of canned pages, in code page 936, keyed by request target ("/sort/23").
class CannedSite {
public:
    CannedSite()
        : server([this](const RecordedRequest& r) {
              const std::string target = r.request_line.substr(4, r.request_line.rfind(' ') - 4);
              std::lock_guard lock(mutex);
              const auto it = pages.find(target);
              Reply reply = it == pages.end() ? http_reply("HTTP/1.1 404 Not Found", {}, "")
                                              : http_reply("HTTP/1.1 200 OK", {it->second.second}, it->second.first);
              if (const auto d = delays.find(target); d != delays.end())
                  reply.delay_before = d->second;
              if (const auto t = trickles.find(target); t != trickles.end())
                  reply.trickle = t->second;
              return reply;
          })
    {
    }

    // The page at `target` comes a byte at a time, `pause` after each.
    void trickle(const std::string& target, std::chrono::milliseconds pause)
    {
        std::lock_guard lock(mutex);
        trickles[target] = pause;
    }

    // The page at `target` answers only after `delay`.
    void delay(const std::string& target, std::chrono::milliseconds delay)
    {
        std::lock_guard lock(mutex);
        delays[target] = delay;
    }

    void page(const std::string& target, const std::string& utf8_html)
    {
        std::lock_guard lock(mutex);
        pages[target] = {from_utf8(utf8_html).bytes(), "Content-Type: text/html"};
    }
    void bytes(const std::string& target, const std::string& body, const std::string& type)
    {
        std::lock_guard lock(mutex);
        pages[target] = {body, "Content-Type: " + type};
    }

    std::vector<std::string> targets() const
    {
        std::vector<std::string> out;
        for (const auto& r : server.requests())
            out.push_back(r.request_line.substr(4, r.request_line.rfind(' ') - 4));
        return out;
    }
    std::string root() const { return server.root(); }

    std::mutex mutex;
    std::map<std::string, std::pair<std::string, std::string>> pages;
    std::map<std::string, std::chrono::milliseconds> delays;
    std::map<std::string, std::chrono::milliseconds> trickles;
    ScriptedServer server;
};

// The windows' controls, found as a user's tools find them: by the names of the layouts
// (their objectName). A missing control fails the test at once.
template <class T>
T* control(const QWidget* window, const char* name)
{
    T* found = window->findChild<T*>(QString::fromUtf8(name));
    if (found == nullptr)
        throw std::runtime_error(std::string("no control named ") + name);
    return found;
}
inline const QWidget* widget_of(const QWidget* window) { return window; }
inline const QWidget* widget_of(const QWidget& window) { return &window; }
template <class W>
const QWidget* widget_of(const std::unique_ptr<W>& window)
{
    return window.get();
}

// The main window's controls.
template <class W> NovelList* novel_list(const W& w) { return control<NovelList>(widget_of(w), "超级列表框1"); }
template <class W> PictureBox* cover(const W& w) { return control<PictureBox>(widget_of(w), "图片框1"); }
template <class W> PickComboBox* category_box(const W& w) { return control<PickComboBox>(widget_of(w), "组合框1"); }
template <class W> PickComboBox* page_box(const W& w) { return control<PickComboBox>(widget_of(w), "组合框2"); }
template <class W> QPushButton* previous_page_button(const W& w) { return control<QPushButton>(widget_of(w), "前一页"); }
template <class W> QPushButton* next_page_button(const W& w) { return control<QPushButton>(widget_of(w), "后一页"); }
template <class W> QLineEdit* keyword_box(const W& w) { return control<QLineEdit>(widget_of(w), "编辑框1"); }
template <class W> QPushButton* search_button(const W& w) { return control<QPushButton>(widget_of(w), "搜索按钮"); }
template <class W> QLabel* label(const W& w, const char* name) { return control<QLabel>(widget_of(w), name); }
template <class W> QTimer* colour_timer(const W& w) { return control<QTimer>(widget_of(w), "时钟1"); }

// The download window's controls.
template <class W> QLineEdit* address_box(const W& w) { return control<QLineEdit>(widget_of(w), "编辑框_下载地址"); }
template <class W> QLineEdit* folder_box(const W& w) { return control<QLineEdit>(widget_of(w), "编辑框_存放目录"); }
template <class W> QPushButton* browse_button(const W& w) { return control<QPushButton>(widget_of(w), "超级按钮_浏览文件夹"); }
template <class W> QProgressBar* progress_bar(const W& w) { return control<QProgressBar>(widget_of(w), "多功能条_下载进度"); }
template <class W> QPushButton* download_button(const W& w) { return control<QPushButton>(widget_of(w), "超级按钮_下载"); }

// Handles the window's events until `done` holds, as a user who waits; false when it does
// not hold within `limit`.
inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Waits until the window's pages, searches and covers have come and been shown: what a
// user sees once the window has stopped working.
inline void settle(const MainWindow& window)
{
    if (!wait_until([&window] { return !window.busy(); }))
        throw std::runtime_error("the main window did not settle");
}
inline void settle(const std::unique_ptr<MainWindow>& window) { settle(*window); }
inline void settle(const DownloadWindowOpener& opener)
{
    if (!wait_until([&opener] { return !opener.busy(); }))
        throw std::runtime_error("the download page did not come");
}
inline void settle(const DownloadWindow& window)
{
    if (!wait_until([&window] { return !window.busy(); }))
        throw std::runtime_error("the download did not end");
}

// The user opens a combo box's drop-down list, moves to item `index` and presses Enter;
// then waits until the main window has shown what the pick asked for.
inline void pick(QComboBox* box, int index)
{
    box->showPopup();
    box->view()->setCurrentIndex(box->model()->index(index, box->modelColumn()));
    QTest::keyClick(box->view(), Qt::Key_Return);
    // The offscreen platform does not give the activation back once the list has closed.
    box->window()->activateWindow();
    QCoreApplication::processEvents(); // the pick is delivered after the event that caused it
    if (const auto* window = qobject_cast<const MainWindow*>(box->window()))
        settle(*window);
}

// The main window's failure line (UTF-8); empty while none is shown.
template <class W>
std::string failure_line(const W& w)
{
    const auto* window = qobject_cast<const MainWindow*>(widget_of(w));
    return window == nullptr ? std::string() : window->failure_text().toStdString();
}

// A novel of 都市·娱乐 without a cover whose fields tell its id: author "作者<id>", size
// "<id> KB", publisher "书友<id>", time "2026-01-0<last digit>".
inline demo::Novel listing_novel(int id, const std::string& title)
{
    demo::Novel n;
    n.id = id;
    n.category_number = 23;
    n.title = title;
    n.tag = "[全本]";
    n.author = "作者" + std::to_string(id);
    n.size = std::to_string(id) + " KB";
    n.publisher = "书友" + std::to_string(id);
    n.time = "2026-01-0" + std::to_string(id % 10);
    n.synopsis = "第一行\n第二行";
    n.cover = demo::CoverKind::none;
    return n;
}

inline std::string cell_utf8(const NovelList& list, int row, int column)
{
    return to_utf8(list.cell(row, column));
}

} // namespace lumavex::test
