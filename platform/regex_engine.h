#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumavex {

// The regular-expression engine: PCRE2 with 16-bit code units in UTF mode, JIT-compiled
// where the platform allows. Newlines are LF only, so a dot matches CR but not LF, `\s`
// is space, tab, LF, CR, VT and FF, and `\w` is ASCII only: the ECMAScript-style dialect
// that every pattern of the program is written for.

struct RegexOptions {
    bool ignore_case = true;
    bool multi_line = true;
    bool all_matches = true;
};

// A stretch of the subject in UTF-16 code units; `matched` is false for a group that took
// no part in the match.
struct RegexSpan {
    std::size_t start = 0;
    std::size_t length = 0;
    bool matched = false;
};

struct RegexMatch {
    RegexSpan whole;
    std::vector<RegexSpan> groups; // group k + 1 at index k, one per capture group of the pattern
};

// How a search over a subject ended.
enum class RegexStop {
    complete,        // every match was found
    resource_limit,  // the engine's match or depth limit cut the search short, on a subject
                     // too large or too hostile to search: the matches are not all there
    invalid_subject, // the subject is not valid UTF-16
};

struct RegexRun {
    std::vector<RegexMatch> matches;
    RegexStop stop = RegexStop::complete;
};

class Regex final {
public:
    // nullptr when the engine refuses the pattern.
    static std::unique_ptr<Regex> compile(std::u16string_view pattern, const RegexOptions& options);

    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    const std::u16string& pattern() const { return m_pattern; }
    const RegexOptions& options() const { return m_options; }

    // Every non-overlapping match from left to right (only the first without all_matches),
    // and how the search ended: a run that exceeds the engine's resource limits ends it, and
    // says so (the matches found before are no full list).
    RegexRun find_all(std::u16string_view subject) const;

    // The subject with the matches replaced (every match with all_matches, else the first).
    // The replacement refers to groups as $1, ${1} and $$ for a dollar sign. nullopt when
    // the engine refuses the replacement or the subject.
    std::optional<std::u16string> replace(std::u16string_view subject, std::u16string_view replacement) const;

private:
    struct Compiled;
    Regex(std::u16string pattern, const RegexOptions& options, std::unique_ptr<Compiled> compiled);

    std::u16string m_pattern;
    RegexOptions m_options;
    std::unique_ptr<Compiled> m_compiled;
};

} // namespace lumavex
