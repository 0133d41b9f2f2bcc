/*
 * Collects and merges cookie text around one HTTP exchange. examine_response_line is fed each
 * header line and appends every Set-Cookie pair plus "; " to a running text. finish_cookies is
 * called once after the last line: it trims that text and, when asked, merges it with the cookies
 * the request sent. Merging is name-based: the response's pairs come first and a sent pair is kept
 * only when its name is new.
 */
#include "web/cookies.h"

#include <algorithm>

#include "web/text_helpers.h"

namespace lumavex {

namespace {

const Text separator = ascii("; ");

Text without_spaces(const Text& text)
{
    // Removes ASCII spaces and one further two-byte code page 936 sequence, everywhere in the
    // text, values included.
    return replace_all(replace_all(text, ascii(" "), {}), Text::from_cp936_bytes(std::string_view("\xA1\xA1")), {});
}

} // namespace

void examine_response_line(const Text& line, Text& returned_cookies, Text& redirect_target)
{
    const Text set_cookie = ascii("Set-Cookie:");
    // A line counts only when a space follows its colon.
    if (text_before_first(line, ascii(": ")) == ascii("Set-Cookie")) {
        // "Set-Cookie: sid=9; Path=/" yields " sid=9" up to the first ";", trimmed to "sid=9";
        // without a ";" the whole rest of the line is the pair.
        const Text value = find_text(line, ascii(";")) != Text::npos
            ? text_between(line, set_cookie, ascii(";"))
            : replace_all(line, set_cookie, {}, Case::ignore_ascii);
        returned_cookies += trim_spaces(value) + separator;
    }
    const Text location = ascii("Location: ");
    if (starts_with(line, location, Case::ignore_ascii))
        redirect_target = line.substr(location.size());
}

void finish_cookies(Text& cookies, Text& returned_cookies, bool merge)
{
    if (ends_with(returned_cookies, separator))
        returned_cookies = returned_cookies.substr(0, returned_cookies.size() - separator.size());
    // With merge, merge_cookie_text also rewrites `cookies` to the merged set, so both arguments
    // end up equal.
    if (merge && !cookies.empty())
        returned_cookies = merge_cookie_text(cookies, returned_cookies);
}

Text merge_cookie_text(Text& old_text, Text& new_text)
{
    old_text = without_spaces(old_text);
    new_text = without_spaces(new_text);

    // New "a=1;b=deleted" with old "a=0;c=2" gives [a=1, b=deleted, c=2], then the joined text
    // "a=1; c=2".
    std::vector<Text> result = split_text(new_text, ascii(";"));
    for (const Text& pair : split_text(old_text, ascii(";"))) {
        if (!has_cookie_named(result, cookie_name(pair)))
            result.push_back(pair);
    }

    const Text deleted = ascii("=deleted");
    Text joined;
    for (const Text& pair : result) {
        if (!ends_with(pair, deleted))
            joined += pair + separator;
    }
    // Drops the "; " left after the last kept pair; an empty result stays empty.
    joined = joined.substr(0, joined.size() >= 2 ? joined.size() - 2 : 0);
    old_text = join_distinct(joined, separator);
    return old_text;
}

Text cookie_name(const Text& pair)
{
    const std::size_t equals = find_text(pair, ascii("="));
    return trim_spaces(equals == Text::npos ? pair : pair.substr(0, equals));
}

bool has_cookie_named(const std::vector<Text>& pairs, const Text& name)
{
    return std::any_of(pairs.begin(), pairs.end(), [&name](const Text& pair) { return cookie_name(pair) == name; });
}

Text join_distinct(const Text& text, const Text& separator_text)
{
    std::vector<Text> kept;
    for (const Text& piece : split_text(text, separator_text)) {
        if (std::find(kept.begin(), kept.end(), piece) == kept.end())
            kept.push_back(piece);
    }
    Text joined;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0)
            joined += separator_text;
        joined += kept[i];
    }
    return joined;
}

} // namespace lumavex
