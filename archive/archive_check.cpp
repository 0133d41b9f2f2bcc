#include "archive/archive_check.h"

#include "archive/check_pass.h"

namespace lumavex {

CheckResult check_archive(const std::filesystem::path& file)
{
    return check_archive(file, nullptr);
}

CheckResult check_archive(const std::filesystem::path& file, CheckObserver* observer)
{
    CheckResult result;
    ArchiveReader reader(file);
    EntryHeader header;
    for (;;) {
        const ArchiveReader::Step step = reader.next(header);
        if (step == ArchiveReader::Step::end)
            return result;
        if (step == ArchiveReader::Step::problem)
            break;
        if (observer != nullptr)
            observer->entry(header);
        std::string_view piece;
        while (reader.read(piece) && !piece.empty()) {
            result.bytes += piece.size();
            if (observer != nullptr)
                observer->data(piece);
        }
        if (reader.problem())
            break;
        if (observer != nullptr)
            observer->entry_end();
        ++result.entries;
    }
    result.problem = reader.problem();
    return result;
}

} // namespace lumavex
