#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "archive/archive_extract.h"
#include "archive/archive_limits.h"
#include "cli/commands.h"

namespace lumavex::cli {

// The archive commands. Paths are taken as the system gives them (any name the file system
// holds, whatever its characters), and every name printed is printable_text: a control
// character in an entry's or a file's name shows as \xNN (in JSON as \uXXXX) and never acts
// on the terminal.

// Reads every entry of each archive to its end within the limits: 0 when all are good; 1
// when any is broken, or suspicious (past a limit: printed with what it expands to and the
// ratio).
int verify_archives(const CommandContext& context, const std::vector<std::filesystem::path>& files,
                    const ArchiveLimits& limits);

struct ExtractRequest {
    std::filesystem::path file;
    std::optional<std::filesystem::path> folder; // default_extract_folder when absent
    bool overwrite = false;
    bool utf8_text = false;
    ArchiveLimits limits;
};
// Unpacks an archive: 0 when every entry was written, 1 otherwise (each entry refused or
// skipped is named on stderr), 1 with one line on stderr when nothing could be unpacked or
// writing stopped. A text file left unconverted is named on stderr as a warning.
int extract(const CommandContext& context, const ExtractRequest& request);

// An extraction's lists as JSON: written, converted, unconverted (name and reason), refused
// (name and reason), skipped.
nlohmann::ordered_json extract_report_json(const ExtractReport& report);

// One line on stderr for each entry that was not written, and a warning for each text file
// left unconverted.
void tell_unwritten(const CommandContext& context, const ExtractReport& report);

} // namespace lumavex::cli
