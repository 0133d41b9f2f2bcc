#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace lumavex::book {

struct ZipItem {
    std::string name;      // the path in the archive, "/"-separated, ASCII
    std::string_view data; // must stay valid until write_zip returns
    bool deflate = true;   // false: stored as it is (the mimetype)
};

struct ZipResult {
    std::string bytes;
    std::string error; // libzip's message when the archive could not be made; empty otherwise
};

// Deflate's level for the book: zlib's default, what gzip -6 does.
inline constexpr int deflate_level = 6;

// A zip archive of the items in their order, made in memory by libzip: no extra fields, no
// data descriptors (the sizes stand in each local header), every entry dated `modified`.
ZipResult write_zip(const std::vector<ZipItem>& items, std::time_t modified);

} // namespace lumavex::book
