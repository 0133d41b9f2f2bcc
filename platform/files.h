#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "platform/text.h"

namespace lumavex {

// A file name made from the site's text (a title, an extension): its code page 936 bytes
// as the file system's UTF-8. Paths the user or the system gives never pass through Text.
std::filesystem::path to_path(const Text& name);

// The separator between a folder and a name on this system.
Text native_separator();

// A file opened for appending bytes: its one writer. Others may read it meanwhile; another
// AppendFile of the same file, in this process or another, cannot be opened until this one is
// closed.
class AppendFile final {
public:
    // `keep_content`: open the file, or create it, keeping what it holds; otherwise create it
    // anew, replacing any file of that name. Only a regular file is opened. nullptr when it
    // cannot be opened; then `os_error`, when given, holds the system's error number (EISDIR
    // for a folder, EINVAL for another file that is no regular file, EWOULDBLOCK when another
    // AppendFile holds it).
    static std::unique_ptr<AppendFile> open(const std::filesystem::path& path, bool keep_content,
                                            int* os_error = nullptr);

    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // The file's length in bytes, -1 when it cannot be read.
    std::int64_t length() const;
    // Appends and hands the bytes to the system; false when they could not all be written,
    // and last_error() says why.
    bool append(const char* data, std::size_t size);
    // The system's error number of the last append or truncate that failed; 0 when none did.
    int last_error() const { return m_error; }
    // Drops the file's content; the next append writes from its first byte.
    bool truncate();

private:
    AppendFile(std::filesystem::path path, std::FILE* file);

    std::filesystem::path m_path;
    // Unbuffered: each append is one write to the system, so the file always holds exactly
    // what was appended, and nothing is copied on the way.
    std::FILE* m_file;
    int m_error = 0;
};

} // namespace lumavex
