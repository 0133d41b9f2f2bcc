#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumavex::demo {

struct Novel;

// A novel the site posts again, as serialised novels are when chapters are added: its listing
// shows a larger size and a newer time, and its archive holds the chapters added (and lacks
// the one removed, as when the author withdraws a chapter).
struct Repost {
    int id = 0;
    int added_chapters = 3;
    int removed_chapter = 0; // 1-based; 0: none removed
    std::string time = "2027-01-15";
};

// "1001,1002+5,1003-7,1004+2-1": an id alone adds three chapters; "+N" adds N, "-C" removes
// chapter C. nullopt when the text is no such list.
std::optional<std::vector<Repost>> parse_reposts(std::string_view text);

// The novel as the site shows it re-posted: the new time, the size its longer (or shorter)
// text has, and the chapter plan of its archive.
void apply_repost(Novel& novel, const Repost& repost);

// How many chapters the novel's text has when first posted.
int first_chapter_count(const Novel& novel);

} // namespace lumavex::demo
