/*
 * Checks that cover bytes are a whole, undamaged JPEG, PNG or GIF picture of bounded size.
 * check_cover recognises the kind by its leading signature, refuses files over max_cover_bytes,
 * and hands the bytes to that kind's checker. libjpeg and libpng decode every row into a one-row
 * buffer and report failure through setjmp and longjmp; GIF is parsed by hand down to its LZW
 * data. Each checker returns a CoverCheck with a PictureFault and any decoder message, and
 * check_book_cover maps it onto a BookError. No pixels are kept: decoding only looks for damage.
 */
#include "book/cover_image.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace lumavex::book {

namespace {

CoverCheck damaged(PictureFault fault, std::string decoder_words = {})
{
    CoverCheck check;
    check.problem = CoverCheck::Problem::damaged;
    check.fault = fault;
    check.decoder_words = std::move(decoder_words);
    return check;
}

CoverCheck too_large()
{
    CoverCheck check;
    check.problem = CoverCheck::Problem::too_large;
    return check;
}

bool too_many_pixels(std::uint64_t width, std::uint64_t height)
{
    // The sides are 64-bit, so the product cannot overflow; a zero side is not counted as too
    // large and is left to the decoder or the GIF size check.
    return width == 0 || height == 0 ? false : width * height > max_cover_pixels;
}

// --- JPEG -----------------------------------------------------------------------------

struct JpegFailure {
    // manager must stay the first member: info->err points at it, and the callbacks cast that
    // pointer back to JpegFailure.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char words[JMSG_LENGTH_MAX];
    bool warned;
};

void jpeg_fail(j_common_ptr info)
{
    // libjpeg's error_exit must not return; the message is formatted into words and control jumps
    // back to the setjmp in check_jpeg.
    auto* failure = reinterpret_cast<JpegFailure*>(info->err);
    (*info->err->format_message)(info, failure->words);
    std::longjmp(failure->jump, 1);
}

// Warnings (level -1) are what libjpeg says of corrupt or missing data it papers over, a
// truncated file among them: each is damage. Trace messages (levels above 0) are not.
void jpeg_message(j_common_ptr info, int level)
{
    auto* failure = reinterpret_cast<JpegFailure*>(info->err);
    // Only the first warning's text is kept, so the report names the earliest damage.
    if (level < 0 && !failure->warned) {
        failure->warned = true;
        (*info->err->format_message)(info, failure->words);
    }
}

// Decodes into one row at a time; no C++ object lives between setjmp and the calls that
// may jump back to it.
CoverCheck check_jpeg(std::string_view bytes)
{
    // On the heap, so that nothing setjmp returns to lives in a register.
    const auto state = std::make_unique<std::pair<jpeg_decompress_struct, JpegFailure>>();
    jpeg_decompress_struct& info = state->first;
    JpegFailure& failure = state->second;
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpeg_fail;
    failure.manager.emit_message = jpeg_message;
    // volatile, so its value is defined after a longjmp back to the setjmp below.
    volatile bool oversized = false;
    // setjmp returns non-zero when jpeg_fail jumps here from a later libjpeg call. The
    // decompressor is then destroyed, and the formatted message becomes the fault's words.
    if (setjmp(failure.jump) != 0) {
        jpeg_destroy_decompress(&info);
        if (oversized)
            return too_large();
        return damaged(PictureFault::decoder, failure.words);
    }
    jpeg_create_decompress(&info);
    // check_cover has already limited the size to max_cover_bytes before this runs.
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    // The size comes from the header, so an oversized picture is refused before any pixel memory
    // is set up.
    if (too_many_pixels(info.image_width, info.image_height)) {
        oversized = true;
        jpeg_destroy_decompress(&info);
        return too_large();
    }
    jpeg_start_decompress(&info);
    // One row of output_width × output_components samples from libjpeg's image pool, which
    // jpeg_destroy_decompress frees; every scanline is decoded into it and dropped.
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                               info.output_width * static_cast<JDIMENSION>(info.output_components), 1);
    // Decoding stops at the first warning, since one warning is enough to mark the picture
    // damaged.
    while (info.output_scanline < info.output_height && !failure.warned)
        jpeg_read_scanlines(&info, row, 1);
    // finish runs only for a picture that decoded without a warning.
    if (!failure.warned)
        jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    if (failure.warned)
        return damaged(PictureFault::decoder, failure.words);
    return {};
}

// --- PNG ------------------------------------------------------------------------------

