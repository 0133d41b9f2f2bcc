// The character-set step on arbitrary response bodies.
#include "fuzz_input.h"
#include "web/charset_step.h"

using namespace lumavex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Bytes body(data, data + size);
    const Text page = page_text_of(body);
    FUZZ_CHECK(page.view().find('\0') == std::string_view::npos);
    return 0;
}
