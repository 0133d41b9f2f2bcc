/*
 * Asks the catalogue service for the newest version the version page lists, then, on the UI thread
 * through `deliver`, either tells the user the page could not be read or offers to open the page
 * when that version is newer than the running one.
 */
#include "app/update_check.h"

#include "catalogue/page_readers.h"
#include "catalogue/site_addresses.h"
#include "platform/codepage.h"
#include "platform/text_numbers.h"
#include "platform/ui.h"

namespace lumavex {

JobHandle start_update_check(CatalogueService& service, JobOwner::Delivery deliver, const AppContext& context)
{
    // The address is worked out before the request, so both lambdas carry their own copy of it.
    const Text address = version_page_address(context.update_host);
    return service.newest_version([deliver, address](Outcome<std::optional<double>> newest) {
        deliver([address, newest = std::move(newest)] {
            if (!newest.ok()) {
                // A cancelled request ends silently; every other error shows the network message.
                if (newest.error().kind != ServiceErrorKind::cancelled)
                    message_box(from_utf8("请检查网络连接是否正常"), style_ok);
                return;
            }
            // A page that lists no version has nothing newer to offer.
            const std::optional<double>& version = newest.value();
            if (version && is_newer_than_own_version(*version)) {
                const Text prompt = from_utf8("网站有新版本") + double_to_text(*version) + from_utf8("可用是否前往更新？");
                if (message_box(prompt, style_ok_cancel, from_utf8("提示")) == result_ok)
                    open_url(address);
            }
        });
    });
}

} // namespace lumavex
