#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "archive/archive_problem.h"

struct archive;

namespace lumavex {

class ReaderLocale;

enum class EntryType { file, folder, symlink, hardlink, other };

struct EntryHeader {
    std::size_t index = 0;            // 0 for the first entry
    std::optional<std::string> name;  // UTF-8; nullopt when it cannot be read at all
    EntryType type = EntryType::other;
    std::optional<std::string> link_target; // UTF-8, for symbolic and hard links
    bool encrypted = false;
    std::optional<std::timespec> modified;
};

// Reads an archive of any format the library knows, entry by entry, with names in UTF-8:
// - a zip name with the "UTF-8" flag (bit 11) as UTF-8, one without as code page 936; a rar
//   name likewise by its Unicode flag; 7-Zip and rar5 names are Unicode anyway;
// - names of formats without a charset mark (tar, cpio) as UTF-8 when they are valid UTF-8,
//   otherwise as code page 936.
// The process locale plays no part: the library converts names into the locale's charset,
// so the reader switches this thread to a UTF-8 locale while it exists. Create, use and
// destroy it on one thread.
class ArchiveReader final {
public:
    explicit ArchiveReader(std::filesystem::path file);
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

private:
    ArchiveReader(std::filesystem::path file, bool mark_names);
    bool open();
    ArchiveProblem problem_before_first_entry() const;
    std::optional<std::string> raw_name_fallback(std::size_t index);

    std::filesystem::path m_file;
    bool m_mark_names = true; // read unmarked zip and rar names as code page 936
    std::unique_ptr<ReaderLocale> m_locale;
    int m_fd = -1;
    ::archive* m_archive = nullptr;
    std::size_t m_next_index = 0;
    std::string m_entry_name; // printable, for messages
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
