#pragma once

#include <cstdint>
#include <filesystem>

#include "catalogue/site_options.h"
#include "platform/text.h"

namespace lumavex {

// What a front end knows of the novel it downloads; everything but the post id may be empty.
struct NovelFacts {
    Text post_id;
    Text title;
    Text author;
    Text size; // as the site writes it
    // The rest of the listing row where the front end has it (kept to tell a re-posted novel).
    Text published{}; // the publication time, as the site writes it
    Text synopsis{};
    Text category{}; // the category's name, when the novel was picked from one
};

// Keeps the record of downloads. The download job tells it, on the job's thread, when a
// transfer begins and how it ends. A record that cannot be kept must never stop or fail a
// download: an implementation reports its own failures, returns, and does not throw.
class DownloadRecorder {
public:
    virtual ~DownloadRecorder() = default;

    // The file is open and its transfer begins; it holds `bytes_on_disk` already. `site` is the
    // site the job was started with.
    virtual void started(const SiteOptions& site, const NovelFacts& novel, const std::filesystem::path& file,
                         std::int64_t bytes_on_disk) = 0;
    // The transfer ended: the file is `complete`, or the transfer stopped (failed or was
    // cancelled) with `bytes_on_disk` in the file. Called once after each `started`.
    virtual void ended(const SiteOptions& site, const NovelFacts& novel, const std::filesystem::path& file,
                       std::int64_t bytes_on_disk, bool complete) = 0;
};

} // namespace lumavex
