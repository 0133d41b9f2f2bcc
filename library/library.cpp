/*
 * Keeps the download library in one SQLite file: a downloads table with a row per novel fetched or
 * being fetched, and a queue table of transfers not yet ended. The reading and writing members
 * take m_mutex and ask connection for the database. connection opens the file on first need, moves
 * a damaged file aside and tries once more, then brings the schema up to schema_version. Failures
 * go to report, which keeps the first one and hands only that one, plus each moved-aside notice,
 * to the handler.
 */
#include "library/library.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "library/site_identity_migration.h"
#include "library/sqlite.h"
#include "platform/files.h"
#include "platform/user_folders.h"

namespace lumavex {

namespace {

// Step N takes a file of schema N - 1 to schema N. A file of schema 0 is a new one.
const char* const migrations[] = {
    // 1: one row per site and post id. Paths are the system's bytes (BLOB), texts UTF-8.
    "CREATE TABLE downloads ("
    "  site TEXT NOT NULL,"
    "  post_id TEXT NOT NULL,"
    "  title TEXT NOT NULL DEFAULT '',"
    "  author TEXT NOT NULL DEFAULT '',"
    "  size TEXT NOT NULL DEFAULT '',"
    "  file BLOB NOT NULL,"
    "  bytes INTEGER NOT NULL DEFAULT 0,"
    "  state TEXT NOT NULL CHECK (state IN ('partial', 'complete', 'broken', 'missing')),"
    "  sha256 TEXT,"
    "  epub BLOB,"
    "  started TEXT NOT NULL,"
    "  finished TEXT,"
    "  PRIMARY KEY (site, post_id))",
    // 2: the window's transfers that have not ended, in the order they were queued.
    "CREATE TABLE queue ("
    "  site TEXT NOT NULL,"
    "  post_id TEXT NOT NULL,"
    "  title TEXT NOT NULL DEFAULT '',"
    "  author TEXT NOT NULL DEFAULT '',"
    "  size TEXT NOT NULL DEFAULT '',"
    "  synopsis TEXT NOT NULL DEFAULT '',"
    "  file_title TEXT NOT NULL DEFAULT '',"
    "  folder BLOB NOT NULL,"
    "  mirror INTEGER NOT NULL DEFAULT 0,"
    "  make_book INTEGER NOT NULL DEFAULT 0,"
    "  paused INTEGER NOT NULL DEFAULT 0,"
    "  position INTEGER NOT NULL,"
    "  PRIMARY KEY (site, post_id))",
    // 3: rows keyed by the site's identity, the address kept beside it (see site_identity.h);
    // the listing facts of each download.
    schema_3_migration,
};
// Entry N takes schema N to N + 1, so prepare_schema runs migrations[current] onward; a new schema
// needs a text appended here together with a higher schema_version, or this does not compile.
static_assert(std::size(migrations) == Library::schema_version);

// entry_of reads these by position, site at 0 through chapter_changes at 20, so adding or moving a
// column means changing both. The trailing space lets select append its WHERE or ORDER BY clause.
constexpr const char* columns =
    "SELECT site, post_id, title, author, size, file, bytes, state, sha256, epub, started, finished, address, "
    "published, synopsis, category, listed_size, listed_published, previous_file, previous_sha256, chapter_changes "
    "FROM downloads ";

// A path is stored as its native bytes in a BLOB, so a name that is not valid UTF-8 comes back
// unchanged when entry_of rebuilds it.
std::string_view path_bytes(const std::filesystem::path& path)
{
    return path.native();
}

LibraryEntry entry_of(const SqliteStatement& row)
{
    LibraryEntry entry;
    entry.site = row.text(0);
    entry.post_id = row.text(1);
    entry.title = row.text(2);
    entry.author = row.text(3);
    entry.size = row.text(4);
    entry.file = std::filesystem::path(row.blob(5));
    entry.bytes = row.integer(6);
    // A state text that is none of the four names reads as broken, so a row never yields a state
    // outside the enumeration.
    entry.state = state_from_name(row.text(7)).value_or(LibraryState::broken);
    entry.sha256 = row.text(8);
    entry.epub = std::filesystem::path(row.blob(9));
    entry.started = row.text(10);
    entry.finished = row.text(11);
    entry.address = row.text(12);
    entry.published = row.text(13);
    entry.synopsis = row.text(14);
    entry.category = row.text(15);
    entry.listed_size = row.text(16);
    entry.listed_published = row.text(17);
    entry.previous_file = std::filesystem::path(row.blob(18));
    entry.previous_sha256 = row.text(19);
    entry.chapter_changes = row.text(20);
    return entry;
}

std::string utc_time(const char* format)
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, format, &parts);
    return text;
}

