#include "cli/output.h"

#include <algorithm>

#include "cli/display_width.h"
#include "platform/printable_text.h"

namespace lumavex::cli {

namespace {

std::string one_line(std::string field)
{
    std::replace_if(field.begin(), field.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    return printable_text(field);
}

void write_row(std::ostream& out, const Row& row, const std::vector<std::size_t>& widths)
{
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i > 0)
            line += "  ";
        line += pad_to_width(one_line(row[i]), widths[i]);
    }
    // On a line of spaces alone, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // whole line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    out << line << '\n';
}

} // namespace

void write_table(std::ostream& out, const Row& header, const std::vector<Row>& rows)
{
    std::vector<std::size_t> widths(header.size(), 0);
    for (std::size_t i = 0; i < header.size(); ++i)
        widths[i] = display_width(header[i]);
    for (const Row& row : rows)
        for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i)
            widths[i] = std::max(widths[i], display_width(one_line(row[i])));
    write_row(out, header, widths);
    for (const Row& row : rows)
        write_row(out, row, widths);
}

void write_lines(std::ostream& out, const std::vector<Row>& rows)
{
    for (const Row& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i)
            out << (i > 0 ? "\t" : "") << one_line(row[i]);
        out << '\n';
    }
}

std::string json_for_terminal(std::string_view json)
{
    static const char* const hex = "0123456789abcdef";
    std::string out;
    out.reserve(json.size());
    while (!json.empty()) {
        char32_t c = 0;
        // At least one byte is taken per step, so the loop advances even when utf8_sequence
        // reports a length of 0.
        const std::size_t length = std::max<std::size_t>(utf8_sequence(json, c), 1);
        // The serializer escapes the C0 controls itself. Outside strings a document is ASCII,
        // so the others occur only inside strings, where a \u escape stands for the same
        // character.
        if ((length > 1 || c == 0x7F) && acts_on_terminal(c)) {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += hex[(c >> shift) & 0x0F];
        } else {
            out.append(json.substr(0, length));
        }
        json.remove_prefix(length);
    }
    return out;
}

void write_json(std::ostream& out, const nlohmann::ordered_json& document)
{
    // Non-ASCII stays raw, so json_for_terminal sees the real characters. Invalid UTF-8 becomes
    // U+FFFD, which meets json_for_terminal's need for well-formed input.
    out << json_for_terminal(document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)) << '\n';
}

} // namespace lumavex::cli
