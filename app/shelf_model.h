#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QAbstractTableModel>
#include <QPixmap>

#include "library/library.h"

namespace lumavex {

// The novels of the library as the shelf lists them: 封面, 标题, 作者, 大小, 状态, 日期. Covers
// are read from the covers folder off the UI thread as their rows come into view, made small,
// and kept; a row without one shows a plain placeholder.
class ShelfModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { cover_column, title_column, author_column, size_column, state_column, date_column, column_count };
    // The side of the thumbnails, in pixels: about two lines of text.
    static constexpr int thumbnail_height = 48;

    explicit ShelfModel(std::filesystem::path covers_folder, QObject* parent = nullptr);
    ~ShelfModel() override;

    // Shows these rows, keeping the thumbnails already made.
    void set_entries(std::vector<LibraryEntry> entries);
    const std::vector<LibraryEntry>& entries() const { return m_entries; }
    const LibraryEntry& entry(int row) const { return m_entries.at(static_cast<std::size_t>(row)); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void request_thumbnail(const std::string& key, const std::filesystem::path& file) const;
    void thumbnail_ready(const std::string& key, const QImage& image);

    std::filesystem::path m_covers_folder;
    std::vector<LibraryEntry> m_entries;
    std::map<std::string, int> m_rows; // site + post id -> row
    QPixmap m_placeholder;
    mutable std::map<std::string, QPixmap> m_thumbnails;
    mutable std::set<std::string> m_requested;
    // Pending thumbnail reads stop delivering once the model is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The tooltip of a novel the site lists anew: "网站上有更新：旧大小 → 新大小".
QString update_tooltip(const LibraryEntry& entry);

// The words of a library state in the shelf: "完整", "未完成", "已损坏", "文件不在".
QString shelf_state_words(LibraryState state);

} // namespace lumavex
