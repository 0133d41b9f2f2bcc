/*
 * Places entries under one root folder descriptor, opening each folder on the way with openat
 * relative to the one above and with O_NOFOLLOW. Each make call opens the parent through
 * open_parent, clears the last name with clear_name, then makes the entry. A File owns its
 * folder's descriptor and the file's own, and removes the file when destroyed unfinished. A test
 * can install DiskFaults so that calls taking room fail with a chosen error number, errno set as
 * the real call would set it.
 */
#include "archive/folder_writer.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumavex {

namespace {

// Joins the first count parts to name the folder a failure happened on. For "a", "b", "c" with
// count 2 it gives "a/b".
std::string joined(const std::vector<std::string>& parts, std::size_t count)
{
    std::string out;
    for (std::size_t i = 0; i < count && i < parts.size(); ++i) {
        if (i > 0)
            out += '/';
        out += parts[i];
    }
    return out;
}

// os_error 0 means no system call error is reported with the refusal.
FolderWriter::Placed refused(RefusalKind kind, int os_error = 0, std::string folder = {})
{
    Refusal why = refusal(kind);
    why.os_error = os_error;
    why.path = std::move(folder);
    return {FolderWriter::Outcome::refused, std::move(why)};
}

// A call that failed with the error number.
FolderWriter::Placed failed_call(int os_error)
{
    return refused(RefusalKind::cannot_write, os_error);
}

// Shared by every FolderWriter and not owned; install_disk_faults swaps it.
DiskFaults* installed_faults = nullptr;

// 0, or the error number a test's stand-in makes this call fail with (errno set to it).
int injected_fault(DiskCall call)
{
    // errno is set so a caller that reads errno after a skipped call sees the injected error, as
    // after a real failure.
    const int os_error = installed_faults != nullptr ? installed_faults->before(call) : 0;
    if (os_error != 0)
        errno = os_error;
    return os_error;
}

} // namespace

DiskFaults* install_disk_faults(DiskFaults* faults)
{
    // The previous faults are returned so a test can put them back.
    DiskFaults* previous = installed_faults;
    installed_faults = faults;
    return previous;
}

Result<std::unique_ptr<FolderWriter>, ArchiveProblem> FolderWriter::open(const std::filesystem::path& folder)
{
    ArchiveProblem problem = archive_problem(ProblemKind::unwritable_folder);
    problem.path = folder;
    std::error_code ec;
    // An existing folder is no error here; only ec reports failure.
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        problem.os_error = ec.value();
        return problem;
    }
    // With O_DIRECTORY, the open fails when the path is not a folder. The descriptor is held until
    // the destructor closes it.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        problem.os_error = errno;
        return problem;
    }
    return std::unique_ptr<FolderWriter>(new FolderWriter(fd));
}

FolderWriter::FolderWriter(int root_fd) : m_root_fd(root_fd) {}

FolderWriter::~FolderWriter()
{
    ::close(m_root_fd);
}

