#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "platform/text.h"

namespace lumavex {

// File names are Text; they reach the file system as UTF-8.
std::filesystem::path to_path(const Text& name);

// The separator between a folder and a name on this system.
Text native_separator();

// Whether a file or a folder of that name exists.
bool name_exists(const Text& name);

// Creates the folder (and the folders above it); false when it could not be made.
bool create_folder(const Text& name);

// A file opened for appending bytes, shared with other readers and writers.
class AppendFile final {
public:
    // `keep_content`: open the file, or create it, keeping what it holds; otherwise create it
    // anew, replacing any file of that name. nullptr when it cannot be opened.
    static std::unique_ptr<AppendFile> open(const Text& name, bool keep_content);

    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // The file's length in bytes, -1 when it cannot be read.
    std::int64_t length() const;
    // Appends and hands the bytes to the system; false when they could not all be written.
    bool append(const char* data, std::size_t size);
    // Drops the file's content; the next append writes from its first byte.
    bool truncate();

private:
    AppendFile(std::filesystem::path path, std::FILE* file);

    std::filesystem::path m_path;
    // Unbuffered: each append is one write to the system, so the file always holds exactly
    // what was appended, and nothing is copied on the way.
    std::FILE* m_file;
};

} // namespace lumavex
