#include "platform/files.h"

#include <cerrno>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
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

} // namespace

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
    std::error_code error;
    if (path.empty())
        return fail(ENOENT);
    if (std::filesystem::is_directory(path, error))
        return fail(EISDIR);
#ifdef _WIN32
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
    // for as long as it is open, taken before a byte is dropped or added. A file that another
    // transfer holds is not waited for. Non-blocking, so that a FIFO in the file's place does
    // not hang the open; append mode writes every byte at the end.
    std::FILE* file = nullptr;
    for (int attempt = 0; file == nullptr; ++attempt) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
        if (fd < 0)
            return fail(errno);
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            const int why = S_ISDIR(opened.st_mode) ? EISDIR : EINVAL;
            ::close(fd);
            return fail(why);
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int why = errno == EWOULDBLOCK ? EWOULDBLOCK : errno;
            ::close(fd);
            return fail(why);
        }
        // The name may have been moved away (a broken archive set aside) between the open
        // and the lock: the lock must be on the file the name holds now.
        struct stat named {};
        if (::stat(path.c_str(), &named) != 0 || named.st_ino != opened.st_ino || named.st_dev != opened.st_dev) {
            ::close(fd);
            if (attempt < 2)
                continue;
            return fail(EAGAIN);
        }
        if (!keep_content && ::ftruncate(fd, 0) != 0) {
            const int why = errno;
            ::close(fd);
            return fail(why);
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        file = ::fdopen(fd, "ab");
        if (file == nullptr) {
            const int why = errno;
            ::close(fd);
            return fail(why);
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
