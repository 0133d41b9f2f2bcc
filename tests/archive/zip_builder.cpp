/*
 * Builds zip archives byte by byte for tests, and supplies raw deflate and bzip2 compressors, the
 * zip CRC, and readers for the general-purpose flags of a chosen header. build_zip writes each
 * entry's local header and data straight into the archive. Meanwhile it collects that entry's
 * central directory record in a separate buffer. After the last entry it appends that buffer and
 * the end-of-central-directory record that points back to it. local_flags and central_flags find a
 * header by counting matches of its four-byte signature anywhere in the bytes, including any
 * inside names or data.
 */
#include "zip_builder.h"

#include <stdexcept>

#include <bzlib.h>
#include <zlib.h>

namespace lumavex::test {

namespace {

// Appends the low `bytes` bytes of value, least significant first, because zip fields are
// little-endian; e.g. put(out, 0x0314, 2) appends 0x14 and then 0x03.
void put(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint16_t get16(const std::string& bytes, std::size_t at)
{
    // Reads a little-endian 16-bit field; at() throws std::out_of_range if either byte lies past
    // the end.
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes.at(at))
                                      | (static_cast<unsigned char>(bytes.at(at + 1)) << 8));
}

} // namespace

std::string raw_deflate(const std::string& data)
{
    // A window of -15 makes zlib write raw deflate with no zlib header or checksum, the form zip
    // method 8 stores.
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // Sizing the output with deflateBound lets a single deflate call with Z_FINISH finish the
    // whole stream.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    // zlib's next_in is non-const, so the const is cast away; deflate only reads the input.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    // The buffer shrinks to the bytes actually written before the status is checked.
    out.resize(stream.total_out);
    // deflateEnd runs before the status check, so the stream is released even when the function
    // then throws.
    deflateEnd(&stream);
    if (status != Z_STREAM_END)
        throw std::runtime_error("deflate");
    return out;
}

std::string bzip2(const std::string& data)
{
    // The room is the input plus 1% plus 600 bytes; e.g. 10,000 input bytes get a 10,700-byte
    // buffer.
    auto size = static_cast<unsigned int>(data.size() + data.size() / 100 + 600);
    std::string out(size, '\0');
    // Block size 9, no verbose output, default work factor; on success the call sets size to the
    // bytes it wrote, which the resize below keeps.
    if (BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(data.data()),
                                 static_cast<unsigned int>(data.size()), 9, 0, 0)
        != BZ_OK)
        throw std::runtime_error("bzip2");
    out.resize(size);
    return out;
}

