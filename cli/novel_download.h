#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "archive/archive_extract.h"
#include "cli/commands.h"

namespace lumavex {
class CatalogueService;
class Library;
class ResumableDownloader;
} // namespace lumavex

namespace lumavex::cli {

// One novel to download, as the command line or a list names it. Texts are UTF-8.
struct NovelOrder {
    std::string post_id;
    std::string title;                 // for the library; may be empty
    std::string author;
    std::string size;
    std::optional<std::string> file_title; // names the file; the post id when absent
    std::optional<std::string> folder;     // <Downloads>/Lumavex目录/ when absent
    int mirror = 0;                        // 1 or 2: only that mirror
    bool again = false;                    // fetch it even when the library has it complete
    bool extract = false;
    bool utf8_text = false;
};

// How one novel's download ended.
struct NovelResult {
    enum class Kind { downloaded, already_had, failed, interrupted };
    Kind kind = Kind::failed;
    int status = exit_done;  // the exit status this novel alone gives
    std::string message;     // why it failed or stopped: one line, without "lumavex-cli: "
    std::filesystem::path file;
    std::int64_t bytes = 0;
    std::int64_t resumed_from = 0;
    std::optional<ExtractReport> extracted; // with `extract`, once the archive was unpacked
    std::filesystem::path extracted_to;
};

// Downloads one novel as `download` does: nothing at all when the library has it complete
// and its file still has the digest it had (unless `again`); otherwise its download page,
// then the archive, resuming what the file holds (starting it anew when the library's
// complete copy has changed). With `extract` the archive is checked and unpacked; one that is
// no good archive is renamed to NAME.broken and so marked in the library. `progress(bytes,
// total)` runs on the job's thread; Ctrl-C ends the novel as interrupted. `library` may be
// null.
NovelResult download_novel(const CommandContext& context, CatalogueService& service, Library* library,
                           ResumableDownloader& downloader, const NovelOrder& order,
                           const std::function<void(std::int64_t, std::int64_t)>& progress);

} // namespace lumavex::cli
