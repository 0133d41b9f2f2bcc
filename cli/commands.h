#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalogue/site_options.h"
#include "cli/output.h"

namespace lumavex::cli {

// Exit statuses of the command-line program.
enum ExitStatus : int {
    exit_done = 0,
    exit_failed = 1,      // nothing found, the site failed, a file could not be written
    exit_usage = 2,       // bad usage
    exit_interrupted = 130, // Ctrl-C
};

// A command that cannot go on: one line for stderr and the exit status. Nothing of the
// command's result has been written to stdout when it is thrown.
class CommandError final : public std::runtime_error {
public:
    CommandError(int status, const std::string& message) : std::runtime_error(message), m_status(status) {}
    int status() const { return m_status; }

private:
    int m_status;
};

// What every command is given.
struct CommandContext {
    SiteOptions site;
    OutputForm form = OutputForm::lines;
    std::ostream& out;
    std::ostream& err;
    bool progress_on_terminal = false; // draw a progress bar on `err`
};

// Each returns the exit status, or throws CommandError. Texts are UTF-8.
int list_categories(const CommandContext& context);
int list_category_page(const CommandContext& context, const std::string& category, std::int32_t page);
// `jobs`: result pages read at once after the first (1: one at a time).
int search(const CommandContext& context, const std::string& keyword, int jobs);
int show_novel(const CommandContext& context, const std::string& post_id);
int save_cover(const CommandContext& context, const std::string& post_id, const std::string& file);

struct DownloadRequest {
    std::string post_id;
    std::optional<std::string> title;  // names the file; the post id when absent
    std::optional<std::string> folder; // the storage folder as the system gives it; <Downloads>/Lumavex目录/ when absent
    int mirror = 0;                    // 1 or 2: only that mirror; 0: the first, then the second
    bool extract = false;              // check and unpack the completed archive beside it
    bool utf8_text = false;            // with extract: text entries from GBK to UTF-8
    bool epub = false;                 // the EPUB book beside the archive, with the novel's cover
    bool again = false;                // fetch it even when the library has it complete
};
// One novel: nothing is fetched when the library has it complete and its file still has
// the same SHA-256 (said on stderr), unless `again`.
int download(const CommandContext& context, const DownloadRequest& request);

int check_update(const CommandContext& context);

// True when a post id is a plain decimal number, as the site's post ids are.
bool is_post_id(const std::string& text);

} // namespace lumavex::cli