int FolderWriter::open_parent(const std::vector<std::string>& parts, bool create, Placed& failure) const
{
    // A duplicate, so the loop can close current at every step without closing the root.
    int current = ::fcntl(m_root_fd, F_DUPFD_CLOEXEC, 0);
    if (current < 0) {
        failure = failed_call(errno);
        return -1;
    }
    // Every part but the last is a folder. With one part, the copy of the root is returned.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const char* name = parts[i].c_str();
        int next = ::openat(current, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Only a missing folder is made, and only when create is set.
        if (next < 0 && errno == ENOENT && create) {
            // EEXIST is tolerated: the name then exists as a folder or as something else, and the
            // second openat below decides which.
            const bool made = injected_fault(DiskCall::make_folder) == 0 && ::mkdirat(current, name, 0777) == 0;
            if (!made && errno != EEXIST) {
                const int os_error = errno;
                failure = refused(RefusalKind::cannot_make_folder, os_error, joined(parts, i + 1));
                ::close(current);
                return -1;
            }
            // Reopened with O_NOFOLLOW, so a link at the name is refused below rather than
            // followed.
            next = ::openat(current, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) {
            const int os_error = errno;
            struct stat st {};
            // O_NOFOLLOW makes openat fail on a link, so fstatat without following tells a link in
            // the way apart from a plain non-folder.
            if (::fstatat(current, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                failure = refused(RefusalKind::through_symlink, 0, joined(parts, i + 1));
            else if (os_error == ENOTDIR)
                failure = refused(RefusalKind::not_a_folder, 0, joined(parts, i + 1));
            else
                failure = refused(RefusalKind::cannot_open_folder, os_error, joined(parts, i + 1));
            ::close(current);
            return -1;
        }
        ::close(current);
        // Each step's descriptor passes down, so only the returned one stays open.
        current = next;
    }
    return current;
}

std::optional<FolderWriter::Placed> FolderWriter::clear_name(int folder_fd, const std::vector<std::string>& parts,
                                                             bool overwrite) const
{
    const char* name = parts.back().c_str();
    struct stat st {};
    // When the name cannot be stated it is taken as free. The create with O_EXCL then fails if
    // anything is there.
    if (::fstatat(folder_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    if (S_ISDIR(st.st_mode))
        return refused(RefusalKind::folder_exists);
    if (!overwrite)
        return Placed{Outcome::exists, {}};
    // With flag 0, unlinkat removes the file or the link itself, never what a link points to.
    if (::unlinkat(folder_fd, name, 0) != 0) {
        return refused(RefusalKind::cannot_replace, errno);
    }
    return std::nullopt;
}

FolderWriter::Placed FolderWriter::make_folder(const std::vector<std::string>& parts)
{
    // Empty parts are the target folder itself, which is already open.
    if (parts.empty())
        return {Outcome::made, {}};
    // The folder itself is opened as a parent of a name below it.
    std::vector<std::string> below = parts;
    // Appending "." makes open_parent walk and make every real part: "a", "b" becomes "a", "b",
    // "." and opens a/b.
    below.emplace_back(".");
    Placed failure;
    const int fd = open_parent(below, true, failure);
    if (fd < 0)
        return failure;
    ::close(fd);
    return {Outcome::made, {}};
}

FolderWriter::Placed FolderWriter::create_file(const std::vector<std::string>& parts, bool overwrite,
                                               std::unique_ptr<File>& file)
{
    Placed failure;
    const int folder_fd = open_parent(parts, true, failure);
    if (folder_fd < 0)
        return failure;
    if (auto cleared = clear_name(folder_fd, parts, overwrite)) {
        ::close(folder_fd);
        return *cleared;
    }
    // O_EXCL with O_NOFOLLOW fails when anything, a link included, has appeared at the name since
    // clear_name, so nothing is written through.
    const int fd = injected_fault(DiskCall::make_file) != 0
        ? -1
        : ::openat(folder_fd, parts.back().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int os_error = errno;
        ::close(folder_fd);
        return failed_call(os_error);
    }
    // The File keeps folder_fd to remove the name if the file is never finished, so it is not
    // closed here.
    file.reset(new File(folder_fd, fd, parts.back()));
    return {Outcome::made, {}};
}

FolderWriter::Placed FolderWriter::make_symlink(const std::vector<std::string>& parts, const std::string& target,
                                                bool overwrite)
{
    Placed failure;
    const int folder_fd = open_parent(parts, true, failure);
    if (folder_fd < 0)
        return failure;
    Placed placed{Outcome::made, {}};
    if (auto cleared = clear_name(folder_fd, parts, overwrite))
        placed = *cleared;
    else if (injected_fault(DiskCall::make_link) != 0
             || ::symlinkat(target.c_str(), folder_fd, parts.back().c_str()) != 0)
        placed = failed_call(errno);
    ::close(folder_fd);
    return placed;
}

FolderWriter::Placed FolderWriter::make_hardlink(const std::vector<std::string>& parts,
                                                 const std::vector<std::string>& target, bool overwrite)
{
    if (target.empty())
        return refused(RefusalKind::hard_link_without_target);
    // A link to its own name would have nothing to point to once the name is cleared.
    if (target == parts)
        return refused(RefusalKind::hard_link_to_itself);
    Placed failure;
    // create is false: a target's folders must already exist and are never made for it.
    const int target_fd = open_parent(target, false, failure);
    if (target_fd < 0) {
        failure.refusal.hard_link_target = joined(target, target.size());
        return failure;
    }
    struct stat st {};
    // Only a regular file is linked, stated without following a link at the target's name.
    if (::fstatat(target_fd, target.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
        ::close(target_fd);
        Placed placed = refused(RefusalKind::hard_link_target_not_file);
        placed.refusal.target = joined(target, target.size());
        return placed;
    }
    const int folder_fd = open_parent(parts, true, failure);
    if (folder_fd < 0) {
        ::close(target_fd);
        return failure;
    }
    Placed placed{Outcome::made, {}};
    if (auto cleared = clear_name(folder_fd, parts, overwrite))
        placed = *cleared;
    else if (injected_fault(DiskCall::make_link) != 0
             || ::linkat(target_fd, target.back().c_str(), folder_fd, parts.back().c_str(), 0) != 0)
        placed = failed_call(errno);
    ::close(folder_fd);
    ::close(target_fd);
    return placed;
}

FolderWriter::File::File(int folder_fd, int fd, std::string name)
    : m_folder_fd(folder_fd), m_fd(fd), m_name(std::move(name))
{
}

FolderWriter::File::~File()
{
    // After finish, m_fd is -1, so it is not closed twice.
    if (m_fd >= 0)
        ::close(m_fd);
    // A file whose writing failed, whose close failed, or that was dropped is removed, so no
    // partial file stays.
    if (!m_finished)
        ::unlinkat(m_folder_fd, m_name.c_str(), 0);
    ::close(m_folder_fd);
}

bool FolderWriter::File::write(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = injected_fault(DiskCall::write_bytes) != 0 ? -1 : ::write(m_fd, bytes.data(), bytes.size());
        // Interrupted before writing, the same bytes are tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno, so EIO is reported.
            m_os_error = n < 0 ? errno : EIO;
            return false;
        }
        // After a partial write, the rest is written.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool FolderWriter::File::finish(const std::optional<std::timespec>& modified)
{
    if (modified) {
        // UTIME_OMIT leaves the access time; only the modification time is set.
        const std::timespec times[2] = {{0, UTIME_OMIT}, *modified};
        ::futimens(m_fd, times); // a time that cannot be set leaves the file as good
    }
    const int fd = m_fd;
    // m_fd is cleared before closing, so the destructor never closes it again, even when close
    // fails.
    m_fd = -1;
    if (::close(fd) != 0) {
        m_os_error = errno;
        return false;
    }
    // The file is kept only once close has succeeded.
    m_finished = true;
    return true;
}

} // namespace lumavex
