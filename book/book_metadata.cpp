#include "book/book_metadata.h"

#include <algorithm>
#include <optional>

#include "book/utf8_chars.h"

namespace lumavex::book {

namespace {

// Lines longer than this (in characters) are paragraphs, not the title or author line.
constexpr std::size_t max_head_line_chars = 60;

constexpr std::string_view open_quote = "《";
constexpr std::string_view close_quote = "》";

struct Labelled {
    std::size_t label_start = 0; // where the label starts in the line
    std::string_view value;
};

// The value after a label and its colon: "作者：张三" -> "张三". The label may have spaces in
// it ("作 者") and before the colon.
std::optional<Labelled> labelled_value(std::string_view line, std::u32string_view label)
{
    for (std::size_t start = 0; start < line.size(); start += char_at(line, start).length) {
        std::size_t pos = start;
        bool matched = true;
        for (std::size_t i = 0; i < label.size() && matched; ++i) {
            while (i > 0 && pos < line.size() && is_space_char(char_at(line, pos).code))
                pos += char_at(line, pos).length;
            if (pos >= line.size() || char_at(line, pos).code != label[i])
                matched = false;
            else
                pos += char_at(line, pos).length;
        }
        if (!matched)
            continue;
        while (pos < line.size() && is_space_char(char_at(line, pos).code))
            pos += char_at(line, pos).length;
        if (pos >= line.size())
            return std::nullopt;
        const char32_t colon = char_at(line, pos).code;
        if (colon != U'：' && colon != ':')
            continue;
        pos += char_at(line, pos).length;
        return Labelled{start, trim(line.substr(pos))};
    }
    return std::nullopt;
}

// The first word of a value: "张三  著" -> "张三".
std::string_view first_word(std::string_view value)
{
    value = trim(value);
    for (std::size_t pos = 0; pos < value.size(); pos += char_at(value, pos).length)
        if (is_space_char(char_at(value, pos).code))
            return value.substr(0, pos);
    return value;
}

// What may follow 《书名》 on a title line: nothing, or a short remark such as 全集 or
// (校对版); a sentence after it makes the line a paragraph that quotes a book.
bool is_title_remark(std::string_view rest)
{
    constexpr std::size_t max_remark_chars = 12;
    rest = trim(rest);
    if (char_count(rest) > max_remark_chars)
        return false;
    for (std::size_t pos = 0; pos < rest.size(); pos += char_at(rest, pos).length)
        if (std::u32string_view(U"，。；：！？,;:").find(char_at(rest, pos).code) != std::u32string_view::npos)
            return false;
    return true;
}

// Reads one line of the head into `found`, filling only what is still empty.
void read_head_line(std::string_view line, TitleAndAuthor& found)
{
    line = trim(line);
    if (char_count(line) > max_head_line_chars)
        return;
    std::string_view before_author = line;
    if (const auto author = labelled_value(line, U"作者")) {
        if (found.author.empty() && !first_word(author->value).empty())
            found.author = std::string(first_word(author->value));
        before_author = line.substr(0, author->label_start);
    }
    if (!found.title.empty())
        return;
    if (before_author.substr(0, open_quote.size()) == open_quote) {
        const std::size_t close = before_author.find(close_quote);
        if (close != std::string_view::npos && is_title_remark(before_author.substr(close + close_quote.size()))) {
            const std::string_view title = trim(before_author.substr(open_quote.size(), close - open_quote.size()));
            if (!title.empty())
                found.title = std::string(title);
        }
        return;
    }
    if (const auto title = labelled_value(before_author, U"书名"))
        if (!title->value.empty())
            found.title = std::string(title->value);
}

} // namespace

TitleAndAuthor read_head(const Outline& outline)
{
    TitleAndAuthor found;
    if (outline.sections.empty())
        return found;
    const Section& first = outline.sections.front();
    if (first.kind != SectionKind::front_matter && first.kind != SectionKind::part)
        return found;
    const std::size_t end = first.kind == SectionKind::part ? std::min(outline.paragraphs.size(), head_lines)
                                                            : std::min(first.end, head_lines);
    for (std::size_t i = 0; i < end && (found.title.empty() || found.author.empty()); ++i)
        read_head_line(outline.paragraphs[i], found);
    return found;
}

TitleAndAuthor read_file_name(std::string_view stem)
{
    TitleAndAuthor found;
    read_head_line(stem, found);
    if (found.title.empty()) {
        // "书名 作者：某人": the title is what stands before the author.
        std::string_view title = stem;
        if (const auto author = labelled_value(stem, U"作者"))
            title = stem.substr(0, author->label_start);
        title = trim(title);
        while (!title.empty() && (title.back() == '_' || title.back() == '-'))
            title = trim(title.substr(0, title.size() - 1));
        found.title = std::string(title.empty() ? trim(stem) : title);
    }
    return found;
}

} // namespace lumavex::book
