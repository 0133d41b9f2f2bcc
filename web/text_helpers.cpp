/*
 * Byte-wise splitting and slicing of Text around marks, for the header and cookie steps.
 */
#include "web/text_helpers.h"

namespace lumavex {

std::vector<Text> split_text(const Text& text, const Text& separator)
{
    std::vector<Text> pieces;
    // An empty separator would never advance pos, so the whole text becomes one piece instead.
    if (separator.empty()) {
        if (!text.empty())
            pieces.push_back(text);
        return pieces;
    }
    std::size_t pos = 0;
    // A trailing separator moves pos to the text's size and ends the loop without an empty last
    // piece: "a\r\n\r\nb\r\n" gives "a", "" and "b".
    while (pos < text.size()) {
        const std::size_t found = find_text(text, separator, pos);
        if (found == Text::npos) {
            pieces.push_back(text.substr(pos));
            break;
        }
        pieces.push_back(text.substr(pos, found - pos));
        pos = found + separator.size();
    }
    return pieces;
}

Text text_after_last(const Text& text, const Text& mark)
{
    const std::size_t at = find_last_text(text, mark);
    return at == Text::npos ? Text{} : text.substr(at + mark.size());
}

Text text_before_first(const Text& text, const Text& mark)
{
    const std::size_t at = find_text(text, mark);
    return at == Text::npos ? Text{} : text.substr(0, at);
}

Text text_between(const Text& text, const Text& left, const Text& right)
{
    const std::size_t left_at = find_text(text, left);
    if (left_at == Text::npos)
        return {};
    const std::size_t start = left_at + left.size();
    // The right mark is searched only after the left one ends: "[a]b]" with "[" and "]" gives "a".
    const std::size_t right_at = find_text(text, right, start);
    if (right_at == Text::npos)
        return {};
    return text.substr(start, right_at - start);
}

} // namespace lumavex
