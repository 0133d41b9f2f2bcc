/*
 * Builds the fixed-size main window, with its novel list, cover box, category and page pickers,
 * keyword box and a tip whose colour changes every second, and drives category listings through
 * the catalogue service. Each listing request goes through the m_listing job owner, so picking a
 * category or a page, or starting a new search, cancels the request before it and a late result
 * never lands. Rows arrive in batches, are appended, and are then marked from the download
 * library. Failures show on one line over the list's foot, where a listing failure outranks a
 * cover failure.
 */
#include "app/main_window.h"

#include <chrono>
#include <limits>

#include <QAccessible>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "app/app_icon.h"
#include "app/controls.h"
#include "app/downloads_window.h"
#include "app/shelf_window.h"
#include "app/transfer_hub.h"
#include "app/failure_words.h"
#include "app/novel_list.h"
#include "app/pick_combo_box.h"
#include "app/picture_box.h"
#include "app/tip_colours.h"
#include "app/update_check.h"
#include "catalogue/categories.h"
#include "platform/codepage.h"
#include "platform/local_time.h"
#include "app/qt_ui.h"
#include "platform/text_numbers.h"
#include "platform/ui.h"

namespace lumavex {

namespace {

// The client area that an outer size of 870 × 320 leaves inside a fixed single border and a
// title bar; every control's place is given inside it.
constexpr int main_window_width = 864;
constexpr int main_window_height = 291;

// Drop-down lists open at least this high.
constexpr int drop_down_min_height = 160;

// The tip label gets a new colour once a second.
constexpr int tick_milliseconds = 1000;

// Unpacks a colour stored with red in the low byte: 0xFF0000 gives red 0, green 0, blue 255.
QColor colour_of(std::uint32_t bgr)
{
    return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF), static_cast<int>((bgr >> 16) & 0xFF));
}

QLabel* make_coloured_label(QWidget* parent, const char* name, const char* text, QRect place, std::uint32_t colour)
{
    QLabel* label = make_label(parent, name, text, place);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour_of(colour));
    label->setPalette(p);
    return label;
}

PickComboBox* make_combo(QWidget* parent, const char* name, QRect place)
{
    auto* combo = new PickComboBox(parent);
    combo->setObjectName(QString::fromUtf8(name));
    combo->setGeometry(place);
    // Lifts the line edit's default length cap of 32767 characters.
    combo->lineEdit()->setMaxLength(std::numeric_limits<int>::max());
    combo->view()->setMinimumHeight(drop_down_min_height);
    return combo;
}

double milliseconds_since_start_up()
{
    // The window's default clock, in milliseconds; the search uses the difference between two
    // readings to report the seconds taken.
    return static_cast<double>(tick_count());
}

int category_number(int index)
{
    // No bounds check here: callers test the index against the table size first.
    return category_table[static_cast<std::size_t>(index)].number;
}

} // namespace

