#pragma once

#include "platform/text.h"

namespace lumavex {

// The picture shown for a novel whose page has no cover: a PNG of 394 × 358 pixels, 8-bit
// RGB, built into the program.
const Bytes& placeholder_picture();

} // namespace lumavex
