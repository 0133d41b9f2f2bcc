#include "archive/archive_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/read_errors.h"

namespace lumavex {

namespace {

// The kind of a file that is not a regular one.
FileType type_of(mode_t mode)
{
    if (S_ISDIR(mode))
        return FileType::folder;
    if (S_ISFIFO(mode))
        return FileType::fifo;
    if (S_ISCHR(mode))
        return FileType::character_device;
    if (S_ISBLK(mode))
        return FileType::block_device;
    if (S_ISSOCK(mode))
        return FileType::socket;
    return FileType::unknown;
}

ArchiveProblem not_regular(mode_t mode)
{
    ArchiveProblem problem = archive_problem(ProblemKind::unreadable_file, ProblemCause::not_regular);
    problem.file_type = type_of(mode);
    return problem;
}

} // namespace

Result<std::unique_ptr<ArchiveFile>, ArchiveProblem> ArchiveFile::open(const std::filesystem::path& path)
{
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) {
        return cannot_open_problem(errno);
    }
    if (!S_ISREG(before.st_mode)) {
        return not_regular(before.st_mode);
    }
    // Should the name be a FIFO or a device by now, opening it neither waits nor makes it
    // the controlling terminal.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return cannot_open_problem(errno);
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        const int os_error = errno;
        ::close(fd);
        return cannot_open_problem(os_error);
    }
    if (!S_ISREG(opened.st_mode)) {
        ::close(fd);
        return not_regular(opened.st_mode);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return std::unique_ptr<ArchiveFile>(new ArchiveFile(fd, static_cast<std::uint64_t>(opened.st_size)));
}

ArchiveFile::~ArchiveFile()
{
    ::close(m_fd);
}

} // namespace lumavex
