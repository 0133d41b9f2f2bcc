#include "cli/novel_download.h"

#include "catalogue/catalogue_service.h"
#include "cli/archive_commands.h"
#include "cli/library_command.h"
#include "cli/service_calls.h"
#include "download/resumable_downloader.h"
#include "library/library_check.h"
#include "platform/codepage.h"
#include "platform/printable_text.h"

namespace lumavex::cli {

namespace {

// Whether an archive that could not be unpacked is itself at fault (and a new download is
// the cure), rather than the disk or the folder it was to be unpacked into.
bool is_fault_of_the_archive(ProblemKind kind)
{
    switch (kind) {
    case ProblemKind::not_an_archive:
    case ProblemKind::truncated:
    case ProblemKind::bad_checksum:
    case ProblemKind::encrypted:
    case ProblemKind::damaged:
    case ProblemKind::suspicious:
        return true;
    case ProblemKind::unreadable_file:
    case ProblemKind::unwritable_folder:
    case ProblemKind::no_room:
    case ProblemKind::write_stopped:
        return false;
    }
    return true;
}

NovelResult ended(NovelResult::Kind kind, int status, std::string message)
{
    NovelResult result;
    result.kind = kind;
    result.status = status;
    result.message = std::move(message);
    return result;
}

} // namespace

NovelResult download_novel(const CommandContext& context, CatalogueService& service, Library* library,
                           ResumableDownloader& downloader, const NovelOrder& order,
                           const std::function<void(std::int64_t, std::int64_t)>& progress)
{
    const std::string site = library_site(context);
    bool afresh = order.again;
    if (library != nullptr && !order.again) {
        const KnownCopy copy = known_copy(*library, site, order.post_id);
        if (copy.kind == KnownCopy::Kind::intact) {
            if (!order.title.empty() && copy.entry.title.empty()) {
                LibraryEntry facts = copy.entry;
                facts.title = order.title;
                facts.author = order.author;
                facts.size = order.size;
                library->fill_facts(facts);
            }
            NovelResult result = ended(NovelResult::Kind::already_had, exit_done, {});
            result.file = copy.entry.file;
            result.bytes = copy.entry.bytes;
            result.resumed_from = copy.entry.bytes;
            return result;
        }
        // The complete copy changed since: resuming would take its wrong bytes as the end.
        afresh = copy.kind == KnownCopy::Kind::changed;
    }

    const Text id = from_utf8(order.post_id);
    const Outcome<MirrorLinks> mirrors = await_job<MirrorLinks>([&](auto done) { return service.mirror_links(id, done); });
    if (!mirrors.ok()) {
        const ServiceError& error = mirrors.error();
        if (error.kind == ServiceErrorKind::cancelled)
            return ended(NovelResult::Kind::interrupted, exit_interrupted, "interrupted");
        if (error.kind == ServiceErrorKind::not_catalogue)
            return ended(NovelResult::Kind::failed, exit_failed,
                         "not a page of the catalogue: no mirror links for novel " + order.post_id);
        const std::string address = error.address.empty() ? std::string() : " (" + error.address + ")";
        return ended(NovelResult::Kind::failed, exit_failed, "cannot read the download page" + address + ": " + describe(error));
    }

    CatalogueService::DownloadOrder download;
    download.links = mirrors.value();
    download.only_mirror = order.mirror;
    download.folder = order.folder ? std::filesystem::path(*order.folder) : std::filesystem::path();
    download.title = from_utf8(order.file_title.value_or(order.post_id));
    download.novel = {id, from_utf8(order.title), from_utf8(order.author), from_utf8(order.size)};
    download.afresh = afresh;
    const Outcome<CatalogueService::Downloaded> outcome = await_job<CatalogueService::Downloaded>(
        [&](auto done) { return service.download(downloader, download, progress, done); });
    if (!outcome.ok()) {
        const ServiceError& error = outcome.error();
        const std::string file = downloader.save_path().string();
        const std::string bytes = std::to_string(downloader.downloaded_bytes());
        if (error.kind == ServiceErrorKind::cancelled)
            return ended(NovelResult::Kind::interrupted, exit_interrupted,
                         "interrupted: " + bytes + " bytes kept in " + file + "; run the same command again to resume");
        if (error.kind == ServiceErrorKind::file)
            return ended(NovelResult::Kind::failed, exit_failed, describe(error));
        return ended(NovelResult::Kind::failed, exit_failed,
                     "the download failed (" + describe(error) + ") with " + bytes + " bytes in " + file
                         + "; run the same command again to resume");
    }
    NovelResult result = ended(NovelResult::Kind::downloaded, exit_done, {});
    result.file = outcome.value().file;
    result.bytes = outcome.value().bytes;
    result.resumed_from = outcome.value().resumed_from;
    if (!order.extract)
        return result;

    // "Complete" means the transfer reached its end; whether it is an archive is checked
    // here. A broken one is moved aside, so that the next download starts afresh instead
    // of finding the file complete.
    const std::filesystem::path target = default_extract_folder(result.file);
    ExtractReport report = extract_archive(result.file, target, {false, order.utf8_text});
    if (report.failure && !is_fault_of_the_archive(report.failure->kind))
        return ended(NovelResult::Kind::failed, exit_failed,
                     "cannot unpack the download " + printable_text(result.file.string()) + ": " + report.failure->reason);
    if (report.failure) {
        std::filesystem::path broken = result.file;
        broken += ".broken";
        std::error_code error;
        std::filesystem::rename(result.file, broken, error);
        if (!error && library != nullptr)
            library->update_file(site, order.post_id, broken, result.bytes, LibraryState::broken);
        return ended(NovelResult::Kind::failed, exit_failed,
                     "the download is no good archive: " + report.failure->reason
                         + (error ? "" : "; moved to " + broken.string()));
    }
    if (!report.refused.empty() || !report.skipped.empty())
        result.status = exit_failed;
    result.extracted = std::move(report);
    result.extracted_to = target;
    return result;
}

} // namespace lumavex::cli
