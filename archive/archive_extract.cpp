/*
 * Extracts an archive in two readings of one opened ArchiveFile. First check_archive runs with an
 * ExtractionCheck as its observer, which refuses on limits or disk room and keeps the text
 * verdicts; only when it passes is the target opened through FolderWriter and Extraction walks the
 * entries again with a fresh ArchiveReader. Each entry ends up written, skipped or refused in the
 * ExtractReport, and a refusal stops the whole run only when its OS error means nothing more can
 * be written.
 */
#include "archive/archive_extract.h"

#include <cerrno>

#include "archive/archive_file.h"
#include "archive/archive_reader.h"
#include "archive/disk_room.h"
#include "archive/entry_path.h"
#include "archive/extraction_check.h"
#include "archive/folder_writer.h"
#include "archive/text_conversion.h"

namespace lumavex {

namespace {

// Errors after which no further entry can be written either: the disk or the quota is full,
// no inode is left, or the file system is read-only.
bool ends_writing(int os_error)
{
    // These errors hold for the whole file system, so every later entry would fail the same way;
    // any other error refuses one entry only.
    return os_error == ENOSPC || os_error == EDQUOT || os_error == EROFS;
}

// How a text entry's bytes go to the disk.
class TextWriter final {
public:
    explicit TextWriter(TextEncoding encoding)
        : m_encoding(encoding), m_utf16(encoding == TextEncoding::utf16be)
    {
    }
    bool converts() const
    {
        // utf8 and unknown are not converted: their bytes are written exactly as read.
        return m_encoding == TextEncoding::cp936 || m_encoding == TextEncoding::utf16le
            || m_encoding == TextEncoding::utf16be;
    }
    std::string convert(std::string_view piece)
    {
        // convert and finish use the cp936 converter or else the UTF-16 one, so they are called
        // only when converts() is true.
        return m_encoding == TextEncoding::cp936 ? m_cp936.convert(piece) : m_utf16.convert(piece);
    }
    std::string finish() { return m_encoding == TextEncoding::cp936 ? m_cp936.finish() : m_utf16.finish(); }

private:
    TextEncoding m_encoding;
    Cp936ToUtf8 m_cp936;
    Utf16ToUtf8 m_utf16;
};

class Extraction final {
public:
    Extraction(ExtractReport& report, FolderWriter& writer, const ExtractOptions& options,
               const ExtractionCheck& check)
        : m_report(report), m_writer(writer), m_options(options), m_check(check)
    {
    }

    // Writes every entry; sets the failure when the archive cannot be read to its end or
    // writing cannot go on.
    void run(ArchiveReader& reader)
    {
        EntryHeader header;
        for (;;) {
            const ArchiveReader::Step step = reader.next(header);
            if (step == ArchiveReader::Step::end)
                return;
            if (step == ArchiveReader::Step::problem) {
                // The entries finished before this stay on disk and stay listed.
                m_report.failure = reader.problem();
                return;
            }
            if (!place(reader, header))
                return;
        }
    }

private:
    void refuse(const std::string& name, Refusal reason)
    {
        m_report.refused.push_back({name, std::move(reason)});
    }

    // Ends the writing when the error is one after which nothing more can be written.
    bool stops_writing(const std::string& name, int os_error)
    {
        if (!ends_writing(os_error))
            return false;
        // files_written is the count at the moment of the stop: three files written before an
        // ENOSPC gives 3.
        ArchiveProblem stopped = archive_problem(ProblemKind::write_stopped);
        stopped.entry = name;
        stopped.os_error = os_error;
        stopped.files_written = m_report.written.size();
        m_report.failure = std::move(stopped);
        return true;
    }

    // Handles one entry; false when reading the archive failed or writing cannot go on.
    bool place(ArchiveReader& reader, const EntryHeader& header)
    {
        if (!header.name) {
            // Entries are numbered from 1: index 0 is reported as "#1".
            refuse("#" + std::to_string(header.index + 1), refusal(RefusalKind::unreadable_name));
            return true;
        }
        const std::string& name = *header.name;
        const EntryPath path = entry_path(name);
        if (path.refusal) {
            refuse(name, *path.refusal);
            return true;
        }
        if (path.parts.empty()) {
            // An empty path is passed over silently only for a folder entry; any other type is
            // refused as empty_name.
            if (header.type != EntryType::folder)
                refuse(name, refusal(RefusalKind::empty_name));
            return true;
        }

        FolderWriter::Placed placed;
        switch (header.type) {
        case EntryType::folder:
            placed = m_writer.make_folder(path.parts);
            break;
        case EntryType::file:
            // Returns directly: write_file reads the entry's data and records the outcome itself.
            return write_file(reader, header, path);
        case EntryType::symlink: {
            if (!header.link_target) {
                placed = {FolderWriter::Outcome::refused, refusal(RefusalKind::unreadable_link_target)};
                break;
            }
            // The target is judged against the link's own parts, so a relative target is checked
            // from where the link would stand.
            const LinkTarget target = symlink_target(path.parts, *header.link_target);
            placed = !target.refusal ? m_writer.make_symlink(path.parts, target.text, m_options.overwrite)
                                     : FolderWriter::Placed{FolderWriter::Outcome::refused, *target.refusal};
            break;
        }
        case EntryType::hardlink: {
            if (!header.link_target) {
                placed = {FolderWriter::Outcome::refused, refusal(RefusalKind::unreadable_link_target)};
                break;
            }
            const EntryPath target = entry_path(*header.link_target);
            if (target.refusal) {
                placed = {FolderWriter::Outcome::refused, *target.refusal};
                // The raw target text is kept on the refusal, since the target has no parts to
                // show.
                placed.refusal.hard_link_target = *header.link_target;
            } else
                placed = m_writer.make_hardlink(path.parts, target.parts, m_options.overwrite);
            break;
        }
        case EntryType::other:
            placed = {FolderWriter::Outcome::refused, refusal(RefusalKind::unknown_type)};
            break;
        }
        // The stop is named by the joined path, while an ordinary refusal keeps the name as read.
        if (placed.outcome == FolderWriter::Outcome::refused && stops_writing(path.joined(), placed.refusal.os_error))
            return false;
        record(name, path, header.type, placed);
        return true;
    }

