#pragma once

#include <optional>
#include <string_view>

#include "archive/archive_check.h"
#include "archive/archive_reader.h"

namespace lumavex {

class ArchiveFile;

// Sees every entry and every piece of its data while an archive is checked, and may end the
// check with a problem of its own.
class CheckObserver {
public:
    virtual ~CheckObserver() = default;
    virtual std::optional<ArchiveProblem> entry(const EntryHeader& header) = 0;
    virtual std::optional<ArchiveProblem> data(std::string_view piece) = 0;
    virtual std::optional<ArchiveProblem> entry_end() = 0;
};

// check_archive on an opened file, telling the observer what it reads.
CheckResult check_archive(const ArchiveFile& file, const ArchiveLimits& limits, CheckObserver* observer);

} // namespace lumavex
