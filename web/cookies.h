#pragma once

#include <vector>

#include "platform/text.h"

namespace lumavex {

// Cookie text: pairs "name=value" separated by ";", with or without spaces around them.
// A merged cookie set has no spaces and separates its pairs by "; ".

// Examines one line of a response header block. A "Set-Cookie: " line (exact case) adds its
// pair, up to the first attribute and trimmed, and "; " to `returned_cookies`; a "Location: "
// line (any case) sets `redirect_target` to the rest of the line. Other lines change nothing.
void examine_response_line(const Text& line, Text& returned_cookies, Text& redirect_target);

// After the response: drops the trailing "; " of `returned_cookies`, then, when `merge` is
// set and `cookies` is non-empty, merges them and writes the merged set to both.
void finish_cookies(Text& cookies, Text& returned_cookies, bool merge);

// Merges the cookies a caller sent (`old_text`) with those the response set (`new_text`):
// spaces go, a response cookie wins over a caller cookie of the same name, pairs whose value
// is "deleted" are dropped and repeated identical pairs kept once. Both variables are
// rewritten; `old_text` receives the result, which is also returned.
Text merge_cookie_text(Text& old_text, Text& new_text);

// The text before the first "=" (the whole pair without one), trimmed of spaces.
Text cookie_name(const Text& pair);

bool has_cookie_named(const std::vector<Text>& pairs, const Text& name);

// The pieces of `text` split at `separator`, each kept only the first time it occurs,
// joined by the separator.
Text join_distinct(const Text& text, const Text& separator);

} // namespace lumavex
