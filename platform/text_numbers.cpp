#include "platform/text_numbers.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace lumavex {

namespace {

// The white space of the standard readings, as the C locale classifies it.
bool is_c_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Significant digits of double_to_text.
constexpr int double_text_precision = 13;

} // namespace

std::int32_t text_to_int(const Text& text)
{
    const std::string& s = text.bytes();
    std::size_t pos = 0;
    while (pos < s.size() && is_c_space(s[pos]))
        ++pos;
    bool negative = false;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        negative = s[pos] == '-';
        ++pos;
    }
    std::int64_t value = 0;
    constexpr std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    for (; pos < s.size() && is_digit(s[pos]); ++pos) {
        value = value * 10 + (s[pos] - '0');
        if (value > limit)
            value = limit; // keep reading the digits, the value is clamped anyway
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<std::int32_t>::max())
        value = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

Text int_to_text(std::int64_t value)
{
    std::array<char, 24> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return Text::from_cp936_bytes(std::string(buffer.data(), result.ptr));
}

double text_to_double(const Text& text)
{
    const std::string& s = text.bytes();
    std::size_t pos = 0;
    while (pos < s.size() && is_c_space(s[pos]))
        ++pos;
    bool negative = false;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        negative = s[pos] == '-';
        ++pos;
    }
    // from_chars would also take "inf" and "nan"; a number begins with a digit or a point.
    if (pos >= s.size() || !(is_digit(s[pos]) || s[pos] == '.'))
        return 0.0;
    double value = 0.0;
    const auto result = std::from_chars(s.data() + pos, s.data() + s.size(), value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: the standard reading gives ±HUGE_VAL or 0.
        // from_chars leaves the value alone then, so tell the two apart by the exponent.
        const std::string_view rest(s.data() + pos, static_cast<std::size_t>(result.ptr - (s.data() + pos)));
        const auto e = rest.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && e + 1 < rest.size() && rest[e + 1] == '-';
        value = tiny ? 0.0 : HUGE_VAL;
    } else if (result.ec != std::errc()) {
        return 0.0;
    }
    return negative ? -value : value;
}

Text double_to_text(double value)
{
    std::array<char, 40> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::general, double_text_precision);
    return Text::from_cp936_bytes(std::string(buffer.data(), result.ptr));
}

} // namespace lumavex
