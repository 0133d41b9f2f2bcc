#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumavex::demo {

// An 8-bit RGB PNG of width × height; `pixel` gives each pixel's red, green and blue.
struct Rgb {
    std::uint8_t r, g, b;
};
std::string write_png(int width, int height, const std::vector<Rgb>& pixels);

// A zip archive holding one stored (uncompressed) file; `name` is UTF-8 and flagged so.
std::string write_zip(const std::string& name, const std::string& content);

} // namespace lumavex::demo
