#include "catalogue/search_walk.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "catalogue/page_reads.h"
#include "catalogue/site_addresses.h"

namespace lumavex {

namespace {

using PageRows = std::function<void(std::int32_t, const std::vector<NovelRow>&)>;

// The most connections a search opens at once: more would only burden the site.
constexpr int most_jobs = 16;

// Result pages read by a few threads, each taking the next page number as it comes free, up
// to `last`, which may grow once the paging is known.
class ResultPageReader final {
public:
    ResultPageReader(const SiteOptions& site, const Text& keyword, int threads, std::int32_t last)
        : m_site(site), m_keyword(keyword), m_last(last)
    {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { work(); });
    }
    ~ResultPageReader()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        for (std::thread& t : m_threads)
            t.join();
    }
    ResultPageReader(const ResultPageReader&) = delete;
    ResultPageReader& operator=(const ResultPageReader&) = delete;

    void set_last(std::int32_t last)
    {
        {
            std::lock_guard lock(m_mutex);
            m_last = last;
        }
        m_changed.notify_all();
    }

    // Page `n` once it has been read; nullopt when the job was cancelled first.
    std::optional<Outcome<Text>> take(std::int32_t n, const Job& job)
    {
        std::unique_lock lock(m_mutex);
        while (!job.cancelled()) {
            if (const auto it = m_pages.find(n); it != m_pages.end()) {
                Outcome<Text> page = std::move(it->second);
                m_pages.erase(it);
                return page;
            }
            m_changed.wait_for(lock, std::chrono::milliseconds(50));
        }
        m_stop = true; // the reads under way end as cancelled
        return std::nullopt;
    }

private:
    void work()
    {
        while (true) {
            std::int32_t n = 0;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] { return m_stop || m_next <= m_last; });
                if (m_stop)
                    return;
                n = m_next++;
            }
            Outcome<Text> page =
                read_page(search_page_address(m_site.site_root, m_keyword, n), &m_stop, m_site);
            {
                std::lock_guard lock(m_mutex);
                m_pages.emplace(n, std::move(page));
            }
            m_changed.notify_all();
        }
    }

    const SiteOptions& m_site;
    const Text& m_keyword;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::atomic<bool> m_stop{false};
    std::int32_t m_next = 1;
    std::int32_t m_last;
    std::map<std::int32_t, Outcome<Text>> m_pages;
    std::vector<std::thread> m_threads;
};

Outcome<CatalogueService::SearchPages> walk_one_at_a_time(const SiteOptions& site, const Text& keyword, const Job& job,
                                                          const PageRows& page_rows)
{
    const Text first_address = search_first_address(site.site_root, keyword);
    Outcome<Text> first = read_page(first_address, job.cancel_flag(), site);
    if (!first.ok())
        return first.error();
    const Outcome<SearchPaging> read_paging = read_search_paging(first.value());
    if (!read_paging.ok())
        return at_address(read_paging.error(), first_address);
    const SearchPaging& paging = read_paging.value();
    CatalogueService::SearchPages result;
    if (!paging.has_last_page_link) {
        // The first result address is read again for its rows, as a browser walks the site:
        // the paging and the rows are two visits.
        Outcome<Text> page = read_page(first_address, job.cancel_flag(), site);
        if (!page.ok())
            return page.error();
        const Outcome<std::vector<NovelRow>> rows = rows_of(read_search_rows, site.site_root, page.value(), first_address);
        if (!rows.ok())
            return rows.error();
        page_rows(1, rows.value());
        return CatalogueService::SearchPages{1, rows.value().size()};
    }
    result.pages = paging.last_page;
    for (std::int32_t n = 1; n <= paging.last_page; ++n) {
        const Text address = search_page_address(site.site_root, keyword, n);
        Outcome<Text> page = read_page(address, job.cancel_flag(), site);
        if (!page.ok())
            return page.error();
        const Outcome<std::vector<NovelRow>> rows = rows_of(read_search_rows, site.site_root, page.value(), address);
        if (!rows.ok())
            return rows.error();
        result.rows += rows.value().size();
        page_rows(n, rows.value());
    }
    return result;
}

Outcome<CatalogueService::SearchPages> walk_at_once(const SiteOptions& site, const Text& keyword, int jobs, const Job& job,
                                                    const PageRows& page_rows)
{
    // While this thread reads the first address, the readers already read pages 1 to
    // jobs - 1: a search with a last-page link has them, and their connections are open by
    // the time the paging is known. Then `jobs` readers share the rest, one of them on the
    // first address's connection.
    ResultPageReader reader(site, keyword, jobs, jobs - 1);
    const Text first_address = search_first_address(site.site_root, keyword);
    Outcome<Text> first = read_page(first_address, job.cancel_flag(), site);
    if (!first.ok())
        return first.error();
    const Outcome<SearchPaging> read_paging = read_search_paging(first.value());
    if (!read_paging.ok())
        return at_address(read_paging.error(), first_address);
    const SearchPaging& paging = read_paging.value();
    if (!paging.has_last_page_link) {
        // The first address's rows are the result; pages read ahead are not used.
        const Outcome<std::vector<NovelRow>> rows = rows_of(read_search_rows, site.site_root, first.value(), first_address);
        if (!rows.ok())
            return rows.error();
        page_rows(1, rows.value());
        return CatalogueService::SearchPages{1, rows.value().size()};
    }
    CatalogueService::SearchPages result;
    result.pages = paging.last_page;
    reader.set_last(std::max(paging.last_page, jobs - 1));
    for (std::int32_t n = 1; n <= paging.last_page; ++n) {
        std::optional<Outcome<Text>> page = reader.take(n, job);
        if (!page)
            return cancelled_error(search_page_address(site.site_root, keyword, n));
        if (!page->ok())
            return page->error();
        const Outcome<std::vector<NovelRow>> rows =
            rows_of(read_search_rows, site.site_root, page->value(), search_page_address(site.site_root, keyword, n));
        if (!rows.ok())
            return rows.error();
        result.rows += rows.value().size();
        page_rows(n, rows.value());
    }
    return result;
}

} // namespace

Outcome<CatalogueService::SearchPages> walk_search(const SiteOptions& site, const Text& keyword, int jobs, const Job& job,
                                                   const PageRows& page_rows)
{
    const int at_once = std::clamp(jobs, 1, most_jobs);
    return at_once == 1 ? walk_one_at_a_time(site, keyword, job, page_rows)
                        : walk_at_once(site, keyword, at_once, job, page_rows);
}

} // namespace lumavex
