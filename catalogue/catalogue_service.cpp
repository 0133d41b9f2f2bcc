/*
 * Runs each catalogue operation as a job on the JobRunner. Each lambda captures a copy of the site
 * taken when the job starts, so a later set_site leaves running jobs alone. A typical job reads
 * one page, parses it, tags a parse failure with the page address through at_address, and calls
 * done exactly once on every path. download is the long one: it picks a folder and a list of
 * mirror links, then prepares and runs the shared downloader per link, and tells the recorder and
 * the order's opened callback about the file.
 */
#include "catalogue/catalogue_service.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "catalogue/page_reads.h"
#include "catalogue/search_walk.h"
#include "catalogue/site_addresses.h"
#include "download/resumable_downloader.h"
#include "platform/codepage.h"
#include "platform/user_folders.h"
#include "web/fetch_bytes.h"
#include "web/page_request.h"

namespace lumavex {

namespace {

// The cover of the novel whose page is at `novel_address`.
Outcome<CatalogueService::Cover> read_cover(const Text& novel_address, const std::atomic<bool>* cancel,
                                            const SiteOptions& site)
{
    Outcome<Text> page = read_page(novel_address, cancel, site);
    if (!page.ok())
        return page.error();
    CatalogueService::Cover cover;
    Outcome<std::optional<Text>> address = read_cover_address(page.value());
    // Parse failures carry no address of their own, so the novel page's address is added here.
    if (!address.ok())
        return at_address(address.error(), novel_address);
    cover.address = address.value();
    // With no cover address, the Cover comes back with address none and an empty picture, and no
    // second request is made.
    if (!cover.address)
        return cover;
    Outcome<Bytes> picture = read_picture(*cover.address, cancel, site);
    if (!picture.ok())
        return picture.error();
    cover.picture = std::move(picture.value());
    return cover;
}

// Hands the downloader the folder and title it builds the save path from. It lives on the job's
// stack, so the downloader's pointer to it is cleared before the job ends.
class FolderAndTitle final : public SavePathSource {
public:
    FolderAndTitle(std::filesystem::path folder, Text title) : m_folder(std::move(folder)), m_title(std::move(title)) {}
    std::filesystem::path storage_folder() const override { return m_folder; }
    Text caption() const override { return m_title; }

private:
    std::filesystem::path m_folder;
    Text m_title;
};

// Whether `folder` names the default storage folder, with or without a separator at its end.
bool is_default_storage_folder(const std::filesystem::path& folder)
{
    // A path ending in a separator has an empty filename, so its parent is compared instead:
    // "books/" is compared as "books".
    const std::filesystem::path plain = folder.has_filename() ? folder : folder.parent_path();
    return plain.lexically_normal() == default_storage_folder().lexically_normal();
}

} // namespace

CatalogueService::CatalogueService(SiteOptions site) : m_site(std::move(site)), m_runner(std::make_unique<JobRunner>())
{
}

// Members are destroyed in reverse order, so m_runner, declared last, goes first.
CatalogueService::~CatalogueService() = default;

void CatalogueService::set_site(SiteOptions site)
{
    std::lock_guard lock(m_site_mutex);
    m_site = std::move(site);
}

SiteOptions CatalogueService::site_now() const
{
    std::lock_guard lock(m_site_mutex);
    return m_site;
}

bool CatalogueService::idle() const
{
    return m_runner->idle();
}

JobHandle CatalogueService::category_page_count(int category_number, Done<std::int32_t> done)
{
    // site_now copies the site under the mutex, so the job never reads m_site itself.
    return m_runner->start([site = site_now(), category_number, done = std::move(done)](Job& job) {
        const Text address = category_first_page_address(site.site_root, category_number);
        Outcome<Text> page = read_page(address, job.cancel_flag(), site);
        if (!page.ok())
            return done(page.error());
        const Outcome<std::int32_t> pages = read_category_page_count(site.site_root, page.value());
        if (!pages.ok())
            return done(at_address(pages.error(), address));
        // A count of 0 or less is still passed on when the first page lists novels. Only a page
        // with neither a count nor rows is rejected.
        if (pages.value() <= 0) {
            const Outcome<std::vector<NovelRow>> rows = rows_of(read_category_rows, site.site_root, page.value(), address);
            if (!rows.ok())
                return done(rows.error());
            if (rows.value().empty())
                return done(not_catalogue_error(address));
        }
        done(pages.value());
    });
}

JobHandle CatalogueService::category_rows(int category_number, const Text& page_text, Rows rows, Done<std::size_t> done)
{
    return m_runner->start([site = site_now(), category_number, page_text, rows = std::move(rows), done = std::move(done)](Job& job) {
        const Text address = category_page_address(site.site_root, category_number, page_text);
        Outcome<Text> page = read_page(address, job.cancel_flag(), site);
        if (!page.ok())
            return done(page.error());
        const Outcome<std::vector<NovelRow>> found = rows_of(read_category_rows, site.site_root, page.value(), address);
        if (!found.ok())
            return done(found.error());
        // An empty page ends with an error, and the rows callback is not called.
        if (found.value().empty())
            return done(not_catalogue_error(address));
        // Rows go out before the count, so the caller has them when done arrives.
        rows(found.value());
        done(found.value().size());
    });
}

JobHandle CatalogueService::search(const Text& keyword, int jobs,
                                   std::function<void(std::int32_t, const std::vector<NovelRow>&)> page_rows,
                                   Done<SearchPages> done)
{
    return m_runner->start([site = site_now(), keyword, jobs, page_rows = std::move(page_rows), done = std::move(done)](Job& job) {
        // walk_search does all the paging and calls page_rows itself. done gets its outcome as it
        // is.
        done(walk_search(site, keyword, jobs, job, page_rows));
    });
}

JobHandle CatalogueService::cover_address(const Text& post_id, Done<std::optional<Text>> done)
{
    return m_runner->start([site = site_now(), post_id, done = std::move(done)](Job& job) {
        const Text address = post_page_address(site.site_root, post_id);
        Outcome<Text> page = read_page(address, job.cancel_flag(), site);
        if (!page.ok())
            return done(page.error());
        Outcome<std::optional<Text>> cover = read_cover_address(page.value());
        if (!cover.ok())
            return done(at_address(cover.error(), address));
        done(cover.value());
    });
}

JobHandle CatalogueService::cover_of_row(const NovelRow& row, Done<Cover> done)
{
    // The address is the row's link prefix followed by its post id. No site root is used.
    return m_runner->start([address = row.link_prefix + row.post_id, site = site_now(),
                            done = std::move(done)](Job& job) { done(read_cover(address, job.cancel_flag(), site));
    });
}

JobHandle CatalogueService::cover_of_post(const Text& post_id, Done<Cover> done)
{
    return m_runner->start([address = post_page_address(site_now().site_root, post_id), site = site_now(),
                            done = std::move(done)](Job& job) { done(read_cover(address, job.cancel_flag(), site));
    });
}

JobHandle CatalogueService::listing_of_post(const Text& post_id, Done<std::optional<NovelRow>> done)
{
    return m_runner->start([site = site_now(), post_id, done = std::move(done)](Job& job) {
        const Text address = post_page_address(site.site_root, post_id);
        Outcome<Text> page = read_page(address, job.cancel_flag(), site);
        if (!page.ok())
            return done(page.error());
        Outcome<Text> title = read_novel_title(page.value());
        if (!title.ok())
            return done(at_address(title.error(), address));
        // An empty title means none, and no search is made.
        if (title.value().empty())
            return done(std::optional<NovelRow>());
        std::optional<NovelRow> found;
        const Outcome<SearchPages> searched =
            walk_search(site, title.value(), 1, job, [&](std::int32_t, const std::vector<NovelRow>& rows) {
                for (const NovelRow& row : rows)
                    if (!found && row.post_id == post_id)
                        found = row;
            });
        // A failed search reports its error even when a matching row was already found.
        if (!searched.ok())
            return done(searched.error());
        done(std::move(found));
    });
}

JobHandle CatalogueService::mirror_links(const Text& post_id, Done<MirrorLinks> done)
{
    return m_runner->start([site = site_now(), post_id, done = std::move(done)](Job& job) {
        const Text address = download_page_address(site.site_root, post_id);
        Outcome<Text> page = read_page(address, job.cancel_flag(), site);
        if (!page.ok())
            return done(page.error());
        Outcome<MirrorLinks> links = read_mirror_links(page.value());
        if (!links.ok())
            return done(at_address(links.error(), address));
        // Only a page with both links empty is rejected; one missing link is passed on.
        if (links.value().first.empty() && links.value().second.empty())
            return done(not_catalogue_error(address));
        done(std::move(links.value()));
    });
}

JobHandle CatalogueService::newest_version(Done<std::optional<double>> done)
{
    return m_runner->start([site = site_now(), done = std::move(done)](Job& job) {
        const Text address = version_page_address(site.update_host);
        Outcome<Text> page = read_page(address, job.cancel_flag(), site);
        if (!page.ok())
            return done(page.error());
        // An empty version page is an error, not "no version listed".
        if (page.value().empty())
            return done(not_catalogue_error(address));
        Outcome<std::vector<double>> versions = read_listed_versions(page.value());
        if (!versions.ok())
            return done(at_address(versions.error(), address));
        // The qualified name calls the free function, not this member of the same name.
        done(lumavex::newest_version(std::move(versions.value())));
    });
}

JobHandle CatalogueService::download(ResumableDownloader& downloader, DownloadOrder order,
                                     std::function<void(std::int64_t, std::int64_t)> progress, Done<Downloaded> done)
{
    // The recorder is taken now, so set_recorder after this call does not change this job. Without
    // a post id the download is not recorded.
    std::shared_ptr<DownloadRecorder> recorder = order.novel.post_id.empty() ? nullptr : m_recorder;
    return m_runner->start([&downloader, site = site_now(), recorder = std::move(recorder), order = std::move(order),
                            progress = std::move(progress), done = std::move(done)](Job& job) {
        // A timeout of 0 or less leaves the downloader's stall limit as it was.
        if (site.timeout_seconds > 0)
            downloader.set_stall_limit(std::chrono::seconds(site.timeout_seconds));
        // Only the default folder is made: a folder the user named and that is missing is
        // a mistake to report, not to paper over.
        std::error_code error;
        // Precedence: the order's folder, then the site's download folder, then the default
        // storage folder.
        const std::filesystem::path folder = !order.folder.empty() ? order.folder
            : !site.download_folder.empty()                         ? site.download_folder
                                                                    : default_storage_folder();
        // No folder at all (no home to find the default one in): nothing is written, least of
        // all into the working directory.
        if (folder.empty()) {
            ServiceError no_folder;
            no_folder.kind = ServiceErrorKind::file;
            no_folder.os_error = ENOENT;
            return done(no_folder);
        }
        if (is_default_storage_folder(folder) && !std::filesystem::exists(folder, error))
            std::filesystem::create_directories(folder, error);

        std::vector<Text> links;
        // only_mirror 2 drops the first link and 1 drops the second. A second link equal to the
        // first is never tried twice. So only_mirror 2 with equal links leaves the list empty.
        if (order.only_mirror != 2)
            links.push_back(order.links.first);
        if (order.only_mirror != 1 && order.links.second != order.links.first)
            links.push_back(order.links.second);

        const FolderAndTitle source(folder, order.title);
        downloader.set_save_path_source(&source);
        std::filesystem::path path;
        // What is said when no link gives the file: the first link's failure, unless it was
        // only an address that cannot be used.
        std::optional<ServiceError> failure;
        // The first failure wins, except that a bad_address failure is replaced by the next one.
        // For example, link 1 bad_address and link 2 a network error reports the network error.
        auto note_failure = [&failure](ServiceError error) {
            if (!failure || failure->kind == ServiceErrorKind::bad_address)
                failure = std::move(error);
        };
        std::optional<std::int64_t> resumed_from;
        bool complete = false;
        for (const Text& link : links) {
            if (job.cancelled())
                break;
            // The first link builds the save path; a later one goes into the same file.
            std::filesystem::path attempted = path;
            downloader.set_proxy_route(route_to(link, site));
            if (const auto prepared = downloader.prepare(link, attempted, !path.empty()); !prepared.ok()) {
                note_failure(error_of_download(prepared.error()));
                if (failure->kind == ServiceErrorKind::file || failure->kind == ServiceErrorKind::busy)
                    break; // the next link would go into the same folder and file
                continue;
            }
            // Only the first link prepared can be emptied, and only when the file already holds
            // bytes.
            if (order.afresh && path.empty() && downloader.downloaded_bytes() > 0) {
                // Emptied and opened again, so that the transfer asks for the whole file.
                std::error_code emptied;
                std::filesystem::resize_file(attempted, 0, emptied);
                if (emptied) {
                    // This local shadows the outer optional. note_failure still updates the outer
                    // one, which it captures by reference.
                    DownloadError failure;
                    failure.kind = DownloadErrorKind::file;
                    failure.os_error = emptied.value();
                    failure.path = attempted;
                    failure.address = to_utf8(link);
                    note_failure(error_of_download(failure));
                    break;
                }
                if (const auto reopened = downloader.prepare(link, attempted, true); !reopened.ok()) {
                    note_failure(error_of_download(reopened.error()));
                    break;
                }
            }
            path = attempted;
            // Set once, on the first link that prepares. So started and opened are each called at
            // most once, even when a second mirror runs.
            if (!resumed_from) {
                resumed_from = downloader.downloaded_bytes();
                if (recorder)
                    recorder->started(site, order.novel, path, *resumed_from);
                if (order.opened)
                    order.opened(path, *resumed_from);
            }
            const std::int64_t before = downloader.downloaded_bytes();
            // The job's cancel flag reaches the transfer as a stop.
            downloader.set_cancel_flag(job.cancel_flag());
            const auto ran =
                downloader.run([&] { progress(downloader.downloaded_bytes(), downloader.total_bytes()); }, [] {});
            // Cleared so the downloader keeps no pointer to this job's flag after the transfer.
            downloader.set_cancel_flag(nullptr);
            complete = ran.ok();
            if (!complete)
                note_failure(error_of_download(ran.error()));
            // A link that failed after writing any byte ends the loop. The second link is tried
            // only when the first left the byte count unchanged.
            if (complete || job.cancelled() || downloader.downloaded_bytes() != before)
                break; // the next mirror only when this one gave no byte
        }
        downloader.set_save_path_source(nullptr);
        // ended is called only when started was, so the two always pair up.
        if (recorder && resumed_from)
            recorder->ended(site, order.novel, path, downloader.downloaded_bytes(), complete);
        // Cancellation is checked before success, so a job cancelled as its transfer completed
        // still reports cancelled.
        if (job.cancelled())
            return done(cancelled_error(links.empty() ? Text{} : links.front()));
        if (!complete) {
            // Reached when no link was tried, as with the empty list from only_mirror 2 and equal
            // links.
            if (!failure)
                failure = not_catalogue_error(Text{});
            return done(*failure);
        }
        // resumed_from is always set here, since a complete transfer needs a prepared link.
        // value_or(0) only satisfies the type.
        done(Downloaded{path, downloader.downloaded_bytes(), resumed_from.value_or(0)});
    });
}

} // namespace lumavex
