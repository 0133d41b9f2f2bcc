#include "archive/folder_writer.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumavex {

namespace {

std::string system_message(int error_number)
{
    return std::generic_category().message(error_number);
}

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

FolderWriter::Placed refused(std::string why)
{
    return {FolderWriter::Outcome::refused, std::move(why)};
}

} // namespace

std::unique_ptr<FolderWriter> FolderWriter::open(const std::filesystem::path& folder, std::string& error)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        error = ec.message();
        return nullptr;
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = system_message(errno);
        return nullptr;
    }
    return std::unique_ptr<FolderWriter>(new FolderWriter(fd));
}

FolderWriter::FolderWriter(int root_fd) : m_root_fd(root_fd) {}

FolderWriter::~FolderWriter()
{
    ::close(m_root_fd);
}

int FolderWriter::open_parent(const std::vector<std::string>& parts, bool create, std::string& refusal) const
{
    int current = ::fcntl(m_root_fd, F_DUPFD_CLOEXEC, 0);
    if (current < 0) {
        refusal = "cannot write: " + system_message(errno);
        return -1;
    }
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const char* name = parts[i].c_str();
        int next = ::openat(current, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && create) {
            if (::mkdirat(current, name, 0777) != 0 && errno != EEXIST) {
                refusal = "cannot make folder " + joined(parts, i + 1) + ": " + system_message(errno);
                ::close(current);
                return -1;
            }
            next = ::openat(current, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) {
            const int error_number = errno;
            struct stat st {};
            if (::fstatat(current, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                refusal = "path goes through the symbolic link " + joined(parts, i + 1);
            else if (error_number == ENOTDIR)
                refusal = joined(parts, i + 1) + " is a file, not a folder";
            else
                refusal = "cannot open folder " + joined(parts, i + 1) + ": " + system_message(error_number);
            ::close(current);
            return -1;
        }
        ::close(current);
        current = next;
    }
    return current;
}

std::optional<FolderWriter::Placed> FolderWriter::clear_name(int folder_fd, const std::vector<std::string>& parts,
                                                             bool overwrite) const
{
    const char* name = parts.back().c_str();
    struct stat st {};
    if (::fstatat(folder_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    if (S_ISDIR(st.st_mode))
        return refused("a folder of that name exists");
    if (!overwrite)
        return Placed{Outcome::exists, {}};
    if (::unlinkat(folder_fd, name, 0) != 0)
        return refused("cannot replace the existing file: " + system_message(errno));
    return std::nullopt;
}

FolderWriter::Placed FolderWriter::make_folder(const std::vector<std::string>& parts)
{
    if (parts.empty())
        return {Outcome::made, {}};
    // The folder itself is opened as a parent of a name below it.
    std::vector<std::string> below = parts;
    below.emplace_back(".");
    std::string refusal;
    const int fd = open_parent(below, true, refusal);
    if (fd < 0)
        return refused(refusal);
    ::close(fd);
    return {Outcome::made, {}};
}

FolderWriter::Placed FolderWriter::create_file(const std::vector<std::string>& parts, bool overwrite,
                                               std::unique_ptr<File>& file)
{
    std::string refusal;
    const int folder_fd = open_parent(parts, true, refusal);
    if (folder_fd < 0)
        return refused(refusal);
    if (auto cleared = clear_name(folder_fd, parts, overwrite)) {
        ::close(folder_fd);
        return *cleared;
    }
    const int fd = ::openat(folder_fd, parts.back().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int error_number = errno;
        ::close(folder_fd);
        return refused("cannot write: " + system_message(error_number));
    }
    file.reset(new File(folder_fd, fd, parts.back()));
    return {Outcome::made, {}};
}

FolderWriter::Placed FolderWriter::make_symlink(const std::vector<std::string>& parts, const std::string& target,
                                                bool overwrite)
{
    std::string refusal;
    const int folder_fd = open_parent(parts, true, refusal);
    if (folder_fd < 0)
        return refused(refusal);
    Placed placed{Outcome::made, {}};
    if (auto cleared = clear_name(folder_fd, parts, overwrite))
        placed = *cleared;
    else if (::symlinkat(target.c_str(), folder_fd, parts.back().c_str()) != 0)
        placed = refused("cannot write: " + system_message(errno));
    ::close(folder_fd);
    return placed;
}

FolderWriter::Placed FolderWriter::make_hardlink(const std::vector<std::string>& parts,
                                                 const std::vector<std::string>& target, bool overwrite)
{
    if (target.empty())
        return refused("hard link without a target");
    if (target == parts)
        return refused("hard link to itself");
    std::string refusal;
    const int target_fd = open_parent(target, false, refusal);
    if (target_fd < 0)
        return refused("hard link target " + joined(target, target.size()) + ": " + refusal);
    struct stat st {};
    if (::fstatat(target_fd, target.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
        ::close(target_fd);
        return refused("hard link target " + joined(target, target.size()) + " is not a file in the folder");
    }
    const int folder_fd = open_parent(parts, true, refusal);
    if (folder_fd < 0) {
        ::close(target_fd);
        return refused(refusal);
    }
    Placed placed{Outcome::made, {}};
    if (auto cleared = clear_name(folder_fd, parts, overwrite))
        placed = *cleared;
    else if (::linkat(target_fd, target.back().c_str(), folder_fd, parts.back().c_str(), 0) != 0)
        placed = refused("cannot write: " + system_message(errno));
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
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_finished)
        ::unlinkat(m_folder_fd, m_name.c_str(), 0);
    ::close(m_folder_fd);
}

bool FolderWriter::File::write(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_error = system_message(n < 0 ? errno : EIO);
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool FolderWriter::File::finish(const std::optional<std::timespec>& modified)
{
    if (modified) {
        const std::timespec times[2] = {{0, UTIME_OMIT}, *modified};
        ::futimens(m_fd, times); // a time that cannot be set leaves the file as good
    }
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) {
        m_error = system_message(errno);
        return false;
    }
    m_finished = true;
    return true;
}

} // namespace lumavex
