#include "web/charset_step.h"

#include "pattern/pattern_matcher.h"
#include "pattern/site_patterns.h"
#include "platform/charset_decoder.h"
#include "platform/codepage.h"
#include "web/charset_labels.h"

namespace lumavex {

namespace {

// Only this many bytes at the start of a page are searched for a declared character set.
constexpr std::size_t charset_search_bytes = 1024;

// The encoding a meta tag's label stands for. The tag was read as ASCII, so a UTF-16 label
// there is wrong and the page is UTF-8; x-user-defined is read as windows-1252. Browsers read
// a declaration in a meta tag the same way.
std::string_view declared_encoding(const Text& label)
{
    const std::string_view encoding = encoding_for_label(label.view());
    if (encoding == "UTF-16BE" || encoding == "UTF-16LE")
        return "UTF-8";
    if (encoding == "x-user-defined")
        return "windows-1252";
    return encoding;
}

} // namespace

Text page_text_of(const Bytes& body)
{
    Text page_text = Text::from_bytes_until_zero(body);
    PatternMatcher matcher;
    // Only the head is searched (1024 bytes): the engine cannot give up on it.
    if (matcher.execute(charset_meta_pattern(), page_text.substr(0, charset_search_bytes)) == MatchRun::matched) {
        // The GBK labels need no second reading; nor does a name that is no label, which
        // leaves the code page 936 reading too.
        const std::string_view encoding = declared_encoding(matcher.submatch_text(1, 1));
        if (!encoding.empty() && encoding != "GBK") {
            if (const auto decoded = decode_charset(body, encoding))
                page_text = encode_cp936(*decoded);
        }
    }
    return page_text;
}

} // namespace lumavex
