#include "web/charset_step.h"

#include "pattern/pattern_matcher.h"
#include "pattern/site_patterns.h"
#include "platform/charset_decoder.h"
#include "platform/codepage.h"
#include "platform/ui_events.h"

namespace lumavex {

namespace {

// Only this many bytes at the start of a page are searched for a declared character set.
constexpr std::size_t charset_search_bytes = 1024;

} // namespace

Text page_text_of(const Bytes& body)
{
    Text page_text = Text::from_bytes_until_zero(body);
    PatternMatcher matcher;
    if (matcher.execute(charset_meta_pattern(), page_text.substr(0, charset_search_bytes))) {
        const Text charset = matcher.submatch_text(1, 1);
        if (!charset.empty() && charset != ascii("gbk") && charset != ascii("gb2312")) {
            if (const auto decoded = decode_charset(body, charset.bytes()))
                page_text = encode_cp936(*decoded);
        }
        process_pending_events();
    }
    process_pending_events();
    return page_text;
}

} // namespace lumavex
