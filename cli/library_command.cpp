#include "cli/library_command.h"

#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "library/library_check.h"
#include "platform/codepage.h"
#include "platform/printable_text.h"

namespace lumavex::cli {

namespace {

using Json = nlohmann::ordered_json;

// The table shows the start of a digest, as short as still tells files apart in practice.
constexpr std::size_t short_digest = 12;

std::string words_of(const LibraryProblem& problem)
{
    const std::string file = printable_text(problem.file.string());
    switch (problem.kind) {
    case LibraryProblem::Kind::moved_aside:
        return "the library " + file + " was damaged; moved it to " + printable_text(problem.moved_to.string())
            + " and began a new one";
    case LibraryProblem::Kind::newer_schema:
        return "the library " + file + " was written by a newer version (" + problem.detail
            + "); it is left as it is and not used";
    case LibraryProblem::Kind::unusable:
        return "cannot use the library " + file + ": " + problem.detail + " (downloads go on without it)";
    }
    return "the library " + file + ": " + problem.detail;
}

Json text_or_null(const std::string& text)
{
    return text.empty() ? Json(nullptr) : Json(text);
}

Json entry_json(const LibraryEntry& e)
{
    return Json{{"id", e.post_id},
                {"title", e.title},
                {"author", e.author},
                {"state", std::string(state_name(e.state))},
                {"bytes", e.bytes},
                {"file", e.file.string()},
                {"sha256", text_or_null(e.sha256)},
                {"finished", text_or_null(e.finished)},
                {"site", e.site}};
}

} // namespace

std::shared_ptr<Library> open_library(const CommandContext& context)
{
    auto library = std::make_shared<Library>(default_library_file());
    auto mutex = std::make_shared<std::mutex>();
    library->set_problem_handler([&err = context.err, mutex](const LibraryProblem& problem) {
        std::lock_guard lock(*mutex);
        err << "lumavex-cli: " << words_of(problem) << '\n' << std::flush;
    });
    return library;
}

std::string library_site(const CommandContext& context)
{
    return to_utf8(context.site.site_root);
}

int library_list(const CommandContext& context)
{
    const std::vector<LibraryEntry> entries = open_library(context)->entries();
    if (context.form == OutputForm::json) {
        Json list = Json::array();
        for (const LibraryEntry& e : entries)
            list.push_back(entry_json(e));
        write_json(context.out, list);
        return exit_done;
    }
    std::vector<Row> rows;
    for (const LibraryEntry& e : entries) {
        const bool table = context.form == OutputForm::table;
        rows.push_back({e.post_id, e.title, e.author, std::string(state_name(e.state)), std::to_string(e.bytes),
                        e.file.string(), table ? e.sha256.substr(0, short_digest) : e.sha256, e.finished});
        if (!table)
            rows.back().push_back(e.site);
    }
    if (context.form == OutputForm::table) {
        write_table(context.out, {"id", "title", "author", "state", "bytes", "file", "sha256", "finished"}, rows);
        context.out << entries.size() << (entries.size() == 1 ? " novel" : " novels") << " in "
                    << printable_text(default_library_file().string()) << '\n';
    } else {
        write_lines(context.out, rows);
    }
    return exit_done;
}

int library_forget(const CommandContext& context, const std::string& post_id)
{
    const std::shared_ptr<Library> library = open_library(context);
    std::vector<LibraryEntry> rows;
    if (auto own = library->find(library_site(context), post_id))
        rows.push_back(std::move(*own));
    else
        for (LibraryEntry& e : library->entries())
            if (e.post_id == post_id)
                rows.push_back(std::move(e));
    if (rows.empty())
        throw CommandError(exit_failed, "novel " + post_id + " is not in the library");
    if (rows.size() > 1)
        throw CommandError(exit_failed, "novel " + post_id + " is in the library of several sites; name one with --site-root");
    const LibraryEntry& row = rows.front();
    if (!library->forget(row.site, row.post_id))
        throw CommandError(exit_failed, "cannot forget novel " + post_id + " (the library could not be written)");

    if (context.form == OutputForm::json)
        write_json(context.out, Json{{"forgotten", entry_json(row)}});
    else
        write_lines(context.out, {{"forgotten", row.post_id, row.title, row.file.string()}});
    return exit_done;
}

int library_check(const CommandContext& context)
{
    const std::shared_ptr<Library> library = open_library(context);
    const LibraryCheck check = check_library(*library);
    if (context.form == OutputForm::json) {
        Json changes = Json::array();
        for (const LibraryChange& c : check.changes) {
            Json change = entry_json(c.after);
            change["was"] = std::string(state_name(c.before.state));
            changes.push_back(std::move(change));
        }
        write_json(context.out, Json{{"checked", check.checked}, {"changed", changes}});
        return exit_done;
    }
    std::vector<Row> rows;
    for (const LibraryChange& c : check.changes)
        rows.push_back({c.after.post_id, c.after.title, std::string(state_name(c.before.state)),
                        std::string(state_name(c.after.state)), std::to_string(c.after.bytes), c.after.file.string()});
    if (context.form == OutputForm::table) {
        if (!rows.empty())
            write_table(context.out, {"id", "title", "was", "now", "bytes", "file"}, rows);
        context.out << check.checked << " checked, " << check.changes.size() << " changed\n";
    } else {
        write_lines(context.out, rows);
    }
    return exit_done;
}

} // namespace lumavex::cli