// The results that mean the file's contents are bad rather than out of reach; open_file moves such
// a file aside instead of giving up.
bool is_damage(int result)
{
    return result == SQLITE_NOTADB || result == SQLITE_CORRUPT;
}

} // namespace

std::string_view state_name(LibraryState state)
{
    switch (state) {
    case LibraryState::partial:
        return "partial";
    case LibraryState::complete:
        return "complete";
    case LibraryState::broken:
        return "broken";
    case LibraryState::missing:
        return "missing";
    }
    return "broken";
}

// Matches the text against each state's name in turn; any other text, a different case included,
// gives none.
std::optional<LibraryState> state_from_name(std::string_view name)
{
    for (LibraryState state : {LibraryState::partial, LibraryState::complete, LibraryState::broken, LibraryState::missing})
        if (state_name(state) == name)
            return state;
    return std::nullopt;
}

// A missing or broken row gives none, and so does a complete or partial one whose file is gone or
// is not a regular file; an error while checking counts as gone.
std::optional<LibraryState> on_disk_state(const LibraryEntry& entry)
{
    if (entry.state != LibraryState::complete && entry.state != LibraryState::partial)
        return std::nullopt;
    std::error_code error;
    if (!std::filesystem::is_regular_file(entry.file, error))
        return std::nullopt;
    return entry.state;
}

std::filesystem::path default_library_file()
{
    const std::string base = user_data_folder();
    if (base.empty())
        return {};
    return std::filesystem::path(std::u8string(base.begin(), base.end())) / "lumavex" / "library.sqlite3";
}

std::string library_time_now()
{
    return utc_time("%Y-%m-%dT%H:%M:%SZ");
}

Library::Library(std::filesystem::path file) : m_file(std::move(file)) {}

Library::~Library() = default;

