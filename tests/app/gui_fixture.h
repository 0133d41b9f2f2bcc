#pragma once

#include <map>
#include <string>
#include <vector>

#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QTest>

#include "app/main_window.h"
#include "app/novel_list.h"
#include "app/pick_combo_box.h"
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

    int message_box(const Text& text, int style, const Text& title) override
    {
        messages.push_back({to_utf8(text), style, to_utf8(title)});
        return answer;
    }
    Text browse_for_folder(const Text& title) override
    {
        browse_titles.push_back(to_utf8(title));
        return folder_answer;
    }
    bool open_url(const Text& url) override
    {
        opened.push_back(to_utf8(url));
        return true;
    }

    std::vector<Message> messages;
    std::vector<std::string> browse_titles;
    std::vector<std::string> opened;
    int answer = result_ok;
    Text folder_answer;
};

// A site of canned pages, in code page 936, keyed by request target ("/sort/23").
class CannedSite {
public:
    CannedSite()
        : server([this](const RecordedRequest& r) {
              const std::string target = r.request_line.substr(4, r.request_line.rfind(' ') - 4);
              std::lock_guard lock(mutex);
              const auto it = pages.find(target);
              if (it == pages.end())
                  return http_reply("HTTP/1.1 404 Not Found", {}, "");
              return http_reply("HTTP/1.1 200 OK", {it->second.second}, it->second.first);
          })
    {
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
    ScriptedServer server;
};

// The user opens a combo box's drop-down list, moves to item `index` and presses Enter.
inline void pick(QComboBox* box, int index)
{
    box->showPopup();
    box->view()->setCurrentIndex(box->model()->index(index, box->modelColumn()));
    QTest::keyClick(box->view(), Qt::Key_Return);
    // The offscreen platform does not give the activation back once the list has closed.
    box->window()->activateWindow();
    QCoreApplication::processEvents(); // the pick is delivered after the event that caused it
}

inline std::string cell_utf8(const NovelList& list, int row, int column)
{
    return to_utf8(list.cell(row, column));
}

} // namespace lumavex::test
