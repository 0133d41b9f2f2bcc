#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace lumavex::cli {

// How results go to stdout: an aligned table for a person at a terminal, one tab-separated
// line per row for a script, or one JSON document.
enum class OutputForm { table, lines, json };

using Row = std::vector<std::string>; // UTF-8 fields

// Columns padded to their widest field (a Chinese character counts two columns), two
// spaces apart, under a header line; trailing spaces dropped.
void write_table(std::ostream& out, const Row& header, const std::vector<Row>& rows);

// One line per row, fields separated by tabs; a tab or line break inside a field becomes a
// space, so that every row stays one line.
void write_lines(std::ostream& out, const std::vector<Row>& rows);

} // namespace lumavex::cli