void Library::set_problem_handler(ProblemHandler handler)
{
    // The handler is called from report, which select, write and queue reach with m_mutex held.
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

namespace {

// What SQLite's primary result code says of the library file.
LibraryCause cause_of(int code)
{
    switch (code) {
    case SQLITE_CANTOPEN:
        return LibraryCause::cannot_open;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return LibraryCause::locked;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return LibraryCause::read_only;
    case SQLITE_FULL:
        return LibraryCause::no_room;
    case SQLITE_IOERR:
        return LibraryCause::io_error;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return LibraryCause::damaged;
    default:
        return LibraryCause::other;
    }
}

} // namespace

// Every SQLite failure counts as unusable; cause_of sorts its code, so SQLITE_FULL becomes no_room
// and an unlisted code other.
void Library::report(const SqliteError& error)
{
    LibraryProblem problem;
    problem.kind = LibraryProblemKind::unusable;
    problem.cause = cause_of(error.code);
    problem.sqlite_code = error.code;
    problem.os_error = error.os_error;
    report(std::move(problem));
}

void Library::report_system(int os_error)
{
    LibraryProblem problem;
    problem.kind = LibraryProblemKind::unusable;
    problem.cause = LibraryCause::system;
    problem.os_error = os_error;
    report(std::move(problem));
}

// Every problem is stamped with the library's path. For all kinds but moved_aside, the first is
// kept in m_failure and only that one reaches the handler; a moved_aside notice skips both steps,
// so it is passed on even after a failure.
void Library::report(LibraryProblem problem)
{
    problem.path = m_file;
    if (problem.kind != LibraryProblemKind::moved_aside) {
        if (!m_failure)
            m_failure = problem;
        if (m_failure_reported)
            return;
        m_failure_reported = true;
    }
    if (m_handler)
        m_handler(problem);
}

std::optional<LibraryProblem> Library::failure()
{
    std::lock_guard lock(m_mutex);
    return m_failure;
}

SqliteDatabase* Library::connection(bool create)
{
    if (m_db || m_left_alone)
        return m_db.get();
    // An empty path is reported once as no_location and then left alone, so every later call gets
    // nullptr at once.
    if (m_file.empty()) {
        m_left_alone = true;
        LibraryProblem problem;
        problem.kind = LibraryProblemKind::no_location;
        report(std::move(problem));
        return nullptr;
    }
    std::error_code error;
    // A read of a library that does not exist yet opens and reports nothing, so readers get empty
    // results until the first write makes the file.
    if (!create && !std::filesystem::exists(m_file, error))
        return nullptr;
    open_file(create);
    return m_db.get();
}

namespace {

// Makes the library's folders (0700) and an empty file of mode 0600 for SQLite to fill, so
// that the file and the journal files SQLite gives its mode are the user's alone; an
// existing file is left as it is. Returns 0, or the errno of the call that failed.
int make_private_file(const std::filesystem::path& file)
{
    if (const int made = make_private_folders(file.parent_path()); made != 0)
        return made;
    // With O_EXCL a file already there gives EEXIST, taken as success, so fchmod only touches a
    // file this call made.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600); // the umask may have taken more
        ::close(fd);
    } else if (errno != EEXIST) {
        return errno;
    }
    return 0;
}

} // namespace

bool Library::open_file(bool create)
{
    // Two attempts at most: the second happens only after the first found a damaged file and
    // called move_aside.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The first attempt makes the file only when the caller may create it; a retry must, since
        // the damaged file was just renamed away, and it opens with create too.
        if (create || attempt > 0) {
            if (const int made = make_private_file(m_file); made != 0) {
                report_system(made);
                return false;
            }
        }
        auto opened = SqliteDatabase::open(m_file, create || attempt > 0);
        if (!opened.ok()) {
            report(opened.error());
            return false;
        }
        m_db = std::move(opened.value());
        // SQLite then waits up to busy_timeout for another process's lock before a statement fails
        // with SQLITE_BUSY.
        sqlite3_busy_timeout(m_db->handle(), static_cast<int>(busy_timeout.count()));

        // A file that is no database, or a damaged one, shows here: its pages are read. The
        // statement ends before anything else, so that it holds no read transaction open.
        int result = 0;
        bool damaged = false;
        {
            SqliteStatement check(*m_db, "PRAGMA quick_check");
            result = check.step();
            damaged = is_damage(result) || (result == SQLITE_ROW && check.text(0) != "ok");
        }
        // quick_check gave neither a row nor a damage code, for instance a lock or I/O error: it
        // is reported, and the connection is dropped so a later call can try again.
        if (!damaged && result != SQLITE_ROW) {
            report(m_db->last_error());
            m_db.reset();
            return false;
        }
        // The connection closes first so nothing holds the file while it is renamed; after a
        // successful rename the next attempt makes a new empty file in its place.
        if (damaged) {
            m_db.reset();
            move_aside();
            continue;
        }
        // A schema that cannot be used drops the connection; for a newer or foreign one,
        // prepare_schema has also set m_left_alone.
        if (prepare_schema())
            return true;
        m_db.reset();
        return false;
    }
    return false;
}

