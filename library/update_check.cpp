/*
 * Checks each complete novel of one site in the library against the catalogue's current listing.
 * search_rows runs one keyword search to its end and gathers every page's rows. check_for_updates
 * walks the novels in order and searches by title only when neither the post id nor the title was
 * covered by an earlier search. It then matches each novel to a row from all rows seen so far.
 * Only after the walk ends with no failed search does it write the listed facts back to the
 * library.
 */
#include "library/update_check.h"

#include <map>
#include <mutex>
#include <set>

#include "catalogue/catalogue_service.h"
#include "platform/codepage.h"

namespace lumavex {

namespace {

// The search's rows, or its failure; a cancel stops the job.
Outcome<std::vector<NovelRow>> search_rows(CatalogueService& service, const Text& keyword, int jobs,
                                           const std::function<bool()>& stopping)
{
    // The mutex guards rows and end, which the search's callbacks fill while this thread polls.
    std::mutex mutex;
    std::vector<NovelRow> rows;
    std::optional<Outcome<CatalogueService::SearchPages>> end;
    const JobHandle job = service.search(
        keyword, jobs,
        [&](std::int32_t, const std::vector<NovelRow>& page) {
            std::lock_guard lock(mutex);
            rows.insert(rows.end(), page.begin(), page.end());
        },
        [&](Outcome<CatalogueService::SearchPages> outcome) {
            std::lock_guard lock(mutex);
            end.emplace(std::move(outcome));
        });
    // Polls every 50 ms. Once stopping says yes, cancel is asked again on each poll until the job
    // ends.
    while (!job->wait_for(std::chrono::milliseconds(50)))
        if (stopping && stopping())
            job->cancel();
    std::lock_guard lock(mutex);
    // end is read only after wait_for has reported the job finished.
    if (!end->ok())
        return end->error();
    return Outcome<std::vector<NovelRow>>(std::move(rows));
}

// The recorded fact against the listed one: a fact the download did not record cannot have
// changed.
bool differs(const std::string& recorded, const Text& listed)
{
    // An empty recorded fact never differs; otherwise the values are compared as UTF-8. For
    // example, recorded "1.2M" against listed "1.3M" counts as a change.
    return !recorded.empty() && recorded != to_utf8(listed);
}

} // namespace

std::string_view update_state_name(UpdateFinding::State state)
{
    switch (state) {
    case UpdateFinding::State::updated:
        return "updated";
    case UpdateFinding::State::unchanged:
        return "unchanged";
    case UpdateFinding::State::not_found:
        return "not_found";
    case UpdateFinding::State::unknown:
        return "unknown";
    }
    // Reached only by a value outside the four enumerators.
    return "unknown";
}

UpdateCheck check_for_updates(CatalogueService& service, Library& library, const std::string& site, int jobs,
                              const std::function<bool()>& stopping,
                              const std::function<void(std::size_t, std::size_t)>& progress)
{
    UpdateCheck check;
    // Only complete entries get a finding. Each is moved in, so the findings hold the library's
    // entries as they were before the check.
    for (LibraryEntry& entry : library.entries_of_site(site))
        if (entry.state == LibraryState::complete)
            check.novels.push_back(UpdateFinding{std::move(entry), UpdateFinding::State::unknown, {}, {}});

    // emplace keeps the first row seen for a post id, so a later search never replaces it, while
    // seen_by_title keeps every row.
    std::map<std::string, NovelRow> seen;                // post id -> row, from every search so far
    std::multimap<std::string, NovelRow> seen_by_title;  // title -> rows
    std::set<std::string> searched;
    for (std::size_t i = 0; i < check.novels.size(); ++i) {
        UpdateFinding& finding = check.novels[i];
        const LibraryEntry& entry = finding.entry;
        if (entry.title.empty()) {
            finding.reason = UpdateFinding::Reason::no_title;
        } else {
            // Example: novels "A" (id 1) and "B" (id 2). If the search for "A" also lists id 2, B
            // is matched without a search and searches stays 1. A second novel titled "A" with an
            // unseen id is not searched again either.
            if (!seen.contains(entry.post_id) && !searched.contains(entry.title)) {
                searched.insert(entry.title);
                ++check.searches;
                Outcome<std::vector<NovelRow>> rows = search_rows(service, from_utf8(entry.title), jobs, stopping);
                if (!rows.ok()) {
                    // Returning here skips the keeping loop, so a failed or cancelled search
                    // leaves the library untouched and the later findings stay unknown.
                    check.failure = rows.error();
                    return check;
                }
                for (const NovelRow& row : rows.value()) {
                    seen.emplace(to_utf8(row.post_id), row);
                    seen_by_title.emplace(to_utf8(row.title), row);
                }
            }
            if (const auto it = seen.find(entry.post_id); it != seen.end()) {
                finding.listed = it->second;
            } else {
                // Fallback when the id is not listed: the first row with the same title and
                // author, in the order the rows were seen.
                const auto [first, last] = seen_by_title.equal_range(entry.title);
                for (auto it2 = first; it2 != last && !finding.listed; ++it2)
                    if (to_utf8(it2->second.author) == entry.author)
                        finding.listed = it2->second;
            }
            if (!finding.listed)
                finding.state = UpdateFinding::State::not_found;
            else if (differs(entry.size, finding.listed->size) || differs(entry.published, finding.listed->published))
                finding.state = UpdateFinding::State::updated;
            else
                finding.state = UpdateFinding::State::unchanged;
        }
        // Reported for titleless novels too, so done reaches total unless a search fails.
        if (progress)
            progress(i + 1, check.novels.size());
    }

    // The site was read whole: what it said is kept.
    for (const UpdateFinding& finding : check.novels) {
        if (!finding.listed)
            continue;
        // Site and post id stay the library's, so a row matched by title and author records its
        // listing under the library's own id. The category is cleared before fill_facts.
        LibraryEntry facts = finding.entry;
        facts.title = to_utf8(finding.listed->title);
        facts.author = to_utf8(finding.listed->author);
        facts.size = to_utf8(finding.listed->size);
        facts.published = to_utf8(finding.listed->published);
        facts.synopsis = to_utf8(finding.listed->synopsis);
        facts.category.clear();
        library.fill_facts(facts);
        library.record_listing(facts.site, facts.post_id, facts.size, facts.published);
    }
    return check;
}

} // namespace lumavex
