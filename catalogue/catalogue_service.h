#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "catalogue/download_recorder.h"
#include "catalogue/job.h"
#include "catalogue/novel_row.h"
#include "catalogue/page_readers.h"
#include "catalogue/service_error.h"
#include "catalogue/site_options.h"
#include "platform/text.h"
#include "platform/user_folders.h" // default_storage_folder, the folder a download goes to unless named

namespace lumavex {

class ResumableDownloader;

// Everything both front ends do with the catalogue site and the version page, as
// cancellable jobs. Each operation starts a job on a thread of its own and returns at once;
// its callbacks run on that thread, partial results first (in the site's order), then its
// end exactly once, with the value or the error. A cancelled job ends with a `cancelled`
// error. Destroying the service cancels its jobs and waits for them.
//
// Requests keep the request engine's header lines, cookies and charset step; connections
// are kept between them (one pool for the process).
class CatalogueService final {
public:
    explicit CatalogueService(SiteOptions site);
    ~CatalogueService();
    CatalogueService(const CatalogueService&) = delete;
    CatalogueService& operator=(const CatalogueService&) = delete;

    // The site, for the thread that sets it (it may change meanwhile on no other thread).
    const SiteOptions& site() const { return m_site; }
    // The site of the jobs started from now on; jobs that run keep the one they began with.
    // Jobs may be started from other threads meanwhile.
    void set_site(SiteOptions site);
    // A copy of the site, for any thread.
    SiteOptions site_now() const;
    // Whether no job of this service runs.
    bool idle() const;

    // Where download jobs record what they did (none: no record). Each download job takes
    // the recorder set when it starts; set it before starting downloads from other threads.
    void set_recorder(std::shared_ptr<DownloadRecorder> recorder) { m_recorder = std::move(recorder); }

    template <class T>
    using Done = std::function<void(Outcome<T>)>;
    using Rows = std::function<void(const std::vector<NovelRow>&)>;

    // The number of pages of a category, from its first page. A page that names no page and
    // lists no novel is no page of the catalogue.
    JobHandle category_page_count(int category_number, Done<std::int32_t> done);

    // The novels of one page of a category (`page` as the user typed it): the rows, then
    // their number. A page without novels is no page of the catalogue.
    JobHandle category_rows(int category_number, const Text& page, Rows rows, Done<std::size_t> done);

    // A keyword search over all its result pages. The first result address tells the paging;
    // without a last-page link its own rows are the result, else pages 1 to N are read, up to
    // `jobs` at once (1: one at a time, in order). `page_rows` gets each page's rows in page
    // order, whatever order they arrive in. Ends with the number of result pages; the first
    // page that cannot be read ends the search with its error.
    struct SearchPages {
        std::int32_t pages = 0;
        std::size_t rows = 0;
    };
    JobHandle search(const Text& keyword, int jobs, std::function<void(std::int32_t page, const std::vector<NovelRow>&)> page_rows,
                     Done<SearchPages> done);

    // A novel's cover address from its page (none when the page shows no cover).
    JobHandle cover_address(const Text& post_id, Done<std::optional<Text>> done);

    // A novel's cover picture, from the novel's page at `novel_address` (a listing row's
    // link) or from its post id. `address` none: the page shows no cover, `picture` empty.
    struct Cover {
        std::optional<Text> address;
        Bytes picture;
    };
    JobHandle cover_of_row(const NovelRow& row, Done<Cover> done);
    JobHandle cover_of_post(const Text& post_id, Done<Cover> done);

    // A novel's listing row, for a novel known by its post id alone: the title its page shows,
    // then a keyword search for that title (one result page at a time), the row matched by post
    // id. None when the page shows no title or the search does not list the novel.
    JobHandle listing_of_post(const Text& post_id, Done<std::optional<NovelRow>> done);

    // The two mirror links of a novel's download page. A page without them is no page of
    // the catalogue.
    JobHandle mirror_links(const Text& post_id, Done<MirrorLinks> done);

    // The newest version the maker's version page lists; none when it lists none.
    JobHandle newest_version(Done<std::optional<double>> done);

    // One novel's archive into a file, resuming what the file holds.
    struct DownloadOrder {
        MirrorLinks links;            // `first` is tried first; `second` only when the first gave no byte
        int only_mirror = 0;          // 1 or 2: that link alone
        std::filesystem::path folder; // where the file goes; empty: the site's download folder, else
                                      // the default storage folder
        Text title;                   // names the file, with the first link's extension
        NovelFacts novel;             // for the record of downloads; none is kept without a post id
        bool afresh = false;          // replace what the file holds instead of resuming it
        // Called on the job's thread once the file is open, with what it holds, before the
        // transfer asks for a byte (none: nobody hears of it).
        std::function<void(const std::filesystem::path& file, std::int64_t bytes_on_disk)> opened;
    };
    struct Downloaded {
        std::filesystem::path file;
        std::int64_t bytes = 0;
        std::int64_t resumed_from = 0; // what the file held before
    };
    // `progress(bytes, total)` after every chunk. `downloader` must outlive the job; it
    // serves one job at a time. When the folder does not exist the default storage folder is
    // made (a folder the user named is not). The recorder hears of the transfer once the file
    // is open, and of its end before `done` is called.
    JobHandle download(ResumableDownloader& downloader, DownloadOrder order,
                       std::function<void(std::int64_t bytes, std::int64_t total)> progress,
                       Done<Downloaded> done);

private:
    mutable std::mutex m_site_mutex; // m_site changes on one thread while jobs start on others
    SiteOptions m_site;
    std::shared_ptr<DownloadRecorder> m_recorder;
    std::unique_ptr<JobRunner> m_runner;
};

} // namespace lumavex
