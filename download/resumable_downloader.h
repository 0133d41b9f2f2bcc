#pragma once

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/failure.h"
#include "platform/http_client.h"
#include "platform/local_time.h"
#include "platform/text.h"

namespace lumavex {

class AppendFile;

// What `prepare` reads when it builds a save path itself.
class SavePathSource {
public:
    virtual ~SavePathSource() = default;
    virtual std::filesystem::path storage_folder() const = 0; // as the user or the system gave it
    virtual Text caption() const = 0;                         // the novel's title
};

// Why a transfer did not complete.
enum class DownloadErrorKind {
    file,    // the file could not be opened or written: `os_error`, `path`
    busy,    // another transfer, of this process or another, is writing the file at `path`
    network, // the exchange failed: `http_error` and `stage`
    answer,  // the server answered, but not with the file's continuation: `http_status`
    stopped, // the cancel flag was set
};

// `address` is the link (UTF-8) and `path` the save path, when the transfer had come that far.
struct DownloadError : Failure<DownloadErrorKind> {
    HttpError http_error = HttpError::none;
    HttpFailure stage = HttpFailure::none;
};

// Fetches one file over HTTP into a local file and resumes a partly downloaded one: it asks
// only for the bytes after the file's present length, appends what arrives and reports
// progress after every chunk. The file is never held in memory.
//
// A transfer runs on the thread that calls run(); the cancel flag and the getters may be used
// from any other thread meanwhile.
class ResumableDownloader final {
public:
    // Chunks are at most this long, each written and counted as it arrives.
    static constexpr std::size_t chunk_bytes = 10240;
    // The most that one read from the connection takes: many chunks, so that a fast transfer
    // does not pay a read and a wait for every chunk (the curl tool reads this much too).
    static constexpr std::size_t receive_bytes = 100 * 1024;

    ResumableDownloader();
    // Stops a transfer that still runs and closes the file.
    ~ResumableDownloader();
    // Not copyable: the object owns an open file.
    ResumableDownloader(const ResumableDownloader&) = delete;
    ResumableDownloader& operator=(const ResumableDownloader&) = delete;

    // Where a built save path's folder and caption come from (not owned; may be null).
    void set_save_path_source(const SavePathSource* source) { m_save_path_source = source; }

    // Sets the object up to download `link` (an "http://" or "https://" link, case
    // counting) into a file opened at its end. With `keep_path` false the path is built
    // from the storage folder, the caption and the link's extension (the last two converted
    // from code page 936), and written to `path`; with it true, `path` is used as it is.
    // Fails when the link's scheme is another or the file cannot be opened (then no file is
    // held).
    Result<Done, DownloadError> prepare(const Text& link, std::filesystem::path& path, bool keep_path);

    // Transfers the prepared link into the prepared file: a GET for the bytes after the
    // file's length, on the calling thread. Calls `progress` after every chunk written and
    // `on_stop` once when it finds a stop requested. Done when the file is complete: the
    // whole response arrived, or the server says the file already has all its bytes. Fails
    // on any failure, on an answer that is not the file's continuation (nothing of it is
    // written), or after a stop (`stopped`). The file is closed on the way out.
    Result<Done, DownloadError> run(const std::function<void()>& progress, const std::function<void()>& on_stop);

    // A flag another thread (or a signal handler's watcher) sets: once it is true the
    // running transfer stops, right after the next chunk or within `stop_check_interval`,
    // whether or not bytes arrive, and ends with what the file holds. Not owned; may be null.
    void set_cancel_flag(const std::atomic<bool>* flag) { m_cancel_flag = flag; }

    std::int64_t downloaded_bytes() const { return m_bytes_done; }
    std::int64_t total_bytes() const { return m_bytes_total; }
    // Of the prepared link and file; read them on the thread that prepares and runs.
    Text extension() const { return m_ext_text; }
    Text dotted_extension() const { return m_dotted_ext_text; }
    std::filesystem::path save_path() const { return m_target_path; }
    Text request_url() const { return m_request_url; }
    // bytes done × 100 / bytes total, truncated; 0 while the total is 0. Can pass 100 when
    // more arrives than the response announced.
    std::int64_t percent_done() const;

    // How often a transfer that receives nothing looks for a stop: a stop during a silence
    // ends the transfer well within 0.2 s.
    static constexpr std::chrono::milliseconds stop_check_interval{50};

    // A transfer that waits this long for the next thing to happen (the connection, the
    // response headers, the next bytes) ends as a failed read: long enough for a slow mirror,
    // short enough that a dead one does not hang the window for good.
    static constexpr int stall_limit_seconds = 60;
    // Tests shorten the limit.
    void set_stall_limit(std::chrono::milliseconds limit) { m_stall_limit = limit; }
    // Resolving and connecting end after this long.
    static constexpr int connect_limit_seconds = 30;

    // How the next transfers reach the mirror (unless set: the environment's proxy variables).
    void set_proxy_route(ProxyRoute route) { m_route = std::move(route); }

private:
    enum class Answer { append, restart, already_complete, refuse };
    Answer judge(const std::string& header_block) const;
    // A failure of the prepared link and file.
    DownloadError failure(DownloadErrorKind kind) const;

    std::unique_ptr<AppendFile> m_target_file;
    std::atomic<std::int64_t> m_bytes_done{0};
    Text m_link; // as prepare was given it
    Text m_request_url;
    std::atomic<std::int64_t> m_bytes_total{0};
    std::atomic<bool> m_stop_requested{false};
    Text m_ext_text;
    Text m_dotted_ext_text;
    std::filesystem::path m_target_path;
    const SavePathSource* m_save_path_source = nullptr;
    const std::atomic<bool>* m_cancel_flag = nullptr;
    std::chrono::milliseconds m_stall_limit{std::chrono::seconds(stall_limit_seconds)};
    ProxyRoute m_route{.proxy = {}, .environment = true};
};

// A file name part that cannot leave its folder: path separators and control characters
// (on Windows also the characters it refuses in names) become "_".
Text safe_file_name_part(const Text& part);

} // namespace lumavex
