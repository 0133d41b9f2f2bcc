// The download library on its own: the schema and its version, rows as downloads write them,
// a damaged file moved aside, two processes writing at once, and the check of the files.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/file_content.h"
#include "library/file_digest.h"
#include "library/library.h"
#include "library/library_check.h"
#include "library/sqlite.h"

using namespace lumavex;

namespace {

using lumavex::test::file_content;
using lumavex::test::write_file;

// A folder of the test's own; the library file lies in it.
class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each folder carries the test's name and the process id, so tests of one run and runs
        // side by side do not share a library.
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = std::filesystem::temp_directory_path()
            / ("lumavex-library-" + std::string(test->name()) + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        // The data folder is not made here; the first write has to create it, which the first test
        // checks.
        file = folder / "data" / "library.sqlite3";
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // A library whose problems the test sees.
    std::unique_ptr<Library> open()
    {
        auto library = std::make_unique<Library>(file);
        library->set_problem_handler([this](const LibraryProblem& p) { problems.push_back(p); });
        return library;
    }

    static LibraryEntry novel(const std::string& id, const std::string& title = {})
    {
        LibraryEntry entry;
        entry.site = "http://127.0.0.1:8391";
        entry.post_id = id;
        entry.title = title;
        return entry;
    }

    // A value read with SQL of the test's own.
    std::string sql_value(const std::string& sql)
    {
        // A failed open comes back as text carrying the SQLite code, so a failed expectation shows
        // why instead of calling value() on a failed outcome.
        auto db = SqliteDatabase::open(file, false);
        if (!db.ok())
            return "cannot open: SQLite error " + std::to_string(db.error().code);
        SqliteStatement statement(*db.value(), sql);
        // Only the first column of the first row is read; a statement that yields no row reads as
        // "no row".
        return statement.step() == 100 /* SQLITE_ROW */ ? statement.text(0) : "no row";
    }

    std::filesystem::path folder;
    std::filesystem::path file;
    std::vector<LibraryProblem> problems;
};

} // namespace

TEST_F(LibraryTest, ReadingMakesNoFileAndTheFirstWriteMakesAVersionedWalFile)
{
    {
        auto library = open();
        EXPECT_TRUE(library->entries().empty());
        // An empty library finds nothing, and, as the next check shows, reading alone creates
        // neither the file nor its folder.
        EXPECT_FALSE(library->find(novel("1").site, "1"));
        EXPECT_FALSE(std::filesystem::exists(folder / "data")) << "a library nobody wrote to is no file";
        EXPECT_TRUE(library->record_started(novel("1", "云海"), folder / "1.zip", 0));
        ASSERT_TRUE(std::filesystem::exists(file));
    }
    EXPECT_EQ(sql_value("PRAGMA user_version"), std::to_string(Library::schema_version));
    EXPECT_EQ(sql_value("PRAGMA journal_mode"), "wal");
    EXPECT_TRUE(problems.empty());

    // A file of a newer schema is left as it is and not used.
    SqliteDatabase::open(file, false).value()->execute("PRAGMA user_version=99");
    // The bytes are kept to show the newer-schema file is not written to.
    const std::string before = file_content(file);
    auto library = open();
    EXPECT_TRUE(library->entries().empty());
    // Writing to a file of a newer schema is refused and returns false.
    EXPECT_FALSE(library->record_started(novel("2"), folder / "2.zip", 0));
    // entries() and record_started() both met the newer schema, yet the handler hears of it once.
    ASSERT_EQ(problems.size(), 1u) << "said once";
    EXPECT_EQ(problems[0].kind, LibraryProblemKind::newer_schema);
    EXPECT_EQ(problems[0].schema, 99);
    EXPECT_EQ(problems[0].path, file);
    EXPECT_EQ(file_content(file), before);
}

