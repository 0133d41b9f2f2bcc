#include "platform/files.h"

#include <cerrno>

#include "platform/codepage.h"

namespace lumavex {

namespace {

// Opens the file in a C mode ("ab", "wb"); file names are wide on Windows.
std::FILE* open_file(const std::filesystem::path& path, const char* mode)
{
#ifdef _WIN32
    const std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));
    return _wfopen(path.c_str(), wide_mode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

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
