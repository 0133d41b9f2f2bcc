#include "platform/text_file_decoding.h"

#include <array>
#include <cstring>
#include <memory>

#include <unicode/ucnv.h>

#include "platform/icu_converter.h"

namespace lumavex {

namespace {


ConverterPointer open_converter(const char* name)
{
    UErrorCode status = U_ZERO_ERROR;
    ConverterPointer converter(ucnv_open(name, &status));
    return U_SUCCESS(status) ? std::move(converter) : nullptr;
}

// Converts bytes of the named encoding to UTF-8 in one pass, a block at a time, so the
// output is never allocated for the worst case. ICU's default callbacks put U+FFFD for a
// malformed sequence (also for one cut off at the end).
std::string convert_to_utf8(std::string_view bytes, const char* encoding, std::size_t expected_size)
{
    constexpr std::size_t block_size = 64 * 1024; // a buffer that stays in the cache
    const ConverterPointer from = open_converter(encoding);
    const ConverterPointer to = open_converter("UTF-8");
    std::string out;
    if (!from || !to) // only when ICU's data lacks a converter it always has
        return out;
    out.reserve(expected_size);
    std::array<char, block_size> block;
    std::array<UChar, 1024> pivot;
    UChar* pivot_source = pivot.data();
    UChar* pivot_target = pivot.data();
    const char* source = bytes.data();
    const char* const source_end = bytes.data() + bytes.size();
    for (bool reset = true;; reset = false) {
        char* target = block.data();
        UErrorCode status = U_ZERO_ERROR;
        ucnv_convertEx(to.get(), from.get(), &target, block.data() + block.size(), &source, source_end, pivot.data(),
                       &pivot_source, &pivot_target, pivot.data() + pivot.size(), reset, true, &status);
        out.append(block.data(), static_cast<std::size_t>(target - block.data()));
        if (status != U_BUFFER_OVERFLOW_ERROR)
            break;
    }
    return out;
}

bool starts_with_bytes(std::string_view bytes, std::string_view prefix)
{
    return bytes.substr(0, prefix.size()) == prefix;
}

} // namespace

const char* text_encoding_name(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::utf8:
        return "UTF-8";
    case TextEncoding::utf8_with_bom:
        return "UTF-8 with BOM";
    case TextEncoding::utf16le:
        return "UTF-16LE";
    case TextEncoding::utf16be:
        return "UTF-16BE";
    case TextEncoding::gb18030:
        return "GB18030";
    }
    return "?";
}

bool is_well_formed_utf8(std::string_view bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* const end = p + bytes.size();
    while (p < end) {
        // Eight ASCII bytes at a time: most of a Chinese text's markup and line ends.
        if (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            if ((word & 0x8080808080808080ULL) == 0) {
                p += 8;
                continue;
            }
        }
        const unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        int length;
        unsigned char low = 0x80; // the range of the second byte (Unicode's table 3-7)
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        if (end - p < length || p[1] < low || p[1] > high)
            return false;
        for (int i = 2; i < length; ++i)
            if ((p[i] & 0xC0) != 0x80)
                return false;
        p += length;
    }
    return true;
}

namespace {

// How much of a file the UTF-16 guess looks at: enough lines of any novel.
constexpr std::size_t utf16_sample_bytes = 64 * 1024;

enum class ByteOrder { none, little, big };

// UTF-16 without a byte order mark, told by its zero bytes: no UTF-8 or GB18030 text has
// them, while every line break of UTF-16 text is a zero byte beside 0x0A ("0A 00" at an even
// offset little-endian, "00 0A" big-endian; the other order would be U+0A00, which no
// novel holds). Without a line break, the zero bytes of ASCII letters and punctuation tell
// it: all at odd offsets (little-endian) or all at even ones (big-endian).
ByteOrder utf16_without_bom(std::string_view bytes)
{
    const std::string_view sample = bytes.substr(0, utf16_sample_bytes);
    if (sample.find('\0') == std::string_view::npos)
        return ByteOrder::none;
    std::size_t little_breaks = 0;
    std::size_t big_breaks = 0;
    std::size_t even_zeros = 0;
    std::size_t odd_zeros = 0;
    for (std::size_t i = 0; i + 1 < sample.size(); i += 2) {
        const char first = sample[i];
        const char second = sample[i + 1];
        little_breaks += first == '\n' && second == '\0';
        big_breaks += first == '\0' && second == '\n';
        even_zeros += first == '\0';
        odd_zeros += second == '\0';
    }
    if (little_breaks > 0 && big_breaks == 0)
        return ByteOrder::little;
    if (big_breaks > 0 && little_breaks == 0)
        return ByteOrder::big;
    // Without a line break the guess wants more: whole code units and a few zeros, so that a
    // stray zero byte in GBK is not taken for UTF-16.
    if (little_breaks == 0 && big_breaks == 0 && bytes.size() % 2 == 0) {
        if (odd_zeros > 1 && even_zeros == 0)
            return ByteOrder::little;
        if (even_zeros > 1 && odd_zeros == 0)
            return ByteOrder::big;
    }
    return ByteOrder::none;
}

} // namespace

DecodedText decode_text_file(std::string bytes)
{
    constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";
    constexpr std::string_view utf16le_bom = "\xFF\xFE";
    constexpr std::string_view utf16be_bom = "\xFE\xFF";
    DecodedText decoded;
    const std::string_view view = bytes;
    if (starts_with_bytes(view, utf8_bom)) {
        decoded.encoding = TextEncoding::utf8_with_bom;
        const std::string_view body = view.substr(utf8_bom.size());
        if (is_well_formed_utf8(body)) {
            bytes.erase(0, utf8_bom.size());
            decoded.utf8 = std::move(bytes);
        } else {
            decoded.utf8 = convert_to_utf8(body, "UTF-8", body.size() + body.size() / 8);
        }
    } else if (starts_with_bytes(view, utf16le_bom) || starts_with_bytes(view, utf16be_bom)) {
        const bool little = starts_with_bytes(view, utf16le_bom);
        decoded.encoding = little ? TextEncoding::utf16le : TextEncoding::utf16be;
        const std::string_view body = view.substr(2);
        // Chinese text: two bytes a character become three.
        decoded.utf8 = convert_to_utf8(body, little ? "UTF-16LE" : "UTF-16BE", body.size() / 2 * 3 + 4);
    } else if (const ByteOrder order = utf16_without_bom(view); order != ByteOrder::none) {
        const bool little = order == ByteOrder::little;
        decoded.encoding = little ? TextEncoding::utf16le : TextEncoding::utf16be;
        decoded.utf8 = convert_to_utf8(view, little ? "UTF-16LE" : "UTF-16BE", view.size() / 2 * 3 + 4);
    } else if (is_well_formed_utf8(view)) {
        decoded.encoding = TextEncoding::utf8;
        decoded.utf8 = std::move(bytes);
    } else {
        decoded.encoding = TextEncoding::gb18030;
        decoded.utf8 = convert_to_utf8(view, "GB18030", view.size() / 2 * 3 + 16);
    }
    return decoded;
}

} // namespace lumavex
