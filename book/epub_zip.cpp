#include "book/epub_zip.h"

#include <memory>

#include <zip.h>

namespace lumavex::book {

namespace {

struct SourceFree {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using SourcePointer = std::unique_ptr<zip_source_t, SourceFree>;

struct ArchiveDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ArchivePointer = std::unique_ptr<zip_t, ArchiveDiscard>;

std::string message(zip_error_t* error)
{
    std::string text = zip_error_strerror(error);
    zip_error_fini(error);
    return text;
}

std::string archive_message(zip_t* archive)
{
    return zip_error_strerror(zip_get_error(archive));
}

} // namespace

ZipResult write_zip(const std::vector<ZipItem>& items, std::time_t modified)
{
    ZipResult result;
    zip_error_t error;
    zip_error_init(&error);
    // The archive is written into a buffer source that outlives the archive: kept once more.
    SourcePointer buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!buffer) {
        result.error = message(&error);
        return result;
    }
    zip_source_keep(buffer.get());
    ArchivePointer archive(zip_open_from_source(buffer.get(), ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!archive) {
        zip_source_free(buffer.get()); // the reference the archive did not take
        result.error = message(&error);
        return result;
    }
    zip_error_fini(&error);

    for (const ZipItem& item : items) {
        zip_source_t* source = zip_source_buffer(archive.get(), item.data.data(), item.data.size(), 0);
        if (source == nullptr) {
            result.error = archive_message(archive.get());
            return result;
        }
        const zip_int64_t index = zip_file_add(archive.get(), item.name.c_str(), source, ZIP_FL_ENC_GUESS);
        if (index < 0) {
            zip_source_free(source);
            result.error = archive_message(archive.get());
            return result;
        }
        const auto entry = static_cast<zip_uint64_t>(index);
        if (zip_set_file_compression(archive.get(), entry, item.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                                     item.deflate ? deflate_level : 0)
                != 0
            || zip_file_set_mtime(archive.get(), entry, modified, 0) != 0) {
            result.error = archive_message(archive.get());
            return result;
        }
    }
    if (zip_close(archive.get()) != 0) {
        result.error = archive_message(archive.get());
        return result;
    }
    archive.release(); // closed and freed by zip_close

    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(buffer.get(), &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0
        || zip_source_open(buffer.get()) != 0) {
        result.error = zip_error_strerror(zip_source_error(buffer.get()));
        return result;
    }
    result.bytes.resize(stat.size);
    const zip_int64_t read = zip_source_read(buffer.get(), result.bytes.data(), stat.size);
    zip_source_close(buffer.get());
    if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size) {
        result.error = "cannot read the archive back from memory";
        result.bytes.clear();
    }
    return result;
}

} // namespace lumavex::book