MainWindow::MainWindow(AppContext context, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , m_context(std::move(context))
    , m_service(std::make_unique<CatalogueService>(m_context))
    , m_background(std::make_unique<JobRunner>())
    , m_clock(milliseconds_since_start_up)
{
    // Runs after the initializer list, so the service exists when the library recorder is handed
    // to it.
    connect_library();
    update_title();
    setWindowIcon(app_icon());
    setFixedSize(main_window_width, main_window_height);

    m_novel_list = new NovelList(this);
    m_novel_list->setObjectName(QString::fromUtf8("超级列表框1"));
    m_novel_list->setGeometry(16, 8, 616, 240);

    m_cover = new PictureBox(this);
    m_cover->setObjectName(QString::fromUtf8("图片框1"));
    m_cover->setGeometry(641, 11, 216, 232);

    m_category_label = make_coloured_label(this, "标签2", "小说类别：", {17, 259, 64, 24}, label_colour);
    m_category_box = make_combo(this, "组合框1", {83, 262, 89, 20});
    for (const CategoryEntry& category : category_table)
        m_category_box->addItem(QString::fromUtf8(category.name));
    m_category_box->setCurrentIndex(-1);

    m_page_label = make_coloured_label(this, "标签3", "小说页码：", {180, 259, 52, 24}, label_colour);
    m_previous_page_button = make_button(this, "前一页", "<<", {233, 260, 24, 24});
    m_page_box = make_combo(this, "组合框2", {259, 262, 43, 20});
    m_next_page_button = make_button(this, "后一页", ">>", {305, 260, 24, 24});

    m_keyword = make_edit(this, "编辑框1", {336, 262, 80, 20});
    m_keyword->setMaxLength(std::numeric_limits<int>::max());
    m_search_button = make_button(this, "搜索按钮", "搜索", {423, 262, 32, 20});

    m_tip_label = make_coloured_label(this, "标签1", "温馨提示：点击上面列表标题即可显示小说图片，点击图片即可下载小说",
                       {470, 262, 393, 20}, tip_start_colour);
    m_tip_colour = tip_start_colour;

    // Over the list's foot, so that it moves none of the window's controls; a control of the
    // window, not of the list, so that a screen reader finds it among the window's.
    m_failure_line = new QLabel(this);
    m_failure_line->setObjectName(QString::fromUtf8("标签_读取失败"));
    m_failure_line->setAutoFillBackground(true);
    m_failure_line->setWordWrap(false);
    m_failure_line->setAccessibleDescription(QString::fromUtf8("读取失败"));
    m_failure_line->setContentsMargins(6, 2, 6, 2);
    {
        QPalette p = m_failure_line->palette();
        p.setColor(QPalette::Window, QColor(255, 241, 208));
        p.setColor(QPalette::WindowText, QColor(160, 0, 0));
        m_failure_line->setPalette(p);
    }
    m_failure_line->hide();
    // The settings controls are built before place_failure_line, which goes on to call
    // place_settings_link.
    build_settings_controls();
    place_failure_line();
    build_transfer_controls();

    m_colour_timer = new QTimer(this);
    m_colour_timer->setObjectName(QString::fromUtf8("时钟1"));
    m_colour_timer->setInterval(tick_milliseconds);

    // A pick from a drop-down list is delivered after the event that caused it is handled.
    connect(m_category_box, &PickComboBox::item_picked, this, &MainWindow::on_category_chosen);
    connect(m_page_box, &PickComboBox::item_picked, this, &MainWindow::show_page);
    connect(m_previous_page_button, &QPushButton::clicked, this, &MainWindow::on_previous_page);
    connect(m_next_page_button, &QPushButton::clicked, this, &MainWindow::on_next_page);
    connect(m_search_button, &QPushButton::clicked, this, &MainWindow::on_search_clicked);
    connect(m_novel_list, &NovelList::current_row_changed, this, &MainWindow::on_current_row_changed);
    connect(m_cover, &PictureBox::double_clicked, this, &MainWindow::on_cover_double_clicked);
    connect(m_colour_timer, &QTimer::timeout, this, &MainWindow::on_colour_tick);
    m_colour_timer->start();

    // Centres the window on the primary screen's free area; without a primary screen it stays
    // where it is.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

MainWindow::~MainWindow()
{
    // The jobs end before what they use goes; none posts to the window (their owners
    // drop what comes late). The transfers stop first: they use the service.
    delete m_downloads_window;
    delete m_shelf_window;
    m_shelf_updates.reset();
    m_transfers.reset();
    m_service.reset();
    m_background.reset();
    // The handler captures this window, so it is emptied before the window's members are gone.
    m_library->set_problem_handler({});
}

bool MainWindow::busy() const
{
    // True while the service or the runner has work, or while any of the job owners has a job
    // running or a post not yet run.
    return !m_service->idle() || !m_background->idle() || m_listing.busy() || m_cover_job.busy() || m_update.busy()
        || m_marks_read.busy() || m_library_notes.busy();
}

void MainWindow::on_created()
{
    m_update.start([this](JobOwner::Delivery deliver) -> JobHandle {
        if (m_context.update_host.empty())
            return nullptr; // no version page to ask
        // The owner takes the delivery, so the check's result is dropped if the check is replaced
        // or the owner goes first.
        return start_update_check(*m_service, std::move(deliver), m_context);
    });
}

void MainWindow::place_failure_line()
{
    const int height = m_failure_line->sizeHint().height();
    const QRect inside = m_novel_list->contentsRect().translated(m_novel_list->pos());
    // QRect::bottom is the last row inside, so bottom + 1 - height puts the line flush with the
    // list's inner foot: a bottom of 247 and a height of 20 give a top of 228.
    m_failure_line->setGeometry(inside.left(), inside.bottom() + 1 - height, inside.width(), height);
    place_settings_link();
}

void MainWindow::show_failure(const Text& what, const ServiceError& error)
{
    if (error.kind == ServiceErrorKind::cancelled)
        return; // a request the user replaced is no failure
    m_failure_is_cover = false;
    m_failure_line->setText(to_qstring(from_utf8("无法读取") + what + from_utf8("：") + failure_reason(error)));
    // The tooltip holds the address of the failed request.
    m_failure_line->setToolTip(QString::fromStdString(error.address));
    place_failure_line();
    m_failure_line->show();
    // Keeps the line above the list it overlaps.
    m_failure_line->raise();
    announce_failure();
}

void MainWindow::announce_failure()
{
    // Said at once by a screen reader, as a message box would be.
    QAccessibleEvent alert(m_failure_line, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

void MainWindow::clear_failure()
{
    m_failure_line->hide();
    m_failure_line->clear();
    m_failure_is_cover = false;
}

void MainWindow::show_cover_failure(const ServiceError& error)
{
    // A listing's failure says more than a cover's: it stays.
    if (failure_text().isEmpty() || m_failure_is_cover) {
        show_failure(from_utf8("封面"), error);
        // show_failure has just reset the flag. It is set only when a line was actually shown,
        // since a cancelled request shows nothing.
        m_failure_is_cover = error.kind != ServiceErrorKind::cancelled;
    }
}

void MainWindow::clear_cover_failure()
{
    // A listing failure stays when a cover later loads.
    if (m_failure_is_cover)
        clear_failure();
}

QString MainWindow::failure_text() const
{
    // A hidden line counts as no failure.
    return m_failure_line->isHidden() ? QString() : m_failure_line->text();
}

Text MainWindow::current_row_cell(int column) const
{
    return m_novel_list->cell(m_novel_list->current_row(), column);
}

int MainWindow::category_index() const
{
    // The chosen category is the item picked last; text typed into the box chooses nothing.
    return m_category_box->picked_index();
}

void MainWindow::on_category_chosen()
{
    const int index = category_index();
    auto fill_page_box = [this](std::int32_t pages) {
        m_page_box->clear();
        for (std::int32_t i = 1; i <= pages; ++i)
            m_page_box->addItem(to_qstring(int_to_text(i)));
        // Adding to an empty box would choose its first item; the text stays empty.
        m_page_box->setCurrentIndex(-1);
    };
    // Also catches -1, which means no item has been picked. In that case the page box is emptied
    // and any listing in flight is cancelled.
    if (index < 0 || index >= static_cast<int>(category_table.size())) {
        m_listing.cancel();
        fill_page_box(0);
        return;
    }
    // The lambda runs inside start before it returns, so its by-reference captures are used only
    // during that call; the callbacks keep copies.
    m_listing.start([&](JobOwner::Delivery deliver) {
        return m_service->category_page_count(category_number(index), [this, deliver, fill_page_box](Outcome<std::int32_t> pages) {
            deliver([this, fill_page_box, pages = std::move(pages)] {
                // A failed count leaves the page box empty rather than keeping the previous
                // category's pages.
                fill_page_box(pages.ok() ? pages.value() : 0);
                if (pages.ok())
                    clear_failure();
                else
                    show_failure(from_utf8("分类的第一页"), pages.error());
            });
        });
    });
}

void MainWindow::show_page()
{
    // Rows and synopses are cleared before the range check, so an invalid category leaves an empty
    // list.
    m_novel_list->remove_all_rows();
    m_synopses.clear();
    const int index = category_index();
    if (index < 0 || index >= static_cast<int>(category_table.size())) {
        m_listing.cancel();
        return;
    }
    // Read once and copied into the completion, so the failure line names the page that was asked
    // for even if the box is edited meanwhile.
    const Text page_text = from_qstring(m_page_box->currentText());
    m_listing.start([&](JobOwner::Delivery deliver) {
        return m_service->category_rows(
            category_number(index), page_text,
            [this, deliver](const std::vector<NovelRow>& rows) { deliver([this, rows] { append_novel_rows(rows); }); },
            [this, deliver, page_text](Outcome<std::size_t> listed) {
                deliver([this, page_text, listed = std::move(listed)] {
                    if (listed.ok())
                        clear_failure();
                    else
                        show_failure(from_utf8("第 ") + page_text + from_utf8(" 页"), listed.error());
                    // A failure that left the list empty leaves no cover of an earlier novel.
                    if (!listed.ok() && m_novel_list->row_count() == 0)
                        clear_cover();
                    m_novel_list->give_focus();
                    // Row 0 is made current whether or not any rows arrived.
                    m_novel_list->make_current(0);
                });
            });
    });
}

BookDetails MainWindow::current_book_details() const
{
    BookDetails details;
    details.title = current_row_cell(1);
    details.author = current_row_cell(2);
    // Column 7 holds the post id, which is the key of the synopsis map and of the cover.
    const Text post = current_row_cell(7);
    if (const auto it = m_synopses.find(post); it != m_synopses.end())
        details.synopsis = it->second;
    // The cover is attached only when it was loaded for this very post; an empty post never
    // matches.
    if (!post.empty() && post == m_cover_post)
        details.cover = m_cover_picture;
    return details;
}

void MainWindow::append_novel_rows(const std::vector<NovelRow>& novels)
{
    for (const NovelRow& novel : novels) {
        // An empty synopsis does not overwrite one stored earlier for the same post.
        if (!novel.synopsis.empty())
            m_synopses[novel.post_id] = novel.synopsis;
        const int row = m_novel_list->append_row();
        const Text* cells[] = {&novel.title,     &novel.author,      &novel.size,   &novel.publisher,
                               &novel.published, &novel.link_prefix, &novel.post_id};
        // Columns 1 to 7 take the seven fields in order; column 0 is left unset.
        for (int column = 1; column <= 7; ++column)
            m_novel_list->set_cell(row, column, *cells[column - 1]);
    }
    // The library is read once a listing, with its first rows; a download that ends reads it
    // again (refresh_marks).
    const int first = m_novel_list->row_count() - static_cast<int>(novels.size());
    // first is 0 only for the first batch of a listing, or for an empty batch into an empty list.
    // Later batches are marked from marks already read. If none have been read yet, the pending
    // read marks all rows from 0 when it arrives.
    if (first == 0)
        refresh_marks();
    else if (!m_marks.empty())
        mark_rows(first);
}

void MainWindow::on_next_page()
{
    const Text text = from_qstring(m_page_box->currentText());
    if (text.empty())
        return;
    // Widened to 64 bits so the sum cannot overflow. With 3 pages in the box, page 3 gives 4 and
    // shows the last-page message.
    const std::int64_t page = std::int64_t{text_to_int(text)} + 1;
    if (page > m_page_box->count()) {
        message_box(from_utf8("已经是最后一页了"), style_information);
        return;
    }
    m_page_box->setEditText(to_qstring(int_to_text(page)));
    show_page();
}

void MainWindow::on_previous_page()
{
    const Text text = from_qstring(m_page_box->currentText());
    if (text.empty())
        return;
    const std::int64_t page = std::int64_t{text_to_int(text)} - 1;
    // Both ends are checked: page 1 gives 0, and a typed page beyond the box, such as 9 with 5
    // pages, gives 8. Both show the first-page message.
    if (page >= 1 && page <= m_page_box->count()) {
        m_page_box->setEditText(to_qstring(int_to_text(page)));
        show_page();
    } else {
        message_box(from_utf8("已经是最前面一页了"), style_information);
    }
}

void MainWindow::on_colour_tick()
{
    // Re-seeded from the clock at every tick; the same colour may come twice in a row.
    std::mt19937 random(static_cast<std::mt19937::result_type>(
        std::chrono::system_clock::now().time_since_epoch().count()));
    // k runs from 1 to the table size and is used as an index at k − 1.
    const auto k = std::uniform_int_distribution<std::size_t>(1, tip_colour_table.size())(random);
    set_tip_colour(tip_colour_table[k - 1]);
}

void MainWindow::set_tip_colour(std::uint32_t colour)
{
    m_tip_colour = colour;
    QPalette p = m_tip_label->palette();
    p.setColor(QPalette::WindowText, colour_of(colour));
    m_tip_label->setPalette(p);
}

void MainWindow::set_cover_double_click_handler(std::function<void()> handler)
{
    m_cover_double_click = std::move(handler);
}

void MainWindow::on_cover_double_clicked()
{
    // Nothing happens on a double click until a handler is set.
    if (m_cover_double_click)
        m_cover_double_click();
}

void MainWindow::set_clock(std::function<double()> milliseconds_since_start)
{
    // Replaces the clock that times a search.
    m_clock = std::move(milliseconds_since_start);
}

} // namespace lumavex
