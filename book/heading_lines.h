#pragma once

#include <optional>
#include <string_view>

namespace lumavex::book {

// Volumes (卷, 部) hold chapters in the table of contents; everything else is a chapter.
enum class HeadingLevel { volume, chapter };

// The longest line, in characters, that is still taken for a heading: a heading is a short
// line of its own; a paragraph that happens to start like one is longer.
inline constexpr std::size_t max_heading_chars = 40;

// Whether a line of a novel's text (UTF-8, without its line end; spaces around it are
// ignored) is a heading, and of which level. Headings are
// - 第 + a number + 章 回 节 卷 部 集 篇, the number in Arabic, full-width or Chinese numerals
//   (一二三四五六七八九十百千万零〇两 and the financial forms), spaces allowed around the
//   number; then nothing, or a title after a separator (space, colon, 、 . · - — _), or a
//   short title glued on that holds no punctuation of a sentence;
// - 序章 序言 楔子 引子 前言 后记 尾声 终章 完本感言 (or 完结感言), alone or with a title
//   after a separator, and 番外 with anything short after it (番外一, 番外篇：…);
// each optionally in 【】 or [], and optionally after 正文 and a space. Not headings: a line
// longer than max_heading_chars; a title that ends like a clause (，、；：) or is a sentence
// of clauses (a comma inside, 。 at its end); an end mark such as "第一卷 完".
std::optional<HeadingLevel> heading_level(std::string_view line);

// Whether a line is the title of a listing of the chapters: 目录 (or 目 录, 目錄), alone.
bool is_listing_title(std::string_view line);

} // namespace lumavex::book
