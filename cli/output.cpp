#include "cli/output.h"

#include <algorithm>

#include "cli/display_width.h"

namespace lumavex::cli {

namespace {

std::string one_line(std::string field)
{
    std::replace_if(field.begin(), field.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    return field;
}

void write_row(std::ostream& out, const Row& row, const std::vector<std::size_t>& widths)
{
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i > 0)
            line += "  ";
        line += pad_to_width(one_line(row[i]), widths[i]);
    }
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

} // namespace lumavex::cli
