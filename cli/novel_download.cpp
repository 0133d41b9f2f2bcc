/*
 * Runs a set of novel downloads in one TransferSession and turns each one's final TransferStatus
 * into a NovelResult with an exit status, words for the user and the files it made.
 * download_novels opens the library and shares it with both the service's recorder and the
 * session, then adds one transfer for each order. It polls until the session is idle, stopping
 * every transfer once an interrupt is seen, and reads each status only after that. While it runs,
 * an observer passes each status change on with the index of its order, under a mutex shared with
 * the loop that records ids. transfer_order_of converts an order's UTF-8 strings for the session;
 * result_of and failure_message build the result's words.
 */
#include "cli/novel_download.h"

#include <chrono>
#include <cstdlib>

#include "catalogue/catalogue_service.h"
#include "cli/archive_words.h"
#include "cli/epub_command.h"
#include "cli/library_command.h"
#include "cli/service_calls.h"
#include "library/library_recorder.h"
#include "platform/codepage.h"
#include "platform/printable_text.h"
#include "transfers/transfer_session.h"

namespace lumavex::cli {

namespace {

TransferOrder transfer_order_of(const NovelOrder& order)
{
    TransferOrder transfer;
    transfer.novel = {from_utf8(order.post_id), from_utf8(order.title), from_utf8(order.author), from_utf8(order.size),
                      from_utf8(order.published), from_utf8(order.synopsis), from_utf8(order.category)};
    transfer.synopsis = transfer.novel.synopsis;
    // The file is named after the post id when the order has no file_title; order 123 with none
    // gives 123.
    transfer.file_title = from_utf8(order.file_title.value_or(order.post_id));
    // An empty path stands for "no folder given" here.
    transfer.folder = order.folder ? std::filesystem::path(*order.folder) : std::filesystem::path();
    transfer.only_mirror = order.mirror;
    transfer.again = order.again;
    transfer.extract = order.extract;
    transfer.utf8_text = order.utf8_text;
    transfer.make_book = order.make_book;
    transfer.update = order.update;
    return transfer;
}

// The pause before the first retry of a transient failure; LUMAVEX_RETRY_PAUSE_MS sets it (the
// tests shorten it, so that a site that is down is said at once).
RetryPolicy retry_policy()
{
    RetryPolicy policy;
    // Only a whole decimal number from 0 to 60000 is taken. Values such as "250ms", "-5", "70000"
    // or an empty value leave the policy's default pause.
    if (const char* pause = std::getenv("LUMAVEX_RETRY_PAUSE_MS")) {
        char* end = nullptr;
        const long milliseconds = std::strtol(pause, &end, 10);
        if (end != pause && *end == '\0' && milliseconds >= 0 && milliseconds <= 60000)
            policy.first_pause = std::chrono::milliseconds(milliseconds);
    }
    return policy;
}

NovelResult ended(NovelResult::Kind kind, int status, std::string message)
{
    NovelResult result;
    result.kind = kind;
    result.status = status;
    result.message = std::move(message);
    return result;
}

// It is called only for failed transfers and dereferences status.failure without checking it.
std::string failure_message(const NovelOrder& order, const TransferStatus& status)
{
    const TransferFailure& failure = *status.failure;
    // Archive failures return their own words; a site failure falls through to the service error
    // below.
    switch (failure.kind) {
    case TransferFailureKind::broken_archive:
        return "the download is no good archive: " + archive_problem_words(*failure.archive)
            + (failure.path.empty() ? "" : "; moved to " + printable_text(failure.path.string()));
    case TransferFailureKind::unpack:
        return "cannot unpack the download " + printable_text(status.file.string()) + ": " + archive_problem_words(*failure.archive);
    case TransferFailureKind::site:
        break;
    }
    const ServiceError& error = failure.service;
    // A file or busy error is described as it is, whether or not a file was opened.
    if (error.kind == ServiceErrorKind::file || error.kind == ServiceErrorKind::busy)
        return cli::describe(error);
    if (status.file.empty()) {
        // Nothing was opened: the download page was at fault.
        if (error.kind == ServiceErrorKind::not_catalogue)
            return "not a page of the catalogue: no mirror links for novel " + order.post_id;
        const std::string address = error.address.empty() ? std::string() : " (" + error.address + ")";
        return "cannot read the download page" + address + ": " + cli::describe(error);
    }
    // A file exists, so the bytes already written stay in it for a later run to resume from.
    return "the download failed (" + cli::describe(error) + ") with " + std::to_string(status.bytes) + " bytes in "
        + printable_text(status.file.string()) + "; run the same command again to resume";
}

NovelResult result_of(const NovelOrder& order, const TransferStatus& status)
{
    switch (status.state) {
    case TransferState::done:
        break;
    case TransferState::failed:
        return ended(NovelResult::Kind::failed, exit_failed, failure_message(order, status));
    case TransferState::queued:
        return ended(NovelResult::Kind::interrupted, exit_interrupted, "not started");
    case TransferState::running:
    case TransferState::paused:
    case TransferState::cancelled:
        // Without a file nothing was written; with one, the byte count and path tell how much is
        // kept.
        if (status.file.empty())
            return ended(NovelResult::Kind::interrupted, exit_interrupted, "interrupted");
        return ended(NovelResult::Kind::interrupted, exit_interrupted,
                     "interrupted: " + std::to_string(status.bytes) + " bytes kept in " + printable_text(status.file.string())
                         + "; run the same command again to resume");
    }
    // Only a done transfer gets this far; already_had marks one the library held complete.
    NovelResult result =
        ended(status.already_had ? NovelResult::Kind::already_had : NovelResult::Kind::downloaded, exit_done, {});
    result.file = status.file;
    result.bytes = status.bytes;
    result.resumed_from = status.resumed_from;
    if (status.extracted) {
        // Entries that were refused or skipped keep the novel downloaded but make its status
        // exit_failed.
        if (!status.extracted->refused.empty() || !status.extracted->skipped.empty())
            result.status = exit_failed;
        result.extracted = status.extracted;
        result.extracted_to = status.extracted_to;
    }
    // Cover problems become notes only and leave the status as it is.
    if (status.cover_error)
        result.notes.push_back("the book has no cover: " + cli::describe(*status.cover_error));
    if (status.cover_problem)
        result.notes.push_back("the book has no cover: "
                               + describe_book_error(*status.cover_problem, status.file.string(), "the site's cover"));
    // A book that could not be made turns even a complete download into a failure, over any status
    // set above.
    if (status.book_error) {
        result.kind = NovelResult::Kind::failed;
        result.status = exit_failed;
        result.message = "the download is complete, but no book was made: "
            + describe_book_error(*status.book_error, status.file.string(), {});
    }
    result.book = status.book;
    result.chapters = status.chapters;
    result.previous = status.previous;
    result.chapter_changes = status.chapter_changes;
    result.title = to_utf8(status.order.novel.title);
    return result;
}

} // namespace

std::vector<NovelResult> download_novels(const CommandContext& context, const std::vector<NovelOrder>& orders, int jobs,
                                         const std::function<void(std::size_t, const TransferStatus&)>& on_status)
{
    CatalogueService service(context.site);
    const std::shared_ptr<Library> library = open_library(context);
    service.set_recorder(std::make_shared<LibraryRecorder>(library));
    // Each slot keeps the default TransferId until session.add returns that order's id.
    std::vector<TransferId> ids(orders.size());
    std::vector<NovelResult> results;
    {
        // The session lives only in this block, so its statuses are read into results before it is
        // destroyed.
        TransferSession session(service, library, jobs, retry_policy());
        std::mutex ids_mutex;
        // The observer compares each status against the ids recorded so far; a transfer whose id
        // has not yet been recorded matches no order and is not passed on.
        session.set_observer([&](const TransferStatus& status) {
            std::lock_guard lock(ids_mutex);
            for (std::size_t i = 0; i < ids.size(); ++i)
                if (ids[i] == status.id && on_status)
                    on_status(i, status);
        });
        InterruptGuard interrupt_guard;
        for (std::size_t i = 0; i < orders.size(); ++i) {
            // What the observer hears of a transfer before its id is known here is not passed
            // on; every later change is.
            const TransferId id = session.add(transfer_order_of(orders[i]));
            std::lock_guard lock(ids_mutex);
            ids[i] = id;
        }
        // It polls every 50 ms. After an interrupt, stop_all is called, and the loop keeps waiting
        // until the stopped transfers go idle.
        while (!session.wait_idle(std::chrono::milliseconds(50)))
            if (interrupted != 0)
                session.stop_all();
        // The observer is cleared before the final statuses are read, so on_status is never called
        // after this.
        session.set_observer(nullptr);
        for (std::size_t i = 0; i < orders.size(); ++i) {
            // A transfer with no status left is reported as not started.
            const std::optional<TransferStatus> status = session.status(ids[i]);
            results.push_back(status ? result_of(orders[i], *status)
                                     : ended(NovelResult::Kind::interrupted, exit_interrupted, "not started"));
        }
    }
    return results;
}

} // namespace lumavex::cli
