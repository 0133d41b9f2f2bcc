#pragma once

#include <functional>
#include <memory>

#include "catalogue/download_recorder.h"
#include "library/library.h"

namespace lumavex {

// Keeps the library up to date with the download jobs of a catalogue service: a partial row
// when a transfer begins, and at its end the bytes in the file and the state, with the
// file's SHA-256 once it is complete. A write that fails is reported by the library (once)
// and the download goes on.
class LibraryRecorder final : public DownloadRecorder {
public:
    explicit LibraryRecorder(std::shared_ptr<Library> library);

    // Called on the job's thread after each end was recorded (or failed to be), so that a
    // window can show the novel's new state.
    void set_on_ended(std::function<void()> on_ended) { m_on_ended = std::move(on_ended); }

    void started(const SiteOptions& site, const NovelFacts& novel, const std::filesystem::path& file,
                 std::int64_t bytes_on_disk) override;
    void ended(const SiteOptions& site, const NovelFacts& novel, const std::filesystem::path& file,
               std::int64_t bytes_on_disk, bool complete) override;

private:
    std::shared_ptr<Library> m_library;
    std::function<void()> m_on_ended;
};

// The library's row of a novel as its key and facts: the site's identity, its address, and
// texts as UTF-8.
LibraryEntry library_entry_of(const SiteOptions& site, const NovelFacts& novel);

} // namespace lumavex
