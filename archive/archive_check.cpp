/*
 * Reads an archive once, entry by entry, through ArchiveReader, counting whole entries and data
 * bytes. An optional CheckObserver sees each entry's start, every data piece and its end, and can
 * stop the walk with its own problem; extract_archive passes one, the path overload passes none.
 */
#include "archive/archive_check.h"

#include <algorithm>
#include <memory>

#include "archive/archive_file.h"
#include "archive/check_pass.h"

namespace lumavex {

CheckResult check_archive(const std::filesystem::path& file, const ArchiveLimits& limits)
{
    const auto opened = ArchiveFile::open(file);
    // An archive that cannot be opened gives a result whose counts are all zero.
    if (!opened.ok()) {
        CheckResult result;
        result.problem = opened.error();
        return result;
    }
    return check_archive(*opened.value(), limits, nullptr);
}

CheckResult check_archive(const ArchiveFile& file, const ArchiveLimits& limits, CheckObserver* observer)
{
    CheckResult result;
    result.archive_bytes = file.size();
    ArchiveReader reader(file, limits);
    // expands_to takes the larger of the reader's figure and the bytes actually read: a header
    // declaring 100 bytes whose data reads as 150 gives 150.
    const auto finish = [&](std::optional<ArchiveProblem> problem) {
        result.expands_to = std::max(reader.expands_to(), result.bytes);
        result.problem = std::move(problem);
        return result;
    };
    EntryHeader header;
    for (;;) {
        const ArchiveReader::Step step = reader.next(header);
        if (step == ArchiveReader::Step::end)
            return finish(std::nullopt);
        if (step == ArchiveReader::Step::problem)
            return finish(reader.problem());
        if (observer != nullptr) {
            if (auto problem = observer->entry(header))
                return finish(std::move(problem));
        }
        std::string_view piece;
        // A false read or an empty piece ends the entry's data; reader.problem() then tells a
        // failure from a normal end.
        while (reader.read(piece) && !piece.empty()) {
            result.bytes += piece.size();
            if (observer != nullptr) {
                if (auto problem = observer->data(piece))
                    return finish(std::move(problem));
            }
        }
        if (reader.problem())
            return finish(reader.problem());
        if (observer != nullptr) {
            if (auto problem = observer->entry_end())
                return finish(std::move(problem));
        }
        // Counted only after the observer accepted the entry's end, so a stopped entry is never
        // included.
        ++result.entries;
    }
}

} // namespace lumavex
