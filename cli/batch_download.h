#pragma once

#include <istream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/novel_download.h"

namespace lumavex::cli {

// Novels downloaded at once in a batch: two by default, four at most, so that a batch does
// not crowd out the site's other readers.
constexpr int default_batch_jobs = 2;
constexpr int max_batch_jobs = 4;

// The novels a `--from` list names, in its order, as orders on top of `base` (folder, mirror
// and flags). The list is one post id per line (anything after a tab is read as title, author
// and size, as `list` prints them; empty lines and lines from "#" on are skipped), or the JSON
// that `list` and `search` print (or an array of such novels or of ids). Throws CommandError
// (bad usage) naming the line or entry that holds no post id. `name` names the list in
// messages.
std::vector<NovelOrder> read_novel_list(std::istream& in, const std::string& name, const NovelOrder& base);

// The list `--from` names: a file (only a regular one, at most max_list_bytes, never waiting
// on a pipe) or "-" for stdin, read as read_novel_list reads it. Throws CommandError naming
// the file when it cannot be read.
std::vector<NovelOrder> read_novel_list_file(const std::string& list, const NovelOrder& base);

// The most a list may hold: a million post ids with their titles fit many times.
inline constexpr std::size_t max_list_bytes = 64 * 1024 * 1024;

// Downloads the novels, `jobs` at a time, each as `download` does one (the library's
// complete copies are not fetched again). On a terminal a progress line per running
// download; at the end a summary on stdout: each novel downloaded, already had, failed with
// its reason, or not finished when interrupted. 0 when all are there; 1 when any failed;
// 130 on Ctrl-C, which stops every download and keeps the partial files.
int download_batch(const CommandContext& context, const std::vector<NovelOrder>& novels, int jobs);

} // namespace lumavex::cli
