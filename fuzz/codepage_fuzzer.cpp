// The code page 936 conversions in both directions, and the round trips that must hold.
#include "fuzz_input.h"
#include "platform/codepage.h"

using namespace lumavex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Text text = Text::from_cp936_bytes(std::string(reinterpret_cast<const char*>(data), size));
    const std::u16string units = decode_cp936(text);
    const Text back = encode_cp936(units);
    // Bytes that decode without a replacement character come back as they were (up to the
    // first zero byte, where Text ends for the conversions).
    if (units.find(u'\uFFFD') == std::u16string::npos)
        FUZZ_CHECK(back == Text::from_cp936_bytes(text.view().substr(0, text.view().find('\0'))));
    // Encoding never yields a zero byte, and a second round trip changes nothing.
    FUZZ_CHECK(back.view().find('\0') == std::string_view::npos);
    FUZZ_CHECK(encode_cp936(decode_cp936(back)) == back);

    // The bytes as UTF-16LE units, and as UTF-8.
    const Bytes as_units(data, data + size);
    const Text from_units = from_utf16(as_units);
    FUZZ_CHECK(from_utf16(to_utf16(from_units)) == from_units);
    const std::string utf8(reinterpret_cast<const char*>(data), size);
    const Text from_u8 = from_utf8(utf8);
    FUZZ_CHECK(from_utf8(to_utf8(from_u8)) == from_u8);
    return 0;
}
