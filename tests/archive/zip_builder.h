#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumavex::test {

// A zip archive written byte by byte, so a test decides every field that matters: the name's
// bytes and whether the "UTF-8 name" flag (general-purpose bit 11) is set, stored, deflated or
// bzip2 data, a wrong checksum, a size that lies, symbolic links and folders (Unix modes in
// the external attributes).
struct ZipEntry {
    enum class Kind { file, folder, symlink };

    ZipEntry(std::string name_bytes, std::string content, bool utf8 = false, bool deflated = false,
             Kind entry_kind = Kind::file)
        : name(std::move(name_bytes)), data(std::move(content)), utf8_flag(utf8), deflate(deflated), kind(entry_kind)
    {
    }

    std::string name;     // bytes as stored
    std::string data;     // a file's content, or a symbolic link's target
    bool utf8_flag = false;
    bool deflate = false;
    Kind kind = Kind::file;
    std::optional<std::uint32_t> crc; // written instead of the real checksum
    // Written instead of the real uncompressed size, in both headers.
    std::optional<std::uint32_t> declared_size;
    // Data already compressed with `method` (8 deflate, 12 bzip2), written as it is; `data`
    // is then ignored, and crc and declared_size must be given. Lets a test repeat one large
    // compressed entry without holding its content.
    std::optional<std::string> packed;
    std::uint16_t method = 0;
};

// Compressed data for ZipEntry::packed: raw deflate (method 8) and bzip2 (method 12).
std::string raw_deflate(const std::string& data);
std::string bzip2(const std::string& data);
// The zip checksum of `data`.
std::uint32_t zip_crc(const std::string& data);

std::string build_zip(const std::vector<ZipEntry>& entries);

// The general-purpose flags of the n-th local header and of the n-th central directory
// header (from 0), read back from the bytes.
std::uint16_t local_flags(const std::string& zip, std::size_t n);
std::uint16_t central_flags(const std::string& zip, std::size_t n);

} // namespace lumavex::test