// Sorts the file by user_version: newer than this program, made by another program, current, or
// older and to be migrated. A new file reads 0 with no tables, so all three steps run in one
// transaction and the version becomes 3, the length of migrations.
bool Library::prepare_schema()
{
    const std::optional<std::int64_t> found = user_version();
    if (!found) {
        report(m_db->last_error());
        return false;
    }
    LibraryProblem left_alone;
    left_alone.schema = *found;
    if (*found > schema_version) {
        m_left_alone = true;
        left_alone.kind = LibraryProblemKind::newer_schema;
        report(std::move(left_alone));
        return false;
    }
    // A negative version, or version 0 with tables in it, is a database another program
    // made: it is not ours to change.
    if (*found < 0 || (*found == 0 && holds_other_tables())) {
        m_left_alone = true;
        left_alone.kind = LibraryProblemKind::foreign_schema;
        report(std::move(left_alone));
        return false;
    }
    if (*found == schema_version)
        return use_wal();

    // Another process may be migrating the same file: the write lock is taken first and the
    // version read again under it.
    if (m_db->execute("BEGIN IMMEDIATE") != SQLITE_OK) {
        report(m_db->last_error());
        return false;
    }
    // A version that cannot be read becomes -1 and fails the range check. When another process has
    // just migrated, current equals schema_version: no step runs and the same version is written
    // again.
    const std::int64_t current = user_version().value_or(-1);
    bool ok = current >= 0 && current <= schema_version;
    for (std::int64_t step = current; ok && step < schema_version; ++step)
        ok = m_db->execute(migrations[step]) == SQLITE_OK;
    // The version is written in the same transaction as the steps, so a failure leaves the old
    // tables with the old number.
    ok = ok && m_db->execute(("PRAGMA user_version=" + std::to_string(schema_version)).c_str()) == SQLITE_OK;
    // The error is reported before ROLLBACK, which could otherwise change last_error.
    if (!ok || m_db->execute("COMMIT") != SQLITE_OK) {
        report(m_db->last_error());
        m_db->execute("ROLLBACK");
        return false;
    }
    // Only a file that was below schema 3 before this call gets this step, and only after the
    // commit.
    if (current < 3)
        move_covers_to_identities(*m_db, m_file);
    return use_wal();
}

std::optional<std::int64_t> Library::user_version()
{
    SqliteStatement version(*m_db, "PRAGMA user_version");
    if (version.step() != SQLITE_ROW)
        return std::nullopt;
    return version.integer(0);
}

bool Library::holds_other_tables()
{
    // sqlite_master lists every table, index, view and trigger, so any one of them counts, while a
    // file with none is a new one to set up.
    SqliteStatement tables(*m_db, "SELECT count(*) FROM sqlite_master");
    return tables.step() == SQLITE_ROW && tables.integer(0) > 0;
}

bool Library::use_wal()
{
    // WAL lets readers go on while another process writes; NORMAL syncs at checkpoints only,
    // which a crash cannot turn into a damaged file. The mode stays with the file once it
    // holds a table; a new, empty file is given it after the migration.
    m_db->execute("PRAGMA journal_mode=WAL");
    m_db->execute("PRAGMA synchronous=NORMAL");
    return true;
}

void Library::move_aside()
{
    const std::string stamp = utc_time("%Y%m%dT%H%M%SZ");
    std::filesystem::path aside;
    std::error_code error;
    for (int n = 1;; ++n) {
        aside = m_file;
        aside += ".corrupt-" + stamp + (n > 1 ? "-" + std::to_string(n) : "");
        if (!std::filesystem::exists(aside, error))
            break;
    }
    std::filesystem::rename(m_file, aside, error);
    // A failed rename is reported as a system problem, and the journal files stay where they are.
    if (error) {
        report_system(error.value());
        return;
    }
    // The journal files belong to the damaged file: they go with it, so the new one starts clean.
    for (const char* suffix : {"-wal", "-shm"}) {
        std::filesystem::path from = m_file;
        from += suffix;
        std::filesystem::path to = aside;
        to += suffix;
        std::error_code ignored;
        if (std::filesystem::exists(from, ignored))
            std::filesystem::rename(from, to, ignored);
    }
    // The notice names where the file went; report passes it on even after an earlier failure.
    LibraryProblem moved;
    moved.kind = LibraryProblemKind::moved_aside;
    moved.moved_to = aside;
    report(std::move(moved));
}