struct PngSource {
    const unsigned char* data;
    std::size_t left;
    char words[256];
    bool ended_early;
};

void png_take(png_structp png, png_bytep out, png_size_t length)
{
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    // A read past the end sets ended_early and raises a libpng error, which leaves through
    // png_fail, so the memcpy below never runs past the bytes.
    if (length > source->left) {
        source->ended_early = true;
        png_error(png, "the file ends early");
    }
    std::memcpy(out, source->data, length);
    source->data += length;
    source->left -= length;
}

void png_fail(png_structp png, png_const_charp message)
{
    auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
    // snprintf cuts the message to the 256-byte buffer and always ends it with a null.
    std::snprintf(source->words, sizeof source->words, "%s", message);
    png_longjmp(png, 1);
}

// Warnings are ignored; png_set_benign_errors below turns the benign ones into errors.
void png_note(png_structp, png_const_charp) {}

CoverCheck check_png(std::string_view bytes)
{
    // On the heap, so that nothing setjmp returns to lives in a register.
    const auto held = std::make_unique<PngSource>(PngSource{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), {}, false});
    PngSource& source = *held;
    // source is the error pointer from which png_fail gets the buffer for words.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, png_fail, png_note);
    if (png == nullptr)
        return damaged(PictureFault::out_of_memory);
    png_infop info = png_create_info_struct(png);
    // volatile, like oversized, so the cleanup branch sees the value set before a longjmp.
    png_bytep volatile row = nullptr;
    volatile bool oversized = false;
    // A missing info struct takes this branch without calling setjmp. The refusal by size and the
    // early end both go through png_error and also fill words, so they are tested first; only with
    // no words at all is the failure taken for lack of memory.
    if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
        if (row != nullptr)
            png_free(png, row);
        png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        if (oversized)
            return too_large();
        if (source.ended_early)
            return damaged(PictureFault::ends_early);
        if (source.words[0] == '\0')
            return damaged(PictureFault::out_of_memory);
        return damaged(PictureFault::decoder, source.words);
    }
    // libpng now pulls its input from source through png_take.
    png_set_read_fn(png, &source, png_take);
    // Every rule libpng can be lenient about is kept: a bad CRC or a benign error fails.
    png_set_benign_errors(png, 0);
    png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (too_many_pixels(width, height)) {
        oversized = true;
        png_error(png, "too many pixels");
    }
    // The pass count is 7 for an Adam7-interlaced picture and 1 otherwise; each pass reads height
    // rows into the same buffer.
    const int passes = png_set_interlace_handling(png);
    // Must come before png_get_rowbytes, so the row size reflects the transformations set above.
    png_read_update_info(png, info);
    row = static_cast<png_bytep>(png_malloc(png, png_get_rowbytes(png, info)));
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(png, row, nullptr);
    // Reads the chunks after the image data up to IEND, so damage after the pixels is found too.
    png_read_end(png, nullptr);
    png_free(png, row);
    // Cleared so the cleanup branch cannot free the row a second time.
    row = nullptr;
    png_destroy_read_struct(&png, &info, nullptr);
    return {};
}

// --- GIF ------------------------------------------------------------------------------

// A reader of a GIF's bytes that fails at the end instead of reading past it.
class GifBytes final {
public:
    explicit GifBytes(std::string_view bytes) : m_bytes(bytes) {}
    bool take(std::size_t count, std::string_view& out)
    {
        // Written as count > size − m_at, so the test cannot overflow; m_at never passes the size.
        if (count > m_bytes.size() - m_at)
            return false;
        out = m_bytes.substr(m_at, count);
        m_at += count;
        return true;
    }
    bool byte(unsigned& out)
    {
        std::string_view one;
        if (!take(1, one))
            return false;
        out = static_cast<unsigned char>(one[0]);
        return true;
    }
    bool word(unsigned& out)
    {
        unsigned low = 0;
        unsigned high = 0;
        if (!byte(low) || !byte(high))
            return false;
        // GIF words are little-endian: the bytes 0x40 0x01 give 320.
        out = low | (high << 8);
        return true;
    }
    // The data sub-blocks up to the empty one, joined (into `data` when given).
    bool blocks(std::string* data)
    {
        // Each sub-block is a length byte and that many bytes; a zero length ends the sequence.
        for (unsigned size = 0;;) {
            if (!byte(size))
                return false;
            if (size == 0)
                return true;
            std::string_view block;
            if (!take(size, block))
                return false;
            if (data != nullptr)
                data->append(block);
        }
    }

private:
    std::string_view m_bytes;
    std::size_t m_at = 0;
};

