/*
 * Implements the single-novel commands: categories, a category page, search, showing a novel,
 * saving a cover, downloading, and checking for an update. Each command builds a CatalogueService
 * for context.site, waits on its jobs through await_job, and unwraps results with value_or_fail,
 * which turns a failed job into a CommandError carrying the exit code. Listing commands read
 * DownloadMarks from the library to add a download state to each novel. Output goes to context.out
 * as JSON, an aligned table or tab-separated lines, according to context.form.
 */
#include "cli/commands.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <fstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "book/make_epub.h"
#include "catalogue/build_config.h"
#include "catalogue/categories.h"
#include "catalogue/catalogue_service.h"
#include "catalogue/page_readers.h"
#include "cli/archive_commands.h"
#include "cli/epub_command.h"
#include "cli/library_command.h"
#include "cli/novel_download.h"
#include "cli/progress_bar.h"
#include "cli/service_calls.h"
#include "download/resumable_downloader.h"
#include "library/download_marks.h"
#include "library/library_recorder.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/printable_text.h"
#include "platform/text_numbers.h"

namespace lumavex::cli {

namespace {

using Json = nlohmann::ordered_json; // fields in the order they are written

// A key and a value per line: aligned for a person, tab-separated for a script.
void write_record(const CommandContext& context, const std::vector<Row>& fields)
{
    if (context.form == OutputForm::table) {
        std::size_t width = 0;
        // The alignment width is measured in bytes of the key; keys are printed as they are, and
        // only values pass through printable_text.
        for (const Row& field : fields)
            width = std::max(width, field[0].size());
        for (const Row& field : fields)
            context.out << field[0] << std::string(width - field[0].size() + 2, ' ') << printable_text(field[1]) << '\n';
    } else {
        write_lines(context.out, fields);
    }
}

// A job's value, or the command ends with one line naming what could not be read and why.
template <class T>
T value_or_fail(Outcome<T> outcome, const std::string& what)
{
    // The outcome is taken by value, so its value can be moved out instead of copied.
    if (outcome.ok())
        return std::move(outcome.value());
    const ServiceError& error = outcome.error();
    // A cancelled job ends the command with exit_interrupted instead of exit_failed.
    if (error.kind == ServiceErrorKind::cancelled)
        throw CommandError(exit_interrupted, "interrupted");
    // The address, when known, goes in parentheses, e.g. "cannot read the cover (addr): reason".
    const std::string address = error.address.empty() ? std::string() : " (" + error.address + ")";
    throw CommandError(exit_failed, "cannot read " + what + address + ": " + describe(error));
}

// What the library says of a novel: "complete" or "partial" while its file is on disk.
std::optional<std::string> downloaded(const DownloadMarks& marks, const NovelRow& row)
{
    const LibraryEntry* entry = marks.find(to_utf8(row.post_id));
    // A novel the library has no entry for gets no state, shown as null in JSON and a blank cell
    // in the table.
    return entry == nullptr ? std::nullopt : std::optional<std::string>(state_name(entry->state));
}

Json novel_json(const NovelRow& row, const DownloadMarks& marks)
{
    const std::optional<std::string> mark = downloaded(marks, row);
    return Json{{"id", to_utf8(row.post_id)},           {"title", to_utf8(row.title)},
                {"author", to_utf8(row.author)},        {"size", to_utf8(row.size)},
                {"publisher", to_utf8(row.publisher)},  {"published", to_utf8(row.published)},
                {"link", to_utf8(row.link_prefix + row.post_id)},
                {"downloaded", mark ? Json(*mark) : Json(nullptr)}};
}

void write_novels(const CommandContext& context, const std::vector<NovelRow>& novels, const DownloadMarks& marks)
{
    std::vector<Row> rows;
    for (const NovelRow& n : novels)
        rows.push_back({to_utf8(n.post_id), to_utf8(n.title), to_utf8(n.author), to_utf8(n.size),
                        to_utf8(n.publisher), to_utf8(n.published)});
    if (context.form == OutputForm::table) {
        for (std::size_t i = 0; i < rows.size(); ++i)
            rows[i].push_back(downloaded(marks, novels[i]).value_or(std::string()));
        write_table(context.out, {"id", "title", "author", "size", "publisher", "published", "downloaded"}, rows);
    } else {
        for (std::size_t i = 0; i < rows.size(); ++i)
            rows[i].push_back(to_utf8(novels[i].link_prefix + novels[i].post_id));
        write_lines(context.out, rows);
    }
}

// The EPUB made after a download: its path and the number of chapters make_epub reported, both of
// which download prints.
struct DownloadBook {
    std::filesystem::path file;
    std::size_t chapters = 0;
};

// The EPUB book of a downloaded archive, beside it, with the cover from the novel's page; a
// novel without a cover, or one whose cover cannot be read, gets a book without one (noted
// on stderr). Throws when no book could be made.
DownloadBook make_download_book(const CommandContext& context, CatalogueService& service, const Text& id,
                                const std::filesystem::path& archive, const std::optional<std::string>& title)
{
    book::BookInput input;
    input.text = archive;
    input.title = title;
    const Outcome<CatalogueService::Cover> cover =
        await_job<CatalogueService::Cover>([&](auto done) { return service.cover_of_post(id, done); });
    // The cover is used only when fetched, present and non-empty. Only a failed fetch prints a
    // note here; a novel with no cover address silently gets a book without one.
    if (cover.ok() && cover.value().address && !cover.value().picture.empty())
        input.cover = std::string(cover.value().picture.begin(), cover.value().picture.end());
    else if (!cover.ok())
        context.err << "lumavex-cli: note: the book has no cover: " << printable_text(describe(cover.error())) << "\n";
    const std::filesystem::path out = book::default_epub_path(archive);
    // The book follows the archive: one made from an earlier download is replaced.
    book::BookResult made = book::make_epub(input, out, true);
    // When the cover alone makes the book fail, the book is made again without it, and only a
    // second failure or a non-cover error is fatal.
    if (made.error && is_cover_error(made.error->kind)) {
        context.err << "lumavex-cli: note: the book has no cover: "
                    << printable_text(describe_book_error(*made.error, archive.string(), "the site's cover")) << "\n";
        input.cover.reset();
        made = book::make_epub(input, out, true);
    }
    if (made.error)
        throw CommandError(exit_failed, "the download is complete, but no book was made: "
                                            + describe_book_error(*made.error, archive.string(), {}));
    return {out, made.summary.chapters};
}

} // namespace

bool is_post_id(const std::string& text)
{
    // At most 18 digits, so every accepted id is below 10^18 and fits a signed 64-bit integer.
    return !text.empty() && text.size() <= 18
        && text.find_first_not_of("0123456789") == std::string::npos;
}

int list_categories(const CommandContext& context)
{
    if (context.form == OutputForm::json) {
        Json list = Json::array();
        for (const CategoryEntry& c : category_table)
            list.push_back(Json{{"number", c.number}, {"name", c.name}});
        write_json(context.out, list);
        return exit_done;
    }
    std::vector<Row> rows;
    for (const CategoryEntry& c : category_table)
        rows.push_back({std::to_string(c.number), c.name});
    if (context.form == OutputForm::table)
        write_table(context.out, {"number", "name"}, rows);
    else
        write_lines(context.out, rows);
    return exit_done;
}

int list_category_page(const CommandContext& context, const std::string& category_text, std::int32_t page)
{
    const std::optional<CategoryEntry> category = find_category(category_text);
    if (!category)
        throw CommandError(exit_usage, "unknown category \"" + category_text + "\" (see: lumavex-cli categories)");
    CatalogueService service(context.site);

    // As the window does: the first page tells the page count, then the page is read.
    const std::int32_t pages = value_or_fail(
        await_job<std::int32_t>([&](auto done) { return service.category_page_count(category->number, done); }),
        "the category's first page");
    std::vector<NovelRow> novels;
    const Outcome<std::size_t> listed = await_job<std::size_t>([&](auto done) {
        return service.category_rows(category->number, int_to_text(page),
                                     [&novels](const std::vector<NovelRow>& rows) { novels = rows; }, done);
    });
    // A page that is not a catalogue page gets its own message with the page count, so a page
    // number past the end says so; any other error goes through value_or_fail.
    if (!listed.ok() && listed.error().kind == ServiceErrorKind::not_catalogue)
        throw CommandError(exit_failed, "nothing found on page " + std::to_string(page) + " of " + category->name
                                            + " (" + std::to_string(pages) + " pages)");
    value_or_fail(listed, "page " + std::to_string(page) + " of the category");

    const DownloadMarks marks = DownloadMarks::read(*open_library(context), library_site(context));
    if (context.form == OutputForm::json) {
        Json list = Json::array();
        for (const NovelRow& n : novels)
            list.push_back(novel_json(n, marks));
        write_json(context.out,
                   Json{{"category", category->number}, {"page", page}, {"pages", pages}, {"novels", list}});
        return exit_done;
    }
    write_novels(context, novels, marks);
    if (context.form == OutputForm::table)
        context.out << "page " << page << " of " << pages << ", " << novels.size() << " novels\n";
    return exit_done;
}

int search(const CommandContext& context, const std::string& keyword_utf8, int jobs)
{
    if (keyword_utf8.empty())
        throw CommandError(exit_usage, "the keyword is empty");
    CatalogueService service(context.site);

    // Page 1 tells the paging; the other result pages are read up to `jobs` at once and come
    // back in page order.
    std::vector<NovelRow> novels;
    const auto result = value_or_fail(await_job<CatalogueService::SearchPages>([&](auto done) {
        return service.search(
            from_utf8(keyword_utf8), jobs,
            [&novels](std::int32_t, const std::vector<NovelRow>& rows) { novels.insert(novels.end(), rows.begin(), rows.end()); },
            done);
    }), "the search results");
    const std::int32_t pages = result.pages;
    // No rows at all counts as failure, not as an empty listing.
    if (novels.empty())
        throw CommandError(exit_failed, "nothing found for \"" + keyword_utf8 + "\"");

    const DownloadMarks marks = DownloadMarks::read(*open_library(context), library_site(context));
    if (context.form == OutputForm::json) {
        Json list = Json::array();
        for (const NovelRow& n : novels)
            list.push_back(novel_json(n, marks));
        write_json(context.out, Json{{"keyword", keyword_utf8}, {"pages", pages}, {"novels", list}});
        return exit_done;
    }
    write_novels(context, novels, marks);
    if (context.form == OutputForm::table)
        context.out << novels.size() << " novels on " << pages << (pages == 1 ? " page\n" : " pages\n");
    return exit_done;
}

int show_novel(const CommandContext& context, const std::string& post_id)
{
    CatalogueService service(context.site);
    const Text id = from_utf8(post_id);
    const std::optional<Text> cover = value_or_fail(
        await_job<std::optional<Text>>([&](auto done) { return service.cover_address(id, done); }), "the novel's page");
    const Outcome<MirrorLinks> mirrors =
        await_job<MirrorLinks>([&](auto done) { return service.mirror_links(id, done); });
    // A page without mirror links gets a message saying it is not a catalogue page; other errors
    // are reported through value_or_fail.
    if (!mirrors.ok() && mirrors.error().kind == ServiceErrorKind::not_catalogue)
        throw CommandError(exit_failed, "not a page of the catalogue: no mirror links for novel " + post_id);
    const MirrorLinks links = value_or_fail(mirrors, "the download page");

    if (context.form == OutputForm::json) {
        write_json(context.out, Json{{"id", post_id},
                                     {"cover", cover ? Json(to_utf8(*cover)) : Json(nullptr)},
                                     {"mirrors", Json::array({to_utf8(links.first), to_utf8(links.second)})}});
        return exit_done;
    }
    write_record(context, {{"id", post_id},
                           {"cover", cover ? to_utf8(*cover) : std::string()},
                           {"mirror 1", to_utf8(links.first)},
                           {"mirror 2", to_utf8(links.second)}});
    return exit_done;
}

int save_cover(const CommandContext& context, const std::string& post_id, const std::string& file)
{
    CatalogueService service(context.site);
    const auto cover = value_or_fail(
        await_job<CatalogueService::Cover>([&](auto done) { return service.cover_of_post(from_utf8(post_id), done); }),
        "the cover");
    // A missing cover address and an empty picture are told apart in the message.
    if (!cover.address)
        throw CommandError(exit_failed, "novel " + post_id + " has no cover");
    if (cover.picture.empty())
        throw CommandError(exit_failed, "cannot read the cover " + to_utf8(*cover.address) + ": it is empty");
    // The path as the system gave it; written whole or not at all.
    const std::filesystem::path path(file);
    // Opening truncates the target, so a failed write leaves no part of an older file at the path.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(cover.picture.data()), static_cast<std::streamsize>(cover.picture.size()));
    out.close();
    // Failing to open, write or close all show up here. The errno is read first because remove may
    // change it, and it is shown only if set.
    if (!out) {
        const int os_error = errno;
        std::error_code ignored;
        // The partial file is removed, ignoring any error, so the command leaves either the whole
        // cover or nothing.
        std::filesystem::remove(path, ignored);
        throw CommandError(exit_failed, "cannot write " + file + (os_error != 0 ? std::string(": ") + std::strerror(os_error) : ""));
    }

    if (context.form == OutputForm::json) {
        write_json(context.out, Json{{"id", post_id}, {"cover", to_utf8(*cover.address)}, {"file", file},
                                     {"bytes", cover.picture.size()}});
        return exit_done;
    }
    write_record(context, {{"file", file}, {"bytes", std::to_string(cover.picture.size())}, {"cover", to_utf8(*cover.address)}});
    return exit_done;
}

int download(const CommandContext& context, const DownloadRequest& request)
{
    CatalogueService service(context.site);
    const std::shared_ptr<Library> library = open_library(context);
    service.set_recorder(std::make_shared<LibraryRecorder>(library));
    NovelOrder order;
    order.post_id = request.post_id;
    order.title = request.title.value_or(std::string());
    order.file_title = request.title;
    order.folder = request.folder;
    order.mirror = request.mirror;
    order.again = request.again;
    order.extract = request.extract;
    order.utf8_text = request.utf8_text;

    ResumableDownloader downloader;
    InterruptGuard interrupt_guard;
    std::optional<ProgressBar> bar;
    std::mutex bar_mutex;
    const NovelResult outcome = download_novel(context, service, library.get(), downloader, order,
                                               [&](std::int64_t bytes, std::int64_t total) {
                                                   if (!context.progress_on_terminal)
                                                       return;
                                                   std::lock_guard lock(bar_mutex);
                                                   if (!bar)
                                                       bar.emplace(context.err, bytes);
                                                   bar->update(bytes, total);
                                               });
    if (bar)
        bar->finish(downloader.downloaded_bytes(), downloader.total_bytes());
    if (outcome.kind == NovelResult::Kind::failed || outcome.kind == NovelResult::Kind::interrupted)
        throw CommandError(outcome.status, outcome.message);
    // An already-complete copy is not an error: the note goes to stderr and the record below still
    // names the file.
    if (outcome.kind == NovelResult::Kind::already_had)
        context.err << "lumavex-cli: novel " << request.post_id << " is already downloaded and its SHA-256 matches: "
                    << printable_text(outcome.file.string()) << "; nothing fetched (--again fetches it anew)\n";

    const std::string file = outcome.file.string();
    Json result{{"id", request.post_id}, {"file", file}, {"bytes", outcome.bytes}, {"resumed_from", outcome.resumed_from}};
    std::vector<Row> record = {{"file", file}, {"bytes", std::to_string(outcome.bytes)},
                               {"resumed from", std::to_string(outcome.resumed_from)}};
    if (outcome.extracted) {
        // Files that could not be written are reported before the record.
        tell_unwritten(context, *outcome.extracted);
        result["extracted_to"] = outcome.extracted_to.string();
        result["extracted"] = extract_report_json(*outcome.extracted);
        record.push_back({"extracted to", outcome.extracted_to.string()});
        record.push_back({"files", std::to_string(outcome.extracted->written.size())});
    }
    if (request.epub) {
        const DownloadBook book = make_download_book(context, service, from_utf8(request.post_id), outcome.file, request.title);
        // The book's path is recorded only when a library is open.
        if (library)
            library->set_epub(library_site(context), request.post_id, book.file);
        result["epub"] = book.file.string();
        result["chapters"] = book.chapters;
        record.push_back({"epub", book.file.string()});
        record.push_back({"chapters", std::to_string(book.chapters)});
    }
    if (context.form == OutputForm::json)
        write_json(context.out, result);
    else
        write_record(context, record);
    // The exit code is whatever download_novel reported, not always exit_done.
    return outcome.status;
}

int check_update(const CommandContext& context)
{
    CatalogueService service(context.site);
    const std::optional<double> newest = value_or_fail(
        await_job<std::optional<double>>([&](auto done) { return service.newest_version(done); }), "the version page");
    // "newer" is false when the version page lists no version.
    const bool newer = newest && is_newer_than_own_version(*newest);
    const std::string newest_text = newest ? to_utf8(double_to_text(*newest)) : std::string();

    if (context.form == OutputForm::json) {
        write_json(context.out, Json{{"current", build::version_text},
                                     {"newest", newest ? Json(newest_text) : Json(nullptr)},
                                     {"newer", newer}});
        return exit_done;
    }
    write_record(context, {{"current", build::version_text},
                           {"newest", newest ? newest_text : std::string("none listed")},
                           {"newer", newer ? "yes" : "no"}});
    return exit_done;
}

} // namespace lumavex::cli
