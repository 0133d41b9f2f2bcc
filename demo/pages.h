#pragma once

#include <string>
#include <vector>

#include "demo/catalogue.h"

namespace lumavex::demo {

// The HTML of the demo catalogue site, in UTF-8 (the server sends it in code page 936, and
// each page declares that in a meta tag). `root` is the site root, without a trailing slash.

std::string category_page(const std::string& root, const Category& category, int page,
                          const std::vector<const Novel*>& novels);

// `keyword_in_link` is the keyword as it goes into the pager's links.
std::string search_page(const std::string& root, const std::string& keyword_in_link, int page, int page_count,
                        const std::vector<const Novel*>& novels);

std::string novel_page(const std::string& root, const Novel& novel);
std::string download_page(const std::string& root, const Novel& novel);
std::string version_page(const std::vector<std::string>& versions);
std::string home_page(const std::string& root, const Catalogue& catalogue);
std::string not_found_page();

// The listing entries on their own, as the category and search pages write them.
std::string category_entry(const std::string& root, const Novel& novel, const std::string& category_name);
std::string search_entry(const std::string& root, const Novel& novel, const std::string& category_name);

// The archive's name on the mirrors.
std::string archive_path(int mirror, const Novel& novel);

} // namespace lumavex::demo
