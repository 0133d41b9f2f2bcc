/*
 * Unit tests for the text helpers, header block steps and cookie handling used when a page request
 * is built and its answer read. Literals are UTF-8, turned into code page 936 `Text` by `t`.
 * Outgoing headers go through name normalisation, the Connection rule, the Cookie line and the
 * defaults of `build_request_header_block`. Incoming lines pass `examine_response_line`, which
 * gathers Set-Cookie pairs and the Location. `finish_cookies` then trims those pairs and, on
 * request, merges them with the caller's cookies.
 */
#include <gtest/gtest.h>

#include "support/text_literals.h"
#include "support/text_printer.h"

#include "platform/codepage.h"
#include "web/cookies.h"
#include "web/header_block.h"
#include "web/page_request.h"
#include "web/text_helpers.h"

using namespace lumavex;

namespace {

using lumavex::test::t;

// Builds the expected vector from UTF-8 literals so each table reads as plain strings; an empty
// list gives an empty vector, as the empty-input split expects.
std::vector<Text> texts(std::initializer_list<std::string_view> items)
{
    std::vector<Text> out;
    for (auto item : items)
        out.push_back(t(item));
    return out;
}

} // namespace

TEST(TextHelpers, SplitFollowsTheSeparatorRules)
{
    // Empty pieces between separators and a leading one are kept, a single trailing separator adds
    // no empty piece, and empty input yields no pieces; "a\r\n\r\n" gives "a" and one "" because
    // only the last trailing piece is dropped.
    EXPECT_EQ(split_text(t("a;b"), t(";")), texts({"a", "b"}));
    EXPECT_EQ(split_text(t("a;;b"), t(";")), texts({"a", "", "b"}));
    EXPECT_EQ(split_text(t(";a"), t(";")), texts({"", "a"}));
    EXPECT_EQ(split_text(t("a;"), t(";")), texts({"a"}));
    EXPECT_EQ(split_text(t(""), t(";")), texts({}));
    EXPECT_EQ(split_text(t("a\r\n\r\n"), t("\r\n")), texts({"a", ""}));
}

TEST(TextHelpers, MarksAndDoubleByteCharacters)
{
    // Both helpers give an empty Text when the mark is absent; "Set-Cookie:a" lacks ": " with its
    // space, so nothing comes before it.
    EXPECT_EQ(text_after_last(t("a: b: c"), t(": ")), t("c"));
    EXPECT_EQ(text_after_last(t("abc"), t("x")), Text{});
    EXPECT_EQ(text_before_first(t("Set-Cookie: a"), t(": ")), t("Set-Cookie"));
    EXPECT_EQ(text_before_first(t("Set-Cookie:a"), t(": ")), Text{});
    // The result runs from just after the first mark up to the end mark, keeping the leading
    // space; if either mark is missing the result is empty.
    EXPECT_EQ(text_between(t("Set-Cookie: a=1; path=/"), t("Set-Cookie:"), t(";")), t(" a=1"));
    EXPECT_EQ(text_between(t("x;y"), t("z"), t(";")), Text{});
    EXPECT_EQ(text_between(t("L;R"), t("L"), t("x")), Text{});
    // 81 5C holds a "\" as its second byte; a search for "\" must not cut it.
    const Text tricky = Text::from_cp936_bytes(std::string("a\x81\x5C" "b\\c"));
    // The only match is the single-byte backslash before "c", so the text after it is "c" and the
    // text before it keeps the whole two-byte character.
    EXPECT_EQ(text_after_last(tricky, t("\\")), t("c"));
    EXPECT_EQ(text_before_first(tricky, t("\\")), Text::from_cp936_bytes(std::string("a\x81\x5C" "b")));
}

TEST(HeaderBlock, NormaliseHeaderNames)
{
    const struct {
        const char* name;
        const char* block;
        const char* expected;
    } cases[] = {
        {"names capitalised, colon-less line dropped, no final CR LF",
         "content-type: a\r\nhost:b:c\r\nno colon here\r\n", "Content-Type: a\r\nHost:b:c"},
        {"every hyphen-separated word", "x-requested-with: y", "X-Requested-With: y"},
        {"capitals stay", "X-FORWARDED-FOR: 1", "X-FORWARDED-FOR: 1"},
        {"a leading space keeps the first part", " x-y: z", " x-Y: z"},
        {"doubled, leading and trailing hyphens stay", "-a--b-: v", "-A--B-: v"},
        {"the value is untouched", "a: b-c-d", "A: b-c-d"},
        {"empty pieces are dropped", "\r\n\r\na: 1\r\n\r\n", "A: 1"},
        {"no line at all", "no colon", ""},
    };
    // Only each name is capitalised, word by word between hyphens: "host:b:c" becomes "Host:b:c"
    // with the value's colons untouched, and lines without a colon and empty lines are dropped.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(normalise_header_names(t(c.block)), t(c.expected));
    }
    // Empty text stays empty, and a leading double-byte character has no capital, so "书a" is
    // unchanged.
    EXPECT_EQ(capitalise_first(t("")), Text{});
    EXPECT_EQ(capitalise_first(t("书a")), t("书a"));
}

