#include "archive/extraction_check.h"

namespace lumavex {

ExtractionCheck::ExtractionCheck(bool utf8_text, const std::optional<DiskRoom>& room) : m_utf8_text(utf8_text)
{
    if (room)
        m_room.emplace(*room);
}

std::optional<ArchiveProblem> ExtractionCheck::entry(const EntryHeader& header)
{
    m_index = header.index;
    m_text = m_utf8_text && header.type == EntryType::file && header.name && is_text_name(*header.name);
    m_bytes = 0;
    m_sniffer = TextSniffer{};
    return m_room ? m_room->entry(header.type == EntryType::folder, header.declared_size) : std::nullopt;
}

std::optional<ArchiveProblem> ExtractionCheck::data(std::string_view piece)
{
    m_bytes += piece.size();
    if (m_text)
        m_sniffer.feed(piece);
    return m_room ? m_room->data(piece.size()) : std::nullopt;
}

std::optional<ArchiveProblem> ExtractionCheck::entry_end()
{
    std::uint64_t written = m_bytes;
    if (m_text) {
        const TextVerdict& verdict = m_verdicts[m_index] = m_sniffer.verdict();
        // A converted character takes at most three bytes for the two it took (a code page
        // 936 pair, a UTF-16 unit); the disk-full stop covers the rare one-byte euro sign.
        if (verdict.encoding != TextEncoding::utf8 && verdict.encoding != TextEncoding::unknown)
            written += m_bytes / 2;
    }
    return m_room ? m_room->entry_end(written) : std::nullopt;
}

const TextVerdict* ExtractionCheck::text_verdict(std::size_t index) const
{
    const auto it = m_verdicts.find(index);
    return it == m_verdicts.end() ? nullptr : &it->second;
}

} // namespace lumavex
