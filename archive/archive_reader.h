#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "archive/archive_limits.h"
#include "archive/archive_problem.h"
#include "archive/expansion_guard.h"

struct archive;

namespace lumavex {

class ArchiveFile;
class ReaderLocale;

enum class EntryType { file, folder, symlink, hardlink, other };

struct EntryHeader {
    std::size_t index = 0;            // 0 for the first entry
    std::optional<std::string> name;  // UTF-8; nullopt when it cannot be read at all
    EntryType type = EntryType::other;
    std::optional<std::string> link_target; // UTF-8, for symbolic and hard links
    bool encrypted = false;
    std::optional<std::timespec> modified;
    std::optional<std::uint64_t> declared_size; // the data's size as the header states it, when it does
};

// Reads an archive of any format the library knows, entry by entry, with names in UTF-8:
// - a zip name with the "UTF-8" flag (bit 11) as UTF-8, one without as code page 936; a rar
//   name likewise by its Unicode flag; 7-Zip and rar5 names are Unicode anyway;
// - names of formats without a charset mark (tar, cpio) as UTF-8 when they are valid UTF-8,
//   otherwise as code page 936.
// The process locale plays no part: the library converts names into the locale's charset,
// so the reader switches this thread to a UTF-8 locale while it exists. Create, use and
// destroy it on one thread.
//
// The limits hold for everything it reads: an entry past the entry limit, a header whose
// declared size passes the total or the ratio, and a piece of data that would take an entry
// past its declared size or the archive past a limit end the reading with a problem of kind
// suspicious; that piece is not handed out.
class ArchiveReader final {
public:
    // Reads `file`, which must outlive the reader.
    ArchiveReader(const ArchiveFile& file, const ArchiveLimits& limits);
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    enum class Step { entry, end, problem };

    // The next entry's header; `problem` when the file cannot be read, is no archive, or is
    // damaged here (problem() tells which). The data of the previous entry is skipped.
    Step next(EntryHeader& header);

    // The next piece of the current entry's data; an empty piece at its end. false on a fault
    // (problem() tells it). A bad checksum shows after the entry's last piece: read on to the
    // empty piece before trusting the data.
    bool read(std::string_view& piece);

    const std::optional<ArchiveProblem>& problem() const { return m_problem; }

    // Whether the whole file is zero bytes (a placeholder, never an archive). Reads it.
    bool only_zero_bytes() const;

    // At least what the archive expands to, from what was read so far (ExpansionGuard).
    std::uint64_t expands_to() const { return m_guard ? m_guard->expands_to() : 0; }

private:
    ArchiveReader(const ArchiveFile& file, const std::optional<ArchiveLimits>& limits, bool mark_names);
    struct Callbacks;
    std::int64_t read_block(const void** buffer);
    std::int64_t skip_bytes(std::int64_t request);
    std::int64_t seek_to(std::int64_t offset, int whence);
    bool open();
    // Counts a piece about to be handed out; false (and the problem set) when it passes a limit.
    bool admit(std::size_t count);
    ArchiveProblem problem_before_first_entry() const;
    std::optional<std::string> raw_name_fallback(std::size_t index);

    const ArchiveFile& m_file;
    bool m_mark_names = true; // read unmarked zip and rar names as code page 936
    std::optional<ExpansionGuard> m_guard; // none for the name fallback, which reads no data
    std::unique_ptr<ReaderLocale> m_locale;
    std::uint64_t m_offset = 0;  // where the library reads the file next
    std::string m_block;         // the library's input block
    ::archive* m_archive = nullptr;
    std::size_t m_next_index = 0;
    std::string m_entry_name; // as read, or "#N" (from 1): the entry a problem names
    std::string m_head;       // the file's first bytes
    std::string_view m_pending; // data read after a hole, handed out next
    std::uint64_t m_holes = 0;  // zero bytes still to hand out before m_pending
    std::uint64_t m_position = 0; // bytes of the current entry handed out
    std::optional<ArchiveProblem> m_problem;
    std::optional<ArchiveProblem> m_late_problem; // found with the last data handed out
    // A second reader that leaves unmarked names as they are; made only when the library
    // cannot convert a name, to recover its bytes.
    std::unique_ptr<ArchiveReader> m_fallback;
};

} // namespace lumavex