// The library holds what the user downloaded: its file, its journals and the folder made for
// it are the user's alone, whatever the umask lets through.
TEST_F(LibraryTest, ItsFilesAreTheUsersAlone)
{
    file = folder / "data" / "lumavex" / "library.sqlite3";
    // With the umask at zero, any restriction on the modes must come from the library itself; the
    // old umask is restored after the block.
    const mode_t umask_before = ::umask(0);
    {
        auto library = open();
        EXPECT_TRUE(library->record_started(novel("1"), folder / "1.zip", 0));
        struct stat status {};
        // The -wal and -shm files sit beside the database because it runs in WAL mode.
        for (const std::string suffix : {"", "-wal", "-shm"}) {
            SCOPED_TRACE("library.sqlite3" + suffix);
            ASSERT_EQ(::stat((file.string() + suffix).c_str(), &status), 0);
            // Masking with 07777 keeps the setuid, setgid and sticky bits in the comparison, so
            // 0600 means exactly read and write for the owner.
            EXPECT_EQ(status.st_mode & 07777, 0600u);
        }
        for (const std::filesystem::path& made : {folder / "data", folder / "data" / "lumavex"}) {
            SCOPED_TRACE(made.string());
            ASSERT_EQ(::stat(made.c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, 0700u);
        }
    }
    ::umask(umask_before);
    EXPECT_TRUE(problems.empty());
    // A library reopened on these owner-only files works without failure.
    EXPECT_FALSE(open()->failure());
}

TEST_F(LibraryTest, RowsFollowTheDownload)
{
    auto library = open();
    const std::filesystem::path zip = folder / "1.zip";
    ASSERT_TRUE(library->record_started(novel("1", "云海传说"), zip, 0));
    auto row = library->find(novel("1").site, "1");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->state, LibraryState::partial);
    EXPECT_EQ(row->title, "云海传说");
    EXPECT_EQ(row->file, zip);
    EXPECT_TRUE(row->finished.empty());
    // Twenty characters is the length of a UTC stamp such as 2000-01-01T00:00:00Z, the form
    // written below.
    EXPECT_EQ(row->started.size(), 20u) << row->started;

    // Cut off, then resumed without a title: the title and the first start stay.
    ASSERT_TRUE(library->record_ended(novel("1"), zip, 500, LibraryState::partial, ""));
    // Backdating started by hand lets a resumed start be told from a fresh one.
    SqliteDatabase::open(file, false).value()->execute("UPDATE downloads SET started = '2000-01-01T00:00:00Z'");
    // A start from offset 500 is a resume: started and the title stay, and bytes takes the offset.
    ASSERT_TRUE(library->record_started(novel("1"), zip, 500));
    row = library->find(novel("1").site, "1");
    EXPECT_EQ(row->started, "2000-01-01T00:00:00Z");
    EXPECT_EQ(row->title, "云海传说");
    EXPECT_EQ(row->bytes, 500);

    ASSERT_TRUE(library->record_ended(novel("1"), zip, 900, LibraryState::complete, std::string(64, 'a')));
    row = library->find(novel("1").site, "1");
    EXPECT_EQ(row->state, LibraryState::complete);
    EXPECT_EQ(row->sha256, std::string(64, 'a'));
    EXPECT_EQ(row->finished.size(), 20u);

    // Downloaded anew: a new start, the digest and the end forgotten.
    ASSERT_TRUE(library->record_started(novel("1"), zip, 0));
    row = library->find(novel("1").site, "1");
    EXPECT_NE(row->started, "2000-01-01T00:00:00Z");
    EXPECT_TRUE(row->sha256.empty());
    EXPECT_TRUE(row->finished.empty());

    // The same post id of another site is another novel; a title reaches SQL as a value only.
    LibraryEntry other = novel("1", "'); DROP TABLE downloads; --");
    other.site = "https://example.org";
    ASSERT_TRUE(library->record_started(other, folder / "other.zip", 0));
    EXPECT_EQ(library->entries().size(), 2u);
    EXPECT_EQ(library->entries_of_site("https://example.org").at(0).title, other.title);
    EXPECT_TRUE(library->forget(other.site, "1"));
    EXPECT_FALSE(library->forget(other.site, "1")) << "nothing left to forget";
    EXPECT_EQ(library->entries().size(), 1u);
    EXPECT_TRUE(problems.empty());
}

