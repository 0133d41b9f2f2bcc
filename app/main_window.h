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

// The catalogue browser. Its controls are found by the names of the window's layout
// (their objectName).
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

    // The text of a cell of the current row; empty Text when no row is current.
    Text current_row_cell(int column) const;

private:
    void set_tip_colour(std::uint32_t colour);
    int category_index() const;

    AppContext m_context;
    std::uint32_t m_tip_colour = 0;
    std::function<void()> m_cover_double_click;
    std::function<double()> m_clock;

    // The controls; each keeps its name of the layout as its objectName.
    NovelList* m_novel_list;
    PictureBox* m_cover;
    QLabel* m_category_label;
    PickComboBox* m_category_box;
    QLabel* m_page_label;
    QPushButton* m_previous_page_button;
    PickComboBox* m_page_box;
    QPushButton* m_next_page_button;
    QLineEdit* m_keyword;
    QPushButton* m_search_button;
    QLabel* m_tip_label;
    QTimer* m_colour_timer;
};

} // namespace lumavex
