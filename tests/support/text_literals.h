#pragma once

#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "platform/text.h"

namespace lumavex::test {

// Text from a UTF-8 literal of the test (Chinese in the sources is UTF-8).
inline Text t(std::string_view utf8)
{
    return from_utf8(utf8);
}

// Text from bytes as they stand: code page 936 bytes written out in the test.
inline Text raw(std::string bytes)
{
    return Text::from_cp936_bytes(std::move(bytes));
}

// The code page 936 bytes of a UTF-8 literal.
inline std::string gbk(std::string_view utf8)
{
    return from_utf8(utf8).bytes();
}

} // namespace lumavex::test
