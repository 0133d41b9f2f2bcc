#include "archive/expansion_guard.h"

#include <algorithm>
#include <limits>

#include "archive/byte_figures.h"

namespace lumavex {

namespace {

constexpr std::uint64_t no_limit = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b)
{
    return a > no_limit - b ? no_limit : a + b;
}

ArchiveProblem suspicious(const std::string& why)
{
    return {ProblemKind::suspicious, "suspicious: " + why, why};
}

} // namespace

ExpansionGuard::ExpansionGuard(const ArchiveLimits& limits, std::uint64_t archive_bytes)
    : m_limits(limits), m_archive_bytes(archive_bytes)
{
}

std::uint64_t ExpansionGuard::expands_to() const
{
    return saturating_add(m_finished, std::max(m_declared.value_or(0), m_counted));
}

std::optional<ArchiveProblem> ExpansionGuard::entry(std::optional<std::uint64_t> declared, std::string_view name)
{
    m_finished = expands_to();
    m_declared = declared;
    m_counted = 0;
    m_name = name;
    if (++m_entries > m_limits.max_entries)
        return suspicious("more than " + std::to_string(m_limits.max_entries) + " entries, the limit");
    return over_total();
}

std::optional<ArchiveProblem> ExpansionGuard::data(std::uint64_t count)
{
    m_counted = saturating_add(m_counted, count);
    if (m_declared && m_counted > *m_declared)
        return suspicious("entry " + m_name + " expands past the " + std::to_string(*m_declared)
                          + " bytes it declares");
    return over_total();
}

std::optional<ArchiveProblem> ExpansionGuard::over_total() const
{
    const std::uint64_t total = expands_to();
    const bool over_bytes = total > m_limits.max_bytes;
    bool over_ratio = false;
    if (!over_bytes && m_limits.max_ratio != 0 && total > m_limits.ratio_floor) {
        const std::uint64_t most = m_archive_bytes > no_limit / m_limits.max_ratio
            ? no_limit
            : m_archive_bytes * m_limits.max_ratio;
        over_ratio = total > most;
    }
    if (!over_bytes && !over_ratio)
        return std::nullopt;
    const std::string expansion = "expands to at least " + exact_figure(total) + " from " + byte_figure(m_archive_bytes)
        + ", " + ratio_figure(total, m_archive_bytes);
    if (over_bytes)
        return suspicious(expansion + ", over the limit of " + byte_figure(m_limits.max_bytes));
    return suspicious(expansion + ", over the limit of " + std::to_string(m_limits.max_ratio) + ":1 for more than "
                      + byte_figure(m_limits.ratio_floor));
}

} // namespace lumavex
