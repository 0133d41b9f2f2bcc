#include "transfers/novel_transfer.h"

#include <mutex>

#include "archive/archive_extract.h"
#include "book/chapter_diff.h"
#include "book/make_epub.h"
#include "catalogue/catalogue_service.h"
#include "catalogue/site_identity.h"
#include "download/resumable_downloader.h"
#include "library/library.h"
#include "library/cover_store.h"
#include "library/library_check.h"
#include "platform/codepage.h"
#include "transfers/update_transfer.h"

namespace lumavex {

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

// Starts a job through `start` (which takes the end callback), lets the control hold it so
// that a stop cancels it, and waits for its end.
template <class T, class Start>
Outcome<T> await_job(TransferControl& control, Start&& start)
{
    std::mutex mutex;
    std::optional<Outcome<T>> result;
    const JobHandle job = start([&](Outcome<T> outcome) {
        std::lock_guard lock(mutex);
        result.emplace(std::move(outcome));
    });
    control.hold(job);
    if (control.stopping())
        job->cancel();
    while (!job->wait_for(std::chrono::milliseconds(100)))
        control.tick();
    control.hold(nullptr);
    std::lock_guard lock(mutex);
    return std::move(*result);
}

// Keeps the cover beside the library, for the shelf; a cover that cannot be kept is only
// not shown there.
void keep_cover(Library* library, const std::string& site, const Text& post_id, const Bytes& picture)
{
    if (library != nullptr && !picture.empty())
        CoverStore(covers_folder_of(library->file()))
            .keep(site, to_utf8(post_id), std::string_view(reinterpret_cast<const char*>(picture.data()), picture.size()));
}

std::optional<std::string> utf8_or_none(const Text& text)
{
    if (text.empty())
        return std::nullopt;
    return to_utf8(text);
}

ServiceError stopped()
{
    ServiceError error;
    error.kind = ServiceErrorKind::cancelled;
    return error;
}

TransferStatus failed_with(TransferStatus status, ServiceError error)
{
    status.state = error.kind == ServiceErrorKind::cancelled ? TransferState::cancelled : TransferState::failed;
    if (status.state == TransferState::failed)
        status.failure = site_failure(std::move(error));
    return status;
}

// Unpacks the archive beside itself. One that is itself at fault is set aside as NAME.broken
// (so marked in the library), so that the next download starts anew instead of finding the
// file complete.
void unpack(TransferStatus& status, Library* library, const std::string& site)
{
    const std::filesystem::path target = default_extract_folder(status.file);
    ExtractReport report = extract_archive(status.file, target, {false, status.order.utf8_text});
    if (!report.failure) {
        status.extracted = std::move(report);
        status.extracted_to = target;
        return;
    }
    status.state = TransferState::failed;
    if (!is_fault_of_the_archive(report.failure->kind)) {
        status.failure = archive_failure(TransferFailureKind::unpack, *report.failure, status.file);
        return;
    }
    std::filesystem::path broken = status.file;
    broken += ".broken";
    std::error_code error;
    std::filesystem::rename(status.file, broken, error);
    if (!error && library != nullptr)
        library->update_file(site, to_utf8(status.order.novel.post_id), broken, status.bytes, LibraryState::broken);
    status.failure = archive_failure(TransferFailureKind::broken_archive, *report.failure,
                                     error ? std::filesystem::path() : broken);
}

// A novel fetched by its post id alone: its listing row, looked up on the site, gives the
// library the facts a list would have given (and the book its title, author and synopsis). A
// lookup that fails or finds nothing leaves the row without them; the download stands.
void look_up_listing(TransferStatus& status, CatalogueService& service, Library& library, const std::string& site,
                     TransferControl& control)
{
    TransferOrder& order = status.order;
    const Outcome<std::optional<NovelRow>> found = await_job<std::optional<NovelRow>>(
        control, [&](auto done) { return service.listing_of_post(order.novel.post_id, done); });
    if (!found.ok() || !found.value())
        return;
    const NovelRow& row = *found.value();
    order.novel.title = row.title;
    order.novel.author = row.author;
    order.novel.size = row.size;
    order.novel.published = row.published;
    if (order.novel.synopsis.empty())
        order.novel.synopsis = row.synopsis;
    if (order.synopsis.empty())
        order.synopsis = row.synopsis;
    LibraryEntry facts;
    facts.site = site;
    facts.post_id = to_utf8(order.novel.post_id);
    facts.title = to_utf8(row.title);
    facts.author = to_utf8(row.author);
    facts.size = to_utf8(row.size);
    facts.published = to_utf8(row.published);
    facts.synopsis = to_utf8(row.synopsis);
    library.fill_facts(facts);
}

// The EPUB beside the archive, replacing one made from an earlier download. A cover that
// cannot be had or is no picture leaves the book without one, and says so.
void make_book(TransferStatus& status, CatalogueService& service, Library* library, const std::string& site,
               TransferControl& control)
{
    const TransferOrder& order = status.order;
    book::BookInput input;
    input.text = status.file;
    input.title = utf8_or_none(order.novel.title);
    input.author = utf8_or_none(order.novel.author);
    input.description = utf8_or_none(order.synopsis);
    if (!order.cover.empty()) {
        input.cover = std::string(order.cover.begin(), order.cover.end());
    } else {
        const Outcome<CatalogueService::Cover> cover = await_job<CatalogueService::Cover>(
            control, [&](auto done) { return service.cover_of_post(order.novel.post_id, done); });
        if (cover.ok() && cover.value().address && !cover.value().picture.empty()) {
            input.cover = std::string(cover.value().picture.begin(), cover.value().picture.end());
            keep_cover(library, site, order.novel.post_id, cover.value().picture);
        }
        else if (!cover.ok() && cover.error().kind != ServiceErrorKind::cancelled)
            status.cover_error = cover.error();
    }
    if (control.stopping())
        return;
    // A stop stops the book too, leaving no half-made file.
    input.cancel = control.stop_flag();
    // The book of an update marks the new chapters and keeps the lost ones.
    const std::unique_ptr<book::ChapterChanges> changes = update_chapter_changes(status);
    if (changes)
        input.revise = [&changes](book::Outline& outline) { changes->revise(outline); };
    const std::filesystem::path out = book::default_epub_path(status.file);
    book::BookResult made = book::make_epub(input, out, true);
    if (!made.ok() && book::is_cover_error(made.error().kind)) {
        status.cover_problem = made.error();
        input.cover.reset();
        made = book::make_epub(input, out, true);
    }
    if (!made.ok() && made.error().kind == book::BookErrorKind::cancelled)
        return;
    if (!made.ok()) {
        status.book_error = made.error();
        return;
    }
    status.book = out;
    status.chapters = made.value().summary.chapters;
    if (library != nullptr)
        library->set_epub(site, to_utf8(order.novel.post_id), out);
    if (changes) {
        status.chapter_changes = book::describe_chapter_diff(changes->diff());
        if (library != nullptr)
            library->set_chapter_changes(site, to_utf8(order.novel.post_id), status.chapter_changes);
    }
}

} // namespace

