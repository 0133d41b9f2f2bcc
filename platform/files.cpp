#include "platform/files.h"

#include "platform/codepage.h"

namespace lumavex {

std::filesystem::path to_path(const Text& name)
{
    const std::string utf8 = to_utf8(name);
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

Text native_separator()
{
    return Text::from_cp936_bytes(std::string(1, static_cast<char>(std::filesystem::path::preferred_separator)));
}

bool name_exists(const Text& name)
{
    std::error_code error;
    return !name.empty() && std::filesystem::exists(to_path(name), error);
}

bool create_folder(const Text& name)
{
    std::error_code error;
    std::filesystem::create_directories(to_path(name), error);
    return !error && std::filesystem::is_directory(to_path(name), error);
}

AppendFile::AppendFile(std::filesystem::path path, std::ofstream stream)
    : m_path(std::move(path)), m_stream(std::move(stream))
{
}

AppendFile::~AppendFile() = default;

std::unique_ptr<AppendFile> AppendFile::open(const Text& name, bool keep_content)
{
    const std::filesystem::path path = to_path(name);
    std::error_code error;
    if (name.empty() || std::filesystem::is_directory(path, error))
        return nullptr;
    // Append mode writes every byte at the end, whatever else moves the position.
    std::ofstream stream(path, std::ios::binary | (keep_content ? std::ios::app : (std::ios::out | std::ios::trunc)));
    if (!stream.is_open())
        return nullptr;
    if (!keep_content) {
        stream.close();
        stream.open(path, std::ios::binary | std::ios::app);
        if (!stream.is_open())
            return nullptr;
    }
    return std::unique_ptr<AppendFile>(new AppendFile(path, std::move(stream)));
}

std::int64_t AppendFile::length() const
{
    std::error_code error;
    const auto size = std::filesystem::file_size(m_path, error);
    return error ? -1 : static_cast<std::int64_t>(size);
}

bool AppendFile::append(const char* data, std::size_t size)
{
    m_stream.write(data, static_cast<std::streamsize>(size));
    m_stream.flush();
    return m_stream.good();
}

bool AppendFile::truncate()
{
    m_stream.flush();
    std::error_code error;
    std::filesystem::resize_file(m_path, 0, error);
    return !error;
}

} // namespace lumavex
