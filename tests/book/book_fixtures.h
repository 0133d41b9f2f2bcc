#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumavex::test {

// A text in the encodings a novel's file comes in. The input is UTF-8.
std::string to_gbk(std::string_view utf8); // through code page 936: characters it lacks become "?"
std::string to_utf16(std::string_view utf8, bool big_endian, bool with_bom = true);

// The lines of a text that are not blank, without their indent: what a book must hold.
std::vector<std::string> expected_paragraphs(std::string_view utf8);

// A small PNG picture.
std::string png_picture();

} // namespace lumavex::test
