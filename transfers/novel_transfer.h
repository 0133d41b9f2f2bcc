#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "catalogue/job.h"
#include "transfers/retry_policy.h"
#include "transfers/transfer.h"

namespace lumavex {

class CatalogueService;
class Library;

// What one novel's transfer tells its owner and asks of it while it runs.
class TransferControl {
public:
    virtual ~TransferControl() = default;
    // Whether the owner wants the transfer to stop (pause, cancel, the program's end).
    virtual bool stopping() const = 0;
    // The same as a flag, for work that looks at it by itself (making a book).
    virtual const std::atomic<bool>* stop_flag() const = 0;
    // The job the transfer waits on now: a stop cancels it.
    virtual void hold(JobHandle job) = 0;
    // The file is open: its name and what it held.
    virtual void opened(const std::filesystem::path& file, std::int64_t resumed_from) = 0;
    virtual void progress(std::int64_t bytes, std::int64_t total) = 0;
    // Called every tenth of a second while the transfer waits on a job: progress held back
    // to keep the owner from being told too often is told now.
    virtual void tick() {}
    // A transient failure: attempt `retry` follows after `pause`, unless a stop comes first
    // (then false).
    virtual bool wait_to_retry(int retry, std::chrono::milliseconds pause) = 0;
};

// Fetches one novel with the whole policy of a download, on the calling thread:
// - a copy the library holds complete, whose file still has its digest, is not fetched
//   again (unless `again`): done, already had;
// - a complete copy whose bytes changed since is fetched anew, not resumed;
// - otherwise the download page's mirror links, then the archive, resuming what the file
//   holds; transient failures are retried as `retry` says, each attempt resuming;
// - with `extract`, the archive is checked and unpacked; one that is itself at fault is set
//   aside as NAME.broken and so marked in the library, so the next download starts anew;
// - with `make_book`, the EPUB beside the archive, with the given cover or the novel page's.
// The returned status holds the end state: done, failed, or cancelled when the control asked
// to stop (the owner tells a pause from a cancel). `library` may be null.
TransferStatus run_novel_transfer(CatalogueService& service, Library* library, const TransferOrder& order,
                                  const RetryPolicy& retry, TransferControl& control);

} // namespace lumavex
