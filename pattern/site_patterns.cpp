/*
 * Converts the UTF-8 literal to Text; for charset="gbk", group 1 holds gbk.
 */
#include "pattern/site_patterns.h"

#include "platform/codepage.h"

namespace lumavex {

Text charset_meta_pattern()
{
    return from_utf8(R"re(<meta.+?charset=[^\w]?([-\w]+))re");
}

} // namespace lumavex
