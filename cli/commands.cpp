#include "cli/commands.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "archive/archive_extract.h"
#include "catalogue/build_config.h"
#include "catalogue/categories.h"
#include "catalogue/page_fetch.h"
#include "catalogue/page_readers.h"
#include "catalogue/site_addresses.h"
#include "cli/archive_commands.h"
#include "cli/progress_bar.h"
#include "download/resumable_downloader.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/text_numbers.h"
#include "platform/user_folders.h"
#include "web/fetch_bytes.h"

namespace lumavex::cli {

namespace {

using Json = nlohmann::ordered_json; // fields in the order they are written

void write_json(std::ostream& out, const Json& document)
{
    out << document.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
}

// A key and a value per line: aligned for a person, tab-separated for a script.
void write_record(const CommandContext& context, const std::vector<Row>& fields)
{
    if (context.form == OutputForm::table) {
        std::size_t width = 0;
        for (const Row& field : fields)
            width = std::max(width, field[0].size());
        for (const Row& field : fields)
            context.out << field[0] << std::string(width - field[0].size() + 2, ' ') << field[1] << '\n';
    } else {
        write_lines(context.out, fields);
    }
}

Text read_page_or_fail(const Text& address, const std::string& what)
{
    FetchedPage page = fetch_catalogue_page(address);
    if (page.problem != FetchProblem::none)
        throw CommandError(exit_failed, "cannot read " + what + " (" + to_utf8(address) + "): " + describe(page));
    return std::move(page.text);
}

Json novel_json(const NovelRow& row)
{
    return Json{{"id", to_utf8(row.post_id)},           {"title", to_utf8(row.title)},
                {"author", to_utf8(row.author)},        {"size", to_utf8(row.size)},
                {"publisher", to_utf8(row.publisher)},  {"published", to_utf8(row.published)},
                {"link", to_utf8(row.link_prefix + row.post_id)}};
}

void write_novels(const CommandContext& context, const std::vector<NovelRow>& novels)
{
    std::vector<Row> rows;
    for (const NovelRow& n : novels)
        rows.push_back({to_utf8(n.post_id), to_utf8(n.title), to_utf8(n.author), to_utf8(n.size),
                        to_utf8(n.publisher), to_utf8(n.published)});
    if (context.form == OutputForm::table) {
        write_table(context.out, {"id", "title", "author", "size", "publisher", "published"}, rows);
    } else {
        for (std::size_t i = 0; i < rows.size(); ++i)
            rows[i].push_back(to_utf8(novels[i].link_prefix + novels[i].post_id));
        write_lines(context.out, rows);
    }
}

// Ctrl-C during a download: the transfer stops at once and keeps what arrived.
volatile std::sig_atomic_t interrupted = 0;

void on_interrupt(int)
{
    interrupted = 1;
}

class InterruptGuard final {
public:
    InterruptGuard()
    {
        interrupted = 0;
        struct sigaction action = {};
        action.sa_handler = on_interrupt;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &m_previous);
    }
    ~InterruptGuard() { sigaction(SIGINT, &m_previous, nullptr); }
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

private:
    struct sigaction m_previous = {};
};

// The save path comes from the storage folder and the title, as in the download window.
class FixedSavePath final : public SavePathSource {
public:
    FixedSavePath(Text folder, Text caption) : m_folder(std::move(folder)), m_caption(std::move(caption)) {}
    Text storage_folder() const override { return m_folder; }
    Text caption() const override { return m_caption; }

private:
    Text m_folder;
    Text m_caption;
};

Text default_storage_folder()
{
    return from_utf8(user_download_folder()) + native_separator() + from_utf8("Lumavex目录");
}

} // namespace

