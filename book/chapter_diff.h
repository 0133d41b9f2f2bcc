#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "book/book_error.h"
#include "book/book_outline.h"

namespace lumavex::book {

// Which chapters a new copy of a novel has that the previous one lacked, and which it lost.
// Chapters are told apart by their headings (without the spaces around them); a heading
// that comes twice counts twice. Texts are UTF-8, in the order of the text they belong to.
struct ChapterDiff {
    std::vector<std::string> added;   // in the new copy's order
    std::vector<std::string> removed; // in the previous copy's order
    bool empty() const { return added.empty() && removed.empty(); }
};

ChapterDiff diff_chapters(const Outline& previous, const Outline& current);

// "+3 chapters (第41章 … 第43章), −1 chapter (第7章)"; a side with no chapter is left out;
// empty when nothing changed.
std::string describe_chapter_diff(const ChapterDiff& diff);

// The mark of a chapter that is new in a book made of an update, after its heading.
inline constexpr std::string_view new_chapter_mark = "（新）";
// The heading of the section at a book's end that keeps the chapters the new copy lost.
inline constexpr std::string_view lost_chapters_heading = "旧版本中的章节";

// The two copies of a novel read and compared, and what the new book needs of them: hold it
// while the book is made (BookInput::revise points into it).
class ChapterChanges final {
public:
    // Reads both texts (a .txt file or an archive that holds one; see read_text_source).
    static Result<std::unique_ptr<ChapterChanges>, BookError> read(const std::filesystem::path& previous,
                                                                   const std::filesystem::path& current);

    const ChapterDiff& diff() const { return m_diff; }

    // For BookInput::revise: the new chapters' headings marked, and a last section
    // (lost_chapters_heading) that holds the chapters the new copy lacks, with their text.
    void revise(Outline& outline) const;

private:
    ChapterChanges() = default;

    std::string m_previous_text;
    Outline m_previous;
    ChapterDiff m_diff;
    std::vector<std::string> m_marked; // the marked headings, for the views the outline takes
};

} // namespace lumavex::book
