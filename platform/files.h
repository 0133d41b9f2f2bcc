#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/text.h"

namespace lumavex {

// A file name made from the site's text (a title, an extension): its code page 936 bytes
// as the file system's UTF-8. Paths the user or the system gives never pass through Text.
std::filesystem::path to_path(const Text& name);

// The separator between a folder and a name on this system.
Text native_separator();

// Why a file could not be read whole.
enum class FileReadError {
    none,
    missing,     // nothing of that name (or a folder on the way is missing)
    not_regular, // a folder, a pipe, a device or a socket: only regular files are read
    too_large,   // over the cap given
    system,      // the system refused: `os_error`
};

struct FileRead {
    FileReadError error = FileReadError::none;
    int os_error = 0; // errno, for `system`
    std::string bytes;
    bool ok() const { return error == FileReadError::none; }
};

// Reads a whole file from a user's path, never waiting and never taking more than
// `max_bytes`: the path is opened non-blocking (a pipe with no writer does not block), and
// read only when the open descriptor is a regular file (not a pipe, a device such as
// /dev/zero, a socket or a folder), at most `max_bytes` of it (a file that grows past the cap
// while it is read is too large too).
FileRead read_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

// Opens a user's path for reading as read_regular_file does: a descriptor (close-on-exec,
// blocking again) of a regular file, or -1 with `error` (and `os_error`) set.
int open_regular_file(const std::filesystem::path& path, FileReadError& error, int& os_error);

// Makes `folder` and the missing folders above it, each new one 0700 (the user's alone,
// whatever the umask); folders that exist keep their mode. 0 when the folder is there, else
// the system's error number (ENOTDIR when a file has its name).
int make_private_folders(const std::filesystem::path& folder);

// The error number AppendFile::open gives for a path that names a pipe, a device or a socket:
// the system has none of its own for it. Front ends word it as "not a regular file".
inline constexpr int not_regular_file_error = 0x10000 + 1;

// A file opened for appending bytes: its one writer. Others may read it meanwhile; another
// AppendFile of the same file, in this process or another, cannot be opened until this one is
// closed.
class AppendFile final {
public:
    // `keep_content`: open the file, or create it, keeping what it holds; otherwise create it
    // anew, emptying any file of that name. Only a regular file is written: a pipe, a device
    // (a link to /dev/null too) or a socket of that name is refused without waiting for a
    // reader. nullptr when it cannot be opened; then `os_error`, when given, holds the
    // system's error number (EISDIR for a folder, not_regular_file_error for the others,
    // EWOULDBLOCK when another AppendFile holds it).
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
