#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace lumavex::fuzz {

// Splits a fuzzer's input into pieces at a byte that rarely occurs in text (0xFF), so one
// input can feed several arguments.
inline std::vector<Text> pieces(const std::uint8_t* data, std::size_t size, std::size_t count)
{
    std::vector<Text> out;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    for (std::size_t i = 0; i + 1 < count; ++i) {
        const std::size_t cut = rest.find('\xFF');
        out.push_back(Text::from_cp936_bytes(rest.substr(0, cut)));
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    }
    out.push_back(Text::from_cp936_bytes(rest));
    return out;
}

// Stops the fuzzer with a message when an invariant does not hold.
#define FUZZ_CHECK(condition)                                                                 \
    do {                                                                                      \
        if (!(condition)) {                                                                   \
            std::fprintf(stderr, "invariant failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            __builtin_trap();                                                                 \
        }                                                                                     \
    } while (false)

} // namespace lumavex::fuzz
