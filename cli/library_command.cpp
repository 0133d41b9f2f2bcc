/*
 * Runs the library's own commands (list, forget and check) and opens the library for downloads,
 * turning each LibraryProblem into one line of words. open_library_for_command reports only a
 * damaged file that was moved aside, and does so as it happens. Other failures are left for
 * fail_on_problem, which each command calls after its library calls, so they end the command with
 * status 1 before anything reaches stdout. open_library, used by downloads, reports every problem
 * as it comes with a note that downloads go on; a mutex shared with its handler serialises those
 * lines. Entries become JSON objects, table rows or plain lines according to context.form.
 */
#include "cli/library_command.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalogue/site_identity.h"
#include "library/library_check.h"
#include "platform/codepage.h"
#include "platform/printable_text.h"

namespace lumavex::cli {

namespace {

using Json = nlohmann::ordered_json;

// The table shows the start of a digest, as short as still tells files apart in practice.
constexpr std::size_t short_digest = 12;

// Why the library file cannot be used, in the words SQLite gives its result codes (the
// system's for a call of ours that failed).
std::string words_of_cause(const LibraryProblem& problem)
{
    // Each named cause uses SQLite's message for that result code, and system uses the words for
    // os_error. other falls through to the bare code; for example, code 19 gives "SQLite error
    // 19".
    switch (problem.cause) {
    case LibraryCause::system:
        return std::strerror(problem.os_error);
    case LibraryCause::cannot_open:
        return "unable to open database file";
    case LibraryCause::locked:
        return "database is locked";
    case LibraryCause::read_only:
        return "attempt to write a readonly database";
    case LibraryCause::no_room:
        return "database or disk is full";
    case LibraryCause::io_error:
        return "disk I/O error";
    case LibraryCause::damaged:
        return "database disk image is malformed";
    case LibraryCause::other:
        break;
    }
    return "SQLite error " + std::to_string(problem.sqlite_code);
}

// The words for a library problem; `going_on`: said while a download goes on without it.
std::string words_of(const LibraryProblem& problem, bool going_on)
{
    const std::string file = printable_text(problem.path.string());
    const std::string schema = std::to_string(problem.schema);
    // The download note is added to each kind that leaves the library unused. A moved-aside file
    // is replaced by a new library, so its words never carry the note.
    const std::string without = going_on ? " (downloads go on without it)" : "";
    switch (problem.kind) {
    case LibraryProblemKind::moved_aside:
        return "the library " + file + " was damaged; moved it to " + printable_text(problem.moved_to.string())
            + " and began a new one";
    case LibraryProblemKind::newer_schema:
        return "the library " + file + " was written by a newer version (schema " + schema
            + "); it is left as it is and not used" + without;
    case LibraryProblemKind::foreign_schema:
        return "the library " + file + " is a database of another program (schema " + schema
            + "); it is left as it is and not used" + without;
    case LibraryProblemKind::no_location:
        return "there is no library: neither XDG_DATA_HOME nor HOME names a folder for it" + without;
    case LibraryProblemKind::unusable:
        break;
    }
    return "cannot use the library " + file + ": " + words_of_cause(problem) + without;
}

} // namespace

// For the library's own commands: a problem that kept the library from being read or
// written fails the command with its words (said once, as the error).
void fail_on_problem(Library& library)
{
    // The failure is looked up after the library calls rather than while they run. Its words leave
    // out the download note, and the status is 1.
    if (const std::optional<LibraryProblem> problem = library.failure())
        throw CommandError(exit_failed, words_of(*problem, false));
}

// The library for its own commands: a damaged file moved aside is said on stderr; a failure
// is left for fail_on_problem.
std::shared_ptr<Library> open_library_for_command(const CommandContext& context)
{
    // The handler speaks only for moved_aside because fail_on_problem throws every other problem;
    // reporting those here as well would print them twice.
    auto library = std::make_shared<Library>(default_library_file());
    // The lambda keeps a reference to context.err, so that stream must outlive the library.
    library->set_problem_handler([&err = context.err](const LibraryProblem& problem) {
        if (problem.kind == LibraryProblemKind::moved_aside)
            err << "lumavex-cli: " << words_of(problem, false) << '\n' << std::flush;
    });
    return library;
}

namespace {

Json text_or_null(const std::string& text)
{
    return text.empty() ? Json(nullptr) : Json(text);
}

// The address the novel was downloaded from; a row of an old library that kept none has its
// address for its key.
std::string address_of(const LibraryEntry& e)
{
    // A row with no stored address falls back to e.site, which for such rows holds the address.
    return e.address.empty() ? e.site : e.address;
}

Json entry_json(const LibraryEntry& e)
{
    // Empty texts become JSON null rather than empty strings. site gives the address, and site_id
    // gives the raw key.
    return Json{{"id", e.post_id},
                {"title", e.title},
                {"author", e.author},
                {"state", std::string(state_name(e.state))},
                {"bytes", e.bytes},
                {"file", e.file.string()},
                {"sha256", text_or_null(e.sha256)},
                {"finished", text_or_null(e.finished)},
                {"site", address_of(e)},
                {"site_id", e.site},
                {"size", text_or_null(e.size)},
                {"published", text_or_null(e.published)},
                {"previous", e.previous_file.empty() ? Json(nullptr) : Json(e.previous_file.string())},
                {"chapters", text_or_null(e.chapter_changes)}};
}

} // namespace

std::shared_ptr<Library> open_library(const CommandContext& context)
{
    auto library = std::make_shared<Library>(default_library_file());
    // The handler shares this mutex, so problems reported by concurrent calls do not interleave on
    // err; the shared_ptr keeps the mutex alive as long as the handler.
    auto mutex = std::make_shared<std::mutex>();
    library->set_problem_handler([&err = context.err, mutex](const LibraryProblem& problem) {
        std::lock_guard lock(*mutex);
        err << "lumavex-cli: " << words_of(problem, true) << '\n' << std::flush;
    });
    return library;
}

std::string library_site(const CommandContext& context)
{
    // The library key of the site named by the options. library_forget looks for this site's row
    // first.
    return site_identity(context.site);
}

int library_list(const CommandContext& context, bool show_site)
{
    const std::shared_ptr<Library> library = open_library_for_command(context);
    const std::vector<LibraryEntry> entries = library->entries();
    // Checked after the read, so a failure stops the command before anything is written to stdout.
    fail_on_problem(*library);
    if (context.form == OutputForm::json) {
        Json list = Json::array();
        for (const LibraryEntry& e : entries)
            list.push_back(entry_json(e));
        write_json(context.out, list);
        return exit_done;
    }
    std::vector<Row> rows;
    for (const LibraryEntry& e : entries) {
        // The table cuts the digest to short_digest characters and adds the site only with
        // show_site. Plain lines always carry the full digest and the site.
        const bool table = context.form == OutputForm::table;
        rows.push_back({e.post_id, e.title, e.author, std::string(state_name(e.state)), std::to_string(e.bytes),
                        e.file.string(), table ? e.sha256.substr(0, short_digest) : e.sha256, e.finished});
        if (!table || show_site)
            rows.back().push_back(address_of(e));
    }
    if (context.form == OutputForm::table) {
        std::vector<std::string> head = {"id", "title", "author", "state", "bytes", "file", "sha256", "finished"};
        if (show_site)
            head.push_back("site");
        write_table(context.out, head, rows);
        // A count line follows the table, such as "1 novel" or "3 novels", together with the
        // library file's path.
        context.out << entries.size() << (entries.size() == 1 ? " novel" : " novels") << " in "
                    << printable_text(default_library_file().string()) << '\n';
    } else {
        write_lines(context.out, rows);
    }
    return exit_done;
}

int library_forget(const CommandContext& context, const std::string& post_id)
{
    const std::shared_ptr<Library> library = open_library_for_command(context);
    std::vector<LibraryEntry> rows;
    // This site's row is tried first. Only when it has none are the rows with that id from every
    // site gathered, so an id stored under two other sites is ambiguous and fails, asking for
    // --site-root.
    if (auto own = library->find(library_site(context), post_id))
        rows.push_back(std::move(*own));
    else
        for (LibraryEntry& e : library->entries())
            if (e.post_id == post_id)
                rows.push_back(std::move(e));
    fail_on_problem(*library);
    if (rows.empty())
        throw CommandError(exit_failed, "novel " + post_id + " is not in the library");
    if (rows.size() > 1)
        throw CommandError(exit_failed, "novel " + post_id + " is in the library of several sites; name one with --site-root");
    const LibraryEntry& row = rows.front();
    // A failed forget first reports any problem the library recorded; the general message covers a
    // failure that recorded none.
    if (!library->forget(row.site, row.post_id)) {
        fail_on_problem(*library);
        throw CommandError(exit_failed, "cannot forget novel " + post_id + " (the library could not be written)");
    }

    // The forgotten row is printed from the copy taken before it was removed.
    if (context.form == OutputForm::json)
        write_json(context.out, Json{{"forgotten", entry_json(row)}});
    else
        write_lines(context.out, {{"forgotten", row.post_id, row.title, row.file.string()}});
    return exit_done;
}

int library_check(const CommandContext& context)
{
    const std::shared_ptr<Library> library = open_library_for_command(context);
    const LibraryCheck check = check_library(*library);
    fail_on_problem(*library);
    if (context.form == OutputForm::json) {
        Json changes = Json::array();
        for (const LibraryChange& c : check.changes) {
            Json change = entry_json(c.after);
            // JSON gives each changed entry in full, with its earlier state under "was".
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
        // A table with no changes prints only the summary line, such as "5 checked, 0 changed".
        if (!rows.empty())
            write_table(context.out, {"id", "title", "was", "now", "bytes", "file"}, rows);
        context.out << check.checked << " checked, " << check.changes.size() << " changed\n";
    } else {
        write_lines(context.out, rows);
    }
    return exit_done;
}

} // namespace lumavex::cli
