#pragma once

#include "platform/text.h"

namespace lumavex {

// The page text of a response body: the body read as code page 936 up to its first zero
// byte, or, when a meta tag in the first 1024 bytes of that reading declares a character set
// other than "gbk" and "gb2312" (letter case counting), the whole body decoded with that set.
// An unknown set name leaves the code page 936 reading. Processes the pending UI events after
// the decision (when the search ran) and once at the end.
Text page_text_of(const Bytes& body);

} // namespace lumavex