TEST(HeaderBlock, HeaderValue)
{
    const Text block = t("Connection-X: no\r\nConnection: keep-alive\r\nA: 1: 2");
    // The first line that begins with the name is taken, and it lacks "Connection: ".
    EXPECT_EQ(header_value(block, t("Connection")), Text{});
    // Of two lines with the same name the first is taken.
    EXPECT_EQ(header_value(t("Connection: a\r\nConnection: b"), t("Connection")), t("a"));
    // The value is the text after the last "Name: " in the chosen line; here that is at the start,
    // so "1: 2" stays whole.
    EXPECT_EQ(header_value(block, t("A")), t("1: 2"));
    EXPECT_EQ(header_value(t("X: a: X: b"), t("X")), t("b")) << "the text after the last \"X: \"";
    EXPECT_EQ(header_value(block, t("B")), Text{});
}

TEST(HeaderBlock, ConnectionRule)
{
    const struct {
        const char* name;
        const char* block;
        const char* expected;
    } cases[] = {
        {"keep-alive line before another line goes", "Connection: keep-alive\r\nX: 1", "X: 1"},
        {"close stays", "Connection: close\r\nX: 1", "Connection: close\r\nX: 1"},
        {"lower case is not found", "connection: keep-alive\r\nX: 1", "connection: keep-alive\r\nX: 1"},
        {"the last line has no CR LF and stays", "X: 1\r\nConnection: keep-alive", "X: 1\r\nConnection: keep-alive"},
    };
    // Only an exact-case "Connection: keep-alive" line followed by CR LF is removed; "close",
    // lower case and a final line without CR LF all stay.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(apply_connection_rule(t(c.block)), t(c.expected));
    }
}

TEST(HeaderBlock, CookieLine)
{
    // The cookie text gets a "Cookie: " label unless it already starts with one in any case, and
    // the line ends with CR LF. A block that already has a Cookie line in any case, or empty
    // cookies, adds nothing.
    EXPECT_EQ(append_cookie_line(t("A: 1"), t("a=1; b=2")), t("A: 1\r\nCookie: a=1; b=2\r\n"));
    EXPECT_EQ(append_cookie_line(t("A: 1"), t("cookie: a=1")), t("A: 1\r\ncookie: a=1\r\n"));
    EXPECT_EQ(append_cookie_line(t("COOKIE: x=1"), t("a=1")), t("COOKIE: x=1"));
    EXPECT_EQ(append_cookie_line(t("A: 1"), Text{}), t("A: 1"));
}

TEST(RequestHeaderBlock, DefaultLinesAndSteps)
{
    const std::string defaults_get =
        "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n"
        "Accept: text/html, application/xhtml+xml, */*\r\n"
        "Accept-Encoding: gbk, GB2312\r\n"
        "Accept-Language: zh-cn\r\n"
        "Cache-Control: no-cache";
    // With both flags on and no caller lines, the five default lines come out joined by CR LF with
    // no final CR LF.
    EXPECT_EQ(build_request_header_block({}, HttpVerb::get, {}, true, true), t(defaults_get));

    // POST: the Content-Type line comes before Cache-Control, unless the caller wrote one.
    const Text post = build_request_header_block({}, HttpVerb::post, {}, true, true);
    EXPECT_NE(find_text(post, t("Accept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded\r\nCache-Control")),
              Text::npos);
    const Text own_type = build_request_header_block(t("content-TYPE: text/plain"), HttpVerb::post, {}, true, true);
    EXPECT_EQ(find_text(own_type, t("x-www-form-urlencoded")), Text::npos);
    EXPECT_NE(find_text(own_type, t("Content-TYPE: text/plain")), Text::npos);

    // A lower-case User-Agent keeps its value, gets capitals and no default companion.
    const Text ua = build_request_header_block(t("user-agent: mine"), HttpVerb::get, {}, true, true);
    EXPECT_TRUE(starts_with(ua, t("User-Agent: mine\r\nAccept: ")));
    EXPECT_EQ(find_text(ua, t("Mozilla")), Text::npos);

    // Without normalisation the block keeps its CR LF, so an empty line precedes the cookies.
    EXPECT_EQ(build_request_header_block(t("a: 1"), HttpVerb::get, t("c=1"), false, false), t("a: 1\r\n\r\nCookie: c=1\r\n"));
    // With the first flag off and no caller block the result is empty: no default lines are added.
    EXPECT_EQ(build_request_header_block({}, HttpVerb::get, {}, false, true), Text{});
    // A caller's keep-alive goes; a Cookie line of the caller keeps the cookies out.
    EXPECT_EQ(build_request_header_block(t("Connection: keep-alive\r\nCookie: x=1"), HttpVerb::get, t("a=1"), false, true),
              t("Cookie: x=1"));
}

