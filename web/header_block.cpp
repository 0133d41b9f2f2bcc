/*
 * Rewrites and queries request header blocks held as code page 936 text, one header per
 * CRLF-separated line. normalise_header_names capitalises each hyphen-separated part of every name
 * and drops lines without a colon. The other functions read one header's value, remove a
 * keep-alive Connection line, or add a Cookie line when the block has none.
 */
#include "web/header_block.h"

#include "web/text_helpers.h"

namespace lumavex {

namespace {

const Text crlf = ascii("\r\n");
const Text colon = ascii(":");

} // namespace

Text capitalise_first(const Text& text)
{
    // Only an ASCII lowercase first byte is changed; anything else, including a non-ASCII lead
    // byte, is returned as it is.
    if (text.empty() || text.at(0) < 'a' || text.at(0) > 'z')
        return text;
    std::string bytes = text.bytes();
    bytes[0] = static_cast<char>(bytes[0] - 'a' + 'A');
    return Text::from_cp936_bytes(std::move(bytes));
}

Text normalise_header_names(const Text& block)
{
    Text out;
    bool first_line = true;
    // The result is joined with CRLF but has no trailing CRLF, even when the input had one.
    for (const Text& piece : split_text(block, crlf)) {
        const std::size_t colon_at = find_text(piece, colon);
        if (colon_at == Text::npos)
            continue;
        // Each hyphen-separated part of the name through capitalise_first; the hyphens stay
        // where they are, doubled, leading or trailing ones too.
        const Text name = piece.substr(0, colon_at);
        Text rewritten;
        std::size_t part_start = 0;
        for (;;) {
            const std::size_t hyphen = find_text(name, ascii("-"), part_start);
            const std::size_t part_end = hyphen == Text::npos ? name.size() : hyphen;
            // "content-type" becomes "Content-Type"; "x--y" keeps an empty part between its
            // hyphens, giving "X--Y".
            rewritten += capitalise_first(name.substr(part_start, part_end - part_start));
            if (hyphen == Text::npos)
                break;
            rewritten += ascii("-");
            part_start = hyphen + 1;
        }
        if (!first_line)
            out += crlf;
        out += rewritten + piece.substr(colon_at);
        first_line = false;
    }
    return out;
}

Text header_value(const Text& block, const Text& name)
{
    for (const Text& piece : split_text(block, crlf)) {
        // The first line beginning with the name wins, so asking for "Connection" can also match a
        // line such as "Connection-Foo".
        if (starts_with(piece, name))
            return text_after_last(piece, name + ascii(": "));
    }
    return {};
}

Text apply_connection_rule(const Text& block)
{
    const Text connection = ascii("Connection");
    if (find_text(block, connection) == Text::npos)
        return block;
    if (header_value(block, connection) != ascii("keep-alive"))
        return block;
    // Only the exact "Connection: keep-alive\r\n" text is removed, so the line must end with CRLF
    // inside the block.
    return replace_all(block, ascii("Connection: keep-alive\r\n"), {});
}

Text append_cookie_line(const Text& block, const Text& cookies)
{
    const Text cookie_mark = ascii("Cookie:");
    // A block that already has a Cookie line, in any case, or an empty cookie text, is returned as
    // it is.
    if (find_text(block, cookie_mark, 0, Case::ignore_ascii) != Text::npos || cookies.empty())
        return block;
    if (find_text(cookies, cookie_mark, 0, Case::ignore_ascii) != Text::npos)
        return block + crlf + cookies + crlf;
    return block + crlf + ascii("Cookie: ") + cookies + crlf;
}

} // namespace lumavex
