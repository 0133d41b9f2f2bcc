#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/text.h"

namespace lumavex {

class Regex;
struct RegexMatch;

// How an execute ended.
enum class MatchRun {
    matched,   // the match list is complete (it may be empty)
    refused,   // the engine refused the pattern or the subject: no match list
    too_large, // the search hit the engine's limits on this subject (a page too large or too
               // hostile to read): no match list, rather than a part of one
};

// The regular-expression object every page is scraped with.
//
// It compiles a pattern, runs it over a subject, keeps the matches and hands out the text of
// a match or of one capture group by 1-based indices. Nothing fails loudly: a bad pattern,
// an index out of range or a call before the first execute gives false, 0 or empty Text.
//
// A matcher is a local of the routine that scrapes a page; it is never shared or kept.
class PatternMatcher final {
public:
    PatternMatcher();
    ~PatternMatcher();

    // A new matcher sharing this one's expression and match list, with its own copy of the
    // subject.
    PatternMatcher(const PatternMatcher& other);
    PatternMatcher& operator=(const PatternMatcher&) = delete;

    // Compiles `pattern` with the options and runs it over `subject`, dropping everything of
    // the previous execute first. With `quote_token`, every "#引号" in the pattern stands for
    // a double quote. `matched` when the whole match list was produced, also an empty one;
    // otherwise the match list is absent and match_count() is 0.
    MatchRun execute(const Text& pattern, const Text& subject, bool case_sensitive = false, bool multi_line = true,
                     bool all_matches = true, bool quote_token = false);

    // The pattern of the last execute (after "#引号" substitution), also one the engine refused;
    // empty before any.
    Text pattern() const;

    // The subject of the last execute with the matches replaced (all of them with
    // all_matches, else the first). Groups are referred to as $1 or ${1}; $$ is a dollar
    // sign. Empty Text before any execute or when the replacement is refused.
    Text replace(const Text& replacement = {}) const;

    // Number of matches of the last execute; 0 without a match list.
    std::int32_t match_count() const;

    // Text of match `match_index` (from 1); empty Text when out of range. When `position` is
    // given it receives the 0-based byte position of that text in the subject, found by a
    // search from the match's character index, or -2 when the search finds nothing.
    Text match_text(std::int32_t match_index, std::int32_t* position = nullptr) const;

    // Text of group `group_index` (from 1) of match `match_index` (from 1); empty Text when
    // either is out of range or the group took no part in the match. `position` as above,
    // searched from the start of the match, not of the group.
    Text submatch_text(std::int32_t match_index, std::int32_t group_index, std::int32_t* position = nullptr) const;

    // Number of capture groups of the first match; 0 when there is no match.
    std::int32_t submatch_count() const;

private:
    const RegexMatch* match_at(std::int32_t match_index) const;
    std::int32_t position_of(const Text& found, const RegexMatch& match) const;

    std::shared_ptr<const Regex> m_expression; // absent before the first execute and after a refused pattern
    std::shared_ptr<const std::vector<RegexMatch>> m_matches;
    std::u16string m_subject;
    std::u16string m_pattern; // of the last execute, kept also when the engine refused it
};

} // namespace lumavex
