/*
 * Builds the cover pictures the tests feed to the program, all in memory: the PNG through the demo
 * writer, the JPEG by compressing a generated gradient with libjpeg into a buffer it allocates,
 * the GIF from fixed bytes, and a PNG whose header is rewritten to claim another size.
 */
#include "support/pictures.h"

#include <cstdio>
#include <vector>

#include <jpeglib.h>
#include <zlib.h>

#include "demo/binary_writers.h"

namespace lumavex::test {

std::string png_cover()
{
    return demo::write_png(3, 4, std::vector<demo::Rgb>(12, demo::Rgb{200, 30, 30}));
}

std::string jpeg_cover()
{
    constexpr int width = 16;
    constexpr int height = 8;
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* data = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &data, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    // One RGB row reused for every line: red rises with x (0 to 240 in steps of 16), green with y
    // (0 to 224 in steps of 32), blue stays 128.
    std::vector<unsigned char> row(width * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            row[static_cast<std::size_t>(x * 3)] = static_cast<unsigned char>(x * 16);
            row[static_cast<std::size_t>(x * 3 + 1)] = static_cast<unsigned char>(y * 32);
            row[static_cast<std::size_t>(x * 3 + 2)] = 128;
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    // The bytes are copied out before the compressor is destroyed; the buffer jpeg_mem_dest
    // allocated is the caller's to release with free.
    std::string bytes(reinterpret_cast<const char*>(data), size);
    jpeg_destroy_compress(&info);
    std::free(data);
    return bytes;
}

std::string gif_cover()
{
    static const unsigned char bytes[] = {
        'G', 'I', 'F', '8', '9', 'a', 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, // screen 1 × 1, 2 colours
        0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,                                     // the colour table
        0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00,             // an image of 1 × 1
        0x02, 0x02, 0x44, 0x01, 0x00,                                           // LZW: clear, 0, end
        0x3B};                                                                  // the trailer
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

std::string png_claiming(unsigned width, unsigned height)
{
    std::string png = demo::write_png(1, 1, {demo::Rgb{0, 0, 0}});
    // IHDR's data begins after the signature (8), the length (4) and the type (4).
    for (int i = 0; i < 4; ++i) {
        // Width and height are written big-endian: 65536 becomes 00 01 00 00.
        png[16 + static_cast<std::size_t>(i)] = static_cast<char>((width >> (24 - 8 * i)) & 0xFF);
        png[20 + static_cast<std::size_t>(i)] = static_cast<char>((height >> (24 - 8 * i)) & 0xFF);
    }
    // The chunk CRC covers the 4-byte type and 13 bytes of IHDR data starting at offset 12, and is
    // stored right after them at 29 (8 + 4 + 4 + 13), so the header still checks out.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17);
    for (int i = 0; i < 4; ++i)
        png[29 + static_cast<std::size_t>(i)] = static_cast<char>((crc >> (24 - 8 * i)) & 0xFF);
    return png;
}

} // namespace lumavex::test
