#include <string>

#include <gtest/gtest.h>

#include "book/cover_image.h"
#include "book/make_epub.h"
#include "support/pictures.h"

using namespace lumavex;
using namespace lumavex::test;

// A cover is decoded whole before it goes into a book: a picture that only begins like one
// is no cover.

namespace {

std::string with_byte(std::string bytes, std::size_t at, char value)
{
    bytes[at] = value;
    return bytes;
}

} // namespace

TEST(CoverImage, OnlyPicturesThatDecodeToTheirEndAreCovers)
{
    using Problem = book::CoverCheck::Problem;
    const std::string png = png_cover();
    const std::string jpeg = jpeg_cover();
    const std::string gif = gif_cover();
    struct Case {
        const char* name;
        std::string bytes;
        Problem problem;
        const char* media_type;                       // when whole
        book::PictureFault fault = book::PictureFault::none; // when damaged and the fault is ours to tell
    };
    const Case cases[] = {
        {"PNG", png, Problem::none, "image/png"},
        {"JPEG", jpeg, Problem::none, "image/jpeg"},
        {"GIF", gif, Problem::none, "image/gif"},
        {"WebP", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), Problem::not_a_picture, nullptr},
        {"nothing", "", Problem::not_a_picture, nullptr},
        // Only the first bytes of a picture: what the signature check let through.
        {"JPEG's first bytes", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10), Problem::damaged, nullptr},
        {"JPEG cut in its scan", jpeg.substr(0, jpeg.size() - 20), Problem::damaged, nullptr},
        {"PNG signature alone", std::string("\x89PNG\r\n\x1A\nnothing"), Problem::damaged, nullptr,
         book::PictureFault::ends_early},
        {"PNG without its end", png.substr(0, png.size() - 12), Problem::damaged, nullptr},
        {"PNG with a bad CRC", with_byte(png, png.size() - 20, '\x55'), Problem::damaged, nullptr},
        {"GIF of 6 bytes", "GIF89a", Problem::damaged, nullptr, book::PictureFault::gif_header_cut},
        {"GIF without its trailer", gif.substr(0, gif.size() - 1), Problem::damaged, nullptr,
         book::PictureFault::gif_no_trailer},
        {"GIF with a code past its table", with_byte(gif, 31, '\x4F'), Problem::damaged, nullptr,
         book::PictureFault::gif_image_data_damaged},
        {"GIF of no image", gif.substr(0, 19) + ";", Problem::damaged, nullptr, book::PictureFault::gif_no_image},
        // Sizes that would take the machine's memory to decode.
        {"PNG claiming 100000 × 100000", png_claiming(100000, 100000), Problem::too_large, nullptr},
        {"GIF claiming 65535 × 65535", with_byte(with_byte(with_byte(with_byte(gif, 6, '\xFF'), 7, '\xFF'), 8, '\xFF'), 9, '\xFF'),
         Problem::too_large, nullptr},
        {"over 16 MiB", png + std::string(book::max_cover_bytes, '\0'), Problem::too_large, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const book::CoverCheck check = book::check_cover(c.bytes);
        EXPECT_EQ(check.problem, c.problem) << check.decoder_words;
        if (c.problem == Problem::damaged) {
            EXPECT_NE(check.fault, book::PictureFault::none) << "the note says why";
            EXPECT_EQ(check.fault == book::PictureFault::decoder, !check.decoder_words.empty());
            if (c.fault != book::PictureFault::none) {
                EXPECT_EQ(check.fault, c.fault);
            }
        }
        if (c.media_type != nullptr) {
            ASSERT_TRUE(check.kind);
            EXPECT_STREQ(check.kind->media_type, c.media_type);
        }
    }
}

// The book module itself refuses a cover that does not decode, so that no front end can put
// one in a book; the words are the front ends'.
TEST(CoverImage, ABookIsNotMadeWithABrokenCover)
{
    book::BookInput input;
    input.text = book::TextBytes{"第一章 开始\n正文。\n", "novel.txt"};
    input.cover = std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10);
    const book::BookResult refused = book::make_epub_bytes(input);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, book::BookErrorKind::broken_picture);
    EXPECT_TRUE(book::is_cover_error(refused.error().kind));

    input.cover = gif_cover();
    const book::BookResult made = book::make_epub_bytes(input);
    ASSERT_TRUE(made.ok());
    EXPECT_NE(made.value().epub.find("cover.gif"), std::string::npos);
}