// Runs columns plus the clause on a connection that never creates the file. ?1 is bound only for a
// non-empty site and ?2 only for a non-empty post id, so a clause must use those numbers; an
// unbound parameter is NULL, so find with an empty site matches no row.
std::vector<LibraryEntry> Library::select(std::string_view where, std::string_view site, std::string_view post_id)
{
    std::lock_guard lock(m_mutex);
    std::vector<LibraryEntry> found;
    SqliteDatabase* db = connection(false);
    if (db == nullptr)
        return found;
    SqliteStatement query(*db, std::string(columns) + std::string(where));
    if (!site.empty())
        query.bind(1, site);
    if (!post_id.empty())
        query.bind(2, post_id);
    int result;
    while ((result = query.step()) == SQLITE_ROW)
        found.push_back(entry_of(query));
    // A step that ends in an error reports it, yet the rows read before it are still returned.
    if (result != SQLITE_DONE)
        report(db->last_error());
    return found;
}

std::vector<LibraryEntry> Library::entries()
{
    // length(post_id) first puts numeric ids in number order: "9" before "10", where text order
    // alone would put "10" first.
    return select("ORDER BY site, length(post_id), post_id", {}, {});
}

std::vector<LibraryEntry> Library::entries_of_site(std::string_view site)
{
    return select("WHERE site = ?1 ORDER BY length(post_id), post_id", site, {});
}

std::optional<LibraryEntry> Library::find(std::string_view site, std::string_view post_id)
{
    std::vector<LibraryEntry> found = select("WHERE site = ?1 AND post_id = ?2", site, post_id);
    if (found.empty())
        return std::nullopt;
    return std::move(found.front());
}

// Opens the file, making it when needed, lets the caller bind, and steps once. True only when a
// row changed: an UPDATE or DELETE that matches nothing gives false without a report, as does a
// library that cannot be used.
bool Library::write(const char* sql, const std::function<void(SqliteStatement&)>& bind)
{
    std::lock_guard lock(m_mutex);
    SqliteDatabase* db = connection(true);
    if (db == nullptr)
        return false;
    SqliteStatement statement(*db, sql);
    bind(statement);
    if (statement.step() != SQLITE_DONE) {
        report(db->last_error());
        return false;
    }
    return sqlite3_changes(db->handle()) > 0;
}

namespace {

// Inserts the row or updates it; an empty title, author or size keeps the known one.
constexpr const char* upsert_head =
    "INSERT INTO downloads (site, post_id, title, author, size, file, bytes, state, sha256, started, finished, address,"
    "  published, synopsis, category) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15) "
    "ON CONFLICT (site, post_id) DO UPDATE SET "
    "  published = CASE WHEN excluded.published <> '' THEN excluded.published ELSE published END,"
    "  synopsis = CASE WHEN excluded.synopsis <> '' THEN excluded.synopsis ELSE synopsis END,"
    "  category = CASE WHEN excluded.category <> '' THEN excluded.category ELSE category END,"
    "  address = CASE WHEN excluded.address <> '' THEN excluded.address ELSE address END,"
    "  title = CASE WHEN excluded.title <> '' THEN excluded.title ELSE title END,"
    "  author = CASE WHEN excluded.author <> '' THEN excluded.author ELSE author END,"
    "  size = CASE WHEN excluded.size <> '' THEN excluded.size ELSE size END,"
    "  file = excluded.file, bytes = excluded.bytes, state = excluded.state, sha256 = excluded.sha256,";

// Binds what every upsert shares; 8 to 11 (state, sha256, started, finished) are bound by each
// caller, whose tail of the SQL decides how started and finished change. In the update, an empty
// new title, author, size, address, published, synopsis or category keeps the stored one.
void bind_novel(SqliteStatement& s, const LibraryEntry& novel, const std::filesystem::path& file, std::int64_t bytes)
{
    s.bind(1, novel.site).bind(2, novel.post_id).bind(3, novel.title).bind(4, novel.author).bind(5, novel.size);
    s.bind_blob(6, path_bytes(file)).bind(7, bytes).bind(12, novel.address);
    s.bind(13, novel.published).bind(14, novel.synopsis).bind(15, novel.category);
}

} // namespace