bool is_post_id(const std::string& text)
{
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
    const Text& root = context.site.site_root;

    // As the window does: the first page tells the page count, then the page is read.
    const Text first = read_page_or_fail(category_first_page_address(root, category->number), "the category's first page");
    const std::int32_t pages = read_category_page_count(root, first);
    const Text listing = read_page_or_fail(category_page_address(root, category->number, int_to_text(page)),
                                           "page " + std::to_string(page) + " of the category");
    std::vector<NovelRow> novels;
    read_category_rows(root, listing, [&](const NovelRow& row) { novels.push_back(row); });
    if (novels.empty()) {
        if (pages <= 0)
            throw CommandError(exit_failed, "not a page of the catalogue: no novels and no page links on "
                                                + to_utf8(category_first_page_address(root, category->number)));
        throw CommandError(exit_failed, "nothing found on page " + std::to_string(page) + " of " + category->name
                                            + " (" + std::to_string(pages) + " pages)");
    }

    if (context.form == OutputForm::json) {
        Json list = Json::array();
        for (const NovelRow& n : novels)
            list.push_back(novel_json(n));
        write_json(context.out,
                   Json{{"category", category->number}, {"page", page}, {"pages", pages}, {"novels", list}});
        return exit_done;
    }
    write_novels(context, novels);
    if (context.form == OutputForm::table)
        context.out << "page " << page << " of " << pages << ", " << novels.size() << " novels\n";
    return exit_done;
}

int search(const CommandContext& context, const std::string& keyword_utf8)
{
    if (keyword_utf8.empty())
        throw CommandError(exit_usage, "the keyword is empty");
    const Text& root = context.site.site_root;
    const Text keyword = from_utf8(keyword_utf8);

    // Walked as the window walks it: the first result address tells the paging; without a
    // last-page link its own rows are the result, otherwise pages 1 to N are read.
    const Text first_address = search_first_address(root, keyword);
    const SearchPaging paging = read_search_paging(read_page_or_fail(first_address, "the first result page"));
    std::vector<NovelRow> novels;
    const auto collect = [&](const NovelRow& row) { novels.push_back(row); };
    std::int32_t pages = 1;
    if (!paging.has_last_page_link) {
        read_search_rows(root, read_page_or_fail(first_address, "the first result page"), collect);
    } else {
        pages = paging.last_page;
        for (std::int32_t n = 1; n <= paging.last_page; ++n)
            read_search_rows(root, read_page_or_fail(search_page_address(root, keyword, n),
                                                     "result page " + std::to_string(n)),
                             collect);
    }
    if (novels.empty())
        throw CommandError(exit_failed, "nothing found for \"" + keyword_utf8 + "\"");

    if (context.form == OutputForm::json) {
        Json list = Json::array();
        for (const NovelRow& n : novels)
            list.push_back(novel_json(n));
        write_json(context.out, Json{{"keyword", keyword_utf8}, {"pages", pages}, {"novels", list}});
        return exit_done;
    }
    write_novels(context, novels);
    if (context.form == OutputForm::table)
        context.out << novels.size() << " novels on " << pages << (pages == 1 ? " page\n" : " pages\n");
    return exit_done;
}

int show_novel(const CommandContext& context, const std::string& post_id)
{
    const Text& root = context.site.site_root;
    const Text id = from_utf8(post_id);
    const std::optional<Text> cover = read_cover_address(read_page_or_fail(post_page_address(root, id), "the novel's page"));
    const MirrorLinks links = read_mirror_links(read_page_or_fail(download_page_address(root, id), "the download page"));
    if (links.first.empty() && links.second.empty())
        throw CommandError(exit_failed, "not a page of the catalogue: no mirror links for novel " + post_id);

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
    const Text& root = context.site.site_root;
    const std::optional<Text> cover =
        read_cover_address(read_page_or_fail(post_page_address(root, from_utf8(post_id)), "the novel's page"));
    if (!cover)
        throw CommandError(exit_failed, "novel " + post_id + " has no cover");
    const Bytes picture = fetch_bytes(*cover);
    if (picture.empty())
        throw CommandError(exit_failed, "cannot read the cover " + to_utf8(*cover));
    std::ofstream out(to_path(from_utf8(file)), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(picture.data()), static_cast<std::streamsize>(picture.size()));
    out.close();
    if (!out)
        throw CommandError(exit_failed, "cannot write " + file);

    if (context.form == OutputForm::json) {
        write_json(context.out, Json{{"id", post_id}, {"cover", to_utf8(*cover)}, {"file", file},
                                     {"bytes", picture.size()}});
        return exit_done;
    }
    write_record(context, {{"file", file}, {"bytes", std::to_string(picture.size())}, {"cover", to_utf8(*cover)}});
    return exit_done;
}

