/*
 * Puts a finished update in place of the copy it replaces. The new copy is downloaded under a name
 * with ".updating" before its extension. finish_update checks it first and sets a broken one
 * aside. Otherwise it keeps the old file as NAME.previous.EXT, renames the new one over NAME.EXT
 * and records both in the library when there is one. update_chapter_changes then compares the two
 * copies, so it needs status.previous and status.file as finish_update leaves them.
 */
#include "transfers/update_transfer.h"

#include <unistd.h>

#include "archive/archive_check.h"
#include "book/chapter_diff.h"
#include "catalogue/site_identity.h"
#include "library/file_digest.h"
#include "library/library.h"
#include "library/library_recorder.h"
#include "platform/codepage.h"

namespace lumavex {

namespace {

constexpr std::string_view updating_suffix = ".updating";

// NAME.updating.EXT -> NAME.EXT
std::filesystem::path final_path_of(const std::filesystem::path& temporary)
{
    // "Book.updating.epub" gives the stem "Book.updating", which loses its suffix and becomes
    // "Book.epub"; a stem without the suffix leaves the path as it was.
    std::string stem = temporary.stem().string();
    if (stem.ends_with(updating_suffix))
        stem.resize(stem.size() - updating_suffix.size());
    return temporary.parent_path() / (stem + temporary.extension().string());
}

// Keeps the copy in place as `previous` while it stays in place: a hard link, so that the
// file's name is never missing; a copy where the file system has no links.
bool keep_as_previous(const std::filesystem::path& file, const std::filesystem::path& previous)
{
    // link() fails when the target exists, so an older previous copy is removed first; a failed
    // removal is ignored.
    std::error_code error;
    std::filesystem::remove(previous, error);
    if (::link(file.c_str(), previous.c_str()) == 0)
        return true;
    // False only when the copy also fails; the caller then records no previous copy.
    return std::filesystem::copy_file(file, previous, std::filesystem::copy_options::overwrite_existing, error);
}

} // namespace

Text update_file_title(const TransferOrder& order)
{
    // A title-less order falls back to the novel's post id, so the temporary name is never just
    // the suffix.
    return (order.file_title.empty() ? order.novel.post_id : order.file_title) + from_utf8(updating_suffix);
}

std::filesystem::path previous_copy_path(const std::filesystem::path& file)
{
    return file.parent_path() / (file.stem().string() + ".previous" + file.extension().string());
}

bool finish_update(TransferStatus& status, Library* library, const SiteOptions& site)
{
    const std::filesystem::path temporary = status.file;
    const std::filesystem::path file = final_path_of(temporary);
    // The check runs on the temporary file, so a broken download never touches the copy in place.
    const CheckResult checked = check_archive(temporary);
    if (!checked.ok()) {
        std::filesystem::path broken = temporary;
        broken += ".broken";
        std::error_code error;
        std::filesystem::rename(temporary, broken, error);
        status.state = TransferState::failed;
        status.failure = archive_failure(TransferFailureKind::broken_archive, *checked.problem,
                                         error ? std::filesystem::path() : broken);
        return false;
    }
    // Hashed under the temporary name, before the rename moves it; an unreadable file gives an
    // empty digest.
    const std::string digest = sha256_of_file(temporary).value_or(std::string());
    const std::string identity = site_identity(site);
    const std::string post_id = to_utf8(status.order.novel.post_id);
    // Read before record_ended below overwrites the entry, so its sha256 is still that of the copy
    // being replaced.
    std::optional<LibraryEntry> before = library != nullptr ? library->find(identity, post_id) : std::nullopt;

    std::error_code error;
    const std::filesystem::path previous = previous_copy_path(file);
    bool kept = false;
    if (std::filesystem::is_regular_file(file, error))
        kept = keep_as_previous(file, previous);
    std::filesystem::rename(temporary, file, error);
    // After a failed rename the temporary file stays for a later run, and any previous copy just
    // made stays beside the file.
    if (error) {
        ServiceError failure;
        failure.kind = ServiceErrorKind::file;
        failure.os_error = error.value();
        failure.path = file;
        status.state = TransferState::failed;
        status.failure = site_failure(std::move(failure));
        return false;
    }
    status.file = file;
    if (kept)
        status.previous = previous;
    if (library != nullptr) {
        library->record_ended(library_entry_of(site, status.order.novel), file, status.bytes, LibraryState::complete,
                              digest);
        if (kept)
            library->record_previous(identity, post_id, previous,
                                     before && !before->sha256.empty() ? before->sha256
                                                                      : sha256_of_file(previous).value_or(std::string()));
    }
    return true;
}

std::unique_ptr<book::ChapterChanges> update_chapter_changes(const TransferStatus& status)
{
    // Only update orders that actually replaced a copy have two files to compare.
    if (!status.order.update || status.previous.empty())
        return nullptr;
    auto read = book::ChapterChanges::read(status.previous, status.file);
    return read.ok() ? std::move(read.value()) : nullptr;
}

} // namespace lumavex
