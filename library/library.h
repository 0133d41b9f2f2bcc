#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/failure.h"

namespace lumavex {

class SqliteDatabase;
struct SqliteError;

// Where a novel's download stands.
enum class LibraryState {
    partial,  // the transfer stopped before the end; the next download resumes the file
    complete, // the file is whole; `sha256` is its digest
    broken,   // the file is whole but no good (it changed since, or it was no archive)
    missing,  // the file is no longer where it was put
};
std::string_view state_name(LibraryState state);
std::optional<LibraryState> state_from_name(std::string_view name);

// One row of the library: a novel of one site, by its post id. Texts are UTF-8.
struct LibraryEntry {
    std::string site; // the site's identity ("demo", "site"; see site_identity), not its address
    std::string post_id;
    std::string title;
    std::string author;
    std::string size; // as the site writes it
    std::filesystem::path file;
    std::int64_t bytes = 0; // what the file held when last seen
    LibraryState state = LibraryState::partial;
    std::string sha256;          // lower-case hex; empty until the file was complete
    std::filesystem::path epub;  // empty when no book was made
    std::string started;         // ISO 8601, UTC: when the file's first byte was asked for
    std::string finished;        // ISO 8601, UTC: when it became complete; empty before
    std::string address;         // the site root the novel was last downloaded from
    // What the site's listing said when the file was fetched (title, author and size above):
    // empty where the front end did not know it.
    std::string published;       // the publication time, as the site writes it
    std::string synopsis;
    std::string category;
    // What the last check for updates found listed, when it differed (else empty).
    std::string listed_size;
    std::string listed_published;
    // The copy an update replaced (one generation), and which chapters changed with it.
    std::filesystem::path previous_file;
    std::string previous_sha256;
    std::string chapter_changes; // "+N chapters (FIRST … LAST); -M chapters (…)", empty when none
};

// Whether the last check found the site listing the novel anew: its size or its time changed.
bool listed_anew(const LibraryEntry& entry);

// A transfer of the window that has not ended: kept so that a restart shows it again. Texts
// are UTF-8.
struct QueuedNovel {
    std::string site;
    std::string post_id;
    std::string title;
    std::string author;
    std::string size;
    std::string synopsis;
    std::string file_title; // names the file; empty: the post id
    std::filesystem::path folder;
    int mirror = 0;         // 1 or 2: that mirror only
    bool make_book = false;
    bool paused = false;    // the user paused it (else it was queued or running)
};

// The novel's download as a list shows it: complete or partial while the file is where it
// was put; none otherwise (never downloaded, broken or gone).
std::optional<LibraryState> on_disk_state(const LibraryEntry& entry);

// Something about the library file the user should hear of. The front ends find the words.
enum class LibraryProblemKind {
    moved_aside,    // the file was no database, or a damaged one: moved to `moved_to`, a new one made
    newer_schema,   // made by a newer version of the program: left alone and not used; `schema`
    foreign_schema, // a database of another program (tables not ours, or a negative version):
                    // left alone and not used; `schema`
    no_location,    // neither XDG_DATA_HOME nor HOME names a folder: there is no library file
    unusable,       // cannot be opened, read or written: `cause`
};

// Why the library file cannot be used.
enum class LibraryCause {
    system,      // a system call refused (making its folder or file, moving it aside): `os_error`
    cannot_open, // the database cannot be opened: `os_error` when the system said why
    locked,      // another connection held it locked past the busy timeout
    read_only,   // the file, or its folder, cannot be written
    no_room,     // the disk is full
    io_error,    // a read or a write failed: `os_error` when the system said why
    damaged,     // damage found after the file was opened (not moved aside then)
    other,       // anything else SQLite reports: `sqlite_code`
};

// `path` is the library file.
struct LibraryProblem : Failure<LibraryProblemKind> {
    LibraryCause cause = LibraryCause::other; // unusable
    int sqlite_code = 0;                      // unusable: SQLite's primary result code, when it failed
    std::int64_t schema = 0;                  // newer_schema, foreign_schema: the file's version
    std::filesystem::path moved_to;           // moved_aside
};

// The download library: one SQLite file shared by every process of the program (the window
// and the command line may write at once). The file is opened on first use; reading a
// library that does not exist yet finds nothing and makes no file, the first write makes it
// (0600, in folders made 0700).
//
// A call never throws and never waits long: a write that finds the file busy waits at most
// `busy_timeout`, and a write that fails returns false. Every method may be called from any
// thread.
class Library final {
public:
    using ProblemHandler = std::function<void(const LibraryProblem&)>;

