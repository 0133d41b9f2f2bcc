/*
 * Adds up what an archive expands to while its entries are read, and returns a suspicious problem
 * when the entry count, the total, the ratio to the archive's size, or an entry's declared size is
 * passed. entry folds the previous entry into m_finished before taking the new one, and data
 * counts its bytes. Both end with over_total. Every sum saturates at the largest uint64 instead of
 * wrapping.
 */
#include "archive/expansion_guard.h"

#include <algorithm>
#include <limits>


namespace lumavex {

namespace {

constexpr std::uint64_t no_limit = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b)
{
    // a > max - b holds exactly when a + b would wrap. For example, a = max - 1 and b = 2 give
    // max.
    return a > no_limit - b ? no_limit : a + b;
}

ArchiveProblem suspicious(ProblemCause cause, std::uint64_t limit)
{
    ArchiveProblem problem = archive_problem(ProblemKind::suspicious, cause);
    problem.limit = limit;
    return problem;
}

} // namespace

ExpansionGuard::ExpansionGuard(const ArchiveLimits& limits, std::uint64_t archive_bytes)
    : m_limits(limits), m_archive_bytes(archive_bytes)
{
}

std::uint64_t ExpansionGuard::expands_to() const
{
    // The current entry counts at the larger of its declared size and its bytes so far. A header
    // declaring 1 GiB counts 1 GiB before any data.
    return saturating_add(m_finished, std::max(m_declared.value_or(0), m_counted));
}

std::optional<ArchiveProblem> ExpansionGuard::entry(std::optional<std::uint64_t> declared, std::string_view name)
{
    // This must run before m_declared and m_counted are replaced, or the previous entry's size is
    // lost.
    m_finished = expands_to();
    m_declared = declared;
    m_counted = 0;
    m_name = name;
    if (++m_entries > m_limits.max_entries)
        return suspicious(ProblemCause::too_many_entries, m_limits.max_entries);
    return over_total();
}

std::optional<ArchiveProblem> ExpansionGuard::data(std::uint64_t count)
{
    m_counted = saturating_add(m_counted, count);
    if (m_declared && m_counted > *m_declared) {
        ArchiveProblem problem = suspicious(ProblemCause::past_declared, *m_declared);
        problem.entry = m_name;
        return problem;
    }
    return over_total();
}

std::optional<ArchiveProblem> ExpansionGuard::over_total() const
{
    const std::uint64_t total = expands_to();
    const bool over_bytes = total > m_limits.max_bytes;
    bool over_ratio = false;
    // The ratio is checked only when the byte limit is not already passed, only above ratio_floor,
    // and never when max_ratio is 0.
    if (!over_bytes && m_limits.max_ratio != 0 && total > m_limits.ratio_floor) {
        // The product saturates. For example, an archive of 10 bytes with max_ratio 100 allows
        // 1000, while an overflowing product allows everything.
        const std::uint64_t most = m_archive_bytes > no_limit / m_limits.max_ratio
            ? no_limit
            : m_archive_bytes * m_limits.max_ratio;
        over_ratio = total > most;
    }
    if (!over_bytes && !over_ratio)
        return std::nullopt;
    ArchiveProblem problem = over_bytes ? suspicious(ProblemCause::over_bytes, m_limits.max_bytes)
                                        : suspicious(ProblemCause::over_ratio, m_limits.max_ratio);
    problem.amount = total;
    problem.archive_bytes = m_archive_bytes;
    if (!over_bytes)
        problem.ratio_floor = m_limits.ratio_floor;
    return problem;
}

} // namespace lumavex
