/*
 * Generates a fixed catalogue of novels in categories and answers lookups on it. The constructor
 * draws every text field from a Mersenne Twister seeded with a constant, so each run yields the
 * same novels with the same ids. The lookups scan the two vectors linearly and hand out pointers
 * into them; nothing adds to the vectors after construction, so those pointers stay valid for the
 * Catalogue's lifetime.
 */
#include "demo/catalogue.h"

#include <algorithm>
#include <random>

namespace lumavex::demo {

namespace {

const char* const title_heads[] = {"星河", "剑来", "龙城", "长安", "九州", "云海", "青衫", "天机", "山河", "逆天",
                                   "墨染", "沧澜", "风起", "万古", "神话", "雪中", "凡人", "夜行"};
const char* const title_tails[] = {"纪元", "传说", "行者", "志异", "录", "归来", "之主", "长歌", "风云", "问道",
                                   "少年", "守夜人", "不朽", "江湖"};
const char* const tags[] = {"[全本]", "（精校）", "[完结]", "", "（出版版）"};
const char* const surnames[] = {"唐家", "辰东", "猫腻", "烽火", "忘语", "骷髅", "耳根", "天蚕", "月关", "南派"};
const char* const given_names[] = {"三少", "土豆", "戏诸侯", "精灵", "小刀", "书生", "墨客", "明月"};
const char* const publishers[] = {"书虫", "小说迷", "夜读人", "老书友", "文渊阁", "藏经阁"};
const char* const openings[] = {"少年离开故乡，踏上了修行之路。", "乱世之中，一介书生以智谋平定天下。",
                                "末日来临，人类在废墟中重建文明。", "一场意外，让他穿越到了千年之前。",
                                "星海深处，古老的文明正在苏醒。"};
const char* const endings[] = {"且看他如何一步步走向巅峰。", "这是一个关于成长与守护的故事。",
                               "江湖路远，唯有手中剑可依。", "命运的齿轮，从此开始转动。"};

// One row of category_seeds: the pager style and the page count, from which the number of novels
// follows.
struct CategorySeed {
    int number;
    const char* name;
    int pages;
    bool last_page_link;
};

constexpr CategorySeed category_seeds[] = {
    {23, "都市·娱乐", 8, true},  {25, "武侠·仙侠", 6, true}, {26, "奇幻·玄幻", 7, true},
    {27, "科幻·灵异", 5, true},  {28, "历史·军事", 4, true}, {29, "竞技·游戏", 3, true},
    {55, "二次元", 4, false},
};

} // namespace

Catalogue::Catalogue()
{
    std::mt19937 random(20261213);
    auto pick = [&random](const auto& list) {
        // Draws one entry of a fixed-size array uniformly; each call advances the shared engine,
        // so the order of the calls decides every later draw.
        return std::string(list[std::uniform_int_distribution<std::size_t>(0, std::size(list) - 1)(random)]);
    };
    int id = 1000;
    for (const CategorySeed& seed : category_seeds) {
        m_categories.push_back({seed.number, seed.name, seed.pages, seed.last_page_link});
        // The last page is not full.
        const int count = (seed.pages - 1) * novels_per_page + novels_per_page / 2;
        for (int i = 0; i < count; ++i) {
            Novel n;
            n.id = ++id;
            n.category_number = seed.number;
            // Each name's second half is drawn first: the catalogue has always been made in this
            // order, and written out it stays the same whatever order a compiler evaluates in.
            std::string tail = pick(title_tails);
            n.title = pick(title_heads) + tail;
            n.tag = pick(tags);
            std::string given_name = pick(given_names);
            n.author = pick(surnames) + given_name;
            const int kib = std::uniform_int_distribution<int>(300, 9000)(random);
            // Sizes of a MiB or more show one truncated decimal: 1536 KiB becomes 1.5 MB, and 9000
            // KiB becomes 8.7 MB.
            n.size = kib >= 1024 ? std::to_string(kib / 1024) + "." + std::to_string(kib % 1024 * 10 / 1024) + " MB"
                                 : std::to_string(kib) + " KB";
            n.publisher = pick(publishers);
            // Day and month come from the id rather than from the engine, so they consume no
            // draws; the day stays within 1 to 28, which every month has.
            const int day = 1 + (n.id * 7) % 28;
            const int month = 1 + (n.id * 5) % 12;
            n.time = "2026-" + std::string(month < 10 ? "0" : "") + std::to_string(month) + "-"
                + std::string(day < 10 ? "0" : "") + std::to_string(day);
            std::string ending = pick(endings);
            n.synopsis = pick(openings) + "\n" + ending;
            // Every thirteenth id has no cover; otherwise even ids get an image and odd ids a link
            // wrapping it. So 1014 has none, 1002 an image and 1001 a link.
            n.cover = n.id % 13 == 0 ? CoverKind::none
                : n.id % 2 == 0      ? CoverKind::image_with_title
                                     : CoverKind::link_around_image;
            m_novels.push_back(std::move(n));
        }
    }
    // One novel whose title no other shares, so that a search has exactly one result page.
    m_novels.front().title = "独一无二的书";
}

const Category* Catalogue::category(int number) const
{
    const auto it = std::find_if(m_categories.begin(), m_categories.end(),
                                 [number](const Category& c) { return c.number == number; });
    return it == m_categories.end() ? nullptr : &*it;
}

// Filters the whole catalogue on each call, then slices out the page: page 8 of a 90-novel
// category takes entries 84 to 89, and page 9 gets none.
std::vector<const Novel*> Catalogue::page(int category_number, int page) const
{
    std::vector<const Novel*> in_category;
    for (const Novel& n : m_novels)
        if (n.category_number == category_number)
            in_category.push_back(&n);
    std::vector<const Novel*> out;
    if (page < 1)
        return out;
    const std::size_t first = static_cast<std::size_t>(page - 1) * novels_per_page;
    for (std::size_t i = first; i < in_category.size() && i < first + novels_per_page; ++i)
        out.push_back(in_category[i]);
    return out;
}

const Novel* Catalogue::novel(int id) const
{
    const auto it = std::find_if(m_novels.begin(), m_novels.end(), [id](const Novel& n) { return n.id == id; });
    return it == m_novels.end() ? nullptr : &*it;
}

std::vector<const Novel*> Catalogue::search(const std::string& keyword) const
{
    std::vector<const Novel*> out;
    // An empty keyword would be found in every text, so it returns nothing instead. Matching is a
    // byte-wise, case-sensitive substring test on UTF-8.
    if (keyword.empty())
        return out;
    for (const Novel& n : m_novels)
        if (n.title.find(keyword) != std::string::npos || n.author.find(keyword) != std::string::npos
            || n.publisher.find(keyword) != std::string::npos)
            out.push_back(&n);
    return out;
}

} // namespace lumavex::demo
