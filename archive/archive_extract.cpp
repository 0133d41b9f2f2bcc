#include "archive/archive_extract.h"

#include <map>

#include "archive/archive_reader.h"
#include "archive/check_pass.h"
#include "archive/entry_path.h"
#include "archive/folder_writer.h"
#include "archive/text_conversion.h"

namespace lumavex {

namespace {

// During the check, which text entries already are UTF-8 (or UTF-16): the conversion can only
// tell from a file's last byte, and the check reads every byte anyway.
class TextDecisions final : public CheckObserver {
public:
    void entry(const EntryHeader& header) override
    {
        m_index = header.index;
        m_text = header.type == EntryType::file && header.name && is_text_name(*header.name);
        m_check = Utf8Check{};
    }
    void data(std::string_view piece) override
    {
        if (m_text)
            m_check.feed(piece);
    }
    void entry_end() override
    {
        if (m_text)
            m_keep_as_is[m_index] = m_check.keep_as_is();
    }

    // Whether the text entry at `index` needs converting; false for one the check did not see.
    bool converts(std::size_t index) const
    {
        const auto it = m_keep_as_is.find(index);
        return it != m_keep_as_is.end() && !it->second;
    }

private:
    std::size_t m_index = 0;
    bool m_text = false;
    Utf8Check m_check;
    std::map<std::size_t, bool> m_keep_as_is;
};

class Extraction final {
public:
    Extraction(ExtractReport& report, FolderWriter& writer, const ExtractOptions& options,
               const TextDecisions& decisions)
        : m_report(report), m_writer(writer), m_options(options), m_decisions(decisions)
    {
    }

    // Writes every entry; sets the failure when the archive cannot be read to its end.
    void run(ArchiveReader& reader)
    {
        EntryHeader header;
        for (;;) {
            const ArchiveReader::Step step = reader.next(header);
            if (step == ArchiveReader::Step::end)
                return;
            if (step == ArchiveReader::Step::problem) {
                m_report.failure = reader.problem();
                return;
            }
            if (!place(reader, header))
                return;
        }
    }

private:
    void refuse(const std::string& name, std::string reason)
    {
        m_report.refused.push_back({name, std::move(reason)});
    }

    // Handles one entry; false when reading the archive failed.
    bool place(ArchiveReader& reader, const EntryHeader& header)
    {
        if (!header.name) {
            refuse("#" + std::to_string(header.index + 1), "unreadable name");
            return true;
        }
        const std::string& name = *header.name;
        const EntryPath path = entry_path(name);
        if (!path.refusal.empty()) {
            refuse(name, path.refusal);
            return true;
        }
        if (path.parts.empty()) {
            if (header.type != EntryType::folder)
                refuse(name, "empty name");
            return true;
        }

        FolderWriter::Placed placed;
        switch (header.type) {
        case EntryType::folder:
            placed = m_writer.make_folder(path.parts);
            break;
        case EntryType::file:
            return write_file(reader, header, path);
        case EntryType::symlink: {
            if (!header.link_target) {
                placed = {FolderWriter::Outcome::refused, "unreadable link target"};
                break;
            }
            const LinkTarget target = symlink_target(path.parts, *header.link_target);
            placed = target.refusal.empty() ? m_writer.make_symlink(path.parts, target.text, m_options.overwrite)
                                            : FolderWriter::Placed{FolderWriter::Outcome::refused, target.refusal};
            break;
        }
        case EntryType::hardlink: {
            if (!header.link_target) {
                placed = {FolderWriter::Outcome::refused, "unreadable link target"};
                break;
            }
            const EntryPath target = entry_path(*header.link_target);
            if (!target.refusal.empty())
                placed = {FolderWriter::Outcome::refused, "hard link target " + *header.link_target + ": " + target.refusal};
            else
                placed = m_writer.make_hardlink(path.parts, target.parts, m_options.overwrite);
            break;
        }
        case EntryType::other:
            placed = {FolderWriter::Outcome::refused, "not a file, folder or link"};
            break;
        }
        record(name, path, header.type, placed);
        return true;
    }

    void record(const std::string& name, const EntryPath& path, EntryType type, const FolderWriter::Placed& placed)
    {
        switch (placed.outcome) {
        case FolderWriter::Outcome::made:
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
        const FolderWriter::Placed placed = m_writer.create_file(path.parts, m_options.overwrite, file);
        if (placed.outcome != FolderWriter::Outcome::made) {
            record(*header.name, path, header.type, placed);
            return true;
        }
        const bool convert = m_options.utf8_text && m_decisions.converts(header.index);
        Cp936ToUtf8 converter;
        std::string_view piece;
        bool written = true;
        while (written && reader.read(piece) && !piece.empty())
            written = convert ? file->write(converter.convert(piece)) : file->write(piece);
        if (reader.problem()) {
            m_report.failure = reader.problem();
            return false; // the unfinished file goes with `file`
        }
        if (written && convert)
            written = file->write(converter.finish());
        if (!written || !file->finish(header.modified)) {
            refuse(*header.name, "cannot write: " + file->error());
            return true;
        }
        m_report.written.push_back(path.joined());
        if (convert)
            m_report.converted.push_back(path.joined());
        return true;
    }

    ExtractReport& m_report;
    FolderWriter& m_writer;
    const ExtractOptions& m_options;
    const TextDecisions& m_decisions;
};

} // namespace

std::string RefusedEntry::message() const
{
    return "refused " + printable_name(name) + ": " + printable_name(reason);
}

ExtractReport extract_archive(const std::filesystem::path& file, const std::filesystem::path& folder,
                              const ExtractOptions& options)
{
    ExtractReport report;
    TextDecisions decisions;
    const CheckResult check = check_archive(file, options.utf8_text ? &decisions : nullptr);
    if (!check.ok()) {
        report.failure = check.problem;
        return report;
    }

    std::string error;
    const std::unique_ptr<FolderWriter> writer = FolderWriter::open(folder, error);
    if (!writer) {
        report.failure = ArchiveProblem{ProblemKind::unwritable_folder,
                                        "cannot make folder " + printable_name(folder.string()) + ": " + error};
        return report;
    }
    ArchiveReader reader(file);
    Extraction(report, *writer, options, decisions).run(reader);
    return report;
}

std::filesystem::path default_extract_folder(const std::filesystem::path& file)
{
    const std::filesystem::path name = file.filename();
    if (!name.has_extension() || name.stem().empty())
        return file.parent_path() / (name.string() + ".d");
    std::filesystem::path stem = name.stem();
    if (stem.extension() == ".tar" && !stem.stem().empty())
        stem = stem.stem();
    return file.parent_path() / stem;
}

} // namespace lumavex
