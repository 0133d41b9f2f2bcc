#include "archive/archive_reader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <unistd.h>

#include "archive/archive_file.h"
#include "archive/read_errors.h"
#include "archive/text_conversion.h"
#include "platform/codepage.h"
#include "platform/text.h"

namespace lumavex {

namespace {

constexpr std::size_t read_block_bytes = 64 * 1024; // the reader's input block
constexpr std::size_t head_bytes = 4096;            // enough for the format signatures and an HTML page's head
constexpr const char* unmarked_name_charset = "CP936"; // the library's (iconv's) name for code page 936

// Reads up to `count` bytes at `offset`; fewer at the end of the file.
std::string read_at(int fd, std::uint64_t offset, std::size_t count)
{
    std::string bytes(count, '\0');
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = ::pread(fd, bytes.data() + got, count - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

// Every format the library reads except mtree, which is no archive but a list of files whose
// data it reads from this computer's disk: a download posing as one would be unpacked into a
// copy of local files. Compression only where the library does it itself; for some (lrzip,
// lzop, grzip) it would start an outside program on the download.
void enable_formats(::archive* reader)
{
    for (auto* enable : {archive_read_support_format_zip, archive_read_support_format_rar,
                         archive_read_support_format_rar5, archive_read_support_format_7zip,
                         archive_read_support_format_tar, archive_read_support_format_cpio,
                         archive_read_support_format_ar, archive_read_support_format_cab,
                         archive_read_support_format_lha, archive_read_support_format_iso9660,
                         archive_read_support_format_xar, archive_read_support_format_warc})
        enable(reader);
    for (auto* enable : {archive_read_support_filter_gzip, archive_read_support_filter_bzip2,
                         archive_read_support_filter_xz, archive_read_support_filter_lzma,
                         archive_read_support_filter_lzip, archive_read_support_filter_zstd,
                         archive_read_support_filter_compress})
        enable(reader);
}

std::string decode_name(const char* bytes)
{
    const std::string_view name(bytes);
    return is_valid_utf8(name) ? std::string(name) : to_utf8(Text::from_cp936_bytes(name));
}

} // namespace

// Switches the calling thread to a UTF-8 character type for its lifetime, so that the library
// hands out names in UTF-8 whatever the process locale is; the previous one comes back after.
class ReaderLocale final {
public:
    ReaderLocale()
    {
        for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
            m_locale = ::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
            if (m_locale != static_cast<locale_t>(nullptr))
                break;
        }
        if (m_locale != static_cast<locale_t>(nullptr))
            m_previous = ::uselocale(m_locale);
    }
    ~ReaderLocale()
    {
        if (m_locale != static_cast<locale_t>(nullptr)) {
            ::uselocale(m_previous);
            ::freelocale(m_locale);
        }
    }
    ReaderLocale(const ReaderLocale&) = delete;
    ReaderLocale& operator=(const ReaderLocale&) = delete;

private:
    locale_t m_locale = static_cast<locale_t>(nullptr);
    locale_t m_previous = static_cast<locale_t>(nullptr);
};

ArchiveReader::ArchiveReader(const ArchiveFile& file, const ArchiveLimits& limits)
    : ArchiveReader(file, limits, true)
{
}

ArchiveReader::ArchiveReader(const ArchiveFile& file, const std::optional<ArchiveLimits>& limits, bool mark_names)
    : m_file(file), m_mark_names(mark_names), m_locale(std::make_unique<ReaderLocale>())
{
    if (limits)
        m_guard.emplace(*limits, file.size());
    open();
}

ArchiveReader::~ArchiveReader()
{
    m_fallback.reset();
    if (m_archive != nullptr)
        archive_read_free(m_archive);
}

// The library reads the file through these, with pread at a position of the reader's own,
// so that the readers of one archive share its descriptor.
struct ArchiveReader::Callbacks {
    static la_ssize_t read(::archive*, void* client, const void** buffer)
    {
        return static_cast<ArchiveReader*>(client)->read_block(buffer);
    }
    static la_int64_t skip(::archive*, void* client, la_int64_t request)
    {
        return static_cast<ArchiveReader*>(client)->skip_bytes(request);
    }
    static la_int64_t seek(::archive*, void* client, la_int64_t offset, int whence)
    {
        return static_cast<ArchiveReader*>(client)->seek_to(offset, whence);
    }
};

std::int64_t ArchiveReader::read_block(const void** buffer)
{
    // The file is read as it was when opened: a file that grows meanwhile (being written, or
    // made to) ends where it ended then.
    const std::uint64_t left = m_file.size() > m_offset ? m_file.size() - m_offset : 0;
    m_block.resize(static_cast<std::size_t>(std::min<std::uint64_t>(read_block_bytes, left)));
    if (m_block.empty()) {
        *buffer = nullptr;
        return 0;
    }
    for (;;) {
        const ssize_t n = ::pread(m_file.descriptor(), m_block.data(), m_block.size(), static_cast<off_t>(m_offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            archive_set_error(m_archive, errno, "cannot read the file");
            return -1;
        }
        m_offset += static_cast<std::uint64_t>(n);
        *buffer = m_block.data();
        return n;
    }
}

std::int64_t ArchiveReader::skip_bytes(std::int64_t request)
{
    // Never past the end: the library reads on to find the end itself and calls the file cut.
    const std::uint64_t left = m_file.size() > m_offset ? m_file.size() - m_offset : 0;
    const auto wanted = static_cast<std::uint64_t>(std::max<std::int64_t>(request, 0));
    const std::uint64_t count = std::min(wanted, left);
    m_offset += count;
    return static_cast<std::int64_t>(count);
}

std::int64_t ArchiveReader::seek_to(std::int64_t offset, int whence)
{
    // The zip reader seeks to read the directory at the end (where the entries' kinds are) and
    // the 7-Zip reader to find its header.
    std::int64_t base = 0;
    if (whence == SEEK_CUR)
        base = static_cast<std::int64_t>(m_offset);
    else if (whence == SEEK_END)
        base = static_cast<std::int64_t>(m_file.size());
    else if (whence != SEEK_SET)
        return ARCHIVE_FATAL;
    if ((offset < 0 && base + offset < 0) || (offset > 0 && offset > std::numeric_limits<std::int64_t>::max() - base))
        return ARCHIVE_FATAL;
    m_offset = static_cast<std::uint64_t>(base + offset);
    return static_cast<std::int64_t>(m_offset);
}

bool ArchiveReader::open()
{
    const std::uint64_t size = m_file.size();
    if (size == 0) {
        m_problem = archive_problem(ProblemKind::not_an_archive, ProblemCause::empty_file);
        return false;
    }
    m_head = read_at(m_file.descriptor(), 0, head_bytes);
    const std::uint64_t tail_start = size > structure_tail_bytes ? size - structure_tail_bytes : 0;
    const std::string tail = read_at(m_file.descriptor(), tail_start, static_cast<std::size_t>(size - tail_start));
    if (auto problem = structure_problem(m_head, tail, size)) {
        m_problem = std::move(problem);
        return false;
    }

    m_archive = archive_read_new();
    if (m_archive == nullptr) {
        m_problem = archive_problem(ProblemKind::damaged, ProblemCause::out_of_memory);
        return false;
    }
    enable_formats(m_archive);
    if (m_mark_names) {
        // Names without their format's Unicode mark are code page 936. When iconv lacks it,
        // the names stay as stored and decode_name reads them.
        archive_read_set_format_option(m_archive, "zip", "hdrcharset", unmarked_name_charset);
        archive_read_set_format_option(m_archive, "rar", "hdrcharset", unmarked_name_charset);
    }
    // Opening reads the start of the file to find its format.
    archive_read_set_callback_data(m_archive, this);
    archive_read_set_read_callback(m_archive, Callbacks::read);
    archive_read_set_skip_callback(m_archive, Callbacks::skip);
    archive_read_set_seek_callback(m_archive, Callbacks::seek);
    if (archive_read_open1(m_archive) != ARCHIVE_OK) {
        m_problem = problem_before_first_entry();
        return false;
    }
    return true;
}

ArchiveProblem ArchiveReader::problem_before_first_entry() const
{
    const char* message = archive_error_string(m_archive);
    if (message != nullptr && std::strstr(message, "Unrecognized archive format") != nullptr)
        return archive_problem(ProblemKind::not_an_archive,
                               looks_like_html(m_head) ? ProblemCause::html_page : ProblemCause::none);
    return problem_from_reader_message(message, {});
}

ArchiveReader::Step ArchiveReader::next(EntryHeader& header)
{
    if (m_problem)
        return Step::problem;
    m_pending = {};
    m_holes = 0;
    m_position = 0;
    if (m_late_problem) {
        m_problem = std::move(m_late_problem);
        m_late_problem.reset();
        return Step::problem;
    }

    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(m_archive, &entry);
    if (status == ARCHIVE_EOF) {
        if (m_next_index == 0 && only_zero_bytes()) {
            m_problem = archive_problem(ProblemKind::not_an_archive, ProblemCause::only_zero_bytes);
            return Step::problem;
        }
        return Step::end;
    }
    if (status < ARCHIVE_WARN) {
        m_problem = m_next_index == 0 ? problem_before_first_entry()
                                      : problem_from_reader_message(archive_error_string(m_archive), {});
        return Step::problem;
    }

    header = EntryHeader{};
    header.index = m_next_index++;
    if (const char* name = archive_entry_pathname(entry))
        header.name = decode_name(name);
    else if (m_mark_names)
        header.name = raw_name_fallback(header.index);

    if (const char* target = archive_entry_hardlink(entry)) {
        header.type = EntryType::hardlink;
        header.link_target = decode_name(target);
    } else {
        switch (archive_entry_filetype(entry)) {
        case AE_IFREG:
            header.type = EntryType::file;
            break;
        case AE_IFDIR:
            header.type = EntryType::folder;
            break;
        case AE_IFLNK:
            header.type = EntryType::symlink;
            if (const char* target = archive_entry_symlink(entry))
                header.link_target = decode_name(target);
            break;
        default:
            header.type = EntryType::other;
            break;
        }
    }
    header.encrypted = archive_entry_is_encrypted(entry) != 0;
    if (archive_entry_mtime_is_set(entry) != 0)
        header.modified = std::timespec{archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)};
    if (archive_entry_size_is_set(entry) != 0 && archive_entry_size(entry) >= 0)
        header.declared_size = static_cast<std::uint64_t>(archive_entry_size(entry));

    m_entry_name = header.name ? *header.name : "#" + std::to_string(header.index + 1);
    if (m_guard) {
        if (auto problem = m_guard->entry(header.declared_size, m_entry_name)) {
            m_problem = std::move(problem);
            return Step::problem;
        }
    }
    if (header.encrypted) {
        m_problem = archive_problem(ProblemKind::encrypted);
        m_problem->entry = m_entry_name;
        return Step::problem;
    }
    return Step::entry;
}

bool ArchiveReader::admit(std::size_t count)
{
    if (!m_guard)
        return true;
    if (auto problem = m_guard->data(count)) {
        m_problem = std::move(problem);
        return false;
    }
    return true;
}

bool ArchiveReader::read(std::string_view& piece)
{
    if (m_problem)
        return false;
    // A sparse entry's holes come out as zero bytes, so the pieces add up to the whole entry.
    static const std::array<char, read_block_bytes> zeros{};
    if (m_holes > 0) {
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(m_holes, zeros.size()));
        if (!admit(count))
            return false;
        m_holes -= count;
        m_position += count;
        piece = std::string_view(zeros.data(), count);
        return true;
    }
    if (!m_pending.empty()) {
        if (!admit(m_pending.size()))
            return false;
        piece = m_pending;
        m_position += m_pending.size();
        m_pending = {};
        return true;
    }
    if (m_late_problem) {
        m_problem = std::move(m_late_problem);
        m_late_problem.reset();
        return false;
    }
    for (;;) {
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(m_archive, &block, &size, &offset);
        if (status == ARCHIVE_EOF) {
            piece = {};
            return true;
        }
        // A bad checksum comes as a warning with the entry's last data: that data is handed
        // out first, the problem on the next call.
        if (status != ARCHIVE_OK) {
            auto problem = problem_from_reader_message(archive_error_string(m_archive), m_entry_name);
            if (status != ARCHIVE_WARN || size == 0 || block == nullptr) {
                m_problem = std::move(problem);
                return false;
            }
            m_late_problem = std::move(problem);
        }
        if (size == 0)
            continue;
        const std::string_view data(static_cast<const char*>(block), size);
        const auto start = static_cast<std::uint64_t>(std::max<la_int64_t>(offset, 0));
        if (start > m_position) {
            m_holes = start - m_position;
            m_pending = data;
            return read(piece);
        }
        if (!admit(size))
            return false;
        m_position += size;
        piece = data;
        return true;
    }
}

bool ArchiveReader::only_zero_bytes() const
{
    std::uint64_t offset = 0;
    for (;;) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(read_block_bytes, m_file.size() - offset));
        const std::string block = count > 0 ? read_at(m_file.descriptor(), offset, count) : std::string();
        if (block.empty())
            return offset > 0;
        if (std::any_of(block.begin(), block.end(), [](char c) { return c != '\0'; }))
            return false;
        offset += block.size();
    }
}

std::optional<std::string> ArchiveReader::raw_name_fallback(std::size_t index)
{
    // The library could not convert the name from its charset (a byte sequence code page 936
    // lacks, or bad UTF-8 under the UTF-8 flag). A reader without the charset option gives an
    // unmarked name's bytes as stored: decode_name then reads them as UTF-8 when they are
    // valid UTF-8, else as code page 936 with U+FFFD for what it lacks.
    if (!m_fallback)
        m_fallback.reset(new ArchiveReader(m_file, std::nullopt, false));
    EntryHeader header;
    while (m_fallback->m_next_index <= index) {
        if (m_fallback->next(header) != Step::entry)
            return std::nullopt;
    }
    return header.index == index ? header.name : std::nullopt;
}

} // namespace lumavex
