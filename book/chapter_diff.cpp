/*
 * Compares the chapter headings of two copies of a novel and turns the result into a summary line
 * and into changes to the new copy's outline. ChapterChanges::read decodes both files, outlines
 * them and runs diff_chapters, which calls lacking once each way. revise then marks the added
 * headings in an outline and appends the lost chapters with their text. Headings are counted as a
 * multiset, and every step pairs duplicates the same way: the earliest occurrences match, so the
 * extra ones are the later occurrences. The views revise puts into an outline point into the
 * ChapterChanges object, which must outlive that outline.
 */
#include "book/chapter_diff.h"

#include <map>

#include "book/text_source.h"
#include "platform/text_file_decoding.h"

namespace lumavex::book {

namespace {

bool is_chapter(const Section& section)
{
    // Volume headings and sections without a heading (front matter, parts) are never compared.
    return section.kind == SectionKind::chapter && !section.heading.empty();
}

Result<std::string, BookError> decoded_text_of(const std::filesystem::path& file)
{
    auto source = read_text_source(file);
    if (!source.ok())
        return source.error();
    // Only the UTF-8 text of the decoding result is used.
    return decode_text_file(std::move(source.value().bytes)).utf8;
}

// The headings of `of` that `against` lacks, a heading counted as often as it comes.
std::vector<std::string> lacking(const Outline& of, const Outline& against)
{
    // Example: `against` holds 序 once and `of` holds it twice; the first 序 of `of` uses up the
    // count and the second is reported.
    std::map<std::string_view, int> there;
    for (const Section& section : against.sections)
        if (is_chapter(section))
            ++there[section.heading];
    std::vector<std::string> out;
    for (const Section& section : of.sections) {
        if (!is_chapter(section))
            continue;
        auto it = there.find(section.heading);
        if (it != there.end() && it->second > 0)
            --it->second;
        else
            out.emplace_back(section.heading);
    }
    return out;
}

std::string side(const char* sign, const std::vector<std::string>& headings)
{
    // Needs a non-empty list for front() and back(); each caller checks that first. One heading
    // gives "+1 chapter (第7章)".
    std::string out = sign + std::to_string(headings.size()) + (headings.size() == 1 ? " chapter (" : " chapters (");
    out += headings.front();
    if (headings.size() > 1)
        out += " … " + headings.back();
    return out + ")";
}

} // namespace

ChapterDiff diff_chapters(const Outline& previous, const Outline& current)
{
    // added comes from walking current and removed from walking previous, so each list keeps its
    // own copy's order.
    return ChapterDiff{lacking(current, previous), lacking(previous, current)};
}

std::string describe_chapter_diff(const ChapterDiff& diff)
{
    std::string out;
    if (!diff.added.empty())
        out = side("+", diff.added);
    if (!diff.removed.empty())
        out += (out.empty() ? "" : ", ") + side("−", diff.removed);
    return out;
}

Result<std::unique_ptr<ChapterChanges>, BookError> ChapterChanges::read(const std::filesystem::path& previous,
                                                                       const std::filesystem::path& current)
{
    auto before = decoded_text_of(previous);
    if (!before.ok())
        return before.error();
    auto after = decoded_text_of(current);
    if (!after.ok())
        return after.error();
    // The constructor is private, so the object is made with new rather than make_unique.
    std::unique_ptr<ChapterChanges> changes(new ChapterChanges());
    // The text is moved into the member before it is outlined, so m_previous's views point into a
    // string that lives as long as the object.
    changes->m_previous_text = std::move(before.value());
    changes->m_previous = outline_text(changes->m_previous_text);
    // This outline's views point into a local string, so it is used only for the diff, whose
    // headings are copied into strings.
    const Outline current_outline = outline_text(after.value());
    changes->m_diff = diff_chapters(changes->m_previous, current_outline);
    changes->m_marked.reserve(changes->m_diff.added.size());
    // m_marked[i] is added[i] with the mark; revise hands out views of these strings.
    for (const std::string& heading : changes->m_diff.added)
        changes->m_marked.push_back(heading + std::string(new_chapter_mark));
    return changes;
}

void ChapterChanges::revise(Outline& outline) const
{
    // The new chapters, in order: a heading that comes more than once is marked where the
    // previous copy had fewer of it, the last ones (as diff_chapters counted them).
    std::map<std::string_view, int> unmarked;
    for (const Section& section : m_previous.sections)
        if (is_chapter(section))
            ++unmarked[section.heading];
    // next indexes added and m_marked; a heading is marked only when it equals added[next], so
    // marks follow added's order.
    std::size_t next = 0;
    for (Section& section : outline.sections) {
        if (!is_chapter(section) || next >= m_diff.added.size())
            continue;
        auto it = unmarked.find(section.heading);
        // Occurrences the previous copy also had use up its count first, as in lacking, so only
        // later duplicates can be marked.
        if (it != unmarked.end() && it->second > 0) {
            --it->second;
            continue;
        }
        if (section.heading == m_diff.added[next])
            section.heading = m_marked[next++];
    }

    if (m_diff.removed.empty())
        return;
    const std::size_t start = outline.paragraphs.size();
    // An empty volume section whose heading views the constant; the lost chapters follow it as
    // chapter sections.
    outline.sections.push_back({SectionKind::volume, lost_chapters_heading, start, start});
    std::map<std::string_view, int> kept;
    for (const std::string& heading : m_diff.removed)
        ++kept[heading];
    // The previous copy's sections whose headings the new copy lost, with their text; of a
    // heading lost once of several, the last.
    std::map<std::string_view, int> seen;
    std::map<std::string_view, int> total;
    for (const Section& section : m_previous.sections)
        if (is_chapter(section))
            ++total[section.heading];
    for (const Section& section : m_previous.sections) {
        if (!is_chapter(section))
            continue;
        const auto lost = kept.find(section.heading);
        const int index = seen[section.heading]++;
        // Only the last lost->second occurrences are copied. Example: previous has 番外 three times
        // and the new copy once, so removed holds it twice, total is 3, and indices 1 and 2 pass.
        if (lost == kept.end() || index < total[section.heading] - lost->second)
            continue;
        const std::size_t first = outline.paragraphs.size();
        // The copied paragraphs are views into m_previous_text.
        for (std::size_t p = section.first; p < section.end; ++p)
            outline.paragraphs.push_back(m_previous.paragraphs[p]);
        outline.sections.push_back({SectionKind::chapter, section.heading, first, outline.paragraphs.size()});
    }
}

} // namespace lumavex::book
