#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "archive/archive_extract.h"
#include "book/book_error.h"
#include "catalogue/download_recorder.h"
#include "catalogue/service_error.h"
#include "platform/text.h"

namespace lumavex {

using TransferId = std::uint64_t;

// One novel to fetch, as a front end asks for it. Texts are as the site writes them (code
// page 936).
struct TransferOrder {
    NovelFacts novel;              // the post id is required; the rest names the row and the book
    Text synopsis;                 // the book's description
    Text file_title;               // names the file (with the link's extension); empty: the post id
    std::filesystem::path folder;  // empty: the site's download folder, else the default storage folder
    int only_mirror = 0;           // 1 or 2: that mirror alone; 0: the first, then the second
    bool again = false;            // fetch it even when the library holds an intact copy
    bool extract = false;          // check the archive and unpack it beside itself
    bool utf8_text = false;        // with `extract`: text files from GBK to UTF-8
    bool make_book = false;        // make the EPUB book beside the archive
    Bytes cover;                   // the book's cover when the front end has it; else the novel page's
    bool kept = false;             // kept in the library's queue until it ends (the window's)
    // The site listed the novel anew: its new copy is fetched beside the one the library holds
    // and replaces it once whole, the old one kept as NAME.previous.EXT (update_transfer.h);
    // `file_title` and `folder` name the copy in place, `novel` holds the new listing's facts.
    bool update = false;
};

enum class TransferState {
    queued,    // waits for a free place
    running,
    paused,    // stopped by the user, its partial file kept; resumes on the user's word
    done,      // the file is there (fetched now or already had)
    failed,    // `failure` says why; the partial file is kept
    cancelled, // stopped for good (the user, or the program's end); the partial file is kept
};
// "queued", "running", "paused", "done", "failed", "cancelled".
std::string_view transfer_state_name(TransferState state);

// Why a transfer failed. The front ends find the words.
enum class TransferFailureKind {
    site,           // the download page or the archive could not be had: `service` says how; the
                    // facts are its own (address, path, os_error, http_status)
    broken_archive, // the archive arrived whole but is no good one: `archive` says why; `path` is
                    // where it was set aside, empty when it could not be moved
    unpack,         // a good archive at `path` that could not be unpacked (the disk, the folder): `archive`
};

struct TransferFailure : Failure<TransferFailureKind> {
    ServiceError service{};                  // site: the catalogue service's failure
    std::optional<ArchiveProblem> archive{}; // broken_archive, unpack: what the archive module found
};

// A transfer that failed at the site (or writing the file): the service's error and its facts.
TransferFailure site_failure(ServiceError error);
// A transfer whose archive is at fault (broken_archive) or could not be unpacked (unpack).
TransferFailure archive_failure(TransferFailureKind kind, ArchiveProblem problem, std::filesystem::path path);

// How a transfer stands; a copy, safe to keep.
struct TransferStatus {
    TransferId id = 0;
    TransferOrder order;
    TransferState state = TransferState::queued;
    bool already_had = false;      // done without a byte fetched: the library's copy is intact
    std::int64_t bytes = 0;        // in the file now
    std::int64_t total = 0;        // the file's whole length; 0 until the server says it
    std::int64_t resumed_from = 0; // what the file held when this transfer began
    double bytes_per_second = 0;   // while running, over the last few seconds
    int retries = 0;               // attempts after the first, for transient failures
    std::filesystem::path file;    // known once the file is open (or from the library)
    std::optional<TransferFailure> failure;

    // With `extract`, once it was unpacked.
    std::optional<ExtractReport> extracted;
    std::filesystem::path extracted_to;

    // With `make_book`: the book, or why none was made (the download still counts as done).
    std::filesystem::path book;
    std::size_t chapters = 0;
    std::optional<book::BookError> book_error;
    std::optional<ServiceError> cover_error; // the book was made without the novel page's cover
    std::optional<book::BookError> cover_problem; // the cover does not decode: the book has none

    // With `update`: the copy replaced, kept (empty when there was none), and with a book the
    // chapters that changed ("+3 chapters (第41章 … 第43章)"; empty when none did).
    std::filesystem::path previous;
    std::string chapter_changes;

    bool finished() const
    {
        return state == TransferState::done || state == TransferState::failed || state == TransferState::cancelled;
    }
};

} // namespace lumavex
