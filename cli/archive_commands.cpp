/*
 * Runs the verify and extract commands of the command-line tool. Each command checks or unpacks
 * archives through the archive library, turns the results into words, and prints them in the
 * chosen output form: JSON, a table or plain lines. Notices about refused, skipped or unconverted
 * entries go to stderr and results go to stdout. The exit code tells whether everything succeeded.
 */
#include "cli/archive_commands.h"

#include <cmath>
#include <string>

#include "archive/archive_check.h"
#include "cli/archive_words.h"
#include "platform/printable_text.h"

namespace lumavex::cli {

namespace {

using Json = nlohmann::ordered_json; // fields in the order they are written

// A path as given, for a message or a line of output.
std::string shown(const std::filesystem::path& path)
{
    return printable_text(path.string());
}

const char* verdict_word(const CheckResult& checked)
{
    if (checked.ok())
        return "ok";
    // Any problem kind other than suspicious counts as broken.
    return checked.problem->kind == ProblemKind::suspicious ? "suspicious" : "broken";
}

// Uncompressed bytes per byte of the archive, to two decimals.
double ratio(const CheckResult& checked)
{
    // An empty archive gives 0 instead of dividing by zero.
    if (checked.archive_bytes == 0)
        return 0;
    // Rounds after scaling by 100: 12345 bytes from 1000 gives 12.345, then 1234.5, rounded to
    // 1235, so 12.35.
    return std::round(static_cast<double>(checked.expands_to) / static_cast<double>(checked.archive_bytes) * 100) / 100;
}

} // namespace

Json extract_report_json(const ExtractReport& report)
{
    Json unconverted = Json::array();
    for (const UnconvertedText& text : report.unconverted)
        unconverted.push_back(Json{{"name", text.name}, {"reason", doubt_words(text.doubt)}});
    Json refused = Json::array();
    for (const RefusedEntry& entry : report.refused)
        refused.push_back(Json{{"name", entry.name}, {"reason", refusal_words(entry.reason)}});
    return Json{{"written", report.written},
                {"converted", report.converted},
                {"unconverted", unconverted},
                {"refused", refused},
                {"skipped", report.skipped}};
}

void tell_unwritten(const CommandContext& context, const ExtractReport& report)
{
    // Refusals come first, then skipped files, then unconverted texts, one line each with names
    // escaped.
    for (const RefusedEntry& entry : report.refused)
        context.err << "lumavex-cli: " << printable_text(refused_entry_words(entry)) << "\n";
    for (const std::string& name : report.skipped)
        context.err << "lumavex-cli: skipped " << printable_text(name) << ": the file exists (--overwrite replaces it)\n";
    for (const UnconvertedText& text : report.unconverted)
        context.err << "lumavex-cli: " << printable_text(unconverted_words(text)) << "\n";
}

int verify_archives(const CommandContext& context, const std::vector<std::filesystem::path>& files,
                    const ArchiveLimits& limits)
{
    bool all_good = true;
    Json list = Json::array();
    std::vector<Row> rows;
    for (const std::filesystem::path& file : files) {
        const CheckResult checked = check_archive(file, limits);
        // Every file is checked even after one fails; the exit code reflects all of them.
        all_good = all_good && checked.ok();
        // The JSON list keeps a record for every file, with a null problem when the file is good.
        list.push_back(Json{{"file", file.string()},
                            {"ok", checked.ok()},
                            {"status", verdict_word(checked)},
                            {"entries", checked.entries},
                            {"bytes", checked.bytes},
                            {"expands_to", checked.expands_to},
                            {"ratio", ratio(checked)},
                            {"problem", checked.ok() ? Json(nullptr) : Json(archive_problem_words(*checked.problem))}});
        if (!checked.ok()) {
            // A suspicious archive's figures follow the word that names it; a broken one's
            // reason says what broke.
            const ArchiveProblem& problem = *checked.problem;
            const bool named = problem.kind == ProblemKind::suspicious;
            // Plain rows for failures have three fields, while good plain rows have four, with
            // entries and bytes apart.
            rows.push_back({shown(file), verdict_word(checked),
                            named ? suspicion_words(problem) : archive_problem_words(problem)});
        }
        else if (context.form == OutputForm::table)
            rows.push_back({shown(file), "ok", std::to_string(checked.entries) + (checked.entries == 1 ? " entry, " : " entries, ")
                                                   + std::to_string(checked.bytes) + " bytes"});
        else
            rows.push_back({shown(file), "ok", std::to_string(checked.entries), std::to_string(checked.bytes)});
    }
    if (context.form == OutputForm::json) {
        write_json(context.out, list);
    } else if (context.form == OutputForm::table) {
        // Table lines put the verdict first: "ok  a.zip  (3 entries, 120 bytes)".
        for (const Row& row : rows)
            context.out << row[1] << "  " << row[0] << "  (" << row[2] << ")\n";
    } else {
        write_lines(context.out, rows);
    }
    return all_good ? exit_done : exit_failed;
}

int extract(const CommandContext& context, const ExtractRequest& request)
{
    // An explicit folder wins over the default derived from the archive path.
    const std::filesystem::path folder = request.folder ? *request.folder : default_extract_folder(request.file);
    ExtractOptions options;
    options.overwrite = request.overwrite;
    options.utf8_text = request.utf8_text;
    const ExtractReport report = extract_archive(request.file, folder, options, request.limits);
    // A failure that stopped the whole extraction ends the command with one error line and
    // exit_failed.
    if (report.failure)
        throw CommandError(exit_failed, shown(request.file) + ": " + archive_problem_words(*report.failure));
    // Per-entry notices go to stderr before any result is printed, in every output form.
    tell_unwritten(context, report);

    if (context.form == OutputForm::json) {
        Json result{{"file", request.file.string()}, {"folder", folder.string()}};
        // update merges the report's lists after file and folder, keeping that field order.
        result.update(extract_report_json(report));
        write_json(context.out, result);
    } else if (context.form == OutputForm::table) {
        context.out << "extracted " << report.written.size() << (report.written.size() == 1 ? " file" : " files")
                    << " into " << shown(folder) << "\n";
        for (const std::string& name : report.written)
            context.out << "  " << printable_text(name) << "\n";
    } else {
        for (const std::string& name : report.written)
            write_lines(context.out,
                        {{shown(folder / std::filesystem::path(std::u8string(name.begin(), name.end())))}});
    }
    // Unconverted texts only warn; any refused or skipped entry makes the exit code a failure.
    return report.refused.empty() && report.skipped.empty() ? exit_done : exit_failed;
}

} // namespace lumavex::cli
