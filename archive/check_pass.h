#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "archive/archive_check.h"
#include "archive/archive_reader.h"

namespace lumavex {

// Sees every entry and every piece of its data while an archive is checked.
class CheckObserver {
public:
    virtual ~CheckObserver() = default;
    virtual void entry(const EntryHeader& header) = 0;
    virtual void data(std::string_view piece) = 0;
    virtual void entry_end() = 0;
};

// check_archive, telling the observer what it reads.
CheckResult check_archive(const std::filesystem::path& file, CheckObserver* observer);

} // namespace lumavex
