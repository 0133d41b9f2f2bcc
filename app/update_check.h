#pragma once

#include "app/app_context.h"
#include "app/job_owner.h"
#include "catalogue/catalogue_service.h"

namespace lumavex {

// Reads the maker's version page and, when it lists a newer version, offers to open the page
// in the browser; tells the user when the page cannot be read. The answer comes back through
// `deliver` on the UI thread. Runs once, at start-up.
JobHandle start_update_check(CatalogueService& service, JobOwner::Delivery deliver, const AppContext& context);

} // namespace lumavex