// A file that is no database, or a damaged one, is moved aside and a new one made.
TEST_F(LibraryTest, ADamagedFileIsMovedAsideAndANewOneMade)
{
    // A real library of several pages, to damage in different places.
    {
        auto library = open();
        // 200 rows with 100-character titles make a file larger than four 4096-byte pages, which
        // the next assertion requires.
        for (int i = 0; i < 200; ++i)
            library->record_started(novel(std::to_string(i), std::string(100, 'x')), folder / "f.zip", 0);
    }
    const std::string good = file_content(file);
    ASSERT_GT(good.size(), 4u * 4096);
    // Returns a copy of the good file with count bytes from offset from replaced by 0x55.
    const auto overwritten = [&](std::size_t from, std::size_t count) {
        std::string bytes = good;
        bytes.replace(from, count, std::string(count, '\x55'));
        return bytes;
    };
    // For the table page the offset is the start of the middle page plus 8: a file of 40,960 bytes
    // has 10 pages, 10/2*4096 = 20,480, so bytes from 20,488 on are overwritten.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"text", "this is no database, only some words\n"},
        {"the schema page", overwritten(100, 3000)},
        {"a table page", overwritten(good.size() / 4096 / 2 * 4096 + 8, 4000)},
        {"the header", overwritten(0, 16)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        problems.clear();
        // The folder is emptied of the previous case's file, its moved-aside copy and any
        // journals, so each case opens only the bytes written next.
        for (const auto& entry : std::filesystem::directory_iterator(folder / "data"))
            std::filesystem::remove(entry.path());
        write_file(file, c.bytes);

        auto library = open();
        EXPECT_TRUE(library->entries().size() < 200) << "the damage is found on reading";
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0].kind, LibraryProblemKind::moved_aside);
        const std::filesystem::path aside = problems[0].moved_to;
        EXPECT_EQ(aside.parent_path(), file.parent_path());
        // rfind with start 0 can only match at position 0, so this checks the name begins with
        // library.sqlite3.corrupt-.
        EXPECT_EQ(aside.filename().string().rfind("library.sqlite3.corrupt-", 0), 0u) << aside;
        EXPECT_EQ(file_content(aside), c.bytes) << "the damaged file is kept as it was";

        EXPECT_TRUE(library->entries().empty());
        EXPECT_TRUE(library->record_started(novel("7"), folder / "7.zip", 0)) << "the new file takes writes";
        EXPECT_EQ(library->entries().size(), 1u);
        // Writing to the new file raises no second problem.
        EXPECT_EQ(problems.size(), 1u);
    }
}

TEST_F(LibraryTest, AFailedWriteIsReportedOnceAndReturnsFalse)
{
    // A folder where the file should be: SQLite cannot open it.
    std::filesystem::create_directories(file);
    auto library = open();
    EXPECT_FALSE(library->record_started(novel("1"), folder / "1.zip", 0));
    // A second failed write also returns false but adds no problem beyond the first.
    EXPECT_FALSE(library->record_ended(novel("1"), folder / "1.zip", 5, LibraryState::complete, "x"));
    EXPECT_TRUE(library->entries().empty());
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].kind, LibraryProblemKind::unusable);
    EXPECT_EQ(problems[0].cause, LibraryCause::cannot_open);
    EXPECT_EQ(problems[0].path, file);
}

// Two processes (the window and the command line) each record 200 downloads at the same
// time; every row arrives.
TEST_F(LibraryTest, TwoProcessesWritingAtOnceLoseNothing)
{
    constexpr int per_process = 200;
    // The pipe is a start gate: each child blocks in read until every write end is closed, then
    // read returns 0 at end of file; any other result exits with 3.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    for (int process = 0; process < 2; ++process) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(go[1]);
            char start;
            if (::read(go[0], &start, 1) != 0) // both begin when the pipe closes
                ::_exit(3);
            Library library(file);
            bool reported = false;
            library.set_problem_handler([&reported](const LibraryProblem&) { reported = true; });
            bool ok = true;
            for (int i = 0; i < per_process; ++i) {
                // Ids are process*1000 + i, so the two children write 0 to 199 and 1000 to 1199
                // without overlap.
                const LibraryEntry entry = novel(std::to_string(process * 1000 + i), "书");
                const std::filesystem::path zip = folder / (entry.post_id + ".zip");
                // The call comes before && ok so every write runs even after one has failed.
                ok = library.record_started(entry, zip, 0) && ok;
                ok = library.record_ended(entry, zip, i, LibraryState::complete, std::string(64, 'f')) && ok;
            }
            ::_exit(ok && !reported ? 0 : 1);
        }
        children.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // A child exits 0 only when all its writes returned true and its handler heard nothing.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write failed or a problem was reported";
    }
    auto library = open();
    const std::vector<LibraryEntry> rows = library->entries();
    // 400 rows: both children's writes arrived, none lost to the other's.
    ASSERT_EQ(rows.size(), 2u * per_process);
    for (const LibraryEntry& row : rows)
        EXPECT_EQ(row.state, LibraryState::complete) << row.post_id;
    EXPECT_TRUE(problems.empty());
}