    void record(const std::string& name, const EntryPath& path, EntryType type, const FolderWriter::Placed& placed)
    {
        switch (placed.outcome) {
        case FolderWriter::Outcome::made:
            // Made folders are not listed; only files and links go to written.
            if (type != EntryType::folder)
                m_report.written.push_back(path.joined());
            break;
        case FolderWriter::Outcome::exists:
            m_report.skipped.push_back(path.joined());
            break;
        case FolderWriter::Outcome::refused:
            refuse(name, placed.refusal);
            break;
        }
    }

    bool write_file(ArchiveReader& reader, const EntryHeader& header, const EntryPath& path)
    {
        std::unique_ptr<FolderWriter::File> file;
        // `file` is filled only when the outcome is made; exists and refused return early below.
        const FolderWriter::Placed placed = m_writer.create_file(path.parts, m_options.overwrite, file);
        if (placed.outcome != FolderWriter::Outcome::made) {
            if (placed.outcome == FolderWriter::Outcome::refused
                && stops_writing(path.joined(), placed.refusal.os_error))
                return false;
            record(*header.name, path, header.type, placed);
            return true;
        }
        // With utf8_text off or no verdict for this entry, the encoding is utf8, so the bytes are
        // written unchanged.
        const TextVerdict* verdict = m_options.utf8_text ? m_check.text_verdict(header.index) : nullptr;
        TextWriter text(verdict != nullptr ? verdict->encoding : TextEncoding::utf8);
        const bool convert = text.converts();
        std::string_view piece;
        bool written = true;
        // Stops at the first failed write; a read that failed is checked after the loop, so it is
        // told apart from a normal end.
        while (written && reader.read(piece) && !piece.empty())
            written = convert ? file->write(text.convert(piece)) : file->write(piece);
        if (reader.problem()) {
            m_report.failure = reader.problem();
            // A read failure goes ahead of any write failure and ends the whole run, not just this
            // entry.
            return false; // the unfinished file goes with `file`
        }
        // The converter's last output is written only when every piece before it was written.
        if (written && convert)
            written = file->write(text.finish());
        if (!written || !file->finish(header.modified)) {
            // The unfinished file goes with `file`.
            if (stops_writing(path.joined(), file->os_error()))
                return false;
            Refusal failed = refusal(RefusalKind::cannot_write);
            failed.os_error = file->os_error();
            refuse(*header.name, std::move(failed));
            return true;
        }
        m_report.written.push_back(path.joined());
        // A converted file is listed in both written and converted; unconverted gets only the
        // files whose verdict was unknown.
        if (convert)
            m_report.converted.push_back(path.joined());
        else if (verdict != nullptr && verdict->encoding == TextEncoding::unknown)
            m_report.unconverted.push_back({path.joined(), verdict->doubt});
        return true;
    }

    ExtractReport& m_report;
    FolderWriter& m_writer;
    const ExtractOptions& m_options;
    const ExtractionCheck& m_check;
};

} // namespace

ExtractReport extract_archive(const std::filesystem::path& file, const std::filesystem::path& folder,
                              const ExtractOptions& options, const ArchiveLimits& limits)
{
    ExtractReport report;
    const auto opened = ArchiveFile::open(file);
    if (!opened.ok()) {
        report.failure = opened.error();
        return report;
    }
    const std::unique_ptr<ArchiveFile>& archive = opened.value();
    // The same check object is the first reading's observer and later supplies write_file's text
    // verdicts, so both readings agree on each entry's encoding.
    ExtractionCheck check(options.utf8_text, disk_room(folder));
    const CheckResult checked = check_archive(*archive, limits, &check);
    // A failure here leaves nothing written and the folder not opened.
    if (!checked.ok()) {
        report.failure = checked.problem;
        return report;
    }

    // The folder is opened or made only after the whole archive has passed the check.
    auto target = FolderWriter::open(folder);
    if (!target.ok()) {
        report.failure = target.error();
        return report;
    }
    const std::unique_ptr<FolderWriter> writer = std::move(target.value());
    // A second reader over the same descriptor, held to the same limits as the check.
    ArchiveReader reader(*archive, limits);
    Extraction(report, *writer, options, check).run(reader);
    return report;
}

std::filesystem::path default_extract_folder(const std::filesystem::path& file)
{
    const std::filesystem::path name = file.filename();
    std::string folder;
    // Example: "a.tar.gz" has stem "a.tar", whose ".tar" is dropped too, giving "a"; "novel.zip"
    // gives "novel".
    if (name.has_extension() && !name.stem().empty()) {
        std::filesystem::path stem = name.stem();
        if (stem.extension() == ".tar" && !stem.stem().empty())
            stem = stem.stem();
        folder = stem.string();
    }
    // "." and ".." would be the archive's folder and its parent; any name of only dots and
    // spaces is kept whole, and so can never be either.
    if (folder.find_first_not_of(". ") == std::string::npos)
        folder = name.string() + ".d";
    return file.parent_path() / folder;
}

} // namespace lumavex
