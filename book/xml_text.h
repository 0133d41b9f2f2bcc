#pragma once

#include <string>
#include <string_view>

namespace lumavex::book {

// Appends UTF-8 text as the content of an XML element or attribute of an XHTML document:
// & < > " become entity references, and whatever an EPUB document may not hold becomes
// U+FFFD: malformed UTF-8, control characters other than tab, LF and CR (C0, DEL, C1), and
// noncharacters (U+FDD0 to U+FDEF, U+xFFFE and U+xFFFF). Everything else is copied as it is.
void append_xml_text(std::string& out, std::string_view utf8);

// The same as a new string.
std::string xml_text(std::string_view utf8);

} // namespace lumavex::book
