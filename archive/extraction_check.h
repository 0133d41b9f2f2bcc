#pragma once

#include <cstddef>
#include <map>
#include <optional>

#include "archive/check_pass.h"
#include "archive/disk_room.h"
#include "archive/text_conversion.h"

namespace lumavex {

// What the check before an extraction learns on the way: how each text entry is to be
// brought to UTF-8 (the verdict needs the whole file, and the check reads every byte anyway)
// and whether the entries fit on the target's disk.
class ExtractionCheck final : public CheckObserver {
public:
    // `utf8_text`: decide for text entries; `room`: check against it (nullopt: not measured).
    ExtractionCheck(bool utf8_text, const std::optional<DiskRoom>& room);

    std::optional<ArchiveProblem> entry(const EntryHeader& header) override;
    std::optional<ArchiveProblem> data(std::string_view piece) override;
    std::optional<ArchiveProblem> entry_end() override;

    // The verdict on the text entry at `index`; nullptr for an entry that is no text entry
    // or that the check did not see whole.
    const TextVerdict* text_verdict(std::size_t index) const;

private:
    bool m_utf8_text = false;
    std::optional<RoomCheck> m_room;
    std::size_t m_index = 0;
    bool m_text = false;
    std::uint64_t m_bytes = 0;
    TextSniffer m_sniffer;
    std::map<std::size_t, TextVerdict> m_verdicts;
};

} // namespace lumavex
