/*
 * Implements library updates. check_for_updates compares the library's complete novels with the
 * site's search; when asked, each updated finding becomes a NovelOrder that download_novels
 * fetches beside the file already held. The vector ordered maps each download result back to its
 * finding, so the JSON form nests every download under its novel, while the text forms list
 * findings and downloads as separate tables or line groups. The exit status is the worst status of
 * any download, and 0 when there are none.
 */
#include "cli/updates_command.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "catalogue/catalogue_service.h"
#include "cli/library_command.h"
#include "cli/novel_download.h"
#include "cli/service_calls.h"
#include "library/update_check.h"
#include "platform/codepage.h"
#include "platform/printable_text.h"

namespace lumavex::cli {

namespace {

using Json = nlohmann::ordered_json;

std::string reason_words(UpdateFinding::Reason reason)
{
    switch (reason) {
    case UpdateFinding::Reason::no_title:
        return "the library holds no title for it (downloaded by its id alone); download it from a list to look for it";
    case UpdateFinding::Reason::none:
        break;
    }
    return {};
}

Json null_if_empty(const std::string& text)
{
    return text.empty() ? Json(nullptr) : Json(text);
}

std::string arrow(const std::string& from, const std::string& to)
{
    // A value that was never recorded shows as a question mark: an empty recorded size and a
    // listed 2.1MB give "? → 2.1MB".
    return (from.empty() ? "?" : from) + " → " + to;
}

Json finding_json(const UpdateFinding& f)
{
    Json novel{{"id", f.entry.post_id},
               {"title", f.entry.title},
               {"state", std::string(update_state_name(f.state))},
               {"recorded", Json{{"size", null_if_empty(f.entry.size)}, {"published", null_if_empty(f.entry.published)}}},
               {"listed", f.listed ? Json{{"size", to_utf8(f.listed->size)}, {"published", to_utf8(f.listed->published)}}
                                   : Json(nullptr)}};
    // Only unknown findings get a reason; the JSON of the others has no reason key at all.
    if (f.state == UpdateFinding::State::unknown)
        novel["reason"] = reason_words(f.reason);
    return novel;
}

// The order of the site's new copy of a novel: beside the file the library holds, named as it.
NovelOrder update_order(const UpdateFinding& f, bool epub)
{
    // Reads f.listed without a check, so it is called only for updated findings. The held file's
    // stem and folder name the new copy, so it lands beside the old one under the same name.
    NovelOrder order;
    order.post_id = f.entry.post_id;
    order.title = to_utf8(f.listed->title);
    order.author = to_utf8(f.listed->author);
    order.size = to_utf8(f.listed->size);
    order.published = to_utf8(f.listed->published);
    order.synopsis = to_utf8(f.listed->synopsis);
    order.category = f.entry.category;
    const std::u8string stem = f.entry.file.stem().u8string();
    // Copied byte by byte from u8string, so the file title keeps the stem's UTF-8 bytes.
    order.file_title = std::string(stem.begin(), stem.end());
    order.folder = f.entry.file.parent_path().string();
    // A novel that already has a book gets a new one even without --epub.
    order.make_book = epub || !f.entry.epub.empty();
    order.update = true;
    return order;
}

Json download_json(const NovelResult& r)
{
    // already_had counts as downloaded, in the text form too.
    const bool ok = r.kind == NovelResult::Kind::downloaded || r.kind == NovelResult::Kind::already_had;
    Json out{{"result", ok ? "downloaded" : r.kind == NovelResult::Kind::interrupted ? "interrupted" : "failed"},
             {"file", r.file.empty() ? Json(nullptr) : Json(r.file.string())},
             {"previous", r.previous.empty() ? Json(nullptr) : Json(r.previous.string())},
             {"epub", r.book.empty() ? Json(nullptr) : Json(r.book.string())},
             {"chapters", null_if_empty(r.chapter_changes)}};
    out["reason"] = null_if_empty(r.message);
    return out;
}

} // namespace

int library_updates(const CommandContext& context, const UpdatesRequest& request)
{
    const std::shared_ptr<Library> library = open_library_for_command(context);
    CatalogueService service(context.site);
    // Keeps jobs between 1 and the search setting: jobs 8 with search_jobs 3 gives 3, and jobs 0
    // gives 1.
    const int jobs = std::clamp(request.jobs, 1, std::max(1, request.search_jobs));
    UpdateCheck check;
    {
        // Scoped to the check alone, so a Ctrl-C during it cancels only the search, before
        // anything in the library is changed.
        InterruptGuard interrupt_guard;
        check = check_for_updates(service, *library, library_site(context), jobs, [] { return interrupted != 0; });
    }
    fail_on_problem(*library);
    if (check.failure) {
        if (check.failure->kind == ServiceErrorKind::cancelled)
            throw CommandError(exit_interrupted, "interrupted: nothing was changed in the library");
        const std::string address = check.failure->address.empty() ? std::string() : " (" + check.failure->address + ")";
        throw CommandError(exit_failed, "cannot read the site's search" + address + ": " + describe(*check.failure)
                                            + "; nothing was changed in the library");
    }

    std::vector<NovelOrder> orders;
    std::vector<std::size_t> ordered; // the finding of each order
    if (request.download) {
        for (std::size_t i = 0; i < check.novels.size(); ++i) {
            if (check.novels[i].state == UpdateFinding::State::updated) {
                orders.push_back(update_order(check.novels[i], request.epub));
                ordered.push_back(i);
            }
        }
    }
    std::vector<NovelResult> results;
    if (!orders.empty())
        results = download_novels(context, orders, std::min<int>(jobs, static_cast<int>(orders.size())), {});
    int status = exit_done;
    for (const NovelResult& r : results)
        status = std::max(status, r.status);

    if (context.form == OutputForm::json) {
        Json list = Json::array();
        for (const UpdateFinding& f : check.novels)
            list.push_back(finding_json(f));
        // Results come in the orders' order, so ordered[k] is the index of the finding that
        // produced results[k].
        for (std::size_t k = 0; k < results.size(); ++k)
            list[ordered[k]]["download"] = download_json(results[k]);
        write_json(context.out, list);
        return status;
    }

    std::vector<Row> rows;
    std::size_t counts[4] = {};
    for (const UpdateFinding& f : check.novels) {
        // Indexed by the enum's value. The summary reads indices 0, 2 and 3 as updated, not found
        // and unknown, so it depends on the enum's declared order.
        ++counts[static_cast<int>(f.state)];
        switch (f.state) {
        case UpdateFinding::State::updated:
            rows.push_back({f.entry.post_id, f.entry.title, "updated", arrow(f.entry.size, to_utf8(f.listed->size)),
                            arrow(f.entry.published, to_utf8(f.listed->published))});
            break;
        case UpdateFinding::State::not_found:
            rows.push_back({f.entry.post_id, f.entry.title, "not found", "", ""});
            break;
        case UpdateFinding::State::unknown:
            rows.push_back({f.entry.post_id, f.entry.title, "unknown", reason_words(f.reason), ""});
            break;
        // Unchanged novels are counted but get no row.
        case UpdateFinding::State::unchanged:
            break;
        }
    }
    std::vector<Row> downloads;
    for (std::size_t k = 0; k < results.size(); ++k) {
        const NovelResult& r = results[k];
        const UpdateFinding& f = check.novels[ordered[k]];
        if (r.kind == NovelResult::Kind::downloaded || r.kind == NovelResult::Kind::already_had)
            downloads.push_back({f.entry.post_id, f.entry.title, "downloaded", printable_text(r.file.string()),
                                 r.previous.empty() ? "" : "previous: " + printable_text(r.previous.string()),
                                 r.chapter_changes});
        else
            downloads.push_back({f.entry.post_id, f.entry.title, "failed", r.message, "", ""});
    }
    if (context.form == OutputForm::table) {
        if (!rows.empty())
            write_table(context.out, {"id", "title", "state", "size", "published"}, rows);
        context.out << check.novels.size() << " checked: " << counts[0] << " updated, " << counts[2] << " not found, "
                    << counts[3] << " unknown\n";
        if (!downloads.empty())
            write_table(context.out, {"id", "title", "download", "file", "previous", "chapters"}, downloads);
    } else {
        write_lines(context.out, rows);
        write_lines(context.out, downloads);
    }
    // Notes go to stderr after all stdout output, so they never break up the table or the JSON.
    for (const NovelResult& r : results)
        for (const std::string& note : r.notes)
            context.err << "lumavex-cli: " << note << '\n';
    return status;
}

} // namespace lumavex::cli
