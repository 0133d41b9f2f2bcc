#pragma once

#include "platform/text.h"

namespace lumavex {

// The page text of a response body: the body read as code page 936 up to its first zero
// byte, or, when a meta tag in the first 1024 bytes of that reading declares a character set,
// the whole body decoded with the encoding that the WHATWG Encoding Standard reads for that
// label (without letter case and surrounding white space). A GBK label (gbk, gb2312, x-gbk,
// chinese, ...) and a name that is no label leave the code page 936 reading. Processes the
// pending UI events after the decision (when the search ran) and once at the end.
Text page_text_of(const Bytes& body);

} // namespace lumavex
