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

std::unique_ptr<ArchiveFile> ArchiveFile::open(const std::filesystem::path& path,
                                               std::optional<ArchiveProblem>& problem)
{
    problem.reset();
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) {
        problem = cannot_open_problem(errno);
        return nullptr;
    }
    if (!S_ISREG(before.st_mode)) {
        problem = not_regular(before.st_mode);
        return nullptr;
    }
    // Should the name be a FIFO or a device by now, opening it neither waits nor makes it
    // the controlling terminal.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        problem = cannot_open_problem(errno);
        return nullptr;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        problem = cannot_open_problem(errno);
        ::close(fd);
        return nullptr;
    }
    if (!S_ISREG(opened.st_mode)) {
        problem = not_regular(opened.st_mode);
        ::close(fd);
        return nullptr;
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
