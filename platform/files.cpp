#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#ifndef _WIN32
#include <sys/file.h>
#endif

#include "platform/codepage.h"

namespace lumavex {

namespace {

#ifdef _WIN32
// Opens the file in a C mode ("ab", "wb"); file names are wide on Windows.
std::FILE* open_file(const std::filesystem::path& path, const char* mode)
{
    const std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));
    return _wfopen(path.c_str(), wide_mode.c_str());
}
#endif

// Reads in blocks of this size, so a file of unknown length is read without a copy per byte.
constexpr std::size_t read_block = 64 * 1024;

} // namespace

int open_regular_file(const std::filesystem::path& path, FileReadError& error, int& os_error)
{
    error = FileReadError::none;
    os_error = 0;
    // Non-blocking: opening a pipe with no writer would otherwise wait for one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        os_error = errno;
        error = (os_error == ENOENT || os_error == ENOTDIR) ? FileReadError::missing : FileReadError::system;
        return -1;
    }
    struct stat info = {};
    if (::fstat(fd, &info) != 0) {
        os_error = errno;
        error = FileReadError::system;
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        os_error = S_ISDIR(info.st_mode) ? EISDIR : 0;
        error = FileReadError::not_regular;
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

FileRead read_regular_file(const std::filesystem::path& path, std::size_t max_bytes)
{
    FileRead read;
    const int fd = open_regular_file(path, read.error, read.os_error);
    if (fd < 0)
        return read;
    struct stat info = {};
    if (::fstat(fd, &info) == 0 && info.st_size > 0 && static_cast<std::uint64_t>(info.st_size) > max_bytes) {
        ::close(fd);
        read.error = FileReadError::too_large;
        return read;
    }
    if (info.st_size > 0)
        read.bytes.reserve(static_cast<std::size_t>(info.st_size));
    for (;;) {
        // One byte past the cap tells a file that grew past it from one that ends there.
        const std::size_t room = max_bytes + 1 - read.bytes.size();
        const std::size_t used = read.bytes.size();
        const std::size_t want = std::min(room, read_block);
        read.bytes.resize(used + want);
        const ssize_t got = ::read(fd, read.bytes.data() + used, want);
        if (got < 0 && errno == EINTR) {
            read.bytes.resize(used);
            continue;
        }
        if (got < 0) {
            read.os_error = errno;
            read.error = FileReadError::system;
            read.bytes.clear();
            break;
        }
        read.bytes.resize(used + static_cast<std::size_t>(got));
        if (got == 0)
            break;
        if (read.bytes.size() > max_bytes) {
            read.error = FileReadError::too_large;
            read.bytes.clear();
            break;
        }
    }
    ::close(fd);
    return read;
}

int make_private_folders(const std::filesystem::path& folder)
{
    if (folder.empty())
        return 0;
    struct stat info = {};
    if (::stat(folder.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    if (folder.has_parent_path() && folder.parent_path() != folder)
        if (const int above = make_private_folders(folder.parent_path()); above != 0)
            return above;
    if (::mkdir(folder.c_str(), 0700) != 0)
        return errno == EEXIST ? 0 : errno; // EEXIST: another process made it meanwhile
    // mkdir leaves out what the umask forbids; a stricter umask than 077 would lock the user out.
    ::chmod(folder.c_str(), 0700);
    return 0;
}

std::filesystem::path to_path(const Text& name)
{
    const std::string utf8 = to_utf8(name);
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

Text native_separator()
{
    return Text::from_cp936_bytes(std::string(1, static_cast<char>(std::filesystem::path::preferred_separator)));
}

AppendFile::AppendFile(std::filesystem::path path, std::FILE* file) : m_path(std::move(path)), m_file(file) {}

AppendFile::~AppendFile()
{
    std::fclose(m_file);
}

std::unique_ptr<AppendFile> AppendFile::open(const std::filesystem::path& path, bool keep_content, int* os_error)
{
    auto fail = [os_error](int error) -> std::unique_ptr<AppendFile> {
        if (os_error != nullptr)
            *os_error = error;
        return nullptr;
    };
    if (path.empty())
        return fail(ENOENT);
#ifdef _WIN32
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        return fail(EISDIR);
    if (!keep_content) {
        std::FILE* fresh = open_file(path, "wb");
        if (fresh == nullptr)
            return fail(errno);
        std::fclose(fresh);
    }
    // Append mode writes every byte at the end, whatever else moves the position.
    std::FILE* file = open_file(path, "ab");
    if (file == nullptr)
        return fail(errno);
#else
    // One writer per file, whichever process it is in: the open file holds an exclusive lock
    // for as long as it is open, taken before a byte is dropped or added; a file that another
    // transfer holds is not waited for. Non-blocking, so that a pipe of that name with no
    // reader fails at once (ENXIO) instead of waiting for one; what the descriptor is gets
    // checked before anything is written or emptied. Append mode writes every byte at the end.
    std::FILE* file = nullptr;
    for (int attempt = 0; file == nullptr; ++attempt) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
        if (fd < 0) {
            const int open_error = errno;
            struct stat info = {};
            if (open_error == ENXIO && ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
                return fail(not_regular_file_error);
            return fail(open_error);
        }
        struct stat opened = {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            const int stat_error = errno;
            const bool folder = S_ISDIR(opened.st_mode);
            ::close(fd);
            return fail(folder ? EISDIR : opened.st_mode != 0 ? not_regular_file_error : stat_error);
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int lock_error = errno;
            ::close(fd);
            return fail(lock_error == EWOULDBLOCK ? EWOULDBLOCK : lock_error);
        }
        // The name may have been moved away (a broken archive set aside) between the open
        // and the lock: the lock must be on the file the name holds now.
        struct stat named = {};
        if (::stat(path.c_str(), &named) != 0 || named.st_ino != opened.st_ino || named.st_dev != opened.st_dev) {
            ::close(fd);
            if (attempt < 2)
                continue;
            return fail(EAGAIN);
        }
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0)
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        // An empty file is not emptied again: on ext4 a truncation marks the file to be
        // written back to disk when it is closed, work that the closing process pays for.
        if (!keep_content && opened.st_size > 0 && ::ftruncate(fd, 0) != 0) {
            const int truncate_error = errno;
            ::close(fd);
            return fail(truncate_error);
        }
        file = ::fdopen(fd, "ab");
        if (file == nullptr) {
            const int fdopen_error = errno;
            ::close(fd);
            return fail(fdopen_error);
        }
    }
#endif
    std::setvbuf(file, nullptr, _IONBF, 0);
    return std::unique_ptr<AppendFile>(new AppendFile(path, file));
}

std::int64_t AppendFile::length() const
{
    std::error_code error;
    const auto size = std::filesystem::file_size(m_path, error);
    return error ? -1 : static_cast<std::int64_t>(size);
}

bool AppendFile::append(const char* data, std::size_t size)
{
    errno = 0;
    if (std::fwrite(data, 1, size, m_file) == size)
        return true;
    m_error = errno != 0 ? errno : EIO;
    return false;
}

bool AppendFile::truncate()
{
    std::error_code error;
    std::filesystem::resize_file(m_path, 0, error);
    if (error)
        m_error = error.value();
    return !error;
}

} // namespace lumavex
