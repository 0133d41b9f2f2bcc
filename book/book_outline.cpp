#include "book/book_outline.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "book/heading_lines.h"
#include "book/utf8_chars.h"

namespace lumavex::book {

namespace {

enum class LineKind : std::uint8_t { text, volume, chapter, listing_title };

struct Line {
    std::string_view text; // a paragraph without its indent; a heading without the spaces around it
    LineKind kind = LineKind::text;
};

bool is_heading(LineKind kind)
{
    return kind == LineKind::volume || kind == LineKind::chapter;
}

// A run of headings shorter than this (in chapter headings) is taken for chapters without
// text, not for a listing.
constexpr std::size_t min_listing_chapters = 3;
constexpr std::size_t min_listing_chapters_after_title = 2;

// Bytes that may start a line end: LF, VT, FF, CR, and the leads of U+0085 (C2 85) and of
// U+2028 and U+2029 (E2 80 A8/A9).
constexpr std::array<bool, 256> line_end_starts = [] {
    std::array<bool, 256> table{};
    for (unsigned char b : {0x0A, 0x0B, 0x0C, 0x0D, 0xC2, 0xE2})
        table[b] = true;
    return table;
}();

// Calls `line` for every line of the text, without its line end.
template <typename OnLine>
void for_each_line(std::string_view text, OnLine&& line)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t start = 0;
    std::size_t pos = 0;
    while (pos < size) {
        if (!line_end_starts[bytes[pos]]) {
            ++pos;
            continue;
        }
        std::size_t end_length = 0;
        switch (bytes[pos]) {
        case 0x0D:
            end_length = pos + 1 < size && bytes[pos + 1] == 0x0A ? 2 : 1;
            break;
        case 0xC2:
            end_length = pos + 1 < size && bytes[pos + 1] == 0x85 ? 2 : 0;
            break;
        case 0xE2:
            end_length = pos + 2 < size && bytes[pos + 1] == 0x80 && (bytes[pos + 2] == 0xA8 || bytes[pos + 2] == 0xA9) ? 3 : 0;
            break;
        default:
            end_length = 1;
            break;
        }
        if (end_length == 0) {
            ++pos;
            continue;
        }
        line(text.substr(start, pos - start));
        pos += end_length;
        start = pos;
    }
    if (start < size)
        line(text.substr(start));
}

// Characters a heading may start with (after its spaces): a cheap test before the full one.
bool may_start_heading(char32_t c)
{
    return std::u32string_view(U"第【[〖正序楔引前后尾终完番").find(c) != std::u32string_view::npos;
}

std::vector<Line> read_lines(std::string_view text)
{
    std::vector<Line> lines;
    for_each_line(text, [&](std::string_view raw) {
        const std::string_view line = trim_start(raw);
        if (line.empty())
            return;
        const char32_t first = char_at(line, 0).code;
        if (may_start_heading(first)) {
            if (const std::optional<HeadingLevel> level = heading_level(line)) {
                lines.push_back({trim_end(line), *level == HeadingLevel::volume ? LineKind::volume : LineKind::chapter});
                return;
            }
        } else if (first == U'目' && is_listing_title(line)) {
            lines.push_back({line, LineKind::listing_title});
            return;
        }
        lines.push_back({line, LineKind::text});
    });
    return lines;
}

// A heading's title for comparing a listing's entries with the headings: without spaces,
// brackets and colons.
std::string comparable_title(std::string_view heading)
{
    std::string out;
    for (std::size_t pos = 0; pos < heading.size();) {
        const Utf8Char c = char_at(heading, pos);
        const bool skipped = is_space_char(c.code)
            || std::u32string_view(U"【】[]〖〗:：").find(c.code) != std::u32string_view::npos;
        if (!skipped)
            out.append(heading.substr(pos, c.length));
        pos += c.length;
    }
    return out;
}

// A heading that repeats the one right before it ("第一章 少年" twice, as copied texts often
// have it) is the chapter's first line, not a chapter without text.
void unmark_repeated_headings(std::vector<Line>& lines)
{
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (is_heading(lines[i].kind) && lines[i - 1].kind == lines[i].kind
            && comparable_title(lines[i].text) == comparable_title(lines[i - 1].text))
            lines[i].kind = LineKind::text;
}

// Turns the headings of listings into text (see outline_text).
void unmark_listings(std::vector<Line>& lines)
{
    std::optional<std::unordered_map<std::string, std::size_t>> last_index; // title -> last heading line; made when needed
    std::size_t a = 0;
    while (a < lines.size()) {
        if (!is_heading(lines[a].kind)) {
            ++a;
            continue;
        }
        std::size_t b = a;
        std::size_t chapters = 0;
        while (b < lines.size() && is_heading(lines[b].kind)) {
            chapters += lines[b].kind == LineKind::chapter ? 1 : 0;
            ++b;
        }
        const bool after_title = a > 0 && lines[a - 1].kind == LineKind::listing_title;
        if (chapters < (after_title ? min_listing_chapters_after_title : min_listing_chapters)) {
            a = b;
            continue;
        }
        // The tail that may head the text after the run: its last heading, with the volume
        // headings just before a chapter heading.
        std::size_t tail = b;
        if (b < lines.size()) {
            tail = b - 1;
            if (lines[tail].kind == LineKind::chapter)
                while (tail > a && lines[tail - 1].kind == LineKind::volume)
                    --tail;
            if (!last_index) {
                last_index.emplace();
                for (std::size_t i = 0; i < lines.size(); ++i)
                    if (is_heading(lines[i].kind))
                        (*last_index)[comparable_title(lines[i].text)] = i;
            }
            if (last_index->at(comparable_title(lines[b - 1].text)) > b - 1)
                tail = b; // the entry comes again later: the run is all listing
        }
        for (std::size_t i = a; i < tail; ++i)
            lines[i].kind = LineKind::text;
        a = b;
    }
}

} // namespace

std::size_t Outline::chapter_count() const
{
    std::size_t count = 0;
    for (const Section& section : sections)
        count += section.kind == SectionKind::chapter || section.kind == SectionKind::part ? 1 : 0;
    return count;
}

Outline outline_text(std::string_view text)
{
    std::vector<Line> lines = read_lines(text);
    unmark_repeated_headings(lines);
    unmark_listings(lines);

    Outline outline;
    outline.paragraphs.reserve(lines.size());
    bool has_headings = false;
    for (const Line& line : lines) {
        if (is_heading(line.kind)) {
            has_headings = true;
            const SectionKind kind = line.kind == LineKind::volume ? SectionKind::volume : SectionKind::chapter;
            outline.sections.push_back({kind, line.text, outline.paragraphs.size(), outline.paragraphs.size()});
            continue;
        }
        if (outline.sections.empty())
            outline.sections.push_back({SectionKind::front_matter, {}, 0, 0});
        outline.paragraphs.push_back(line.text);
        outline.sections.back().end = outline.paragraphs.size();
    }
    if (has_headings)
        return outline;

    // No headings: parts of about part_target_bytes.
    outline.sections.clear();
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < outline.paragraphs.size(); ++i) {
        if (outline.sections.empty() || bytes >= part_target_bytes) {
            outline.sections.push_back({SectionKind::part, {}, i, i});
            bytes = 0;
        }
        bytes += outline.paragraphs[i].size();
        outline.sections.back().end = i + 1;
    }
    return outline;
}

} // namespace lumavex::book
