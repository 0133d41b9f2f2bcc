/*
 * Builds two binary file formats in memory as byte strings: an RGB PNG whose rows are deflated
 * with zlib, and a zip archive holding one stored file. Both writers share small helpers that
 * append fixed-width integers, big-endian for PNG and little-endian for zip, and both checksum
 * with zlib's CRC-32.
 */
#include "demo/binary_writers.h"

#include <zlib.h>

namespace lumavex::demo {

namespace {

// Appends the four bytes most significant first, as PNG lengths and checksums need: 0x0000000D
// becomes 00 00 00 0D.
void put_u32_be(std::string& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((v >> shift) & 0xFF);
}

// Appends the low `bytes` bytes least significant first, as zip fields need; any higher bytes of v
// are dropped, so a 2-byte field keeps only the low 16 bits.
void put_le(std::string& out, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint32_t crc_of(const std::string& data)
{
    return static_cast<std::uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// The length counts only the data, while the CRC covers the four type bytes and the data together,
// so `typed` is built once and serves for both.
void put_chunk(std::string& out, const char* type, const std::string& data)
{
    put_u32_be(out, static_cast<std::uint32_t>(data.size()));
    const std::string typed = std::string(type, 4) + data;
    out += typed;
    put_u32_be(out, crc_of(typed));
}

} // namespace

std::string write_png(int width, int height, const std::vector<Rgb>& pixels)
{
    std::string raw;
    // Each row is one filter byte plus three bytes per pixel, so a 180-pixel row takes 541 bytes;
    // `pixels` must hold width × height entries, row by row.
    raw.reserve(static_cast<std::size_t>(height) * (static_cast<std::size_t>(width) * 3 + 1));
    for (int y = 0; y < height; ++y) {
        raw += '\0'; // filter: none
        for (int x = 0; x < width; ++x) {
            const Rgb& p = pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
            raw += static_cast<char>(p.r);
            raw += static_cast<char>(p.g);
            raw += static_cast<char>(p.b);
        }
    }
    // compressBound gives the worst-case deflate size, and the buffer is shrunk afterwards to the
    // size compress2 reports.
    uLongf compressed_size = compressBound(static_cast<uLong>(raw.size()));
    std::string compressed(compressed_size, '\0');
    compress2(reinterpret_cast<Bytef*>(compressed.data()), &compressed_size, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), 9);
    compressed.resize(compressed_size);

    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    put_u32_be(header, static_cast<std::uint32_t>(width));
    put_u32_be(header, static_cast<std::uint32_t>(height));
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8-bit RGB, deflate, no interlace
    put_chunk(png, "IHDR", header);
    put_chunk(png, "IDAT", compressed);
    put_chunk(png, "IEND", "");
    return png;
}

std::string write_zip(const std::string& name, const std::string& content)
{
    const std::uint32_t crc = crc_of(content);
    const auto size = static_cast<std::uint32_t>(content.size());
    const auto name_length = static_cast<std::uint32_t>(name.size());

    std::string zip;
    put_le(zip, 0x04034b50, 4); // local file header
    put_le(zip, 10, 2);         // version needed
    put_le(zip, 0x0800, 2);     // flags: the name is UTF-8
    put_le(zip, 0, 2);          // stored
    put_le(zip, 0, 2);          // time
    put_le(zip, 0x5D8D, 2);     // date 2026-12-13
    put_le(zip, crc, 4);
    put_le(zip, size, 4);
    put_le(zip, size, 4);
    put_le(zip, name_length, 2);
    put_le(zip, 0, 2);
    zip += name;
    zip += content;

    // The local header takes 30 bytes, so the central directory starts at 30 + name + content
    // bytes; with a single entry, its local header offset stays 0.
    const auto directory_offset = static_cast<std::uint32_t>(zip.size());
    put_le(zip, 0x02014b50, 4); // central directory entry
    put_le(zip, 20, 2);
    put_le(zip, 10, 2);
    put_le(zip, 0x0800, 2);
    put_le(zip, 0, 2);
    put_le(zip, 0, 2);
    put_le(zip, 0x5D8D, 2);
    put_le(zip, crc, 4);
    put_le(zip, size, 4);
    put_le(zip, size, 4);
    put_le(zip, name_length, 2);
    put_le(zip, 0, 2); // extra
    put_le(zip, 0, 2); // comment
    put_le(zip, 0, 2); // disk
    put_le(zip, 0, 2); // internal attributes
    put_le(zip, 0, 4); // external attributes
    put_le(zip, 0, 4); // local header offset
    zip += name;
    const auto directory_size = static_cast<std::uint32_t>(zip.size()) - directory_offset;

    put_le(zip, 0x06054b50, 4); // end of central directory
    put_le(zip, 0, 2);
    put_le(zip, 0, 2);
    put_le(zip, 1, 2);
    put_le(zip, 1, 2);
    put_le(zip, directory_size, 4);
    put_le(zip, directory_offset, 4);
    put_le(zip, 0, 2);
    return zip;
}

} // namespace lumavex::demo
