#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumavex::cli {

// How results go to stdout: an aligned table for a person at a terminal, one tab-separated
// line per row for a script, or one JSON document.
enum class OutputForm { table, lines, json };

using Row = std::vector<std::string>; // UTF-8 fields

// Columns padded to their widest field (a Chinese character counts two columns), two
// spaces apart, under a header line; trailing spaces dropped. Fields as write_lines makes
// them.
void write_table(std::ostream& out, const Row& header, const std::vector<Row>& rows);

// One line per row, fields separated by tabs; a tab or line break inside a field becomes a
// space, so that every row stays one line, and every other character a terminal would act
// on (ESC and the other controls) is escaped as printable_text escapes it. A name whose
// line breaks matter is escaped by the caller first (printable_text), so they show as \x0A.
void write_lines(std::ostream& out, const std::vector<Row>& rows);

// A JSON document's text as a terminal can show it: the serializer escapes the C0
// controls, and this escapes what JSON allows raw but a terminal acts on (DEL, the C1
// controls, the line and paragraph separators and the marks that reorder text) as \uXXXX.
// `json` must be well-formed UTF-8.
std::string json_for_terminal(std::string_view json);

// One JSON document on its own lines, indented by two, as a terminal can show it; text that
// is not UTF-8 is replaced, not refused.
void write_json(std::ostream& out, const nlohmann::ordered_json& document);

} // namespace lumavex::cli
