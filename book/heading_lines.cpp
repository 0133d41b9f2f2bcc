#include "book/heading_lines.h"

#include <algorithm>
#include <array>

#include "book/utf8_chars.h"

namespace lumavex::book {

namespace {

// The longest title after a separator, and the longest glued on: a glued title has no mark
// that sets it off, so it must look even less like a sentence.
constexpr std::size_t max_separated_title_chars = 30;
constexpr std::size_t max_glued_title_chars = 20;

// Walks a line character by character.
class Cursor {
public:
    explicit Cursor(std::string_view text) : m_text(text) {}

    bool at_end() const { return m_pos >= m_text.size(); }
    char32_t peek() const { return at_end() ? 0 : char_at(m_text, m_pos).code; }
    void advance() { m_pos += char_at(m_text, m_pos).length; }
    std::string_view rest() const { return m_text.substr(m_pos); }

    // Consumes the literal when the text continues with it.
    bool take(std::u32string_view literal)
    {
        std::size_t pos = m_pos;
        for (char32_t wanted : literal) {
            if (pos >= m_text.size())
                return false;
            const Utf8Char c = char_at(m_text, pos);
            if (c.code != wanted)
                return false;
            pos += c.length;
        }
        m_pos = pos;
        return true;
    }

    void skip_spaces()
    {
        while (!at_end() && is_space_char(peek()))
            advance();
    }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

bool is_numeral(char32_t c)
{
    static constexpr std::u32string_view chinese = U"零〇一二三四五六七八九十百千万两壹贰叁肆伍陆柒捌玖拾佰仟萬亿";
    return (c >= '0' && c <= '9') || (c >= U'０' && c <= U'９') || chinese.find(c) != std::u32string_view::npos;
}

std::optional<HeadingLevel> unit_level(char32_t c)
{
    if (c == U'卷' || c == U'部')
        return HeadingLevel::volume;
    if (std::u32string_view(U"章回节集篇").find(c) != std::u32string_view::npos)
        return HeadingLevel::chapter;
    return std::nullopt;
}

bool is_separator(char32_t c)
{
    return is_space_char(c) || std::u32string_view(U":：、.．·・-—_").find(c) != std::u32string_view::npos;
}

bool is_closing_bracket(char32_t c)
{
    return c == U'】' || c == U']' || c == U'〗';
}

// Marks that end or join the clauses of a sentence; a glued title holds none of them.
bool is_sentence_mark(char32_t c)
{
    return std::u32string_view(U"，。、；：…“”‘’「」『』,;:\"").find(c) != std::u32string_view::npos;
}

// What ends a title that is really the start of a sentence.
bool ends_like_clause(char32_t c)
{
    return std::u32string_view(U"，、；：,;:").find(c) != std::u32string_view::npos;
}

// Whether the text holds a mark that joins the clauses of a sentence.
bool has_clause_mark(std::string_view text)
{
    for (std::size_t pos = 0; pos < text.size();) {
        const Utf8Char c = char_at(text, pos);
        if (std::u32string_view(U"，；,;").find(c.code) != std::u32string_view::npos)
            return true;
        pos += c.length;
    }
    return false;
}

// The last character of a non-empty UTF-8 text.
char32_t last_char(std::string_view text)
{
    char32_t last = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const Utf8Char c = char_at(text, pos);
        last = c.code;
        pos += c.length;
    }
    return last;
}

// "第一卷 完", "第三章 （完）": a mark at the end of a part, not the start of one.
bool is_end_mark(std::string_view title)
{
    static constexpr std::array<std::string_view, 8> marks = {"完", "终", "完结", "结束", "（完）", "(完)", "【完】", "终了"};
    return std::find(marks.begin(), marks.end(), title) != marks.end();
}

// Whether what follows the number and unit (or the keyword) leaves the line a heading.
bool title_fits(std::string_view rest, bool glued_allowed)
{
    Cursor cursor(rest);
    if (!cursor.at_end() && is_closing_bracket(cursor.peek()))
        cursor.advance();
    if (cursor.at_end())
        return true;
    if (is_separator(cursor.peek()) || is_closing_bracket(cursor.peek())) {
        while (!cursor.at_end() && (is_separator(cursor.peek()) || is_closing_bracket(cursor.peek())))
            cursor.advance();
        const std::string_view title = trim(cursor.rest());
        if (title.empty())
            return true;
        if (char_count(title) > max_separated_title_chars || is_end_mark(title))
            return false;
        // "第十章 结束。" may be a title; "第三章 他走了，然后她来了。" is a sentence.
        const char32_t last = last_char(title);
        if (last == U'。' || last == U'．')
            return !has_clause_mark(title);
        return !ends_like_clause(last);
    }
    if (!glued_allowed)
        return false;
    const std::string_view title = trim(cursor.rest());
    if (char_count(title) > max_glued_title_chars || is_end_mark(title))
        return false;
    // No sentence marks, and ! or ? only at the end.
    for (std::size_t pos = 0; pos < title.size();) {
        const Utf8Char c = char_at(title, pos);
        pos += c.length;
        if (is_sentence_mark(c.code))
            return false;
        const bool question_or_exclamation = c.code == U'！' || c.code == U'？' || c.code == '!' || c.code == '?';
        if (question_or_exclamation && pos < title.size()) {
            const char32_t next = char_at(title, pos).code;
            if (next != U'！' && next != U'？' && next != '!' && next != '?')
                return false;
        }
    }
    return true;
}

// 第 + number + unit, with the cursor after 第.
std::optional<HeadingLevel> numbered_heading(Cursor cursor)
{
    cursor.skip_spaces();
    std::size_t digits = 0;
    while (!cursor.at_end() && is_numeral(cursor.peek())) {
        cursor.advance();
        ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    cursor.skip_spaces();
    const std::optional<HeadingLevel> level = unit_level(cursor.peek());
    if (!level)
        return std::nullopt;
    cursor.advance();
    if (!title_fits(cursor.rest(), true))
        return std::nullopt;
    // "第一卷 第三章 …" names the chapter; the volume is only where it stands.
    if (*level == HeadingLevel::volume) {
        Cursor title(trim(cursor.rest()));
        while (!title.at_end() && (is_separator(title.peek()) || is_closing_bracket(title.peek())))
            title.advance();
        if (title.take(U"第") && numbered_heading(title) == HeadingLevel::chapter)
            return HeadingLevel::chapter;
    }
    return level;
}

} // namespace

std::optional<HeadingLevel> heading_level(std::string_view line)
{
    line = trim(line);
    if (line.empty() || line.size() > max_heading_chars * 4 || char_count(line) > max_heading_chars)
        return std::nullopt;
    Cursor cursor(line);
    if (cursor.take(U"正文")) {
        if (!is_space_char(cursor.peek()))
            return std::nullopt;
        cursor.skip_spaces();
    }
    if (cursor.peek() == U'【' || cursor.peek() == U'[' || cursor.peek() == U'〖') {
        cursor.advance();
        cursor.skip_spaces();
    }
    if (cursor.take(U"第"))
        return numbered_heading(cursor);

    static constexpr std::array<std::u32string_view, 10> keywords = {
        U"序章", U"序言", U"楔子", U"引子", U"前言", U"后记", U"尾声", U"终章", U"完本感言", U"完结感言"};
    for (std::u32string_view keyword : keywords)
        if (cursor.take(keyword))
            return title_fits(cursor.rest(), false) ? std::optional(HeadingLevel::chapter) : std::nullopt;
    if (cursor.take(U"番外")) {
        // 番外篇：…, 番外一：…: a number or 篇 may stand before the separator.
        while (!cursor.at_end() && (is_numeral(cursor.peek()) || cursor.peek() == U'篇'))
            cursor.advance();
        return title_fits(cursor.rest(), true) ? std::optional(HeadingLevel::chapter) : std::nullopt;
    }
    return std::nullopt;
}

bool is_listing_title(std::string_view line)
{
    line = trim(line);
    Cursor cursor(line);
    if (!cursor.take(U"目"))
        return false;
    cursor.skip_spaces();
    return (cursor.take(U"录") || cursor.take(U"錄")) && trim(cursor.rest()).empty();
}

} // namespace lumavex::book
