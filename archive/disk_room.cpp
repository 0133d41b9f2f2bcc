/*
 * Estimates whether an archive's entries fit on the target file system, before and while they are
 * written. disk_room reads the free blocks and inodes where the folder would be and sets aside a
 * margin. RoomCheck then counts each entry as one file, and as bytes rounded up to whole blocks,
 * taking the larger of the declared size, the bytes counted and the bytes written. It reports
 * no_room once the need passes what is free less the margin.
 */
#include "archive/disk_room.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <string>

#include <sys/statvfs.h>


namespace lumavex {

namespace {

constexpr std::uint64_t most_byte_margin = std::uint64_t{256} << 20; // room enough for logs, caches and a download
constexpr std::uint64_t most_file_margin = 1000;
constexpr std::uint64_t margin_share = 20; // one twentieth

std::uint64_t capped_sum(std::uint64_t a, std::uint64_t b)
{
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t less_margin(std::uint64_t free, std::uint64_t margin)
{
    return free > margin ? free - margin : 0;
}

} // namespace

std::optional<DiskRoom> disk_room(const std::filesystem::path& folder)
{
    std::filesystem::path at = folder.empty() ? std::filesystem::path(".") : folder;
    struct statvfs fs {};
    // A folder not yet made has no statistics, so its nearest existing ancestor stands in for it;
    // a relative path runs out at the current folder.
    while (::statvfs(at.c_str(), &fs) != 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            return std::nullopt;
        const std::filesystem::path parent = at.parent_path();
        if (parent.empty())
            at = ".";
        else if (parent == at)
            return std::nullopt;
        else
            at = parent;
    }
    DiskRoom room;
    // A zero f_frsize falls back to f_bsize, kept at least 1 so blocks_of never divides by zero.
    room.block_bytes = fs.f_frsize != 0 ? fs.f_frsize : std::max<std::uint64_t>(fs.f_bsize, 1);
    room.free_bytes = static_cast<std::uint64_t>(fs.f_bavail) * room.block_bytes;
    const std::uint64_t size = static_cast<std::uint64_t>(fs.f_blocks) * room.block_bytes;
    // Example: a 32 GiB disk's twentieth is capped to 256 MiB; a 2 GiB disk keeps about 102 MiB.
    room.byte_margin = std::min(size / margin_share, most_byte_margin);
    // A file system that reports no inodes leaves free_files unset, and over() then skips the file
    // test.
    if (fs.f_files != 0) {
        room.free_files = static_cast<std::uint64_t>(fs.f_favail);
        room.file_margin = std::min(static_cast<std::uint64_t>(fs.f_files) / margin_share, most_file_margin);
    }
    return room;
}

std::uint64_t RoomCheck::blocks_of(std::uint64_t bytes) const
{
    const std::uint64_t block = m_room.block_bytes;
    // With 4096-byte blocks, 1 byte takes 4096 and 4097 bytes take 8192; a product that would
    // overflow saturates at the maximum.
    const std::uint64_t blocks = bytes / block + (bytes % block != 0 ? 1 : 0);
    return blocks > std::numeric_limits<std::uint64_t>::max() / block ? std::numeric_limits<std::uint64_t>::max()
                                                                       : blocks * block;
}

std::optional<ArchiveProblem> RoomCheck::entry(bool folder, std::optional<std::uint64_t> declared)
{
    ++m_files;
    m_finished = capped_sum(m_finished, m_current); // an entry whose end was not told
    m_declared = folder ? std::optional<std::uint64_t>(m_room.block_bytes) : declared;
    m_counted = 0;
    m_current = blocks_of(m_declared.value_or(0));
    return over();
}

std::optional<ArchiveProblem> RoomCheck::data(std::uint64_t count)
{
    m_counted = capped_sum(m_counted, count);
    m_current = blocks_of(std::max(m_declared.value_or(0), m_counted));
    return over();
}

std::optional<ArchiveProblem> RoomCheck::entry_end(std::uint64_t written)
{
    m_finished = capped_sum(m_finished, std::max(m_current, blocks_of(written)));
    m_current = 0;
    m_declared.reset();
    m_counted = 0;
    return over();
}

std::optional<ArchiveProblem> RoomCheck::over() const
{
    // Each entry takes one inode: with 500 free and a margin of 25, the 476th entry is refused.
    if (m_room.free_files && m_files > less_margin(*m_room.free_files, m_room.file_margin)) {
        ArchiveProblem problem = archive_problem(ProblemKind::no_room, ProblemCause::no_files);
        problem.amount = m_files;
        problem.room = *m_room.free_files;
        problem.margin = m_room.file_margin;
        return problem;
    }
    const std::uint64_t need = capped_sum(m_finished, m_current);
    if (need > less_margin(m_room.free_bytes, m_room.byte_margin)) {
        ArchiveProblem problem = archive_problem(ProblemKind::no_room, ProblemCause::no_bytes);
        problem.amount = need;
        problem.room = m_room.free_bytes;
        problem.margin = m_room.byte_margin;
        return problem;
    }
    return std::nullopt;
}

} // namespace lumavex
