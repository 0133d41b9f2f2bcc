#include "catalogue/catalogue_service.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "catalogue/site_addresses.h"
#include "download/resumable_downloader.h"
#include "platform/codepage.h"
#include "platform/user_folders.h"
#include "web/fetch_bytes.h"
#include "web/page_request.h"

namespace lumavex {

namespace {

ServiceError cancelled_error(const Text& address)
{
    ServiceError e;
    e.kind = ServiceErrorKind::cancelled;
    e.address = to_utf8(address);
    return e;
}

ServiceError not_catalogue_error(const Text& address)
{
    ServiceError e;
    e.kind = ServiceErrorKind::not_catalogue;
    e.address = to_utf8(address);
    return e;
}

// GETs a page with every request default. A page is only what a 2xx response brought whole.
Outcome<Text> read_page(const Text& address, const std::atomic<bool>* cancel, std::int32_t timeout_seconds)
{
    PageResult result = http_request(PageRequest{.url = address, .timeout_seconds = timeout_seconds, .cancel = cancel});
    if (cancel != nullptr && cancel->load())
        return cancelled_error(address);
    if (result.failure != HttpFailure::none)
        return error_of_exchange(result.error, result.failure, result.http_status, to_utf8(address));
    if (result.http_status < 200 || result.http_status > 299)
        return error_of_exchange(HttpError::none, HttpFailure::none, result.http_status, to_utf8(address));
    return std::move(result.page_text);
}

Outcome<Bytes> read_picture(const Text& address, const std::atomic<bool>* cancel, std::int32_t timeout_seconds)
{
    FetchedBody fetched = fetch_body(address, cancel, timeout_seconds);
    if (cancel != nullptr && cancel->load())
        return cancelled_error(address);
    if (fetched.failure != HttpFailure::none)
        return error_of_exchange(fetched.error, fetched.failure, fetched.http_status, to_utf8(address));
    if (fetched.http_status < 200 || fetched.http_status > 299)
        return error_of_exchange(HttpError::none, HttpFailure::none, fetched.http_status, to_utf8(address));
    return std::move(fetched.body);
}

using RowReader = void (*)(const Text&, const Text&, const NovelRowSink&);

std::vector<NovelRow> rows_of(RowReader reader, const Text& site_root, const Text& page)
{
    std::vector<NovelRow> rows;
    reader(site_root, page, [&rows](const NovelRow& row) { rows.push_back(row); });
    return rows;
}

// The cover of the novel whose page is at `novel_address`.
Outcome<CatalogueService::Cover> read_cover(const Text& novel_address, const std::atomic<bool>* cancel,
                                            std::int32_t timeout_seconds)
{
    Outcome<Text> page = read_page(novel_address, cancel, timeout_seconds);
    if (!page.ok())
        return page.error();
    CatalogueService::Cover cover;
    cover.address = read_cover_address(page.value());
    if (!cover.address)
        return cover;
    Outcome<Bytes> picture = read_picture(*cover.address, cancel, timeout_seconds);
    if (!picture.ok())
        return picture.error();
    cover.picture = std::move(picture.value());
    return cover;
}

// The search result pages 1 to `last`, read by up to `jobs` threads, handed on in order.
// The first page that fails (in page order) ends the walk with its error.
std::optional<ServiceError> read_result_pages(const SiteOptions& site, const Text& keyword, std::int32_t last, int jobs,
                                              const Job& job,
                                              const std::function<void(std::int32_t, const std::vector<NovelRow>&)>& page_rows,
                                              std::size_t& row_count)
{
    if (last <= 0)
        return std::nullopt;
    struct Slot {
        bool done = false;
        std::optional<Outcome<Text>> page;
    };
    std::vector<Slot> slots(static_cast<std::size_t>(last));
    std::mutex mutex;
    std::condition_variable changed;
    std::int32_t next = 1;
    std::atomic<bool> stop{false}; // the job was cancelled, or a page failed

    auto worker = [&] {
        while (true) {
            std::int32_t n = 0;
            {
                std::lock_guard lock(mutex);
                if (stop || next > last)
                    return;
                n = next++;
            }
            const Text address = search_page_address(site.site_root, keyword, n);
            Outcome<Text> page = read_page(address, &stop, site.timeout_seconds);
            {
                std::lock_guard lock(mutex);
                slots[static_cast<std::size_t>(n - 1)] = {true, std::move(page)};
            }
            changed.notify_all();
        }
    };
    const int threads = std::clamp(jobs, 1, static_cast<int>(std::min<std::int32_t>(last, 64)));
    std::vector<std::thread> pool;
    // One at a time needs no helper: the pages are read in order on this thread.
    if (threads > 1)
        for (int i = 0; i < threads; ++i)
            pool.emplace_back(worker);

    std::optional<ServiceError> failure;
    for (std::int32_t n = 1; n <= last && !failure; ++n) {
        Slot& slot = slots[static_cast<std::size_t>(n - 1)];
        if (threads == 1) {
            if (job.cancelled())
                stop = true;
            else
                slot = {true, read_page(search_page_address(site.site_root, keyword, n), job.cancel_flag(), site.timeout_seconds)};
        } else {
            std::unique_lock lock(mutex);
            while (!slot.done && !stop) {
                changed.wait_for(lock, std::chrono::milliseconds(50));
                if (job.cancelled())
                    stop = true;
            }
        }
        if (job.cancelled() || !slot.done) {
            failure = cancelled_error(search_page_address(site.site_root, keyword, n));
            break;
        }
        if (!slot.page->ok()) {
            failure = slot.page->error();
            break;
        }
        const std::vector<NovelRow> rows = rows_of(read_search_rows, site.site_root, slot.page->value());
        slot.page.reset(); // a page's text is not kept once its rows are out
        row_count += rows.size();
        page_rows(n, rows);
    }
    stop = true;
    changed.notify_all();
    for (std::thread& t : pool)
        t.join();
    return failure;
}

class FolderAndTitle final : public SavePathSource {
public:
    FolderAndTitle(std::filesystem::path folder, Text title) : m_folder(std::move(folder)), m_title(std::move(title)) {}
    std::filesystem::path storage_folder() const override { return m_folder; }
    Text caption() const override { return m_title; }

private:
    std::filesystem::path m_folder;
    Text m_title;
};

} // namespace

std::filesystem::path default_storage_folder()
{
#ifdef _WIN32
    return std::filesystem::path(u8"D:\\Lumavex目录");
#else
    const std::string downloads = user_download_folder();
    return std::filesystem::path(std::u8string(downloads.begin(), downloads.end())) / std::filesystem::path(u8"Lumavex目录");
#endif
}

CatalogueService::CatalogueService(SiteOptions site) : m_site(std::move(site)), m_runner(std::make_unique<JobRunner>())
{
}

CatalogueService::~CatalogueService() = default;

bool CatalogueService::idle() const
{
    return m_runner->idle();
}

JobHandle CatalogueService::category_page_count(int category_number, Done<std::int32_t> done)
{
    return m_runner->start([site = m_site, category_number, done = std::move(done)](Job& job) {
        const Text address = category_first_page_address(site.site_root, category_number);
        Outcome<Text> page = read_page(address, job.cancel_flag(), site.timeout_seconds);
        if (!page.ok())
            return done(page.error());
        const std::int32_t pages = read_category_page_count(site.site_root, page.value());
        if (pages <= 0 && rows_of(read_category_rows, site.site_root, page.value()).empty())
            return done(not_catalogue_error(address));
        done(pages);
    });
}

JobHandle CatalogueService::category_rows(int category_number, const Text& page_text, Rows rows, Done<std::size_t> done)
{
    return m_runner->start([site = m_site, category_number, page_text, rows = std::move(rows), done = std::move(done)](Job& job) {
        const Text address = category_page_address(site.site_root, category_number, page_text);
        Outcome<Text> page = read_page(address, job.cancel_flag(), site.timeout_seconds);
        if (!page.ok())
            return done(page.error());
        const std::vector<NovelRow> found = rows_of(read_category_rows, site.site_root, page.value());
        if (found.empty())
            return done(not_catalogue_error(address));
        rows(found);
        done(found.size());
    });
}

JobHandle CatalogueService::search(const Text& keyword, int jobs,
                                   std::function<void(std::int32_t, const std::vector<NovelRow>&)> page_rows,
                                   Done<SearchPages> done)
{
    return m_runner->start([site = m_site, keyword, jobs, page_rows = std::move(page_rows), done = std::move(done)](Job& job) {
        const Text first_address = search_first_address(site.site_root, keyword);
        Outcome<Text> first = read_page(first_address, job.cancel_flag(), site.timeout_seconds);
        if (!first.ok())
            return done(first.error());
        const SearchPaging paging = read_search_paging(first.value());
        SearchPages result;
        if (!paging.has_last_page_link) {
            // The first result address is read again for its rows, as the site is walked in a
            // browser: the paging and the rows are two visits.
            Outcome<Text> page = read_page(first_address, job.cancel_flag(), site.timeout_seconds);
            if (!page.ok())
                return done(page.error());
            const std::vector<NovelRow> rows = rows_of(read_search_rows, site.site_root, page.value());
            result.pages = 1;
            result.rows = rows.size();
            page_rows(1, rows);
            return done(result);
        }
        result.pages = paging.last_page;
        if (auto failure = read_result_pages(site, keyword, paging.last_page, jobs, job, page_rows, result.rows))
            return done(*failure);
        done(result);
    });
}

JobHandle CatalogueService::cover_address(const Text& post_id, Done<std::optional<Text>> done)
{
    return m_runner->start([site = m_site, post_id, done = std::move(done)](Job& job) {
        Outcome<Text> page = read_page(post_page_address(site.site_root, post_id), job.cancel_flag(), site.timeout_seconds);
        if (!page.ok())
            return done(page.error());
        done(read_cover_address(page.value()));
    });
}

JobHandle CatalogueService::cover_of_row(const NovelRow& row, Done<Cover> done)
{
    return m_runner->start([address = row.link_prefix + row.post_id, timeout = m_site.timeout_seconds,
                            done = std::move(done)](Job& job) { done(read_cover(address, job.cancel_flag(), timeout));
    });
}

JobHandle CatalogueService::cover_of_post(const Text& post_id, Done<Cover> done)
{
    return m_runner->start([address = post_page_address(m_site.site_root, post_id), timeout = m_site.timeout_seconds,
                            done = std::move(done)](Job& job) { done(read_cover(address, job.cancel_flag(), timeout));
    });
}

JobHandle CatalogueService::mirror_links(const Text& post_id, Done<MirrorLinks> done)
{
    return m_runner->start([site = m_site, post_id, done = std::move(done)](Job& job) {
        const Text address = download_page_address(site.site_root, post_id);
        Outcome<Text> page = read_page(address, job.cancel_flag(), site.timeout_seconds);
        if (!page.ok())
            return done(page.error());
        MirrorLinks links = read_mirror_links(page.value());
        if (links.first.empty() && links.second.empty())
            return done(not_catalogue_error(address));
        done(std::move(links));
    });
}

JobHandle CatalogueService::newest_version(Done<std::optional<double>> done)
{
    return m_runner->start([site = m_site, done = std::move(done)](Job& job) {
        const Text address = version_page_address(site.update_host);
        Outcome<Text> page = read_page(address, job.cancel_flag(), site.timeout_seconds);
        if (!page.ok())
            return done(page.error());
        if (page.value().empty())
            return done(not_catalogue_error(address));
        done(lumavex::newest_version(read_listed_versions(page.value())));
    });
}

JobHandle CatalogueService::download(ResumableDownloader& downloader, DownloadOrder order,
                                     std::function<void(std::int64_t, std::int64_t)> progress, Done<Downloaded> done)
{
    return m_runner->start([&downloader, timeout = m_site.timeout_seconds, order = std::move(order),
                            progress = std::move(progress), done = std::move(done)](Job& job) {
        if (timeout > 0)
            downloader.set_stall_limit(std::chrono::seconds(timeout));
        // Only the default folder is made: a folder the user named and that is missing is
        // a mistake to report, not to paper over.
        std::error_code error;
        const std::filesystem::path folder = order.folder.empty() ? default_storage_folder() : order.folder;
        if (!std::filesystem::exists(folder, error))
            std::filesystem::create_directories(default_storage_folder(), error);

        std::vector<Text> links;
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
            if (!downloader.prepare(link, attempted, !path.empty())) {
                note_failure(error_of_download(downloader.last_failure(), attempted, to_utf8(link)));
                if (failure->kind == ServiceErrorKind::file)
                    break; // the next link would go into the same folder
                continue;
            }
            path = attempted;
            if (!resumed_from)
                resumed_from = downloader.downloaded_bytes();
            const std::int64_t before = downloader.downloaded_bytes();
            // The job's cancel flag reaches the transfer as a stop.
            downloader.set_cancel_flag(job.cancel_flag());
            complete = downloader.run([&] { progress(downloader.downloaded_bytes(), downloader.total_bytes()); }, [] {});
            downloader.set_cancel_flag(nullptr);
            if (!complete)
                note_failure(error_of_download(downloader.last_failure(), path, to_utf8(link)));
            if (complete || job.cancelled() || downloader.downloaded_bytes() != before)
                break; // the next mirror only when this one gave no byte
        }
        downloader.set_save_path_source(nullptr);
        if (job.cancelled())
            return done(cancelled_error(links.empty() ? Text{} : links.front()));
        if (!complete) {
            if (!failure)
                failure = not_catalogue_error(Text{});
            return done(*failure);
        }
        done(Downloaded{path, downloader.downloaded_bytes(), resumed_from.value_or(0)});
    });
}

} // namespace lumavex