// GIF's LZW codes are at most 12 bits wide.
constexpr unsigned gif_max_codes = 4096;

// Decodes an image's LZW data far enough to know it yields `pixels` colour indices, each
// below `colours`; false when it is damaged.
bool gif_lzw_holds(const std::string& data, unsigned minimum_size, std::uint64_t pixels, unsigned colours)
{
    // GIF allows minimum code sizes from 2 to 8.
    if (minimum_size < 2 || minimum_size > 8)
        return false;
    // Example: minimum_size 2 gives clear 4, end 5, a first free code of 6, and codes that start 3
    // bits wide.
    const unsigned clear = 1u << minimum_size;
    const unsigned end = clear + 1;
    // Only each code's string length and its first and last index are kept. That is enough to
    // count pixels and check each new index against colours without building the strings.
    std::vector<std::uint16_t> length(gif_max_codes, 0);
    std::vector<std::uint8_t> first(gif_max_codes, 0);
    std::vector<std::uint8_t> last(gif_max_codes, 0);
    for (unsigned code = 0; code < clear; ++code) {
        length[code] = 1;
        first[code] = last[code] = static_cast<std::uint8_t>(code);
    }
    unsigned next = clear + 2;
    unsigned size = minimum_size + 1;
    int previous = -1;
    std::uint64_t produced = 0;
    std::uint32_t bits = 0;
    unsigned held = 0;
    std::size_t at = 0;
    for (;;) {
        // Codes are packed least significant bit first.
        while (held < size && at < data.size()) {
            bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[at++])) << held;
            held += 8;
        }
        if (held < size)
            return produced >= pixels; // the data ends without an end code
        const unsigned code = bits & ((1u << size) - 1);
        bits >>= size;
        held -= size;
        if (code == clear) {
            next = clear + 2;
            size = minimum_size + 1;
            previous = -1;
            continue;
        }
        if (code == end)
            return produced >= pixels;
        // The first code at the start or after a clear must be a literal index below both clear
        // and colours.
        if (previous < 0) {
            if (code >= clear || code >= colours)
                return false;
            produced += 1;
            previous = static_cast<int>(code);
            continue;
        }
        std::uint8_t head = 0;
        // A known code yields its whole string; its last index is checked here and its first below
        // as head.
        if (code < next) {
            head = first[code];
            produced += length[code];
            if (last[code] >= colours)
                return false;
        } else if (code == next) {
            head = first[previous];
            produced += length[previous] + 1u;
        } else {
            return false;
        }
        if (head >= colours)
            return false;
        // A full table of 4096 codes adds no entries and stays at 12 bits until a clear.
        if (next < gif_max_codes) {
            length[next] = static_cast<std::uint16_t>(length[previous] + 1);
            first[next] = first[previous];
            last[next] = head;
            ++next;
            // Example: with minimum_size 2, defining entry 7 makes next 8, and codes grow to 4
            // bits.
            if (next == (1u << size) && size < 12)
                ++size;
        }
        previous = static_cast<int>(code);
        // Once enough indices are decoded, the rest of the data is not examined.
        if (produced >= pixels)
            return true;
    }
}

