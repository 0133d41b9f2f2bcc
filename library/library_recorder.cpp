#include "library/library_recorder.h"

#include "catalogue/site_identity.h"
#include "library/file_digest.h"
#include "platform/codepage.h"

namespace lumavex {

LibraryEntry library_entry_of(const SiteOptions& site, const NovelFacts& novel)
{
    LibraryEntry entry;
    entry.site = site_identity(site);
    entry.address = to_utf8(site.site_root);
    entry.post_id = to_utf8(novel.post_id);
    entry.title = to_utf8(novel.title);
    entry.author = to_utf8(novel.author);
    entry.size = to_utf8(novel.size);
    entry.published = to_utf8(novel.published);
    entry.synopsis = to_utf8(novel.synopsis);
    entry.category = to_utf8(novel.category);
    return entry;
}

LibraryRecorder::LibraryRecorder(std::shared_ptr<Library> library) : m_library(std::move(library)) {}

void LibraryRecorder::started(const SiteOptions& site, const NovelFacts& novel, const std::filesystem::path& file,
                              std::int64_t bytes_on_disk)
{
    m_library->record_started(library_entry_of(site, novel), file, bytes_on_disk);
}

void LibraryRecorder::ended(const SiteOptions& site, const NovelFacts& novel, const std::filesystem::path& file,
                            std::int64_t bytes_on_disk, bool complete)
{
    std::string digest;
    if (complete) {
        // Complete only when the file on disk is exactly what the transfer ended with: the
        // digest is of the bytes there, not of what this transfer believes it wrote. A file
        // that cannot be read back has no digest; it still counts as complete, and a check
        // later finds out what it is.
        std::error_code error;
        const auto length = std::filesystem::file_size(file, error);
        if (error || static_cast<std::int64_t>(length) != bytes_on_disk)
            complete = false;
        else
            digest = sha256_of_file(file).value_or(std::string());
    }
    m_library->record_ended(library_entry_of(site, novel), file, bytes_on_disk,
                            complete ? LibraryState::complete : LibraryState::partial, digest);
    if (m_on_ended)
        m_on_ended();
}

} // namespace lumavex
