/*
 * Reads the novel list for a batch download, then runs the batch with its progress lines and
 * summary. read_novel_list_file gets the bytes from a file or from stdin, up to max_list_bytes,
 * and passes them to read_novel_list. That function sends text starting with "{" or "[" to
 * read_json_list and reads anything else as tab-separated lines. Both paths turn each id into a
 * NovelOrder through order_of, which copies the shared base. download_batch passes the orders to
 * download_novels, maps each running transfer to one of its worker slots in BatchProgress, and
 * prints one result per novel in JSON, table or line form before choosing the exit code.
 */
#include "cli/batch_download.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "catalogue/catalogue_service.h"
#include "cli/batch_progress.h"
#include "cli/library_command.h"
#include "cli/service_calls.h"
#include "platform/files.h"
#include "platform/printable_text.h"

namespace lumavex::cli {

namespace {

using Json = nlohmann::ordered_json;

std::string trimmed(const std::string& text)
{
    // Text that is all blanks yields an empty string; otherwise the span from the first to the
    // last non-blank is kept, e.g. "  12 \n" gives "12".
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string json_text(const Json& object, const char* key)
{
    const auto it = object.find(key);
    // A missing key or a value of another JSON type both give an empty string, so a list entry
    // without a title simply leaves the order's title empty.
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

NovelOrder order_of(const NovelOrder& base, std::string id, const std::string& where)
{
    // Every accepted id is checked here, so both the JSON and the line readers report a bad id
    // with the same exit_usage error, naming the entry through `where`.
    if (!is_post_id(id))
        throw CommandError(exit_usage, where + ": a post id is a number, not \"" + printable_text(id) + "\"");
    // The base carries the folder, mirror and flags shared by the whole batch; only the post id
    // differs between orders.
    NovelOrder order = base;
    order.post_id = std::move(id);
    return order;
}

std::vector<NovelOrder> read_json_list(const std::string& text, const std::string& name, const NovelOrder& base)
{
    // Parsing with exceptions turned off yields a discarded value for malformed text instead of
    // throwing a JSON error, so the failure becomes a CommandError here.
    const Json document = Json::parse(text, nullptr, false);
    if (document.is_discarded())
        throw CommandError(exit_usage, name + ": not JSON that lumavex-cli list or search prints");
    // This accepts both the object that list and search print and a bare array; an object without
    // "novels" is taken as is and fails the array check below.
    const Json& novels = document.is_object() && document.contains("novels") ? document["novels"] : document;
    if (!novels.is_array())
        throw CommandError(exit_usage, name + ": no list of novels in the JSON");
    std::vector<NovelOrder> orders;
    for (std::size_t i = 0; i < novels.size(); ++i) {
        const Json& novel = novels[i];
        const std::string where = name + ": novel " + std::to_string(i + 1);
        // An entry is either an object holding "id" or the id itself, so ["123", 456] and
        // [{"id":"123"}] both work.
        const Json id = novel.is_object() ? novel.value("id", Json()) : novel;
        // Only strings and unsigned integers count as ids; a negative number, a float or null
        // becomes an empty string, which order_of rejects.
        std::string id_text = id.is_string() ? id.get<std::string>() : id.is_number_unsigned() ? id.dump() : std::string();
        // Entries are numbered from 1 in messages, e.g. the third entry reports as "list.json:
        // novel 3".
        NovelOrder order = order_of(base, std::move(id_text), where);
        if (novel.is_object()) {
            order.title = json_text(novel, "title");
            order.author = json_text(novel, "author");
            order.size = json_text(novel, "size");
            order.published = json_text(novel, "published");
        }
        orders.push_back(std::move(order));
    }
    return orders;
}

std::string result_word(NovelResult::Kind kind)
{
    switch (kind) {
    case NovelResult::Kind::downloaded:
        return "downloaded";
    case NovelResult::Kind::already_had:
        return "already had";
    case NovelResult::Kind::failed:
        return "failed";
    case NovelResult::Kind::interrupted:
        return "interrupted";
    }
    // This is reached only for a value outside the four named kinds.
    return "failed";
}

} // namespace

std::vector<NovelOrder> read_novel_list(std::istream& in, const std::string& name, const NovelOrder& base)
{
    // The whole stream is read before anything is parsed, because the format is chosen from the
    // first non-blank character.
    const std::string text(std::istreambuf_iterator<char>(in), {});
    const std::string content = trimmed(text);
    // The check uses the trimmed text, so leading blank lines before JSON do not force the line
    // format.
    if (!content.empty() && (content.front() == '{' || content.front() == '['))
        return read_json_list(content, name, base);

    std::vector<NovelOrder> orders;
    // Lines are read from the untrimmed text, so reported line numbers match the file, counting
    // blank and comment lines too.
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        // A "#" anywhere cuts the rest of the line, so a title containing "#" loses its tail.
        line = line.substr(0, line.find('#'));
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        fields.push_back(line.substr(start));
        // Only a line with no tab and nothing but blanks is skipped; a line with tabs but an empty
        // first field reaches order_of and fails there.
        if (trimmed(fields[0]).empty() && fields.size() == 1)
            continue;
        NovelOrder order = order_of(base, trimmed(fields[0]), name + ": line " + std::to_string(number));
        // The columns follow the line form write_novels prints: id, title, author, size,
        // publisher, published, link. Title, author and size are taken only when all four leading
        // columns are present, and they are not trimmed.
        if (fields.size() > 3) {
            order.title = fields[1];
            order.author = fields[2];
            order.size = fields[3];
        }
        // fields[4] is the publisher, which an order does not hold, so published needs at least
        // six columns.
        if (fields.size() > 5)
            order.published = fields[5];
        orders.push_back(std::move(order));
    }
    return orders;
}

std::vector<NovelOrder> read_novel_list_file(const std::string& list, const NovelOrder& base)
{
    // The path is made printable once and used in every message below.
    const std::string name = printable_text(list);
    if (list == "-") {
        std::string text;
        char buffer[64 * 1024];
        // The last read usually fails with a partial count, so gcount keeps that final chunk; the
        // limit is checked after each append, so reading stops as soon as more than max_list_bytes
        // has arrived.
        while (std::cin.read(buffer, sizeof buffer) || std::cin.gcount() > 0) {
            text.append(buffer, static_cast<std::size_t>(std::cin.gcount()));
            if (text.size() > max_list_bytes)
                throw CommandError(exit_failed, "stdin: the list is larger than " + std::to_string(max_list_bytes >> 20) + " MiB");
        }
        std::istringstream in(text);
        return read_novel_list(in, "stdin", base);
    }
    // The limit is enforced while reading, so an oversized file is refused without being read
    // whole.
    FileRead read = read_regular_file(std::filesystem::path(list), max_list_bytes);
    switch (read.error) {
    case FileReadError::none:
        break;
    case FileReadError::missing:
    case FileReadError::system:
        // Both a missing file and another system error report the errno text that
        // read_regular_file captured.
        throw CommandError(exit_failed, "cannot read the list " + name + ": " + std::strerror(read.os_error));
    case FileReadError::not_regular:
        throw CommandError(exit_failed, "cannot read the list " + name + ": not a regular file");
    case FileReadError::too_large:
        throw CommandError(exit_failed, "the list " + name + " is larger than " + std::to_string(max_list_bytes >> 20) + " MiB");
    }
    std::istringstream in(std::move(read.bytes));
    return read_novel_list(in, name, base);
}

int download_batch(const CommandContext& context, const std::vector<NovelOrder>& novels, int jobs)
{
    // The worker count is at least 1 and at most max_batch_jobs or the number of novels, whichever
    // is smaller; e.g. jobs 8 with 3 novels gives 3 workers, and jobs 0 with 10 novels gives 1.
    const int workers = std::clamp(jobs, 1, std::min<int>(max_batch_jobs, static_cast<int>(novels.size())));
    std::optional<BatchProgress> progress;
    if (context.progress_on_terminal)
        progress.emplace(context.err, workers);
    // A progress line per running transfer: a slot is taken when a novel starts and given
    // back when it ends.
    std::mutex slots_mutex;
    // slot_of maps each novel index to the progress line it holds, if any; slot_taken marks which
    // of the `workers` lines are in use. Both are guarded by slots_mutex because the callback runs
    // for several transfers.
    std::vector<std::optional<std::size_t>> slot_of(novels.size());
    std::vector<char> slot_taken(static_cast<std::size_t>(workers), 0);
    std::vector<NovelResult> results =
        download_novels(context, novels, workers, [&](std::size_t i, const TransferStatus& status) {
            // Off a terminal there are no lines, so the slot bookkeeping is skipped as well.
            if (!progress)
                return;
            std::lock_guard lock(slots_mutex);
            if (status.state == TransferState::running) {
                if (!slot_of[i]) {
                    const auto free = std::find(slot_taken.begin(), slot_taken.end(), 0);
                    // When every line is taken, the novel runs without a line rather than
                    // overwriting another's.
                    if (free == slot_taken.end())
                        return;
                    *free = 1;
                    slot_of[i] = static_cast<std::size_t>(free - slot_taken.begin());
                    progress->begin(static_cast<int>(*slot_of[i]), novels[i].post_id + " " + novels[i].title);
                }
                // Figures are drawn only once the status names a file, so a transfer before that
                // point still shows "starting".
                if (!status.file.empty())
                    progress->update(static_cast<int>(*slot_of[i]), status.bytes, status.total);
            } else if (slot_of[i]) {
                progress->end(static_cast<int>(*slot_of[i]));
                slot_taken[*slot_of[i]] = 0;
                slot_of[i].reset();
            }
        });
    // The progress lines are cleared before the notes and summary, so that text starts where the
    // lines were.
    if (progress)
        progress->finish();
    for (const NovelResult& r : results)
        for (const std::string& note : r.notes)
            context.err << "lumavex-cli: note: " << note << "\n";

    std::size_t counts[4] = {};
    Json list = Json::array();
    std::vector<Row> rows;
    for (std::size_t i = 0; i < novels.size(); ++i) {
        NovelResult& r = results[i];
        // The enum value indexes counts, so the four kinds fill the four counters.
        ++counts[static_cast<int>(r.kind)];
        // Interrupted novels are reported like failures: no file, and their message as the reason.
        const bool failed = r.kind == NovelResult::Kind::failed || r.kind == NovelResult::Kind::interrupted;
        const std::string file = failed ? std::string() : r.file.string();
        std::string word = result_word(r.kind);
        // The title learned during the download wins over the one the list gave.
        const std::string& title = r.title.empty() ? novels[i].title : r.title;
        Json novel{{"id", novels[i].post_id},
                   {"title", title},
                   {"result", word == "already had" ? "already_had" : word},
                   {"file", failed ? Json(nullptr) : Json(file)},
                   {"bytes", r.bytes},
                   {"resumed_from", r.resumed_from},
                   {"reason", failed ? Json(r.message) : Json(nullptr)}};
        // The "epub" key appears only for orders that asked for a book, and is null when none was
        // made.
        if (novels[i].make_book)
            novel["epub"] = r.book.empty() ? Json(nullptr) : Json(r.book.string());
        list.push_back(std::move(novel));
        // The last column holds the failure reason, or else the file path.
        rows.push_back({novels[i].post_id, title, word, std::to_string(r.bytes), failed ? r.message : file});
    }
    const std::size_t downloaded = counts[static_cast<int>(NovelResult::Kind::downloaded)];
    const std::size_t already_had = counts[static_cast<int>(NovelResult::Kind::already_had)];
    const std::size_t failed = counts[static_cast<int>(NovelResult::Kind::failed)];
    const std::size_t stopped = counts[static_cast<int>(NovelResult::Kind::interrupted)];
    if (context.form == OutputForm::json) {
        write_json(context.out, Json{{"downloaded", downloaded},
                                              {"already_had", already_had},
                                              {"failed", failed},
                                              {"interrupted", stopped},
                                              {"novels", list}});
    } else if (context.form == OutputForm::table) {
        write_table(context.out, {"id", "title", "result", "bytes", "file or reason"}, rows);
        context.out << downloaded << " downloaded, " << already_had << " already had, " << failed << " failed"
                    << (stopped > 0 ? ", " + std::to_string(stopped) + " interrupted" : std::string()) << '\n';
    } else {
        write_lines(context.out, rows);
    }
    // Standard output is flushed so the summary is complete before the final stderr line.
    context.out.flush();

    if (interrupted != 0) {
        context.err << "lumavex-cli: interrupted: partial files kept; run the same command again to resume\n";
        return exit_interrupted;
    }
    // Any failed novel makes the batch exit with exit_failed, e.g. "2 of 10 novels failed".
    if (failed > 0) {
        context.err << "lumavex-cli: " << failed << " of " << novels.size() << " novels failed\n";
        return exit_failed;
    }
    return exit_done;
}

} // namespace lumavex::cli