// Every SET expression sees the row as it was before, so file in the CASE is the old file.
// Resuming the same file at 4096 bytes keeps started; starting over at 0 bytes, or into another
// file, takes the new time. The digest and finish time are cleared.
bool Library::record_started(const LibraryEntry& novel, const std::filesystem::path& file, std::int64_t bytes)
{
    // A file resumed keeps the time its first byte was asked for.
    static const std::string sql = std::string(upsert_head)
        + "  started = CASE WHEN excluded.bytes > 0 AND file = excluded.file THEN started ELSE excluded.started END,"
          "  finished = NULL";
    const std::string now = library_time_now();
    return write(sql.c_str(), [&](SqliteStatement& s) {
        bind_novel(s, novel, file, bytes);
        s.bind(8, state_name(LibraryState::partial)).bind_null(9).bind(10, now).bind_null(11);
    });
}

// started is bound but used only when the row is new, since this tail leaves it out of the update.
// finished gets the time only for a complete end and is cleared otherwise; an empty digest is
// stored as NULL.
bool Library::record_ended(const LibraryEntry& novel, const std::filesystem::path& file, std::int64_t bytes,
                           LibraryState state, std::string_view sha256)
{
    static const std::string sql = std::string(upsert_head) + "  finished = excluded.finished";
    const std::string now = library_time_now();
    const bool complete = state == LibraryState::complete;
    return write(sql.c_str(), [&](SqliteStatement& s) {
        bind_novel(s, novel, file, bytes);
        s.bind(8, state_name(state)).bind(10, now);
        if (sha256.empty())
            s.bind_null(9);
        else
            s.bind(9, sha256);
        if (complete)
            s.bind(11, now);
        else
            s.bind_null(11);
    });
}

// Touches only the file, size and state of a row that exists; digest, book path and times stay,
// and no row gives false.
bool Library::update_file(std::string_view site, std::string_view post_id, const std::filesystem::path& file,
                          std::int64_t bytes, LibraryState state)
{
    return write("UPDATE downloads SET file = ?3, bytes = ?4, state = ?5 WHERE site = ?1 AND post_id = ?2",
                 [&](SqliteStatement& s) {
                     s.bind(1, site).bind(2, post_id).bind_blob(3, path_bytes(file)).bind(4, bytes);
                     s.bind(5, state_name(state));
                 });
}

// Unlike the upsert, this fills only facts that are still empty and never replaces a known one;
// the WHERE skips a row with nothing empty, so false also means there was nothing to fill.
bool Library::fill_facts(const LibraryEntry& novel)
{
    return write("UPDATE downloads SET"
                 "  title = CASE WHEN title = '' THEN ?3 ELSE title END,"
                 "  author = CASE WHEN author = '' THEN ?4 ELSE author END,"
                 "  size = CASE WHEN size = '' THEN ?5 ELSE size END,"
                 "  published = CASE WHEN published = '' THEN ?6 ELSE published END,"
                 "  synopsis = CASE WHEN synopsis = '' THEN ?7 ELSE synopsis END,"
                 "  category = CASE WHEN category = '' THEN ?8 ELSE category END "
                 "WHERE site = ?1 AND post_id = ?2 AND (title = '' OR author = '' OR size = '' OR published = ''"
                 "  OR synopsis = '' OR category = '')",
                 [&](SqliteStatement& s) {
                     s.bind(1, novel.site).bind(2, novel.post_id).bind(3, novel.title).bind(4, novel.author);
                     s.bind(5, novel.size).bind(6, novel.published).bind(7, novel.synopsis).bind(8, novel.category);
                 });
}

