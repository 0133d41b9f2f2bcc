#pragma once

#include <string>

namespace lumavex::test {

// Small, whole pictures of each kind a cover may be, made for the tests.
std::string png_cover();  // 3 × 4, red
std::string jpeg_cover(); // 16 × 8, baseline, through libjpeg
std::string gif_cover();  // 1 × 1, two colours

// A PNG whose header claims width × height (its CRC right), the rest of a 1 × 1 picture: a
// decoder that believes the header would set out to decode that many pixels.
std::string png_claiming(unsigned width, unsigned height);

} // namespace lumavex::test
