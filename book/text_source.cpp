#include "book/text_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "archive/archive_file.h"
#include "archive/archive_reader.h"

namespace lumavex::book {

namespace {

bool has_text_extension(std::string_view name)
{
    if (name.size() < 4)
        return false;
    std::string extension(name.substr(name.size() - 4));
    for (char& c : extension)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return extension == ".txt";
}

std::string utf8_name(const std::filesystem::path& path)
{
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}

BookError system_error(BookErrorKind kind, const std::filesystem::path& path, int error)
{
    return BookError{kind, path, error, {}};
}

std::variant<TextFile, BookError> read_plain_file(const std::filesystem::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return system_error(BookErrorKind::unreadable_input, file, errno);
    TextFile text;
    text.name = utf8_name(file.filename());
    struct stat info = {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        return system_error(BookErrorKind::unreadable_input, file, EISDIR);
    }
    if (info.st_size > 0 && static_cast<std::uint64_t>(info.st_size) > max_text_bytes) {
        ::close(fd);
        return BookError{BookErrorKind::text_too_large, file, 0, {}};
    }
    constexpr std::size_t block = 1 << 20;
    // Room for the whole file and the read that finds its end, so the text is never moved.
    text.bytes.reserve(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)) + block);
    for (;;) {
        const std::size_t used = text.bytes.size();
        text.bytes.resize(used + block);
        const ssize_t got = ::read(fd, text.bytes.data() + used, block);
        if (got < 0 && errno == EINTR) {
            text.bytes.resize(used);
            continue;
        }
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            return system_error(BookErrorKind::unreadable_input, file, error);
        }
        text.bytes.resize(used + static_cast<std::size_t>(got));
        if (got == 0)
            break;
        if (text.bytes.size() > max_text_bytes) { // it grew while being read
            ::close(fd);
            return BookError{BookErrorKind::text_too_large, file, 0, {}};
        }
    }
    ::close(fd);
    return text;
}

BookError archive_error(const std::filesystem::path& file, const ArchiveProblem& problem)
{
    const BookErrorKind kind = problem.kind == ProblemKind::unreadable_file ? BookErrorKind::unreadable_input
                                                                             : BookErrorKind::broken_archive;
    return BookError{kind, file, 0, problem.reason};
}

std::variant<TextFile, BookError> read_archive(const std::filesystem::path& file)
{
    std::optional<ArchiveProblem> opening;
    const std::unique_ptr<ArchiveFile> opened = ArchiveFile::open(file, opening);
    if (!opened)
        return archive_error(file, *opening);
    // The archive module's limits guard against an archive that expands without end.
    ArchiveReader reader(*opened, ArchiveLimits{});
    TextFile best;
    std::size_t entries = 0;
    EntryHeader header;
    for (;;) {
        const ArchiveReader::Step step = reader.next(header);
        if (step == ArchiveReader::Step::end)
            break;
        if (step == ArchiveReader::Step::problem)
            return archive_error(file, *reader.problem());
        if (header.type != EntryType::file || !header.name || !has_text_extension(*header.name))
            continue;
        ++entries;
        const std::string name = utf8_name(std::filesystem::path(*header.name).filename());
        std::string bytes;
        for (std::string_view piece;;) {
            if (!reader.read(piece))
                return archive_error(file, *reader.problem());
            if (piece.empty())
                break;
            if (bytes.size() + piece.size() > max_text_bytes)
                return BookError{BookErrorKind::text_too_large, file, 0, *header.name};
            bytes.append(piece);
        }
        if (entries == 1 || bytes.size() > best.bytes.size()) {
            best.bytes = std::move(bytes);
            best.name = name;
        }
    }
    if (entries == 0)
        return BookError{BookErrorKind::no_text_in_archive, file, 0, {}};
    best.text_entries = entries;
    return best;
}

} // namespace

std::variant<TextFile, BookError> read_text_source(const std::filesystem::path& file)
{
    if (has_text_extension(utf8_name(file.filename())))
        return read_plain_file(file);
    return read_archive(file);
}

} // namespace lumavex::book