int download(const CommandContext& context, const DownloadRequest& request)
{
    const Text& root = context.site.site_root;
    const Text id = from_utf8(request.post_id);
    const MirrorLinks links = read_mirror_links(read_page_or_fail(download_page_address(root, id), "the download page"));
    if (links.first.empty() && links.second.empty())
        throw CommandError(exit_failed, "not a page of the catalogue: no mirror links for novel " + request.post_id);

    // The storage folder as the window treats it: only the default one is created.
    const Text folder = request.folder ? from_utf8(*request.folder) : default_storage_folder() + native_separator();
    if (!name_exists(folder))
        create_folder(default_storage_folder());
    const FixedSavePath source(folder, from_utf8(request.title.value_or(request.post_id)));

    std::vector<Text> mirrors;
    if (request.mirror != 2)
        mirrors.push_back(links.first);
    if (request.mirror != 1 && links.second != links.first)
        mirrors.push_back(links.second);

    ResumableDownloader downloader;
    downloader.set_save_path_source(&source);
    InterruptGuard interrupt_guard;
    downloader.set_stop_signal(&interrupted);

    Text path;
    std::int64_t resumed_from = -1;
    bool complete = false;
    for (const Text& link : mirrors) {
        // The first link builds the save path; a later one goes into the same file.
        if (!downloader.prepare(link, path, !path.empty()))
            continue;
        if (resumed_from < 0)
            resumed_from = downloader.downloaded_bytes();
        const std::int64_t before = downloader.downloaded_bytes();
        std::optional<ProgressBar> bar;
        if (context.progress_on_terminal)
            bar.emplace(context.err, before);
        complete = downloader.run(
            [&] {
                if (bar)
                    bar->update(downloader.downloaded_bytes(), downloader.total_bytes());
            },
            [] {});
        if (bar)
            bar->finish(downloader.downloaded_bytes(), downloader.total_bytes());
        if (complete || interrupted != 0 || downloader.downloaded_bytes() != before)
            break; // the next mirror only when this one gave no byte
    }
    if (resumed_from < 0)
        throw CommandError(exit_failed, "cannot save into " + to_utf8(path.empty() ? folder : path)
                                            + " (a missing folder, or a link that is not http or https)");
    const std::string file = to_utf8(downloader.save_path());
    const std::int64_t bytes = downloader.downloaded_bytes();
    if (interrupted != 0)
        throw CommandError(exit_interrupted, "interrupted: " + std::to_string(bytes) + " bytes kept in " + file
                                                 + "; run the same command again to resume");
    if (!complete)
        throw CommandError(exit_failed, "the download failed with " + std::to_string(bytes) + " bytes in " + file
                                            + "; run the same command again to resume");

    Json result{{"id", request.post_id}, {"file", file}, {"bytes", bytes}, {"resumed_from", resumed_from}};
    std::vector<Row> record = {{"file", file}, {"bytes", std::to_string(bytes)}, {"resumed from", std::to_string(resumed_from)}};
    int status = exit_done;
    if (request.extract) {
        // "Complete" means the transfer reached its end; whether it is an archive is checked
        // here. A broken one is moved aside, so that the next download starts afresh instead
        // of finding the file complete.
        const std::filesystem::path archive = to_path(downloader.save_path());
        const std::filesystem::path target = default_extract_folder(archive);
        const ExtractReport report = extract_archive(archive, target, {false, request.utf8_text});
        if (report.failure) {
            std::filesystem::path broken = archive;
            broken += ".broken";
            std::error_code error;
            std::filesystem::rename(archive, broken, error);
            throw CommandError(exit_failed, "the download is no good archive: " + report.failure->reason
                                                + (error ? "" : "; moved to " + broken.string()));
        }
        tell_unwritten(context, report);
        if (!report.refused.empty() || !report.skipped.empty())
            status = exit_failed;
        result["extracted_to"] = target.string();
        result["extracted"] = extract_report_json(report);
        record.push_back({"extracted to", target.string()});
        record.push_back({"files", std::to_string(report.written.size())});
    }
    if (context.form == OutputForm::json)
        write_json(context.out, result);
    else
        write_record(context, record);
    return status;
}

int check_update(const CommandContext& context)
{
    const Text page = read_page_or_fail(version_page_address(context.site.update_host), "the version page");
    const std::optional<double> newest = newest_version(read_listed_versions(page));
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
