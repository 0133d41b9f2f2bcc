#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "archive/archive_problem.h"
#include "platform/failure.h"

namespace lumavex {

// An archive file, opened once for every reading of it. Only a regular file is opened: a
// FIFO, a device, a socket or a folder is refused without being read, so nothing waits on a
// pipe or reads /dev/zero forever. The kind is checked before opening (a FIFO's open would
// wait for a writer; a device's open may act on it) and again on the opened descriptor, so
// a file swapped for another kind in between is still refused. Every reading goes through
// this descriptor, so swapping the name afterwards changes nothing either.
class ArchiveFile final {
public:
    // The opened file, or the problem: unreadable_file with the kind it is (not_regular) or
    // why it cannot be opened (cannot_open).
    static Result<std::unique_ptr<ArchiveFile>, ArchiveProblem> open(const std::filesystem::path& path);

    ~ArchiveFile();
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    // Read with pread only: any number of readers share the descriptor, each with its own
    // position.
    int descriptor() const { return m_fd; }
    // The size when it was opened, in bytes.
    std::uint64_t size() const { return m_size; }

private:
    ArchiveFile(int fd, std::uint64_t size) : m_fd(fd), m_size(size) {}

    int m_fd = -1;
    std::uint64_t m_size = 0;
};

} // namespace lumavex
