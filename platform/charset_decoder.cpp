#include "platform/charset_decoder.h"

#include <algorithm>
#include <initializer_list>
#include <memory>

#include <unicode/ucnv.h>

namespace lumavex {

namespace {

struct Converter {
    std::string_view encoding; // the standard's name
    const char* icu_name;      // ICU's converter for it
};

// ICU's closest converter for every encoding of the standard that ICU decodes: the Windows
// tables where the standard reads a legacy name as its Windows superset (Big5 with the Hong
// Kong additions, Shift_JIS as Windows-31J, EUC-KR as Windows-949).
constexpr Converter converters[] = {
    {"UTF-8", "UTF-8"},
    {"IBM866", "IBM866"},
    {"ISO-8859-2", "ISO-8859-2"},
    {"ISO-8859-3", "ISO-8859-3"},
    {"ISO-8859-4", "ISO-8859-4"},
    {"ISO-8859-5", "ISO-8859-5"},
    {"ISO-8859-6", "ISO-8859-6"},
    {"ISO-8859-7", "ISO-8859-7"},
    {"ISO-8859-8", "ISO-8859-8"},
    {"ISO-8859-8-I", "ISO-8859-8"}, // the same characters; only the display order differs
    {"ISO-8859-10", "ISO-8859-10"},
    {"ISO-8859-13", "ISO-8859-13"},
    {"ISO-8859-14", "ISO-8859-14"},
    {"ISO-8859-15", "ISO-8859-15"},
    {"ISO-8859-16", "ISO-8859-16"},
    {"KOI8-R", "KOI8-R"},
    {"KOI8-U", "KOI8-U"},
    {"macintosh", "macintosh"},
    {"windows-874", "windows-874"},
    {"windows-1250", "windows-1250"},
    {"windows-1251", "windows-1251"},
    {"windows-1252", "windows-1252"},
    {"windows-1253", "windows-1253"},
    {"windows-1254", "windows-1254"},
    {"windows-1255", "windows-1255"},
    {"windows-1256", "windows-1256"},
    {"windows-1257", "windows-1257"},
    {"windows-1258", "windows-1258"},
    {"x-mac-cyrillic", "x-mac-cyrillic"},
    {"GBK", "windows-936-2000"},
    {"gb18030", "GB18030"},
    {"Big5", "Big5-HKSCS"},
    {"EUC-JP", "EUC-JP"},
    {"ISO-2022-JP", "ISO-2022-JP"},
    {"Shift_JIS", "windows-31j"},
    {"EUC-KR", "windows-949"},
    {"UTF-16BE", "UTF-16BE"},
    {"UTF-16LE", "UTF-16LE"},
};

std::optional<std::u16string> decode_with_icu(const Bytes& bytes, const char* icu_name)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(icu_name, &status), &ucnv_close);
    if (U_FAILURE(status) || !converter)
        return std::nullopt;

    std::u16string units;
    if (bytes.empty())
        return units;
    // Preflight: the length of the decoded text in code units.
    status = U_ZERO_ERROR;
    const auto* source = reinterpret_cast<const char*>(bytes.data());
    const int32_t needed =
        ucnv_toUChars(converter.get(), nullptr, 0, source, static_cast<int32_t>(bytes.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return std::nullopt;
    units.resize(static_cast<std::size_t>(needed) + 1);
    status = U_ZERO_ERROR;
    ucnv_reset(converter.get());
    const int32_t length = ucnv_toUChars(converter.get(), units.data(), static_cast<int32_t>(units.size()), source,
                                         static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    units.resize(static_cast<std::size_t>(length));
    return units;
}

// x-user-defined: ASCII as it is, every other byte to the private use area at U+F780.
std::u16string decode_user_defined(const Bytes& bytes)
{
    std::u16string units;
    units.reserve(bytes.size());
    for (const std::uint8_t byte : bytes)
        units += static_cast<char16_t>(byte < 0x80 ? byte : 0xF780 + byte - 0x80);
    return units;
}

// The byte order mark that the standard's decode drops at the start, for the encodings that
// have one.
std::size_t byte_order_mark_length(std::string_view encoding, const Bytes& bytes)
{
    auto starts_with = [&bytes](std::initializer_list<std::uint8_t> mark) {
        return bytes.size() >= mark.size() && std::equal(mark.begin(), mark.end(), bytes.begin());
    };
    if (encoding == "UTF-8" && starts_with({0xEF, 0xBB, 0xBF}))
        return 3;
    if (encoding == "UTF-16BE" && starts_with({0xFE, 0xFF}))
        return 2;
    if (encoding == "UTF-16LE" && starts_with({0xFF, 0xFE}))
        return 2;
    return 0;
}

} // namespace

std::optional<std::u16string> decode_charset(const Bytes& bytes, std::string_view encoding_name)
{
    if (equal_ignoring_ascii_case(encoding_name, "replacement"))
        return bytes.empty() ? std::u16string() : std::u16string(1, u'\uFFFD');
    if (equal_ignoring_ascii_case(encoding_name, "x-user-defined"))
        return decode_user_defined(bytes);
    for (const Converter& c : converters) {
        if (equal_ignoring_ascii_case(encoding_name, c.encoding)) {
            const std::size_t mark = byte_order_mark_length(c.encoding, bytes);
            return decode_with_icu(mark == 0 ? bytes : Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(mark), bytes.end()),
                                   c.icu_name);
        }
    }
    return std::nullopt;
}

} // namespace lumavex
