/*
 * Parses a list of reposts into Repost records and applies one to a novel, changing its time, size
 * and chapter plan. The new size is scaled from the novel's displayed size text by the change in
 * chapter count, so parsing and formatting that text must match the catalogue's format.
 */
#include "demo/repost.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "demo/catalogue.h"

namespace lumavex::demo {

namespace {

// "6.5 MB" or "850 KB" as KiB; 0 when it is neither.
double kib_of(const std::string& size)
{
    double value = 0;
    // sscanf reads just the leading number, so "6.5 MB" gives 6.5, which becomes 6656 KiB after
    // scaling by 1024.
    if (std::sscanf(size.c_str(), "%lf", &value) != 1)
        return 0;
    return size.ends_with("MB") ? value * 1024 : value;
}

std::string size_text(int kib)
{
    return kib >= 1024 ? std::to_string(kib / 1024) + "." + std::to_string(kib % 1024 * 10 / 1024) + " MB"
                       : std::to_string(kib) + " KB";
}

bool read_number(std::string_view& text, int& number)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // from_chars accepts a minus sign, so negative values are refused here; on success the view
    // starts after the digits.
    if (error != std::errc() || number < 0)
        return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return true;
}

} // namespace

int first_chapter_count(const Novel& novel)
{
    // Gives between 40 and 99 chapters: id 1001 has 81.
    return 40 + novel.id % 60;
}

std::optional<std::vector<Repost>> parse_reposts(std::string_view text)
{
    std::vector<Repost> reposts;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        Repost repost;
        // Each item must start with a nonzero id; an empty item, as between two commas, fails
        // here, and the whole list is refused.
        if (!read_number(item, repost.id) || repost.id == 0)
            return std::nullopt;
        bool counted = false;
        while (!item.empty()) {
            const char sign = item.front();
            item.remove_prefix(1);
            int number = 0;
            if ((sign != '+' && sign != '-') || !read_number(item, number))
                return std::nullopt;
            if (sign == '+') {
                repost.added_chapters = number;
                counted = true;
            } else {
                repost.removed_chapter = number;
                // A removal with no + before it means no chapters are added: "1003-7" adds none
                // and drops chapter 7, while "1004+2-1" keeps its two.
                if (!counted)
                    repost.added_chapters = 0;
            }
        }
        reposts.push_back(repost);
    }
    return reposts;
}

void apply_repost(Novel& novel, const Repost& repost)
{
    const int before = first_chapter_count(novel);
    const int after = before + repost.added_chapters - (repost.removed_chapter > 0 ? 1 : 0);
    novel.added_chapters = repost.added_chapters;
    novel.removed_chapter = repost.removed_chapter;
    novel.time = repost.time;
    // The listing says another size, however small the change: a tenth of a megabyte more
    // (or less) where the text's own growth does not show in the figure.
    const double kib = kib_of(novel.size);
    // Id 1001 (81 chapters) gaining one chapter at 6.5 MB: 6656 × 82 / 81 rounds to 6738, still
    // shown as "6.5 MB", so one step of 103 KiB gives 6841, shown as 6.6 MB.
    int new_kib = static_cast<int>(std::lround(kib * after / before));
    const int step = (after >= before ? 1 : -1) * (kib >= 1024 ? 103 : 1);
    while (size_text(new_kib) == novel.size)
        new_kib += step;
    novel.size = size_text(new_kib);
}

} // namespace lumavex::demo
