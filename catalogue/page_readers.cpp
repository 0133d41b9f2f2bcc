#include "catalogue/page_readers.h"

#include <algorithm>
#include <array>

#include "catalogue/build_config.h"
#include "catalogue/site_patterns.h"
#include "pattern/pattern_matcher.h"
#include "platform/codepage.h"
#include "platform/text_numbers.h"

namespace lumavex {

namespace {

// The groups of a listing match that fill a row: title, author, size, publisher, time,
// link prefix, post id, synopsis.
using RowGroups = std::array<std::int32_t, 8>;
constexpr RowGroups category_row_groups = {3, 5, 6, 8, 9, 1, 2, 7};
constexpr RowGroups search_row_groups = {3, 5, 7, 14, 15, 1, 2, 8};

// A synopsis as the listing writes it, as plain text: <br> tags become line breaks, other
// tags and &nbsp; go, and spaces around it are dropped. Markup is ASCII, so the bytes are
// walked one by one: no byte of it can be the second byte of a double-byte character.
Text plain_synopsis(const Text& html)
{
    const std::string& in = html.bytes();
    std::string out;
    for (std::size_t i = 0; i < in.size();) {
        if (in[i] == '<') {
            const std::size_t end = in.find('>', i);
            if (end == std::string::npos)
                break;
            const std::string tag = in.substr(i + 1, std::min<std::size_t>(end - i - 1, 3));
            if (tag == "br" || tag == "BR" || tag == "br/" || tag == "br " || tag == "BR ")
                out += '\n';
            i = end + 1;
        } else if (in.compare(i, 6, "&nbsp;") == 0) {
            out += ' ';
            i += 6;
        } else if (in[i] == '\r') {
            ++i; // line ends as LF alone
        } else {
            out += in[i++];
        }
    }
    const std::size_t first = out.find_first_not_of(" \t\n");
    const std::size_t last = out.find_last_not_of(" \t\n");
    out = first == std::string::npos ? std::string() : out.substr(first, last - first + 1);
    return trim_spaces(Text::from_cp936_bytes(std::move(out)));
}

// The error of a page the patterns could not read; the caller adds its address.
ServiceError too_large()
{
    ServiceError error;
    error.kind = ServiceErrorKind::page_too_large;
    return error;
}

// Runs the pattern over the page; false when no whole match list came of it. A pattern the
// engine refuses is the program's own fault and reads as no match.
bool search(PatternMatcher& matcher, const Text& pattern, const Text& page)
{
    return matcher.execute(pattern, page) != MatchRun::too_large;
}

Outcome<std::size_t> read_rows(const Text& pattern, const Text& page, const RowGroups& groups, const NovelRowSink& sink)
{
    PatternMatcher matcher;
    if (!search(matcher, pattern, page))
        return too_large();
    const std::int32_t count = matcher.match_count(); // taken once, before the first row
    for (std::int32_t i = 1; i <= count; ++i) {
        NovelRow row;
        row.title = matcher.submatch_text(i, groups[0]);
        row.author = matcher.submatch_text(i, groups[1]);
        row.size = matcher.submatch_text(i, groups[2]);
        row.publisher = matcher.submatch_text(i, groups[3]);
        row.published = matcher.submatch_text(i, groups[4]);
        row.link_prefix = matcher.submatch_text(i, groups[5]);
        row.post_id = matcher.submatch_text(i, groups[6]);
        row.synopsis = plain_synopsis(matcher.submatch_text(i, groups[7]));
        sink(row);
    }
    return static_cast<std::size_t>(count);
}

} // namespace

ServiceError at_address(ServiceError error, const Text& address)
{
    error.address = to_utf8(address);
    return error;
}

Outcome<std::int32_t> read_category_page_count(const Text& site_root, const Text& first_page)
{
    PatternMatcher matcher;
    if (!search(matcher, category_last_page_pattern(site_root), first_page))
        return too_large();
    if (matcher.match_count() != 0)
        return text_to_int(matcher.submatch_text(1, 2));
    if (!search(matcher, category_page_link_pattern(site_root), first_page))
        return too_large();
    return text_to_int(matcher.submatch_text(1, 2));
}

Outcome<SearchPaging> read_search_paging(const Text& first_result_page)
{
    PatternMatcher matcher;
    if (!search(matcher, search_last_page_pattern(), first_result_page))
        return too_large();
    return SearchPaging{matcher.match_count() != 0, text_to_int(matcher.submatch_text(1, 2))};
}

Outcome<std::size_t> read_category_rows(const Text& site_root, const Text& page, const NovelRowSink& sink)
{
    return read_rows(category_listing_pattern(site_root), page, category_row_groups, sink);
}

Outcome<std::size_t> read_search_rows(const Text& site_root, const Text& page, const NovelRowSink& sink)
{
    return read_rows(search_listing_pattern(site_root), page, search_row_groups, sink);
}

Outcome<std::optional<Text>> read_cover_address(const Text& novel_page)
{
    PatternMatcher matcher;
    for (const Text& pattern : {cover_pattern_1(), cover_pattern_2()}) {
        if (!search(matcher, pattern, novel_page))
            return too_large();
        if (matcher.match_count() != 0)
            return std::optional<Text>(matcher.submatch_text(1, 1)); // only the first match counts
    }
    return std::optional<Text>();
}

Outcome<Text> read_novel_title(const Text& novel_page)
{
    PatternMatcher matcher;
    for (const Text& pattern : {novel_title_pattern_1(), novel_title_pattern_2()}) {
        if (!search(matcher, pattern, novel_page))
            return too_large();
        if (matcher.match_count() != 0 && !matcher.submatch_text(1, 1).empty())
            return matcher.submatch_text(1, 1);
    }
    return Text();
}

Outcome<MirrorLinks> read_mirror_links(const Text& download_page)
{
    PatternMatcher matcher;
    if (!search(matcher, mirror_links_pattern(), download_page))
        return too_large();
    return MirrorLinks{matcher.submatch_text(1, 1), matcher.submatch_text(1, 2)};
}

Outcome<std::vector<double>> read_listed_versions(const Text& version_page)
{
    PatternMatcher matcher;
    if (!search(matcher, version_pattern(), version_page))
        return too_large();
    std::vector<double> versions(static_cast<std::size_t>(matcher.match_count()), 0.0);
    for (std::int32_t i = 1; i <= matcher.match_count(); ++i)
        versions[static_cast<std::size_t>(i) - 1] = text_to_double(matcher.submatch_text(i, 1));
    return versions;
}

std::optional<double> newest_version(std::vector<double> versions)
{
    if (versions.empty())
        return std::nullopt;
    return *std::max_element(versions.begin(), versions.end());
}

bool is_newer_than_own_version(double version)
{
    return version - build::version > newer_version_threshold;
}

} // namespace lumavex
