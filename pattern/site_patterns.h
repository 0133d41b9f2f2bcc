#pragma once

#include "platform/text.h"

namespace lumavex {

// The character set a page declares in a meta tag, in group 1.
Text charset_meta_pattern();

} // namespace lumavex
