/*
 * Helpers for the settings-window tests. SettingsFolder gives each test its own config.toml path,
 * reads it back and writes it. serve_one_page fills a CannedSite with one listing page of category
 * 23 and empty post pages for novels 1 to 3. The control accessors find the settings window's
 * widgets by object name. settings_heading is the text a saved file starts with, so tests compare
 * the file's content with it followed by the expected key lines.
 */
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <QLineEdit>
#include <QPushButton>

#include "app/settings_session.h"
#include "app/settings_window.h"
#include "demo/pages.h"
#include "gui_fixture.h"
#include "support/file_content.h"
#include "support/scratch_folder.h"

namespace lumavex::test {

// A settings folder of a test's own (empty at first), removed at its end.
class SettingsFolder {
public:
    // The path is rebuilt from the scratch folder on each call; nothing on disk is created here.
    std::filesystem::path file() const { return m_scratch.path() / "lumavex" / "config.toml"; }
    // Tests use it as a boolean, as in EXPECT_FALSE(folder.content()), to check that no file
    // exists.
    std::optional<std::string> content() const { return file_content_if_any(file()); }
    void write(const std::string& text) const { write_file(file(), text); }

private:
    ScratchFolder m_scratch{"lumavex-gui-settings"};
};

// Page 1 of category 23 (都市·娱乐, of two pages) on a canned site: novels 1 to 3.
inline void serve_one_page(CannedSite& site)
{
    std::vector<demo::Novel> novels;
    for (int id = 1; id <= 3; ++id) {
        novels.push_back(listing_novel(id, "书" + std::to_string(id)));
        site.page("/post/" + std::to_string(id), "<p></p>");
    }
    // The pointers are taken only after every push_back, so no later reallocation of novels can
    // leave them dangling; novels must stay alive until category_page has run.
    std::vector<const demo::Novel*> pointers;
    for (const auto& n : novels)
        pointers.push_back(&n);
    const std::string html = demo::category_page(site.root(), {23, "都市·娱乐", 2, true}, 1, pointers);
    // The same HTML answers the bare category path and page 1, because a listing asks for both, as
    // in "/sort/23" then "/sort/23/page/1".
    site.page("/sort/23", html);
    site.page("/sort/23/page/1", html);
}

// The settings window's controls.
template <class W> QLineEdit* site_field(const W& w) { return control<QLineEdit>(widget_of(w), "编辑框_站点地址"); }
template <class W> QLineEdit* update_field(const W& w) { return control<QLineEdit>(widget_of(w), "编辑框_更新地址"); }
template <class W> QLineEdit* proxy_field(const W& w) { return control<QLineEdit>(widget_of(w), "编辑框_代理"); }
template <class W> QLineEdit* folder_field(const W& w) { return control<QLineEdit>(widget_of(w), "编辑框_下载目录"); }
template <class W> QPushButton* ok_button(const W& w) { return control<QPushButton>(widget_of(w), "按钮_确定"); }
template <class W> QPushButton* restore_button(const W& w) { return control<QPushButton>(widget_of(w), "按钮_恢复默认"); }
template <class W> QPushButton* folder_browse_button(const W& w) { return control<QPushButton>(widget_of(w), "按钮_浏览下载目录"); }

// A file holding only built-in values is saved as this heading plus "\n", with no key lines.
inline const std::string settings_heading =
    "# Lumavex settings, written by its settings window and by `lumavex-cli config`.\n"
    "# `lumavex-cli config list` shows every key, its value and where the value comes from.\n\n";

} // namespace lumavex::test
