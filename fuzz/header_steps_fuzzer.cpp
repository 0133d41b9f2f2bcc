// The request header and cookie steps on arbitrary blocks, cookie texts and response lines.
#include "fuzz_input.h"
#include "web/cookies.h"
#include "web/header_block.h"
#include "web/page_request.h"
#include "web/text_helpers.h"

using namespace lumavex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto in = fuzz::pieces(data, size, 4);
    const Text& block = in[0];
    const Text& cookies = in[1];

    const Text normalised = normalise_header_names(block);
    // No line end after the last line (searched as every search is, by characters).
    const std::size_t last_line_end = find_last_text(normalised, ascii("\r\n"));
    FUZZ_CHECK(last_line_end == Text::npos || last_line_end + 2 < normalised.size());
    apply_connection_rule(normalised);
    apply_connection_rule(block);
    append_cookie_line(normalised, cookies);
    build_request_header_block(block, HttpVerb::post, cookies, true, true);
    build_request_header_block(block, HttpVerb::get, cookies, false, false);
    header_value(block, in[2]);

    Text returned;
    Text redirect;
    for (const Text& line : split_text(in[3], ascii("\r\n")))
        examine_response_line(line, returned, redirect);

    Text old_text = cookies;
    Text new_text = in[2];
    const Text merged = merge_cookie_text(old_text, new_text);
    FUZZ_CHECK(merged == old_text);
    join_distinct(in[2], ascii("; "));
    return 0;
}
