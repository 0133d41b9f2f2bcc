#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "archive/archive_limits.h"
#include "archive/archive_problem.h"

namespace lumavex {

// Counts what an archive expands to while it is read and says when it passes a limit: the
// entry count, the total, the ratio to the archive's own size, or an entry's own declared
// size. A declared size counts as soon as its header is read, the bytes that come out as
// they come, so a header that claims too much is refused before any data and a header that
// claims too little is caught by its first byte too many.
class ExpansionGuard final {
public:
    ExpansionGuard(const ArchiveLimits& limits, std::uint64_t archive_bytes);

    // A new entry and the size it declares (nullopt: none). `name` is printable. The problem
    // (kind suspicious) when the entry passes a limit.
    std::optional<ArchiveProblem> entry(std::optional<std::uint64_t> declared, std::string_view name);
    // `count` more bytes of the current entry, before they are handed on.
    std::optional<ArchiveProblem> data(std::uint64_t count);

    // At least what the archive expands to, from what was read: each entry counted at the
    // larger of its declared size and the bytes that came out of it.
    std::uint64_t expands_to() const;

private:
    std::optional<ArchiveProblem> over_total() const;

    ArchiveLimits m_limits;
    std::uint64_t m_archive_bytes = 0;
    std::uint64_t m_entries = 0;
    std::uint64_t m_finished = 0;      // expands_to() of the entries before the current one
    std::optional<std::uint64_t> m_declared; // the current entry's
    std::uint64_t m_counted = 0;       // bytes of the current entry so far
    std::string m_name;                // the current entry's, printable
};

} // namespace lumavex
