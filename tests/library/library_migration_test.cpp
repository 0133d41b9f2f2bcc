// A library of the schema before site identities, opened by this program: every row kept,
// keyed by the site's identity with the address it came from beside it, the window's queue
// too, and the covers kept under the addresses found again.
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "catalogue/site_identity.h"
#include "library/cover_store.h"
#include "library/library.h"
#include "library/sqlite.h"
#include "support/file_content.h"

using namespace lumavex;

namespace {

// The tables of schema 2 as that version made them, with rows it could have written: novel 7
// of two addresses of the site (the later download must take the identity), novel 8 of one.
constexpr const char* schema_2_library =
    "CREATE TABLE downloads (site TEXT NOT NULL, post_id TEXT NOT NULL, title TEXT NOT NULL DEFAULT '',"
    "  author TEXT NOT NULL DEFAULT '', size TEXT NOT NULL DEFAULT '', file BLOB NOT NULL,"
    "  bytes INTEGER NOT NULL DEFAULT 0,"
    "  state TEXT NOT NULL CHECK (state IN ('partial', 'complete', 'broken', 'missing')), sha256 TEXT, epub BLOB,"
    "  started TEXT NOT NULL, finished TEXT, PRIMARY KEY (site, post_id));"
    "CREATE TABLE queue (site TEXT NOT NULL, post_id TEXT NOT NULL, title TEXT NOT NULL DEFAULT '',"
    "  author TEXT NOT NULL DEFAULT '', size TEXT NOT NULL DEFAULT '', synopsis TEXT NOT NULL DEFAULT '',"
    "  file_title TEXT NOT NULL DEFAULT '', folder BLOB NOT NULL, mirror INTEGER NOT NULL DEFAULT 0,"
    "  make_book INTEGER NOT NULL DEFAULT 0, paused INTEGER NOT NULL DEFAULT 0, position INTEGER NOT NULL,"
    "  PRIMARY KEY (site, post_id));"
    "INSERT INTO downloads VALUES ('https://old.example', '7', '旧站的书', '甲', '1.2 MB', '/b/7.zip', 1200,"
    "  'complete', 'aa', '/b/7.epub', '2026-01-01T00:00:00Z', '2026-01-01T00:01:00Z');"
    "INSERT INTO downloads VALUES ('https://new.example', '7', '新站的书', '甲', '1.3 MB', '/c/7.zip', 1300,"
    "  'complete', 'bb', NULL, '2026-03-01T00:00:00Z', '2026-03-01T00:01:00Z');"
    "INSERT INTO downloads VALUES ('https://old.example', '8', '', '', '', '/b/8.zip', 50, 'partial', NULL, NULL,"
    "  '2026-02-01T00:00:00Z', NULL);"
    "INSERT INTO queue VALUES ('https://old.example', '9', '排队', '', '', '', '', '/b', 0, 1, 1, 1);"
    "PRAGMA user_version = 2;";

class LibraryMigration : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path() / ("lumavex-migration-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        file = folder / "library.sqlite3";
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::filesystem::path folder;
    std::filesystem::path file;
};

} // namespace

TEST_F(LibraryMigration, EveryRowIsKeptUnderTheSitesIdentityWithItsAddress)
{
    {
        const auto db = SqliteDatabase::open(file, true);
        ASSERT_TRUE(db.ok()) << "SQLite code " << db.error().code;
        ASSERT_EQ(db.value()->execute(schema_2_library), 0);
    }
    const CoverStore covers(covers_folder_of(file));
    ASSERT_TRUE(covers.keep("https://old.example", "8", "picture of 8"));

    Library library(file);
    const std::vector<LibraryEntry> rows = library.entries();
    ASSERT_FALSE(library.failure());
    ASSERT_EQ(rows.size(), 3u) << "every row kept";

    const struct {
        std::string site, post_id, address, title;
    } expected[] = {
        // The older row of novel 7 keeps its address as its key: listed, but no mark of the site.
        {"https://old.example", "7", "https://old.example", "旧站的书"},
        {"site", "7", "https://new.example", "新站的书"},
        {"site", "8", "https://old.example", ""},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].site, expected[i].site);
        EXPECT_EQ(rows[i].post_id, expected[i].post_id);
        EXPECT_EQ(rows[i].address, expected[i].address);
        EXPECT_EQ(rows[i].title, expected[i].title);
    }
    EXPECT_EQ(library.find("site", "7")->sha256, "bb");
    EXPECT_EQ(library.find("site", "8")->state, LibraryState::partial);

    const std::vector<QueuedNovel> queue = library.queue();
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue[0].site, "site");
    EXPECT_TRUE(queue[0].paused);

    EXPECT_EQ(test::file_content(covers.file_of("site", "8")), "picture of 8") << "the cover follows its row";

    // A new download of the site, from yet another address, is the same row.
    LibraryEntry moved;
    moved.site = std::string(catalogue_site_identity);
    moved.post_id = "8";
    moved.address = "https://third.example";
    ASSERT_TRUE(library.record_ended(moved, "/b/8.zip", 80, LibraryState::complete, "cc"));
    EXPECT_EQ(library.entries().size(), 3u);
    EXPECT_EQ(library.find("site", "8")->address, "https://third.example");
}

TEST(SiteIdentity, TheDemoServedHereIsDemoAndAnyAddressIsTheSite)
{
    const struct {
        const char* root;
        const char* local;
        const char* identity;
    } cases[] = {
        {"http://127.0.0.1:4567", "127.0.0.1:4567", "demo"},
        {"http://127.0.0.1:4567", "", "site"},         // a demo site another program serves
        {"http://127.0.0.1:4568", "127.0.0.1:4567", "site"},
        {"https://novels.example", "127.0.0.1:4567", "site"},
        {"https://mirror.example:8443", "", "site"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root);
        SiteOptions site;
        site.site_root = from_utf8(c.root);
        site.local_host = from_utf8(c.local);
        EXPECT_EQ(site_identity(site), c.identity);
    }
}