TEST(RequestHeaderBlock, Verbs)
{
    const std::pair<HttpVerb, const char*> verbs[] = {
        {HttpVerb::get, "GET"},         {HttpVerb::post, "POST"},     {HttpVerb::head, "HEAD"},
        {HttpVerb::put, "PUT"},         {HttpVerb::options, "OPTIONS"}, {HttpVerb::delete_, "DELETE"},
        {HttpVerb::trace, "TRACE"},     {HttpVerb::connect, "CONNECT"}};
    // Each verb maps to its upper-case method name; `delete_` carries an underscore because
    // `delete` is a C++ keyword.
    for (const auto& [verb, text] : verbs)
        EXPECT_EQ(verb_text(verb), t(text));
}

TEST(ResponseLines, SetCookieAndLocation)
{
    Text returned;
    Text redirect = t("unchanged");
    // Only lines starting with exactly "Set-Cookie: " add their first pair plus "; ", so path is
    // dropped. Lower-case "set-cookie:" and "Set-Cookie:d=4" without the space are skipped, and "
    // e=5 " is trimmed to "e=5". The status line and the empty line change nothing.
    for (const char* line : {"HTTP/1.1 302 Found", "Set-Cookie: a=1; path=/", "Set-Cookie: b=2", "set-cookie: c=3",
                             "Set-Cookie:d=4", "Set-Cookie:  e=5 ", ""})
        examine_response_line(t(line), returned, redirect);
    EXPECT_EQ(returned, t("a=1; b=2; e=5; "));
    EXPECT_EQ(redirect, t("unchanged"));

    // Location is matched in any case, and the last one seen wins.
    examine_response_line(t("location: /next"), returned, redirect);
    EXPECT_EQ(redirect, t("/next"));
    examine_response_line(t("Location: /last"), returned, redirect);
    EXPECT_EQ(redirect, t("/last"));

    Text cookies;
    // The trailing "; " is cut from the returned pairs; with empty caller cookies nothing is
    // merged even though merging is on.
    finish_cookies(cookies, returned, true);
    EXPECT_EQ(returned, t("a=1; b=2; e=5"));
    EXPECT_EQ(cookies, Text{}) << "no merge without caller cookies";
}

TEST(CookieMerge, Table)
{
    const struct {
        const char* old_text;
        const char* new_text;
        const char* merged;
    } cases[] = {
        {"a=1; b=2", "b=3; c=4", "b=3; c=4; a=1"},
        {"a=1", "a=deleted", ""},
        {"x=1; x=2", "y=3", "y=3; x=1"},
        {"a = 1;b=2", "", "a=1; b=2"},
        {"a=1", "b=2; b=2", "b=2; a=1"}, // identical repeated pairs kept once
        {"a=1", "b=2; b=3", "b=2; b=3; a=1"}, // two response pairs of one name are both kept
        {"名=值", "b=2", "b=2; 名=值"},
    };
    // New pairs come first, then old pairs whose names the new text lacks. A "deleted" value
    // removes its name, repeated old names keep their first pair, and spaces around "=" are
    // trimmed. The merged text is also written back into `old_text`.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.old_text) + " + " + c.new_text);
        Text old_text = t(c.old_text);
        Text new_text = t(c.new_text);
        EXPECT_EQ(merge_cookie_text(old_text, new_text), t(c.merged));
        EXPECT_EQ(old_text, t(c.merged));
    }
    // Both variables of the request end up holding the merged set.
    Text cookies = t("a=1; b=2");
    Text returned = t("b=3; c=4; ");
    // The trailing "; " is cut before merging, and then both variables hold "b=3; c=4; a=1".
    finish_cookies(cookies, returned, true);
    EXPECT_EQ(cookies, t("b=3; c=4; a=1"));
    EXPECT_EQ(returned, t("b=3; c=4; a=1"));
    // Without merging the caller's cookies stay as they are.
    Text kept = t("a=1");
    Text only_new = t("b=2; ");
    // Without merging only the trailing "; " of the returned text is cut.
    finish_cookies(kept, only_new, false);
    EXPECT_EQ(kept, t("a=1"));
    EXPECT_EQ(only_new, t("b=2"));
}

TEST(CookieHelpers, NamesAndDistinctJoin)
{
    // The name is the text before "=", trimmed of ASCII and full-width spaces; a pair without "="
    // is all name.
    EXPECT_EQ(cookie_name(t(" a =1")), t("a"));
    EXPECT_EQ(cookie_name(t("flag")), t("flag"));
    EXPECT_EQ(cookie_name(t("\xE3\x80\x80" "a=1")), t("a")) << "full-width space trimmed";
    // Names are compared by case, so "A" does not match "a=1".
    EXPECT_TRUE(has_cookie_named(texts({"a=1", "b=2"}), t("b")));
    EXPECT_FALSE(has_cookie_named(texts({"a=1"}), t("A")));
    // Repeats are dropped and the first occurrences keep their order.
    EXPECT_EQ(join_distinct(t("a; b; a; c; b"), t("; ")), t("a; b; c"));
    EXPECT_EQ(join_distinct(Text{}, t("; ")), Text{});
}