TransferStatus run_novel_transfer(CatalogueService& service, Library* library, const TransferOrder& order,
                                  const RetryPolicy& retry, TransferControl& control)
{
    TransferStatus status;
    status.order = order;
    const std::string site = site_identity(service.site_now());
    const std::string post_id = to_utf8(order.novel.post_id);

    // An update resumes its own file beside the copy in place, whatever the library says of that.
    bool afresh = order.again && !order.update;
    if (library != nullptr && !order.again && !order.update) {
        const KnownCopy copy = known_copy(*library, site, post_id);
        if (copy.kind == KnownCopy::Kind::intact) {
            if (!order.novel.title.empty() && copy.entry.title.empty()) {
                LibraryEntry facts = copy.entry;
                facts.title = to_utf8(order.novel.title);
                facts.author = to_utf8(order.novel.author);
                facts.size = to_utf8(order.novel.size);
                library->fill_facts(facts);
            }
            status.state = TransferState::done;
            status.already_had = true;
            status.file = copy.entry.file;
            status.bytes = status.total = status.resumed_from = copy.entry.bytes;
            if (!copy.entry.epub.empty() && order.make_book) {
                std::error_code error;
                if (std::filesystem::is_regular_file(copy.entry.epub, error)) {
                    status.book = copy.entry.epub;
                    return status;
                }
            }
            if (order.make_book)
                make_book(status, service, library, site, control);
            if (control.stopping())
                status.state = TransferState::cancelled;
            return status;
        }
        // The complete copy changed since: resuming would take its wrong bytes as the end.
        afresh = copy.kind == KnownCopy::Kind::changed;
    }

    std::optional<MirrorLinks> links;
    ResumableDownloader downloader;
    bool opened = false;
    for (int attempt = 0;; ++attempt) {
        std::optional<ServiceError> failure;
        if (!links) {
            const Outcome<MirrorLinks> found =
                await_job<MirrorLinks>(control, [&](auto done) { return service.mirror_links(order.novel.post_id, done); });
            if (found.ok())
                links = found.value();
            else
                failure = found.error();
        }
        if (links) {
            CatalogueService::DownloadOrder download;
            download.links = *links;
            download.only_mirror = order.only_mirror;
            download.folder = order.folder;
            download.title = order.file_title.empty() ? order.novel.post_id : order.file_title;
            download.novel = order.novel;
            if (order.update) {
                // The library keeps the copy in place until the new one is whole (finish_update).
                download.title = update_file_title(order);
                download.novel.post_id = Text();
            }
            if (download.novel.synopsis.empty())
                download.novel.synopsis = order.synopsis;
            download.afresh = afresh;
            download.opened = [&](const std::filesystem::path& file, std::int64_t bytes_on_disk) {
                if (!opened) {
                    opened = true;
                    control.opened(file, bytes_on_disk);
                    status.file = file;
                    status.resumed_from = bytes_on_disk;
                }
            };
            const Outcome<CatalogueService::Downloaded> outcome = await_job<CatalogueService::Downloaded>(
                control, [&](auto done) {
                    return service.download(downloader, download,
                                            [&control](std::int64_t bytes, std::int64_t total) { control.progress(bytes, total); },
                                            done);
                });
            // A later attempt resumes what this one wrote, whatever the first was asked.
            if (opened)
                afresh = false;
            status.bytes = downloader.downloaded_bytes();
            status.total = downloader.total_bytes();
            if (outcome.ok()) {
                status.file = outcome.value().file;
                status.bytes = outcome.value().bytes;
                if (status.total < status.bytes)
                    status.total = status.bytes;
                break;
            }
            failure = outcome.error();
        }
        if (control.stopping())
            return failed_with(std::move(status), stopped());
        if (attempt >= retry.retries || !is_transient(*failure))
            return failed_with(std::move(status), std::move(*failure));
        status.retries = attempt + 1;
        if (!control.wait_to_retry(attempt + 1, retry.pause_before(attempt + 1)))
            return failed_with(std::move(status), stopped());
    }

    status.state = TransferState::done;
    if (order.update && !finish_update(status, library, service.site_now()))
        return status;
    keep_cover(library, site, order.novel.post_id, order.cover);
    if (library != nullptr && !order.update && order.novel.title.empty())
        look_up_listing(status, service, *library, site, control);
    if (order.extract) {
        unpack(status, library, site);
        if (status.state == TransferState::failed)
            return status;
    }
    if (order.make_book)
        make_book(status, service, library, site, control);
    if (control.stopping() && order.make_book && status.book.empty())
        status.state = TransferState::cancelled;
    return status;
}

} // namespace lumavex
