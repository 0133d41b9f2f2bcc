#pragma once

#include <string>
#include <string_view>

namespace lumavex::book {

// The book's identifier: "urn:uuid:" and a UUID (version 8, "custom", RFC 9562) made from a
// 128-bit fingerprint of the text's bytes, the title and the author. The same text, title and
// author always give the same identifier, so a reading system that converts the same novel
// again sees the same book; the cover, the description and the time do not take part. The
// fingerprint is not cryptographic: it tells books apart, it does not guard against forgery.
std::string book_identifier(std::string_view text_bytes, std::string_view title, std::string_view author);

} // namespace lumavex::book
