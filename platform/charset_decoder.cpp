#include "platform/charset_decoder.h"

#include <memory>

#include <unicode/ucnv.h>

namespace lumavex {

std::optional<std::u16string> decode_charset(const Bytes& bytes, std::string_view charset_name)
{
    const std::string name(charset_name);
    if (name.empty() || name.find('\0') != std::string::npos)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(name.c_str(), &status), &ucnv_close);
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

} // namespace lumavex
