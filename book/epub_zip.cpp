/*
 * Writes a ZIP archive wholly in memory with libzip and returns it as a ZipBytes. write_zip opens
 * an archive on a growable buffer source and adds each ZipItem, either from its bytes or through a
 * RenderedSource that renders its text only when libzip reads the entry. It sets compression and
 * time, then lets zip_close do the writing, checking an optional cancel flag. The buffer keeps an
 * extra reference so it outlives the archive; ZipBytes owns that reference and copies the finished
 * bytes into a string or a file descriptor.
 */
#include "book/epub_zip.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include <zip.h>

namespace lumavex::book {

namespace {

// Drops one reference to a source; libzip frees it when the last one goes.
struct SourceFree {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using SourcePointer = std::unique_ptr<zip_source_t, SourceFree>;

// zip_discard frees an archive without writing it, so each early return in write_zip drops the
// half-built archive. After a successful zip_close the pointer is released instead.
struct ArchiveDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ArchivePointer = std::unique_ptr<zip_t, ArchiveDiscard>;

// Pieces the finished archive is copied out in.
constexpr std::size_t copy_block = 1 << 20;

// Copies the text before zip_error_fini frees the error's storage.
std::string message(zip_error_t* error)
{
    std::string text = zip_error_strerror(error);
    zip_error_fini(error);
    return text;
}

// The archive's last error; the archive owns the text, so it is copied and not finalised.
std::string archive_message(zip_t* archive)
{
    return zip_error_strerror(zip_get_error(archive));
}

// A source whose data is made when the library first asks for it (its size, before the
// entry's header is written) and dropped when the library has read it. The size stays known,
// since the library asks again after reading.
class RenderedSource final {
public:
    explicit RenderedSource(std::function<std::string()> render) : m_render(std::move(render))
    {
        zip_error_init(&m_error);
    }
    ~RenderedSource() { zip_error_fini(&m_error); }
    RenderedSource(const RenderedSource&) = delete;
    RenderedSource& operator=(const RenderedSource&) = delete;

    // libzip's source callback. self is the RenderedSource passed to zip_source_function, and
    // ZIP_SOURCE_FREE deletes it, so libzip owns the object once the source exists.
    static zip_int64_t callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        return static_cast<RenderedSource*>(self)->handle(data, length, command);
    }

private:
    zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        switch (command) {
        case ZIP_SOURCE_OPEN:
            // Renders, or reuses data that STAT already rendered, and rewinds for reading.
            if (!make())
                return -1;
            m_position = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            // Never copies past the rendered data; at the end count is 0, which tells libzip the
            // data is done.
            const std::size_t count = std::min<std::size_t>(length, m_data.size() - m_position);
            std::memcpy(data, m_data.data() + m_position, count);
            m_position += count;
            return static_cast<zip_int64_t>(count);
        }
        case ZIP_SOURCE_CLOSE:
            // Swapping with an empty string releases the memory rather than just clearing it, so
            // only the entry being written holds its text. m_size stays, since STAT may come
            // again.
            std::string().swap(m_data);
            m_made = false;
            return 0;
        case ZIP_SOURCE_STAT: {
            // Renders only when no size is known yet; after CLOSE, the earlier size is returned
            // without rendering again.
            if (!m_size_known && !make())
                return -1;
            auto* stat = static_cast<zip_stat_t*>(data);
            zip_stat_init(stat);
            stat->valid |= ZIP_STAT_SIZE;
            stat->size = m_size;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&m_error, data, length);
        case ZIP_SOURCE_FREE:
            // libzip sends FREE once, when the source itself is freed, so the object is not used
            // after this.
            delete this;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            // Only these commands are offered, so libzip never asks this source to seek or write.
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&m_error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

    // Renders once until CLOSE resets m_made. A bad_alloc from render becomes ZIP_ER_MEMORY for
    // libzip; other exceptions are not caught here.
    bool make()
    {
        if (m_made)
            return true;
        try {
            m_data = m_render();
        } catch (const std::bad_alloc&) {
            zip_error_set(&m_error, ZIP_ER_MEMORY, 0);
            return false;
        }
        m_made = true;
        m_size = m_data.size();
        m_size_known = true;
        return true;
    }

    std::function<std::string()> m_render;
    std::string m_data;
    bool m_made = false;
    bool m_size_known = false;
    std::size_t m_size = 0;
    std::size_t m_position = 0;
    zip_error_t m_error;
};

// An item without render is read from item.data in place, so item.data must stay alive until
// write_zip's zip_close. A rendered item gets a heap RenderedSource for libzip to free, deleted
// here only if the source could not be made.
zip_source_t* make_source(zip_t* archive, const ZipItem& item)
{
    if (!item.render)
        return zip_source_buffer(archive, item.data.data(), item.data.size(), 0);
    auto* rendered = new RenderedSource(item.render);
    zip_source_t* source = zip_source_function(archive, &RenderedSource::callback, rendered);
    if (source == nullptr)
        delete rendered;
    return source;
}

} // namespace

// The size is read once from the buffer's stat and keeps its initial value if stat fails or gives
// no size.
ZipBytes::ZipBytes(zip_source* buffer) : m_buffer(buffer)
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(m_buffer, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) != 0)
        m_size = stat.size;
}