    // Another process holds the write lock for a few milliseconds per download; five seconds
    // covers a slow disk, and a write that still finds it locked is dropped and reported
    // rather than holding up the download any longer.
    static constexpr std::chrono::milliseconds busy_timeout{5000};
    // The schema this program writes (PRAGMA user_version); older files are migrated forward.
    static constexpr int schema_version = 3;

    explicit Library(std::filesystem::path file);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    const std::filesystem::path& file() const { return m_file; }

    // Hears of problems: a damaged file moved aside each time, any other failure only the
    // first time. Called on the thread of the call that met the problem, which must not call
    // back into the library.
    void set_problem_handler(ProblemHandler handler);

    std::vector<LibraryEntry> entries();                          // every site's, by site and post id
    std::vector<LibraryEntry> entries_of_site(std::string_view site);
    std::optional<LibraryEntry> find(std::string_view site, std::string_view post_id);

    // A transfer into `file` begins, the file holding `bytes` already. The row becomes
    // partial; its start time is kept when the same file is resumed. Empty facts do not
    // replace known ones.
    bool record_started(const LibraryEntry& novel, const std::filesystem::path& file, std::int64_t bytes);
    // A transfer ended: `state` with `bytes` in the file, and its digest when complete.
    bool record_ended(const LibraryEntry& novel, const std::filesystem::path& file, std::int64_t bytes,
                      LibraryState state, std::string_view sha256);
    // What a check or a front end found: the row's file, bytes and state, nothing else.
    bool update_file(std::string_view site, std::string_view post_id, const std::filesystem::path& file,
                     std::int64_t bytes, LibraryState state);
    // The listing facts where the row has none (a novel downloaded by its id alone, later
    // seen in a list).
    bool fill_facts(const LibraryEntry& novel);
    // What a check for updates found listed for the novel now: kept when it differs from the
    // facts of the download, cleared when it is the same. (listing_facts.cpp)
    bool record_listing(std::string_view site, std::string_view post_id, std::string_view listed_size,
                        std::string_view listed_published);
    // An update replaced the file: the copy it replaced, kept beside it, and the chapters
    // that changed. (listing_facts.cpp)
    bool record_previous(std::string_view site, std::string_view post_id, const std::filesystem::path& previous_file,
                         std::string_view previous_sha256);
    bool set_chapter_changes(std::string_view site, std::string_view post_id, std::string_view changes);
    bool set_epub(std::string_view site, std::string_view post_id, const std::filesystem::path& epub);
    // The kept transfers, in the order they were first queued.
    std::vector<QueuedNovel> queue();
    // Keeps the transfer (a novel kept already keeps its place and takes the new facts).
    bool queue_put(const QueuedNovel& novel);
    // The transfer ended or was cancelled; false when it was not kept or the write failed.
    bool queue_remove(std::string_view site, std::string_view post_id);
    // Removes the row (the file stays); false when there was none or it failed.
    bool forget(std::string_view site, std::string_view post_id);

    // The first problem met that keeps the library from being read or written (not a
    // damaged file moved aside, after which a new one is used), so that a caller can tell "no
    // rows" from "could not read"; nullopt while there was none.
    std::optional<LibraryProblem> failure();

private:
    // The open connection, opened (`create`: made) now when needed; nullptr when there is
    // no library file and `create` is false, or it cannot be used. With the mutex held.
    SqliteDatabase* connection(bool create);
    bool open_file(bool create);
    bool prepare_schema();
    bool use_wal();
    std::optional<std::int64_t> user_version(); // nullopt when it cannot be read
    bool holds_other_tables();
    void move_aside();
    void report(LibraryProblem problem);
    void report(const SqliteError& error); // the file is unusable: why
    void report_system(int os_error);      // the file is unusable: a system call refused
    std::vector<LibraryEntry> select(std::string_view where, std::string_view site, std::string_view post_id);
    bool write(const char* sql, const std::function<void(class SqliteStatement&)>& bind);

    std::filesystem::path m_file;
    std::mutex m_mutex;
    std::unique_ptr<SqliteDatabase> m_db;
    bool m_left_alone = false; // a newer or another program's file: never used by this object
    bool m_failure_reported = false;
    std::optional<LibraryProblem> m_failure;
    ProblemHandler m_handler;
};

// The library file of this user: $XDG_DATA_HOME/lumavex/library.sqlite3, or
// ~/.local/share/lumavex/library.sqlite3 when XDG_DATA_HOME is unset or not absolute; empty
// when HOME is not set either (a Library of an empty path reports no_location). Both front
// ends and their tests take it from here.
std::filesystem::path default_library_file();

// The present time as the library writes it: "2026-01-15T10:30:12Z".
std::string library_time_now();

} // namespace lumavex
