#pragma once

#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct zip_source;

namespace lumavex::book {

struct ZipItem {
    std::string name; // the path in the archive, "/"-separated, ASCII
    // The content: either at hand (it must stay valid until write_zip returns), or made by
    // `render` when the archive is written and dropped right after it is packed, so that a
    // book's chapters are never all in memory at once.
    std::string_view data;
    std::function<std::string()> render;
    bool deflate = true; // false: stored as it is (the mimetype, pictures)
};

// A finished zip archive, held in memory by the zip library until it is copied or written.
class ZipBytes final {
public:
    explicit ZipBytes(zip_source* buffer);
    ~ZipBytes();
    ZipBytes(ZipBytes&&) noexcept;
    ZipBytes& operator=(ZipBytes&&) noexcept;
    ZipBytes(const ZipBytes&) = delete;
    ZipBytes& operator=(const ZipBytes&) = delete;

    std::uint64_t size() const { return m_size; }
    // The archive's bytes appended to `out`; false when memory ran out.
    bool append_to(std::string& out) const;
    // The archive written to an open file; 0, or the errno of the failed write (ECANCELED
    // once `cancel` is set, looked at between blocks).
    int write_to(int fd, const std::atomic<bool>* cancel = nullptr) const;

private:
    zip_source* m_buffer = nullptr;
    std::uint64_t m_size = 0;
};

struct ZipResult {
    std::unique_ptr<ZipBytes> bytes; // set when the archive was made
    std::string error;               // libzip's message otherwise
};

// Deflate's level for the book: zlib's default, what gzip -6 does.
inline constexpr int deflate_level = 6;

// A zip archive of the items in their order, made in memory by libzip: no extra fields, no
// data descriptors (the sizes stand in each local header), every entry dated `modified`.
// Setting `cancel` stops it (between pieces the library compresses): no bytes, and the error
// is zip_cancelled_message.
ZipResult write_zip(const std::vector<ZipItem>& items, std::time_t modified, const std::atomic<bool>* cancel = nullptr);
inline constexpr const char* zip_cancelled_message = "cancelled";

} // namespace lumavex::book