ZipBytes::~ZipBytes()
{
    if (m_buffer != nullptr)
        zip_source_free(m_buffer);
}

// other is left null, so its destructor frees nothing.
ZipBytes::ZipBytes(ZipBytes&& other) noexcept : m_buffer(other.m_buffer), m_size(other.m_size)
{
    other.m_buffer = nullptr;
}

// Swapping hands the old buffer to other, whose destructor frees it.
ZipBytes& ZipBytes::operator=(ZipBytes&& other) noexcept
{
    std::swap(m_buffer, other.m_buffer);
    std::swap(m_size, other.m_size);
    return *this;
}

// Grows out by the stated size and reads the whole archive in one call. Returns false if the
// buffer will not open or the read gives a different count than the size.
bool ZipBytes::append_to(std::string& out) const
{
    if (zip_source_open(m_buffer) != 0)
        return false;
    const std::size_t start = out.size();
    out.resize(start + m_size);
    const zip_int64_t read = zip_source_read(m_buffer, out.data() + start, m_size);
    zip_source_close(m_buffer);
    return read >= 0 && static_cast<std::uint64_t>(read) == m_size;
}

// Returns 0 or an errno value. ENOMEM means the buffer would not open, ECANCELED that cancel was
// set, EIO a failed read or a write of zero bytes; otherwise it is write's errno. Copies in 1 MiB
// blocks and retries interrupted and short writes until each block is out.
int ZipBytes::write_to(int fd, const std::atomic<bool>* cancel) const
{
    if (zip_source_open(m_buffer) != 0)
        return ENOMEM;
    std::string block(copy_block, '\0');
    int error = 0;
    for (;;) {
        if (cancel != nullptr && cancel->load()) {
            error = ECANCELED;
            break;
        }
        const zip_int64_t read = zip_source_read(m_buffer, block.data(), block.size());
        // A read of 0 is the end of the archive: success.
        if (read <= 0) {
            error = read < 0 ? EIO : 0;
            break;
        }
        std::string_view rest(block.data(), static_cast<std::size_t>(read));
        while (!rest.empty() && error == 0) {
            const ssize_t written = ::write(fd, rest.data(), rest.size());
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                error = written < 0 ? errno : EIO;
            else
                rest.remove_prefix(static_cast<std::size_t>(written));
        }
        if (error != 0)
            break;
    }
    zip_source_close(m_buffer);
    return error;
}

// Items enter the archive in the order given. On any failure the result carries only error, and
// the archive is discarded unwritten.
ZipResult write_zip(const std::vector<ZipItem>& items, std::time_t modified, const std::atomic<bool>* cancel)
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
    // The second reference stays with buffer; the one zip_open_from_source takes is released when
    // the archive is closed or discarded.
    zip_source_keep(buffer.get());
    ArchivePointer archive(zip_open_from_source(buffer.get(), ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!archive) {
        zip_source_free(buffer.get()); // the reference the archive did not take
        result.error = message(&error);
        return result;
    }
    zip_error_fini(&error);

    for (const ZipItem& item : items) {
        zip_source_t* source = make_source(archive.get(), item);
        if (source == nullptr) {
            result.error = archive_message(archive.get());
            return result;
        }
        // ZIP_FL_ENC_GUESS lets libzip work out the name's encoding.
        const zip_int64_t index = zip_file_add(archive.get(), item.name.c_str(), source, ZIP_FL_ENC_GUESS);
        if (index < 0) {
            // A failed zip_file_add leaves the source with the caller, so it is freed here.
            zip_source_free(source);
            result.error = archive_message(archive.get());
            return result;
        }
        const auto entry = static_cast<zip_uint64_t>(index);
        // Stored entries take level 0 and deflated ones deflate_level; every entry gets the same
        // modification time.
        if (zip_set_file_compression(archive.get(), entry, item.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                                     item.deflate ? deflate_level : 0)
                != 0
            || zip_file_set_mtime(archive.get(), entry, modified, 0) != 0) {
            result.error = archive_message(archive.get());
            return result;
        }
    }
    // The library asks between the pieces it compresses whether to go on.
    if (cancel != nullptr)
        zip_register_cancel_callback_with_state(
            archive.get(),
            [](zip_t*, void* flag) { return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0; }, nullptr,
            const_cast<std::atomic<bool>*>(cancel));
    // zip_close does the real work: it reads every source, compresses, and writes into buffer. If
    // the cancel flag is set by then, the error is zip_cancelled_message rather than libzip's
    // text.
    if (zip_close(archive.get()) != 0) {
        result.error = cancel != nullptr && cancel->load() ? zip_cancelled_message : archive_message(archive.get());
        return result;
    }
    archive.release(); // closed and freed by zip_close
    // buffer now holds the finished archive and the extra reference taken above, which ZipBytes
    // frees.
    result.bytes = std::make_unique<ZipBytes>(buffer.release());
    return result;
}

} // namespace lumavex::book
