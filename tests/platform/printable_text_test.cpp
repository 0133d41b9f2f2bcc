#include <gtest/gtest.h>

#include "platform/printable_text.h"

using namespace lumavex;

TEST(PrintableText, EscapesWhatATerminalWouldActOnAndNothingElse)
{
    const std::pair<std::string, std::string> rows[] = {
        {"第一章.txt", "第一章.txt"},
        {"한국어 📚 é \\ tab", "한국어 📚 é \\ tab"},
        {"a\x1b[31mred", "a\\x1B[31mred"},
        {"line\nbreak\r", "line\\x0Abreak\\x0D"},
        {"tab\tand\x7f", "tab\\x09and\\x7F"},
        {std::string("zero\0byte", 9), "zero\\x00byte"},
        // C1 controls in UTF-8: U+009B is a one-character ESC [ to some terminals.
        {"csi\xC2\x9B" "2J nel\xC2\x85", "csi\\xC2\\x9B2J nel\\xC2\\x85"},
        // Marks that turn the text round: "txt.exe" would show as "exe.txt".
        {"name\xE2\x80\xAEtxt.exe", "name\\xE2\\x80\\xAEtxt.exe"},
        {"\xE2\x81\xA6x\xE2\x81\xA9 \xE2\x80\x8F \xD8\x9C \xE2\x80\xA8",
         "\\xE2\\x81\\xA6x\\xE2\\x81\\xA9 \\xE2\\x80\\x8F \\xD8\\x9C \\xE2\\x80\\xA8"},
        // Bytes that are no UTF-8: a lone 0x9B is ESC [ to an 8-bit terminal.
        {"\x9B" "2J \xFF \xC3 \xE4\xB8", "\\x9B2J \\xFF \\xC3 \\xE4\\xB8"},
        {"\xED\xA0\x80 \xC0\xAF \xF4\x90\x80\x80", "\\xED\\xA0\\x80 \\xC0\\xAF \\xF4\\x90\\x80\\x80"},
        {"", ""},
    };
    for (const auto& [input, printable] : rows)
        EXPECT_EQ(printable_text(input), printable) << printable;
}
