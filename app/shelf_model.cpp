/*
 * Serves the library's entries as a table model and loads cover thumbnails lazily. set_entries
 * replaces the rows and rebuilds the map from site-and-post key to row. data returns a cached
 * thumbnail for the cover column, or asks once per key for one to be read on the global thread
 * pool and returns the placeholder meanwhile. The image read is posted to the application object's
 * thread and stored by thumbnail_ready, which tells views to repaint that row's cover cell. The
 * shared m_alive flag stops a late delivery from reaching a destroyed model.
 */
#include "app/shelf_model.h"

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QThreadPool>

#include "app/cover_picture.h"
#include "app/path_text.h"
#include "library/cover_store.h"

namespace lumavex {

namespace {

// The newline keeps keys apart: site "a" with post "bc" and site "ab" with post "c" give different
// keys, as long as neither part holds a newline.
std::string key_of(const LibraryEntry& entry)
{
    return entry.site + '\n' + entry.post_id;
}

// The cover made small, or a null image when there is none or it is over the window's caps of
// a cover (the shelf then shows the placeholder).
QImage read_thumbnail(const std::filesystem::path& file, int height)
{
    // A file that is missing, empty or too large gives a null image, and the row keeps the
    // placeholder.
    std::error_code error;
    const auto bytes = std::filesystem::file_size(file, error);
    if (error || bytes == 0 || bytes > static_cast<std::uintmax_t>(max_cover_bytes))
        return {};
    QImageReader reader(path_text(file));
    // The size comes from the image header and is checked before decoding, so an oversized image
    // is never decoded.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > max_cover_side || size.height() > max_cover_side)
        return {};
    // A height of 48 gives a 36 by 48 box with the aspect kept; a 600 by 1200 cover is read as 24
    // by 48.
    reader.setScaledSize(size.scaled(height * 3 / 4, height, Qt::KeepAspectRatio));
    return reader.read();
}

QString words_of_date(const std::string& time)
{
    // "2026-01-15T10:30:12Z" as a date and a time of day.
    if (time.size() < 16)
        return QString::fromStdString(time);
    return QString::fromStdString(time.substr(0, 10) + " " + time.substr(11, 5));
}

} // namespace

QString shelf_state_words(LibraryState state)
{
    switch (state) {
    case LibraryState::complete:
        return QStringLiteral("完整");
    case LibraryState::partial:
        return QStringLiteral("未完成");
    case LibraryState::broken:
        return QStringLiteral("已损坏");
    case LibraryState::missing:
        return QStringLiteral("文件不在");
    }
    return {};
}

QString update_tooltip(const LibraryEntry& entry)
{
    // An empty listed_size falls back to size, so the tooltip then shows the same size on both
    // sides.
    return QStringLiteral("网站上有更新：%1 → %2")
        .arg(QString::fromStdString(entry.size), QString::fromStdString(entry.listed_size.empty() ? entry.size : entry.listed_size));
}

ShelfModel::ShelfModel(std::filesystem::path covers_folder, QObject* parent)
    : QAbstractTableModel(parent)
    , m_covers_folder(std::move(covers_folder))
{
    // 36 by 48 light grey, with the border rectangle pulled in by one pixel so its right and
    // bottom edges stay inside.
    QPixmap placeholder(thumbnail_height * 3 / 4, thumbnail_height);
    placeholder.fill(QColor(0xe8, 0xe8, 0xe8));
    QPainter painter(&placeholder);
    painter.setPen(QColor(0xb0, 0xb0, 0xb0));
    painter.drawRect(placeholder.rect().adjusted(0, 0, -1, -1));
    m_placeholder = placeholder;
}

// The flag is set false, and the shared_ptr dies with the model, so a queued delivery finds either
// nothing or false.
ShelfModel::~ShelfModel()
{
    *m_alive = false;
}

void ShelfModel::set_entries(std::vector<LibraryEntry> entries)
{
    beginResetModel();
    m_entries = std::move(entries);
    m_rows.clear();
    // A duplicate key maps to its last row.
    for (std::size_t row = 0; row < m_entries.size(); ++row)
        m_rows[key_of(m_entries[row])] = static_cast<int>(row);
    // A cover that was missing may have arrived since.
    m_requested.clear();
    endResetModel();
}

int ShelfModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
}

int ShelfModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : column_count;
}

QVariant ShelfModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char* const names[] = {"封面", "标题", "作者", "大小", "状态", "日期"};
    return section >= 0 && section < column_count ? QString::fromUtf8(names[section]) : QVariant();
}

QVariant ShelfModel::data(const QModelIndex& index, int role) const
{
    // A row past the entries gives an empty value.
    if (!index.isValid() || index.row() >= static_cast<int>(m_entries.size()))
        return {};
    const LibraryEntry& e = m_entries[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        switch (index.column()) {
        case title_column:
            // An entry without a title shows its post id.
            return QString::fromStdString(e.title.empty() ? e.post_id : e.title);
        case author_column:
            return QString::fromStdString(e.author);
        case size_column:
            return QString::fromStdString(e.size);
        case state_column:
            // The third mark, besides complete and partial: the site lists the novel anew.
            return e.state == LibraryState::complete && listed_anew(e) ? QStringLiteral("有更新")
                                                                       : shelf_state_words(e.state);
        case date_column:
            // Shows the finished time when there is one, else the started time.
            return words_of_date(e.finished.empty() ? e.started : e.finished);
        case cover_column:
            // The cover cell shows no text, only an accessible name.
            return role == Qt::AccessibleTextRole ? QStringLiteral("封面") : QVariant();
        }
    }
    if (role == Qt::ToolTipRole)
        return listed_anew(e) ? update_tooltip(e) : path_text(e.file);
    if (role == Qt::DecorationRole && index.column() == cover_column) {
        const std::string key = key_of(e);
        const auto made = m_thumbnails.find(key);
        if (made != m_thumbnails.end())
            return made->second;
        // insert() reports true only the first time, so each key is requested once until the next
        // set_entries.
        if (m_requested.insert(key).second)
            request_thumbnail(key, CoverStore(m_covers_folder).file_of(e.site, e.post_id));
        return m_placeholder;
    }
    if (role == Qt::SizeHintRole && index.column() == cover_column)
        return QSize(thumbnail_height * 3 / 4 + 8, thumbnail_height + 4);
    return {};
}

void ShelfModel::request_thumbnail(const std::string& key, const std::filesystem::path& file) const
{
    if (file.empty())
        return;
    std::weak_ptr<bool> alive = m_alive;
    // data is const, but the model is touched only in the delivered lambda, after the alive check.
    auto* model = const_cast<ShelfModel*>(this);
    QThreadPool::globalInstance()->start([alive, model, key, file] {
        QImage image = read_thumbnail(file, thumbnail_height);
        // A null image delivers nothing; the key stays requested, so the placeholder stays until
        // the next set_entries.
        if (image.isNull())
            return;
        // The model lives and dies on the UI thread: it is looked for there.
        QMetaObject::invokeMethod(
            qApp,
            [alive, model, key, image = std::move(image)] {
                const std::shared_ptr<bool> living = alive.lock();
                if (living && *living)
                    model->thumbnail_ready(key, image);
            },
            Qt::QueuedConnection);
    });
}

void ShelfModel::thumbnail_ready(const std::string& key, const QImage& image)
{
    // Cached even when no row has this key any more.
    m_thumbnails[key] = QPixmap::fromImage(image);
    const auto row = m_rows.find(key);
    // Without a row for the key, no signal is sent; the pixmap is still used if the key comes
    // back.
    if (row != m_rows.end())
        emit dataChanged(index(row->second, cover_column), index(row->second, cover_column), {Qt::DecorationRole});
}

} // namespace lumavex