std::uint32_t zip_crc(const std::string& data)
{
    // Seeding crc32 with 0 gives the plain CRC-32 value that zip headers store.
    return static_cast<std::uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

namespace {

// Returns the offset of the n-th match (from 0) of the 4-byte signature, or throws
// std::out_of_range when there are fewer than n + 1 matches.
std::size_t nth(const std::string& zip, const char* signature, std::size_t n)
{
    std::size_t at = 0;
    for (std::size_t i = 0;; ++i, ++at) {
        // Each search starts one byte past the previous match, so overlapping matches are each
        // counted.
        at = zip.find(std::string(signature, 4), at);
        if (at == std::string::npos)
            throw std::out_of_range("no such header");
        if (i == n)
            return at;
    }
}

} // namespace

std::string build_zip(const std::vector<ZipEntry>& entries)
{
    std::string zip;
    std::string directory;
    for (const ZipEntry& entry : entries) {
        // A folder is written with no content, whatever its data holds.
        const std::string& content = entry.kind == ZipEntry::Kind::folder ? std::string() : entry.data;
        // Only files are ever deflated; a symbolic link's target stays stored even when deflate is
        // set.
        const bool deflated = entry.deflate && entry.kind == ZipEntry::Kind::file;
        // Packed bytes go in exactly as given, and `data` is not used for them.
        const std::string stored = entry.packed ? *entry.packed : deflated ? raw_deflate(content) : content;
        // The crc and declared_size overrides let a test write a wrong checksum or a size that
        // lies; otherwise they come from the real content.
        const auto crc = entry.crc ? *entry.crc : zip_crc(content);
        const auto size = entry.declared_size.value_or(static_cast<std::uint32_t>(content.size()));
        // Bit 11 of the general-purpose flags is the UTF-8 name flag.
        const std::uint16_t flags = entry.utf8_flag ? 0x0800 : 0;
        // Method 0 means stored and 8 means deflate; a packed entry takes its own method
        // unchanged.
        const std::uint16_t method = entry.packed ? entry.method : deflated ? 8 : 0;
        // Unix type and permission bits: a regular file 0644, a folder 0755, a symbolic link 0777.
        std::uint32_t mode = 0100644;
        if (entry.kind == ZipEntry::Kind::folder)
            mode = 040755;
        else if (entry.kind == ZipEntry::Kind::symlink)
            mode = 0120777;
        // The local header's offset is kept so that the central record can point back to it.
        const auto offset = static_cast<std::uint32_t>(zip.size());

        // The local header's fixed part is 30 bytes. With no extra field, the entry's data starts
        // 30 + name length bytes after this signature.
        put(zip, 0x04034b50, 4);
        put(zip, method == 12 ? 46 : 20, 2); // version needed: 2.0, 4.6 for bzip2
        put(zip, flags, 2);
        put(zip, method, 2);
        put(zip, 0x6000, 2); // 12:00
        put(zip, 0x5B21, 2); // 2025-09-01
        put(zip, crc, 4);
        // The compressed size is the length of the bytes actually written; the uncompressed size
        // is the real or declared one.
        put(zip, static_cast<std::uint32_t>(stored.size()), 4);
        put(zip, size, 4);
        put(zip, static_cast<std::uint32_t>(entry.name.size()), 2);
        put(zip, 0, 2);
        zip += entry.name;
        zip += stored;

        // The central directory record repeats the local header's method, flags, time, checksum
        // and sizes.
        put(directory, 0x02014b50, 4);
        put(directory, 0x0314, 2); // made by: Unix, 2.0 (the external attributes hold a mode)
        put(directory, method == 12 ? 46 : 20, 2);
        put(directory, flags, 2);
        put(directory, method, 2);
        put(directory, 0x6000, 2);
        put(directory, 0x5B21, 2);
        put(directory, crc, 4);
        put(directory, static_cast<std::uint32_t>(stored.size()), 4);
        put(directory, size, 4);
        put(directory, static_cast<std::uint32_t>(entry.name.size()), 2);
        put(directory, 0, 2); // extra
        put(directory, 0, 2); // comment
        put(directory, 0, 2); // disk
        put(directory, 0, 2); // internal attributes
        // The mode goes into the high 16 bits of the external attributes; e.g. 0100644 (0x81A4) is
        // written as 0x81A40000.
        put(directory, mode << 16, 4);
        put(directory, offset, 4);
        directory += entry.name;
    }
    // The directory starts where the last entry's data ends, and this offset is stored in the end
    // record.
    const auto directory_offset = static_cast<std::uint32_t>(zip.size());
    zip += directory;
    // End record: both disk numbers 0, the entry count for this disk and in total, the directory's
    // size and offset, and a comment length of 0.
    put(zip, 0x06054b50, 4);
    put(zip, 0, 2);
    put(zip, 0, 2);
    put(zip, static_cast<std::uint32_t>(entries.size()), 2); // fewer than 65,536 entries: no Zip64
    put(zip, static_cast<std::uint32_t>(entries.size()), 2);
    put(zip, static_cast<std::uint32_t>(directory.size()), 4);
    put(zip, directory_offset, 4);
    put(zip, 0, 2);
    return zip;
}

std::uint16_t local_flags(const std::string& zip, std::size_t n)
{
    // The flags sit at offset 6 of a local header, after the 4-byte signature and the 2-byte
    // version needed.
    return get16(zip, nth(zip, "PK\x03\x04", n) + 6);
}

std::uint16_t central_flags(const std::string& zip, std::size_t n)
{
    // In a central record the flags sit at offset 8, after the signature, version made by and
    // version needed.
    return get16(zip, nth(zip, "PK\x01\x02", n) + 8);
}

} // namespace lumavex::test
