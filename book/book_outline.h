#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace lumavex::book {

enum class SectionKind {
    front_matter, // the text before the first heading; not in the table of contents
    volume,       // a 卷 or 部 heading and the text up to the next heading
    chapter,      // any other heading and the text up to the next heading
    part,         // a piece of a text without headings, cut at a paragraph end
};

struct Section {
    SectionKind kind = SectionKind::chapter;
    std::string_view heading; // the heading line without the spaces around it; empty for front matter and parts
    std::size_t first = 0;    // the section's paragraphs: [first, end) of Outline::paragraphs
    std::size_t end = 0;
};

// A novel's text cut into sections. Views point into the text given to outline_text.
struct Outline {
    // Every line that is not blank and not a heading, in order, without its indent (the
    // spaces at its start); the spaces at its end stay.
    std::vector<std::string_view> paragraphs;
    std::vector<Section> sections;

    // The sections that count as chapters: chapters and parts.
    std::size_t chapter_count() const;
};

// The size a text without headings is cut into: about 10,000 Chinese characters, the length
// of a long chapter, ended at the next paragraph end.
inline constexpr std::size_t part_target_bytes = 30000;

// Cuts UTF-8 text into lines at any line end (LF, CR LF, CR, and VT, FF, U+0085, U+2028 and
// U+2029), finds the headings among them (heading_level), and makes sections:
// - the text before the first heading is one front-matter section;
// - a heading right after the same heading is the first line of its chapter;
// - a run of headings with no text between them that holds three or more chapter headings,
//   or two or more right after a 目录 line, is a listing of the chapters: its lines stay as
//   paragraphs of the section they stand in. The run's last chapter heading (with the volume
//   headings just before it) still heads the text that follows it, unless the same title
//   comes again later as a heading;
// - a text without headings is cut into parts of about part_target_bytes at paragraph ends.
// Every line that is not blank is a heading or a paragraph, in the order of the text.
Outline outline_text(std::string_view text);

} // namespace lumavex::book
