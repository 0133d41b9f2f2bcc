#include "platform/regex_engine.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

namespace lumavex {

namespace {

// The JIT runs on a stack of its own; PCRE2's default of 32 KiB is too small for the lazy
// `[\s\S]*?` groups on large pages. It grows on demand up to this size.
constexpr std::size_t jit_stack_start_bytes = 64 * 1024;
constexpr std::size_t jit_stack_max_bytes = 64 * 1024 * 1024;

// Bounds on one match attempt, so a pattern that backtracks without end on a hostile page
// ends cleanly instead of hanging the program. Real listing pages need a small fraction.
constexpr std::uint32_t match_limit = 50'000'000;
constexpr std::uint32_t depth_limit = 10'000'000;

PCRE2_SPTR16 units_of(std::u16string_view text)
{
    return reinterpret_cast<PCRE2_SPTR16>(text.data());
}

struct JitStack {
    pcre2_jit_stack_16* stack = pcre2_jit_stack_create_16(jit_stack_start_bytes, jit_stack_max_bytes, nullptr);
    ~JitStack() { pcre2_jit_stack_free_16(stack); }
};

// One JIT stack per thread: a JIT stack must not be used by two threads at once.
pcre2_jit_stack_16* thread_jit_stack()
{
    thread_local JitStack jit_stack;
    return jit_stack.stack;
}

struct MatchContext {
    pcre2_match_context_16* context = pcre2_match_context_create_16(nullptr);
    MatchContext()
    {
        if (context != nullptr) {
            pcre2_set_match_limit_16(context, match_limit);
            pcre2_set_depth_limit_16(context, depth_limit);
            pcre2_jit_stack_assign_16(context, nullptr, thread_jit_stack());
        }
    }
    ~MatchContext() { pcre2_match_context_free_16(context); }
    MatchContext(const MatchContext&) = delete;
    MatchContext& operator=(const MatchContext&) = delete;
};

struct MatchData {
    pcre2_match_data_16* data;
    explicit MatchData(const pcre2_code_16* code) : data(pcre2_match_data_create_from_pattern_16(code, nullptr)) {}
    ~MatchData() { pcre2_match_data_free_16(data); }
    MatchData(const MatchData&) = delete;
    MatchData& operator=(const MatchData&) = delete;
};

RegexMatch read_match(pcre2_match_data_16* data, std::uint32_t capture_count)
{
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer_16(data);
    const std::uint32_t pairs = pcre2_get_ovector_count_16(data);
    auto span = [&](std::uint32_t k) {
        RegexSpan s;
        if (k < pairs && ovector[2 * k] != PCRE2_UNSET) {
            s.start = ovector[2 * k];
            s.length = ovector[2 * k + 1] - ovector[2 * k];
            s.matched = true;
        }
        return s;
    };
    RegexMatch match;
    match.whole = span(0);
    match.groups.reserve(capture_count);
    for (std::uint32_t k = 1; k <= capture_count; ++k)
        match.groups.push_back(span(k));
    return match;
}

} // namespace

struct Regex::Compiled {
    pcre2_code_16* code = nullptr;
    bool jit = false;
    std::uint32_t capture_count = 0;
    ~Compiled() { pcre2_code_free_16(code); }
};

Regex::Regex(std::u16string pattern, const RegexOptions& options, std::unique_ptr<Compiled> compiled)
    : m_pattern(std::move(pattern)), m_options(options), m_compiled(std::move(compiled))
{
}

Regex::~Regex() = default;

std::unique_ptr<Regex> Regex::compile(std::u16string_view pattern, const RegexOptions& options)
{
    pcre2_compile_context_16* context = pcre2_compile_context_create_16(nullptr);
    if (context == nullptr)
        return nullptr;
    pcre2_set_newline_16(context, PCRE2_NEWLINE_LF);
    pcre2_set_bsr_16(context, PCRE2_BSR_ANYCRLF);

    std::uint32_t flags = PCRE2_UTF;
    if (options.ignore_case)
        flags |= PCRE2_CASELESS;
    if (options.multi_line)
        flags |= PCRE2_MULTILINE;

    int error = 0;
    PCRE2_SIZE error_offset = 0;
    auto compiled = std::make_unique<Compiled>();
    compiled->code = pcre2_compile_16(units_of(pattern), pattern.size(), flags, &error, &error_offset, context);
    pcre2_compile_context_free_16(context);
    if (compiled->code == nullptr)
        return nullptr;
    // Without JIT (an unsupported platform) the interpreter gives the same results, slower.
    compiled->jit = pcre2_jit_compile_16(compiled->code, PCRE2_JIT_COMPLETE) == 0;
    pcre2_pattern_info_16(compiled->code, PCRE2_INFO_CAPTURECOUNT, &compiled->capture_count);
    return std::unique_ptr<Regex>(new Regex(std::u16string(pattern), options, std::move(compiled)));
}

RegexRun Regex::find_all(std::u16string_view subject) const
{
    RegexRun run;
    std::vector<RegexMatch>& matches = run.matches;
    MatchContext context;
    MatchData data(m_compiled->code);
    if (context.context == nullptr || data.data == nullptr) {
        run.stop = RegexStop::resource_limit; // no memory to search with
        return run;
    }

    PCRE2_SIZE start = 0;
    std::uint32_t extra = 0;     // retry options after an empty match
    std::uint32_t utf_check = 0; // the subject is checked once, not again for every match
    while (start <= subject.size()) {
        const int rc = pcre2_match_16(m_compiled->code, units_of(subject), subject.size(), start,
                                      extra | utf_check, data.data, context.context);
        utf_check = PCRE2_NO_UTF_CHECK;
        if (rc == PCRE2_ERROR_NOMATCH) {
            if (extra == 0)
                break;
            // No non-empty match at the place of the empty one: move on one character.
            extra = 0;
            ++start;
            if (start < subject.size() && (subject[start] & 0xFC00) == 0xDC00)
                ++start;
            continue;
        }
        if (rc < 0) {
            if (rc <= PCRE2_ERROR_UTF16_ERR1 && rc >= PCRE2_ERROR_UTF16_ERR3)
                run.stop = RegexStop::invalid_subject;
            else
                run.stop = RegexStop::resource_limit; // the match, depth, heap or JIT stack limit, or no memory
            break;
        }
        RegexMatch match = read_match(data.data, m_compiled->capture_count);
        const PCRE2_SIZE end = match.whole.start + match.whole.length;
        matches.push_back(std::move(match));
        if (!m_options.all_matches)
            break;
        extra = matches.back().whole.length == 0 ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0;
        start = end;
    }
    return run;
}

std::optional<std::u16string> Regex::replace(std::u16string_view subject, std::u16string_view replacement) const
{
    MatchContext context;
    std::uint32_t flags = PCRE2_SUBSTITUTE_OVERFLOW_LENGTH | PCRE2_SUBSTITUTE_UNSET_EMPTY;
    if (m_options.all_matches)
        flags |= PCRE2_SUBSTITUTE_GLOBAL;
    std::u16string out(subject.size() + replacement.size() + 64, u'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        PCRE2_SIZE length = out.size();
        const int rc = pcre2_substitute_16(m_compiled->code, units_of(subject), subject.size(), 0, flags, nullptr,
                                           context.context, units_of(replacement), replacement.size(),
                                           reinterpret_cast<PCRE2_UCHAR16*>(out.data()), &length);
        if (rc >= 0) {
            out.resize(length);
            return out;
        }
        if (rc != PCRE2_ERROR_NOMEMORY)
            return std::nullopt;
        out.assign(length, u'\0'); // the length needed, zero unit included
    }
    return std::nullopt;
}

} // namespace lumavex
