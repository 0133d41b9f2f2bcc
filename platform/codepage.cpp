/*
 * Converts between Text, which holds code page 936 bytes, and UTF-16, UTF-16LE bytes and UTF-8,
 * always passing through UTF-16. Every conversion runs on one windows-936-2000 converter per
 * thread, reset before each use. A missing converter or a failed conversion gives empty output
 * rather than part of it. Encoding first composes each base character with the combining marks
 * after it, and both directions stop at the first zero byte or unit.
 */
#include "platform/codepage.h"

#include <memory>

#include <unicode/ucnv.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include "platform/icu_converter.h"

namespace lumavex {

namespace {

constexpr const char* cp936_converter_name = "windows-936-2000";

// One converter per thread: opening one is not free, and a converter carries state
// between calls, so it must not be shared across threads.
UConverter* cp936_converter()
{
    // Opened once per thread on first use. If opening fails, the pointer stays null for that
    // thread and every caller returns empty.
    thread_local std::unique_ptr<UConverter, ConverterCloser> converter = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<UConverter, ConverterCloser> opened(ucnv_open(cp936_converter_name, &status));
        if (U_SUCCESS(status)) {
            UErrorCode subst_status = U_ZERO_ERROR;
            // Unmappable characters are written as "?"; if this call fails, ICU's default
            // substitute stays.
            ucnv_setSubstChars(opened.get(), "?", 1, &subst_status);
        }
        return opened;
    }();
    // Clears state that a previous conversion on this thread may have left, such as a half-read
    // double-byte character.
    if (converter)
        ucnv_reset(converter.get());
    return converter.get();
}

std::u16string decode_bytes(std::string_view bytes)
{
    std::u16string units;
    UConverter* converter = cp936_converter();
    if (bytes.empty() || converter == nullptr)
        return units;
    // Every code page 936 byte yields at most one UTF-16 unit.
    units.resize(bytes.size() + 1);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucnv_toUChars(converter, units.data(), static_cast<int32_t>(units.size()),
                                         bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    // On failure nothing is returned, not a partial decode.
    units.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    return units;
}

bool is_combining_mark(UChar32 c)
{
    // A nonzero canonical combining class counts as a mark; a mark of class 0 starts a new
    // cluster.
    return u_getCombiningClass(c) != 0;
}

// Compose each base character with the combining marks that follow it, and leave every
// other character as it stands. Full NFC would also replace singletons such as the CJK
// compatibility ideographs that code page 936 holds, changing their bytes on a round trip.
std::u16string compose_clusters(std::u16string_view units)
{
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
    if (U_FAILURE(status))
        return std::u16string(units);

    std::u16string out;
    out.reserve(units.size());
    const auto length = static_cast<int32_t>(units.size());
    int32_t pos = 0;
    while (pos < length) {
        const int32_t cluster_start = pos;
        UChar32 c;
        // U16_NEXT reads a surrogate pair as one code point and advances pos past both units.
        U16_NEXT(units.data(), pos, length, c);
        int32_t cluster_end = pos;
        while (cluster_end < length) {
            int32_t next = cluster_end;
            UChar32 mark;
            U16_NEXT(units.data(), next, length, mark);
            if (!is_combining_mark(mark))
                break;
            cluster_end = next;
        }
        const auto cluster = units.substr(static_cast<std::size_t>(cluster_start),
                                          static_cast<std::size_t>(cluster_end - cluster_start));
        // A character with no marks is copied unchanged. Example: U+0065 followed by U+0301 forms
        // one cluster, which NFC turns into the single unit U+00E9.
        if (cluster_end == pos) {
            out.append(cluster);
        } else {
            std::u16string composed(cluster.size(), u'\0');
            UErrorCode norm_status = U_ZERO_ERROR;
            const int32_t composed_length =
                unorm2_normalize(nfc, cluster.data(), static_cast<int32_t>(cluster.size()), composed.data(),
                                 static_cast<int32_t>(composed.size()), &norm_status);
            // If normalizing fails, for instance for lack of room, the cluster is kept as it was.
            if (U_SUCCESS(norm_status)) {
                composed.resize(static_cast<std::size_t>(composed_length));
                out += composed;
            } else {
                out.append(cluster);
            }
        }
        // Continues after the cluster's last mark.
        pos = cluster_end;
    }
    return out;
}

std::string encode_units(std::u16string_view units)
{
    std::string bytes;
    UConverter* converter = cp936_converter();
    if (units.empty() || converter == nullptr)
        return bytes;
    const std::u16string composed = compose_clusters(units);
    // A UTF-16 unit becomes at most two bytes; a lone surrogate becomes one "?".
    bytes.resize(composed.size() * 2 + 1);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucnv_fromUChars(converter, bytes.data(), static_cast<int32_t>(bytes.size()),
                                           composed.data(), static_cast<int32_t>(composed.size()), &status);
    bytes.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    return bytes;
}

std::string_view until_zero(std::string_view bytes)
{
    // Without a zero, find gives npos and substr keeps everything.
    return bytes.substr(0, bytes.find('\0'));
}

std::u16string_view until_zero(std::u16string_view units)
{
    return units.substr(0, units.find(u'\0'));
}

} // namespace

std::u16string decode_cp936(const Text& text)
{
    // Bytes from the first zero on are ignored.
    return decode_bytes(until_zero(text.view()));
}

Text encode_cp936(std::u16string_view units)
{
    return Text::from_cp936_bytes(encode_units(until_zero(units)));
}

Bytes to_utf16(const Text& text)
{
    Bytes out;
    if (text.empty())
        return out;
    const std::u16string units = decode_cp936(text);
    // Little-endian units followed by a two-byte zero terminator: for example, "A" gives 41 00 00
    // 00. Empty Text gives no bytes at all, not even the terminator.
    out.reserve(units.size() * 2 + 2);
    for (char16_t unit : units) {
        out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

Text from_utf16(const Bytes& units)
{
    std::u16string decoded;
    decoded.reserve(units.size() / 2);
    // A trailing odd byte is ignored, and a zero unit ends the text.
    for (std::size_t i = 0; i + 1 < units.size(); i += 2) {
        const auto unit = static_cast<char16_t>(units[i] | (units[i + 1] << 8));
        if (unit == u'\0')
            break;
        decoded.push_back(unit);
    }
    return encode_cp936(decoded);
}

Text from_utf8(std::string_view utf8)
{
    if (utf8.empty())
        return {};
    // Each UTF-8 byte yields at most one UTF-16 unit, plus one unit for the terminator. Malformed
    // input becomes U+FFFD.
    std::u16string units(utf8.size() + 1, u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(units.data(), static_cast<int32_t>(units.size()), &length, utf8.data(),
                         static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status))
        return {};
    units.resize(static_cast<std::size_t>(length));
    return encode_cp936(units);
}

std::string to_utf8(const Text& text)
{
    const std::u16string units = decode_cp936(text);
    if (units.empty())
        return {};
    // A UTF-16 unit becomes at most three UTF-8 bytes, and a surrogate pair (two units) becomes
    // four.
    std::string utf8(units.size() * 3 + 1, '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(utf8.data(), static_cast<int32_t>(utf8.size()), &length, units.data(),
                       static_cast<int32_t>(units.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status))
        return {};
    utf8.resize(static_cast<std::size_t>(length));
    return utf8;
}

} // namespace lumavex
