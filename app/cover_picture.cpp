/*
 * Decodes cover bytes into a QImage under a byte cap and a side cap, checking the cheapest measure
 * first: the byte count, then the size the header states, then the decoded size. A breach of a cap
 * fills refused with the numbers and leaves the image null. Data that does not decode leaves both
 * fields empty.
 */
#include "app/cover_picture.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

namespace lumavex {

CoverPicture decode_cover(const Bytes& bytes)
{
    CoverPicture cover;
    if (bytes.empty())
        return cover;
    if (static_cast<std::int64_t>(bytes.size()) > max_cover_bytes) {
        cover.refused = QStringLiteral("封面图片过大（%1 字节，上限 %2 字节），未显示")
                            .arg(static_cast<qlonglong>(bytes.size()))
                            .arg(static_cast<qlonglong>(max_cover_bytes));
        return cover;
    }
    // fromRawData wraps the bytes without copying them, so the bytes must outlive the buffer and
    // the reader; here all of them are locals of this call.
    const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<qsizetype>(bytes.size()));
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The size the header states, read before any pixel is.
    const QSize size = reader.size();
    // When the header states no size, reader.size() is invalid (-1 × -1), which passes this test
    // and leaves the check to the decoded image below.
    if (size.width() > max_cover_side || size.height() > max_cover_side) {
        cover.refused = QStringLiteral("封面图片过大（%1×%2 像素，上限 %3×%3 像素），未显示")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(max_cover_side);
        return cover;
    }
    QImage image;
    if (!reader.read(&image))
        return cover;
    // A format whose header states no size: the decoded picture is held to the same caps.
    if (image.width() > max_cover_side || image.height() > max_cover_side) {
        cover.refused = QStringLiteral("封面图片过大（%1×%2 像素，上限 %3×%3 像素），未显示")
                            .arg(image.width())
                            .arg(image.height())
                            .arg(max_cover_side);
        return cover;
    }
    cover.image = std::move(image);
    return cover;
}

} // namespace lumavex
