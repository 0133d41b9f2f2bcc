#pragma once

#include "app/app_context.h"
#include "app/ui_delivery.h"
#include "catalogue/catalogue_service.h"

namespace lumavex {

// Reads the maker's version page and, when it lists a newer version, offers to open the page
// in the browser; tells the user when the page cannot be read. The answer comes back through
// `delivery` on the UI thread. Runs once, at start-up.
JobHandle start_update_check(CatalogueService& service, UiDelivery& delivery, const AppContext& context);

} // namespace lumavex
