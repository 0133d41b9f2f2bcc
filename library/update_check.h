#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/novel_row.h"
#include "catalogue/service_error.h"
#include "library/library.h"

namespace lumavex {

class CatalogueService;

// What a check found of one complete novel of the library.
struct UpdateFinding {
    enum class State {
        updated,   // listed with another size or publication time than the download's
        unchanged,
        not_found, // no listing row of it any more
        unknown,   // cannot be looked for: `reason`
    };
    enum class Reason {
        none,
        no_title, // the library holds no title for it (downloaded by its id alone, before its listing was seen)
    };
    LibraryEntry entry; // as the library held it before the check
    State state = State::unknown;
    Reason reason = Reason::none;
    std::optional<NovelRow> listed; // the listing row found
};
// "updated", "unchanged", "not_found", "unknown".
std::string_view update_state_name(UpdateFinding::State state);

struct UpdateCheck {
    std::vector<UpdateFinding> novels; // in the library's order
    std::optional<ServiceError> failure; // the site could not be read: nothing was kept
    std::size_t searches = 0;            // keyword searches made
};

// Looks for the current listing row of every complete novel the library holds of the site
// (`site`: its identity): a keyword search for the novel's title, the row matched by post id,
// else by title and author. A novel found in the results of an earlier search of the run is
// not searched for again, and no search is made twice. Searches go one after another, each
// reading up to `jobs` result pages at once (1: one request at a time). Only when every search
// succeeded is anything kept: the facts a row lacked taken from its listing, and what the
// listing says now (Library::record_listing). `progress(done, total)` after each novel;
// `stopping` (asked every twentieth of a second) cancels the search under way: the check then
// fails as cancelled.
UpdateCheck check_for_updates(CatalogueService& service, Library& library, const std::string& site, int jobs,
                              const std::function<bool()>& stopping = {},
                              const std::function<void(std::size_t done, std::size_t total)>& progress = {});

} // namespace lumavex
