#pragma once

#include <cstdint>
#include <functional>
#include <random>

#include <QWidget>

#include "app/app_context.h"
#include "catalogue/novel_row.h"
#include "platform/text.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace lumavex {

class NovelList;
class PickComboBox;
class PictureBox;

// The catalogue browser. Its controls keep the names of the window's layout.
//
// The handlers run on the UI thread and process pending events while they wait on the
// network, so one can run nested inside another; none guards against it.
class MainWindow final : public QWidget {
    Q_OBJECT

public:
    explicit MainWindow(AppContext context, QWidget* parent = nullptr);
    ~MainWindow() override;

    const AppContext& context() const { return m_context; }

    // Handlers.
    void on_created();          // runs the update check
    void on_category_chosen();  // reads the number of pages and fills the page box
    void on_previous_page();
    void on_next_page();
    void on_colour_tick();
    void on_search_clicked();
    void on_current_row_changed();
    void on_cover_double_clicked();

    // Lists the novels of the chosen category's page whose number is the page box's text.
    void show_page();
    // Appends one row per novel of a category listing page; never removes rows.
    void fill_from_category_page(const Text& address);
    // Appends one row per novel of a search result page; never removes rows.
    void fill_from_search_page(const Text& address);
    // Shows the cover of the current row's novel.
    void show_cover();
    // Appends the novel as a row (columns 1 to 7) and handles pending events, so that rows
    // appear one by one and the window keeps answering.
    void append_novel_row(const NovelRow& novel);

    // The routine the cover double-click runs (the download window installs it).
    void set_cover_double_click_handler(std::function<void()> handler);

    // The milliseconds-since-start-up clock the search times itself with; tests replace it.
    void set_clock(std::function<double()> milliseconds_since_start);

    // The tip label's colour as 0x00BBGGRR.
    std::uint32_t tip_colour() const { return m_tip_colour; }

    NovelList* 超级列表框1;
    PictureBox* 图片框1;
    QLabel* 标签2;
    PickComboBox* 组合框1;
    QLabel* 标签3;
    QPushButton* 前一页;
    PickComboBox* 组合框2;
    QPushButton* 后一页;
    QLineEdit* 编辑框1;
    QPushButton* 搜索按钮;
    QLabel* 标签1;
    QTimer* 时钟1;

private:
    void set_tip_colour(std::uint32_t colour);
    int category_index() const;

    AppContext m_context;
    std::uint32_t m_tip_colour = 0;
    std::function<void()> m_cover_double_click;
    std::function<double()> m_clock;
};

} // namespace lumavex
