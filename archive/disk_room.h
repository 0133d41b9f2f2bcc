#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "archive/archive_problem.h"

namespace lumavex {

// What the file system of the target folder can still take, and the part of it an
// extraction leaves free: a full disk breaks other programs (and the next download), so the
// margin stays free whatever the archive holds.
struct DiskRoom {
    std::uint64_t free_bytes = 0;  // for an unprivileged user (root's reserve not counted)
    std::uint64_t byte_margin = 0; // one twentieth of the file system, at most 256 MiB
    std::uint64_t block_bytes = 1; // every file takes whole blocks
    // Files that can still be made; nullopt when the file system counts none (btrfs).
    std::optional<std::uint64_t> free_files;
    std::uint64_t file_margin = 0; // one twentieth of its files, at most 1,000
};

// The room of the file system that `folder` is on, or will be on once made: that of the
// nearest folder on its path that exists. nullopt when it cannot be measured.
std::optional<DiskRoom> disk_room(const std::filesystem::path& folder);

// Adds up what an archive's entries will take on the disk (each file its size in whole
// blocks, each folder a block, each entry a file of the file system) and says when that
// passes the room less its margin. Declared sizes count as soon as a header is read, so a
// large archive is refused before its data is read.
class RoomCheck final {
public:
    explicit RoomCheck(const DiskRoom& room) : m_room(room) {}

    // A new entry: a folder (one block) or not, with the size it declares.
    std::optional<ArchiveProblem> entry(bool folder, std::optional<std::uint64_t> declared);
    // `count` more bytes of the current entry.
    std::optional<ArchiveProblem> data(std::uint64_t count);
    // The current entry ends; `written` is how many bytes it will take once written (more
    // than it holds when its text is converted).
    std::optional<ArchiveProblem> entry_end(std::uint64_t written);

private:
    std::uint64_t blocks_of(std::uint64_t bytes) const;
    std::optional<ArchiveProblem> over() const;

    DiskRoom m_room;
    std::uint64_t m_files = 0;
    std::uint64_t m_finished = 0; // bytes of the finished entries, in whole blocks
    std::uint64_t m_current = 0;  // the current entry's, in whole blocks
    std::optional<std::uint64_t> m_declared;
    std::uint64_t m_counted = 0;
};

} // namespace lumavex
