/*
 * Builds the catalogue site's page addresses by joining text onto a site root, and the version
 * page address from a bare host; nothing is escaped or checked.
 */
#include "catalogue/site_addresses.h"

#include "platform/text_numbers.h"

namespace lumavex {

Text category_first_page_address(const Text& site_root, int category_number)
{
    return site_root + ascii("/sort/") + int_to_text(category_number);
}

Text category_page_address(const Text& site_root, int category_number, const Text& page)
{
    // Page addresses extend the first page's address, so ROOT, 12 and "3" give
    // ROOT/sort/12/page/3.
    return category_first_page_address(site_root, category_number) + ascii("/page/") + page;
}

Text search_first_address(const Text& site_root, const Text& keyword)
{
    return site_root + ascii("/index.php?keyword=") + keyword;
}

Text search_page_address(const Text& site_root, const Text& keyword, std::int32_t page)
{
    // Later result pages use the root path "/?keyword=", not index.php as the first result address
    // does.
    return site_root + ascii("/?keyword=") + keyword + ascii("&page=") + int_to_text(page);
}

Text post_page_address(const Text& site_root, const Text& post_id)
{
    return site_root + ascii("/post/") + post_id;
}

Text download_page_address(const Text& site_root, const Text& post_id)
{
    return site_root + ascii("/download.php?id=") + post_id;
}

Text version_page_address(const Text& update_host)
{
    return ascii("http://") + update_host + ascii("/?p=357");
}

} // namespace lumavex
