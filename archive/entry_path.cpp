/*
 * Turns an archive entry's name into the folder parts it is placed under below the target folder.
 * It also checks a symbolic link's target against the link's own place. Both go through split,
 * which treats "/" and "\" alike and drops "." and empty parts, so "a//./b\c" becomes a, b, c. A
 * name is refused before splitting when it starts with a separator or a drive letter, and after
 * splitting when any part is "..".
 */
#include "archive/entry_path.h"

namespace lumavex {

namespace {

bool is_separator(char c)
{
    return c == '/' || c == '\\';
}

bool starts_with_drive_letter(std::string_view name)
{
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    return name.size() >= 2 && letter(name[0]) && name[1] == ':';
}

// The parts between separators, without "." and empty ones.
std::vector<std::string> split(std::string_view name)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The loop runs while start <= size, so the part after the last separator is taken too. An
    // empty name runs once and yields nothing.
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !is_separator(name[end]))
            ++end;
        const std::string_view part = name.substr(start, end - start);
        if (!part.empty() && part != ".")
            parts.emplace_back(part);
        // After the last part, end equals the size, so start passes it and the loop ends.
        start = end + 1;
    }
    return parts;
}

} // namespace

std::string EntryPath::joined() const
{
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty())
            out += '/';
        out += part;
    }
    return out;
}

EntryPath entry_path(std::string_view utf8_name)
{
    EntryPath path;
    if (!utf8_name.empty() && is_separator(utf8_name.front())) {
        path.refusal = refusal(RefusalKind::absolute_path);
        return path;
    }
    if (starts_with_drive_letter(utf8_name)) {
        path.refusal = refusal(RefusalKind::drive_letter);
        return path;
    }
    path.parts = split(utf8_name);
    for (const std::string& part : path.parts) {
        if (part == "..") {
            // A refused path carries no parts, like the refusals above.
            path.parts.clear();
            path.refusal = refusal(RefusalKind::dot_dot);
            return path;
        }
    }
    return path;
}

LinkTarget symlink_target(const std::vector<std::string>& link, std::string_view target)
{
    const auto refused = [target](RefusalKind kind) {
        Refusal why = refusal(kind);
        why.target = std::string(target);
        return LinkTarget{{}, std::move(why)};
    };
    if (target.empty())
        return refused(RefusalKind::empty_link_target);
    if (is_separator(target.front()) || starts_with_drive_letter(target))
        return refused(RefusalKind::absolute_link_target);
    // The number of folders above the link. For a link at "a/b/l" it is 2, so "../../x" passes and
    // "../../../x" is refused at the third "..".
    const std::size_t link_depth = link.empty() ? 0 : link.size() - 1;
    std::size_t climbs = 0;
    bool named = false;
    LinkTarget result;
    for (const std::string& part : split(target)) {
        if (part != "..") {
            named = true;
        } else if (named) {
            return refused(RefusalKind::link_climbs_after_name);
        } else if (++climbs > link_depth) {
            return refused(RefusalKind::link_leaves_folder);
        }
        if (!result.text.empty())
            result.text += '/';
        result.text += part;
    }
    // A target made only of "." or separators, such as "./", leaves no parts and is made ".".
    if (result.text.empty())
        result.text = ".";
    return result;
}

} // namespace lumavex
