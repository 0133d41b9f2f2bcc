#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_extract.h"
#include "cli/commands.h"
#include "transfers/transfer.h"

namespace lumavex::cli {

// One novel to download, as the command line or a list names it. Texts are UTF-8.
struct NovelOrder {
    std::string post_id;
    std::string title;                 // for the library and the book; may be empty
    std::string author;
    std::string size;
    std::string published;             // the listing's publication time; may be empty
    std::string synopsis;
    std::string category;
    std::optional<std::string> file_title; // names the file; the post id when absent
    std::optional<std::string> folder;     // <Downloads>/Lumavex目录/ when absent
    int mirror = 0;                        // 1 or 2: only that mirror
    bool again = false;                    // fetch it even when the library has it complete
    bool extract = false;
    bool utf8_text = false;
    bool make_book = false;                // the EPUB beside the archive
    bool update = false;                   // the site's new copy beside the one had, replacing it once whole
};

// How one novel's download ended.
struct NovelResult {
    enum class Kind { downloaded, already_had, failed, interrupted };
    Kind kind = Kind::failed;
    int status = exit_done;  // the exit status this novel alone gives
    std::string message;     // why it failed or stopped: one line, without "lumavex-cli: "
    std::vector<std::string> notes; // what the user should hear of besides (a book without a cover)
    std::filesystem::path file;
    std::int64_t bytes = 0;
    std::int64_t resumed_from = 0;
    std::optional<ExtractReport> extracted; // with `extract`, once the archive was unpacked
    std::filesystem::path extracted_to;
    std::filesystem::path book;             // with `make_book`, once it was made
    std::size_t chapters = 0;
    std::filesystem::path previous;         // with `update`: the copy replaced, kept
    std::string chapter_changes;            // with `update` and a book: "+3 chapters (…)"
    std::string title; // the order's title, or the one its listing gave a novel ordered by id alone
};

// Downloads the novels through one transfer session of this process, `jobs` at once, each
// with the whole policy of a download (see run_novel_transfer): what the library has intact
// is not fetched again unless `again`, transient failures are retried, a file another
// lumavex process is writing is left to it. Ctrl-C stops every transfer and keeps the
// partial files. `on_status(index, status)` hears of every change of the novel at `index`,
// on a transfer's thread. The results are in the orders' order.
std::vector<NovelResult> download_novels(const CommandContext& context, const std::vector<NovelOrder>& orders, int jobs,
                                         const std::function<void(std::size_t, const TransferStatus&)>& on_status);

} // namespace lumavex::cli