bool Library::set_epub(std::string_view site, std::string_view post_id, const std::filesystem::path& epub)
{
    return write("UPDATE downloads SET epub = ?3 WHERE site = ?1 AND post_id = ?2", [&](SqliteStatement& s) {
        s.bind(1, site).bind(2, post_id).bind_blob(3, path_bytes(epub));
    });
}

// Reads without creating the file, like select, and returns the rows in position order.
std::vector<QueuedNovel> Library::queue()
{
    std::lock_guard lock(m_mutex);
    std::vector<QueuedNovel> found;
    SqliteDatabase* db = connection(false);
    if (db == nullptr)
        return found;
    SqliteStatement query(*db, "SELECT site, post_id, title, author, size, synopsis, file_title, folder, mirror, "
                               "make_book, paused FROM queue ORDER BY position");
    int result;
    while ((result = query.step()) == SQLITE_ROW) {
        QueuedNovel novel;
        novel.site = query.text(0);
        novel.post_id = query.text(1);
        novel.title = query.text(2);
        novel.author = query.text(3);
        novel.size = query.text(4);
        novel.synopsis = query.text(5);
        novel.file_title = query.text(6);
        novel.folder = std::filesystem::path(query.blob(7));
        novel.mirror = static_cast<int>(query.integer(8));
        novel.make_book = query.integer(9) != 0;
        novel.paused = query.integer(10) != 0;
        found.push_back(std::move(novel));
    }
    if (result != SQLITE_DONE)
        report(db->last_error());
    return found;
}

// A new row gets one past the highest position, or 1 in an empty queue, since coalesce turns the
// max of no rows into 0; position is absent from the DO UPDATE list. Removed rows leave gaps,
// which ORDER BY position does not mind.
bool Library::queue_put(const QueuedNovel& novel)
{
    // A novel queued again keeps its place.
    return write("INSERT INTO queue (site, post_id, title, author, size, synopsis, file_title, folder, mirror, "
                 "make_book, paused, position) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, (SELECT coalesce(max(position), 0) + 1 FROM queue)) "
                 "ON CONFLICT (site, post_id) DO UPDATE SET title = excluded.title, author = excluded.author,"
                 "  size = excluded.size, synopsis = excluded.synopsis, file_title = excluded.file_title,"
                 "  folder = excluded.folder, mirror = excluded.mirror, make_book = excluded.make_book,"
                 "  paused = excluded.paused",
                 [&](SqliteStatement& s) {
                     s.bind(1, novel.site).bind(2, novel.post_id).bind(3, novel.title).bind(4, novel.author);
                     s.bind(5, novel.size).bind(6, novel.synopsis).bind(7, novel.file_title);
                     s.bind_blob(8, path_bytes(novel.folder)).bind(9, novel.mirror);
                     s.bind(10, novel.make_book ? 1 : 0).bind(11, novel.paused ? 1 : 0);
                 });
}

bool Library::queue_remove(std::string_view site, std::string_view post_id)
{
    return write("DELETE FROM queue WHERE site = ?1 AND post_id = ?2",
                 [&](SqliteStatement& s) { s.bind(1, site).bind(2, post_id); });
}

bool Library::forget(std::string_view site, std::string_view post_id)
{
    // Deletes only the downloads row; any queue row and any file stay.
    return write("DELETE FROM downloads WHERE site = ?1 AND post_id = ?2",
                 [&](SqliteStatement& s) { s.bind(1, site).bind(2, post_id); });
}

} // namespace lumavex