TEST_F(LibraryTest, TheCheckFindsWhatBecameOfEachFile)
{
    auto library = open();
    // add writes a file and records its end without a start; complete rows get the digest of the
    // bytes just written, partial ones an empty digest.
    const auto add = [&](const std::string& id, const std::string& bytes, LibraryState state) {
        const std::filesystem::path path = folder / (id + ".zip");
        write_file(path, bytes);
        library->record_ended(novel(id), path, static_cast<std::int64_t>(bytes.size()), state,
                              state == LibraryState::complete ? *sha256_of_file(path) : "");
        return path;
    };
    add("1", "whole", LibraryState::complete);
    const auto moved = add("2", "whole", LibraryState::complete);
    const auto changed = add("3", "whole", LibraryState::complete);
    const auto grown = add("4", "par", LibraryState::partial);
    const auto gone_part = add("5", "par", LibraryState::partial);
    // After these steps 2 is moved away, 3 keeps its size with other bytes, 4 grows from 3 to 7
    // bytes and 5 is deleted; 1 is untouched.
    std::filesystem::rename(moved, folder / "elsewhere.zip");
    write_file(changed, "WHOLE");
    write_file(grown, "partial");
    std::filesystem::remove(gone_part);

    const LibraryCheck first = check_library(*library);
    // All five rows are checked, but untouched row 1 gives no change.
    EXPECT_EQ(first.checked, 5u);
    std::vector<std::string> seen;
    for (const LibraryChange& c : first.changes)
        seen.push_back(c.after.post_id + " " + std::string(state_name(c.before.state)) + "->"
                       + std::string(state_name(c.after.state)) + " " + std::to_string(c.after.bytes));
    // The expected changes are listed in post id order, and after.bytes is what the check found or
    // kept: the missing 2 keeps 5, the grown 4 shows 7, the missing 5 keeps 3.
    EXPECT_EQ(seen, (std::vector<std::string>{"2 complete->missing 5", "3 complete->broken 5", "4 partial->partial 7",
                                              "5 partial->missing 3"}));
    EXPECT_EQ(library->find(novel("2").site, "2")->state, LibraryState::missing) << "written, not only said";

    // Moved back: whole again. A second check with nothing moved changes nothing.
    std::filesystem::rename(folder / "elsewhere.zip", moved);
    const LibraryCheck second = check_library(*library);
    // Only row 2 changes, from missing back to complete; the third check then finds nothing to
    // change.
    ASSERT_EQ(second.changes.size(), 1u);
    EXPECT_EQ(second.changes[0].after.state, LibraryState::complete);
    EXPECT_TRUE(check_library(*library).changes.empty());

    // A complete copy that still has its digest is known; one whose bytes changed is not.
    EXPECT_EQ(known_copy(*library, novel("1").site, "1").kind, KnownCopy::Kind::intact);
    // Same length with one letter changed, so the stored digest no longer matches.
    write_file(folder / "1.zip", "wholE");
    EXPECT_EQ(known_copy(*library, novel("1").site, "1").kind, KnownCopy::Kind::changed);
    // Row 4 was recorded partial with no digest, so it counts as no known copy.
    EXPECT_EQ(known_copy(*library, novel("1").site, "4").kind, KnownCopy::Kind::none) << "partial";
    EXPECT_EQ(known_copy(*library, novel("1").site, "9").kind, KnownCopy::Kind::none) << "unknown";
}

TEST(FileDigest, Sha256OfKnownInputs)
{
    const std::filesystem::path path = std::filesystem::temp_directory_path() / ("lumavex-digest-" + std::to_string(::getpid()));
    const struct {
        std::string bytes;
        std::string digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // Longer than one read of the file.
        {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        write_file(path, c.bytes);
        // value_or("none") turns a missing digest into text the comparison can show.
        EXPECT_EQ(sha256_of_file(path).value_or("none"), c.digest) << c.bytes.size() << " bytes";
    }
    std::filesystem::remove(path);
    // Once the file is removed there is no digest to give.
    EXPECT_FALSE(sha256_of_file(path));
}