CoverCheck check_gif(std::string_view bytes)
{
    GifBytes in(bytes);
    std::string_view header;
    unsigned width = 0;
    unsigned height = 0;
    unsigned flags = 0;
    unsigned ignored = 0;
    // The 6-byte signature (already matched by cover_kind), the screen width and height, the
    // packed flags, then the background index and aspect byte, which are not used.
    if (!in.take(6, header) || !in.word(width) || !in.word(height) || !in.byte(flags) || !in.byte(ignored)
        || !in.byte(ignored))
        return damaged(PictureFault::gif_header_cut);
    if (width == 0 || height == 0)
        return damaged(PictureFault::gif_no_size);
    if (too_many_pixels(width, height))
        return too_large();
    std::string_view table;
    // Bit 0x80 marks a global table of 2 << (flags & 7) entries of 3 bytes each: flags 0xF7 gives
    // 256 colours and 768 bytes.
    const unsigned global_colours = (flags & 0x80) != 0 ? 2u << (flags & 0x07) : 0;
    if (!in.take(3 * global_colours, table))
        return damaged(PictureFault::gif_colour_table_cut);
    std::size_t images = 0;
    for (;;) {
        unsigned kind = 0;
        if (!in.byte(kind))
            return damaged(PictureFault::gif_no_trailer);
        // 0x3B is the trailer, 0x21 an extension whose label and sub-blocks are skipped, and 0x2C
        // an image descriptor; any other byte is damage.
        if (kind == 0x3B)
            break;
        if (kind == 0x21) {
            unsigned label = 0;
            if (!in.byte(label) || !in.blocks(nullptr))
                return damaged(PictureFault::gif_extension_cut);
            continue;
        }
        if (kind != 0x2C)
            return damaged(PictureFault::gif_unknown_block);
        unsigned left = 0;
        unsigned top = 0;
        unsigned image_width = 0;
        unsigned image_height = 0;
        unsigned image_flags = 0;
        unsigned code_size = 0;
        if (!in.word(left) || !in.word(top) || !in.word(image_width) || !in.word(image_height) || !in.byte(image_flags))
            return damaged(PictureFault::gif_image_header_cut);
        const unsigned local_colours = (image_flags & 0x80) != 0 ? 2u << (image_flags & 0x07) : 0;
        // A local table takes the place of the global one for this image only.
        const unsigned colours = local_colours != 0 ? local_colours : global_colours;
        if (!in.take(3 * local_colours, table))
            return damaged(PictureFault::gif_image_colours_cut);
        if (colours == 0)
            return damaged(PictureFault::gif_image_without_colours);
        // Each side is at most 65535, so the sums cannot overflow unsigned.
        if (image_width == 0 || image_height == 0 || left + image_width > width || top + image_height > height)
            return damaged(PictureFault::gif_image_outside);
        std::string data;
        if (!in.byte(code_size) || !in.blocks(&data))
            return damaged(PictureFault::gif_image_data_cut);
        // Every pixel of the image rectangle needs an index, whether the image is interlaced or
        // not.
        if (!gif_lzw_holds(data, code_size, std::uint64_t{image_width} * image_height, colours))
            return damaged(PictureFault::gif_image_data_damaged);
        ++images;
    }
    // A file that holds only extensions and a trailer has no picture.
    if (images == 0)
        return damaged(PictureFault::gif_no_image);
    return {};
}

} // namespace

std::optional<CoverKind> cover_kind(std::string_view bytes)
{
    // The leading signatures of JPEG, PNG and GIF decide the kind; that kind's checker examines
    // the rest.
    if (bytes.substr(0, 3) == "\xFF\xD8\xFF")
        return CoverKind{"image/jpeg", "cover.jpg"};
    if (bytes.substr(0, 8) == "\x89PNG\r\n\x1A\n")
        return CoverKind{"image/png", "cover.png"};
    if (bytes.substr(0, 6) == "GIF87a" || bytes.substr(0, 6) == "GIF89a")
        return CoverKind{"image/gif", "cover.gif"};
    return std::nullopt;
}

CoverCheck check_cover(std::string_view bytes)
{
    CoverCheck check;
    const std::optional<CoverKind> kind = cover_kind(bytes);
    // The signature is tested before the size, so a large file that is not a picture is reported
    // as not_a_picture.
    if (!kind) {
        check.problem = CoverCheck::Problem::not_a_picture;
        return check;
    }
    if (bytes.size() > max_cover_bytes)
        return too_large();
    const std::string_view type = kind->media_type;
    // cover_kind yields only three media types, so the last branch is GIF.
    if (type == "image/jpeg")
        check = check_jpeg(bytes);
    else if (type == "image/png")
        check = check_png(bytes);
    else
        check = check_gif(bytes);
    // kind is set only for a picture that passed.
    if (check.ok())
        check.kind = kind;
    return check;
}

namespace {

BookError broken_picture(const CoverCheck& check)
{
    BookError error = book_error(BookErrorKind::broken_picture);
    error.picture_fault = check.fault;
    error.library_words = check.decoder_words;
    return error;
}

} // namespace

Result<Done, BookError> check_book_cover(std::string_view bytes)
{
    const CoverCheck check = check_cover(bytes);
    switch (check.problem) {
    case CoverCheck::Problem::none:
        return Done{};
    case CoverCheck::Problem::not_a_picture:
        return book_error(BookErrorKind::not_a_picture, {}, 0);
    case CoverCheck::Problem::damaged:
        return broken_picture(check);
    case CoverCheck::Problem::too_large:
        return book_error(BookErrorKind::picture_too_large, {}, 0);
    }
    // Reached only by a problem value outside the listed cases.
    return broken_picture(check);
}

} // namespace lumavex::book
