/*
 * Runs regular expressions over code page 936 Text. Pattern and subject are decoded to UTF-16 for
 * the engine, and every piece of matched text is encoded back. execute compiles and runs the
 * expression, then stores it along with the UTF-16 subject and the match list. Every later call
 * reads that state, so its results belong to the last execute. Match positions from the engine
 * count UTF-16 units, and position_of turns one into a byte offset in the Text.
 */
#include "pattern/pattern_matcher.h"

#include "platform/codepage.h"
#include "platform/regex_engine.h"

namespace lumavex {

namespace {

Text unit_text(std::u16string_view subject, const RegexSpan& span)
{
    // A group that took no part in the match gives empty Text. start and length count UTF-16 units
    // of the subject.
    if (!span.matched)
        return {};
    return encode_cp936(subject.substr(span.start, span.length));
}

} // namespace

PatternMatcher::PatternMatcher() = default;
PatternMatcher::~PatternMatcher() = default;

PatternMatcher::PatternMatcher(const PatternMatcher& other)
    : m_expression(other.m_expression), m_matches(other.m_matches), m_subject(other.m_subject),
      m_pattern(other.m_pattern)
{
}

MatchRun PatternMatcher::execute(const Text& pattern, const Text& subject, bool case_sensitive, bool multi_line,
                             bool all_matches, bool quote_token)
{
    // Cleared first so that a refused pattern or subject leaves no match list from the previous
    // execute behind.
    m_expression.reset();
    m_matches.reset();

    RegexOptions options;
    options.ignore_case = !case_sensitive;
    options.multi_line = multi_line;
    options.all_matches = all_matches;

    // Example: with quote_token, the pattern a#引号b becomes a"b before it is decoded.
    const Text prepared = quote_token ? replace_all(pattern, from_utf8("#引号"), from_utf8("\"")) : pattern;
    // Stored before compiling so that pattern() can return a refused one.
    m_pattern = decode_cp936(prepared);
    m_expression = Regex::compile(m_pattern, options);
    m_subject = decode_cp936(subject);
    if (!m_expression)
        return MatchRun::refused;

    // Each stop maps to one outcome, and only a complete run keeps its matches.
    RegexRun run = m_expression->find_all(m_subject);
    switch (run.stop) {
    case RegexStop::complete:
        break;
    case RegexStop::invalid_subject:
        return MatchRun::refused;
    case RegexStop::resource_limit:
        return MatchRun::too_large;
    }
    // Held as shared const so that copies of the matcher read one list.
    m_matches = std::make_shared<const std::vector<RegexMatch>>(std::move(run.matches));
    return MatchRun::matched;
}

Text PatternMatcher::pattern() const
{
    return encode_cp936(m_pattern);
}

Text PatternMatcher::replace(const Text& replacement) const
{
    if (!m_expression)
        return {};
    // The engine's nullopt, a refused replacement, becomes empty Text.
    const auto replaced = m_expression->replace(m_subject, decode_cp936(replacement));
    return replaced ? encode_cp936(*replaced) : Text{};
}

std::int32_t PatternMatcher::match_count() const
{
    return m_matches ? static_cast<std::int32_t>(m_matches->size()) : 0;
}

const RegexMatch* PatternMatcher::match_at(std::int32_t match_index) const
{
    // Example: with 2 matches, indices 1 and 2 give elements 0 and 1, while 0, 3 or a negative
    // index gives null.
    if (!m_matches || match_index < 1 || static_cast<std::size_t>(match_index) > m_matches->size())
        return nullptr;
    return &(*m_matches)[static_cast<std::size_t>(match_index) - 1];
}

Text PatternMatcher::match_text(std::int32_t match_index, std::int32_t* position) const
{
    const RegexMatch* match = match_at(match_index);
    if (match == nullptr)
        return {};
    Text found = unit_text(m_subject, match->whole);
    if (position != nullptr)
        *position = position_of(found, *match);
    return found;
}

Text PatternMatcher::submatch_text(std::int32_t match_index, std::int32_t group_index, std::int32_t* position) const
{
    const RegexMatch* match = match_at(match_index);
    if (match == nullptr || group_index < 1 || static_cast<std::size_t>(group_index) > match->groups.size())
        return {};
    Text found = unit_text(m_subject, match->groups[static_cast<std::size_t>(group_index) - 1]);
    if (position != nullptr)
        *position = position_of(found, *match);
    return found;
}

std::int32_t PatternMatcher::submatch_count() const
{
    const RegexMatch* first = match_at(1);
    // Only the first match is asked, so an empty match list gives 0.
    return first ? static_cast<std::int32_t>(first->groups.size()) : 0;
}

// The engine counts characters and Text counts bytes, so the byte position is found by a
// search of the subject Text that starts at the byte numbered (from 1) by the match's
// character index: before or at the real place, since no character is shorter than a byte.
std::int32_t PatternMatcher::position_of(const Text& found, const RegexMatch& match) const
{
    constexpr std::int32_t not_found = -2;
    // The subject is encoded again on each call. A case-insensitive search ignores ASCII case
    // only.
    const Text subject = encode_cp936(m_subject);
    const Case letter_case = m_expression->options().ignore_case ? Case::ignore_ascii : Case::sensitive;
    // A start inside a double-byte character is moved back to that character's first byte.
    const std::size_t first_byte = match.whole.start == 0 ? 0 : match.whole.start - 1;
    std::size_t start = 0;
    // Walks character starts from byte 0, stepping by each character's length, and keeps the last
    // start not past first_byte. Example: two double-byte characters then "ab". A match of "b" at
    // character 3 gives first_byte 2, start stops at 2, and the search finds "b" at byte 5.
    for (std::size_t pos = 0; pos < subject.size() && pos <= first_byte;
         pos += character_length(subject.bytes(), pos))
        start = pos;
    const std::size_t at = find_text(subject, found, start, letter_case);
    return at == Text::npos ? not_found : static_cast<std::int32_t>(at);
}

} // namespace lumavex
