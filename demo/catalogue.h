#pragma once

#include <string>
#include <utility>
#include <vector>

namespace lumavex::demo {

// How a novel's page shows its cover.
enum class CoverKind { image_with_title, link_around_image, none };

// One novel of the generated catalogue. Texts are UTF-8; the site serves them in code page 936.
struct Novel {
    int id = 0;
    int category_number = 0;
    std::string title;
    std::string tag; // between 》 and 作者：
    std::string author;
    std::string size;
    std::string publisher;
    std::string time;
    std::string synopsis; // two lines
    CoverKind cover = CoverKind::image_with_title;
    // A novel posted again (see repost.h): chapters added at the end, one taken out.
    int added_chapters = 0;
    int removed_chapter = 0;
};

struct Category {
    int number = 0;
    std::string name;
    int page_count = 0;
    bool last_page_link = true; // false: the pager holds only page links
};

// A catalogue generated from a fixed seed: seven categories with several pages each.
class Catalogue final {
public:
    static constexpr int novels_per_page = 12;
    static constexpr int results_per_search_page = 10;

    Catalogue();

    const std::vector<Category>& categories() const { return m_categories; }
    const Category* category(int number) const;
    // The novels on page `page` (from 1) of a category; empty beyond its last page.
    std::vector<const Novel*> page(int category_number, int page) const;
    const Novel* novel(int id) const;
    Novel* novel(int id) { return const_cast<Novel*>(std::as_const(*this).novel(id)); }
    // Every novel whose title, author or publisher contains the keyword (UTF-8), in catalogue
    // order ("书" finds many pages of them).
    std::vector<const Novel*> search(const std::string& keyword) const;

private:
    std::vector<Category> m_categories;
    std::vector<Novel> m_novels;
};

} // namespace lumavex::demo
