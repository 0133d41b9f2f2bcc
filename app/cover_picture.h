#pragma once

#include <cstdint>

#include <QImage>
#include <QString>

#include "platform/text.h"

namespace lumavex {

// The caps of a cover the window decodes: a picture over them is not decoded at all. A
// cover is a few hundred pixels a side and well under a megabyte; these leave room for the
// largest a site plausibly serves and keep a hostile one from taking the memory (an
// 8000 × 8000 picture decodes to 256 MB).
inline constexpr std::int64_t max_cover_bytes = 16 * 1024 * 1024;
inline constexpr int max_cover_side = 8000;

// A cover decoded for the window, off its thread.
struct CoverPicture {
    QImage image;    // null when there is nothing to show
    QString refused; // why the picture was not decoded (over a cap); empty otherwise
};

// Decodes `bytes` once the header's size is within the caps. Empty bytes or bytes that are
// no picture give a null image and no reason. Safe on any thread.
CoverPicture decode_cover(const Bytes& bytes);

} // namespace lumavex
