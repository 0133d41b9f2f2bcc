#include "library/site_identity_migration.h"

#include <sqlite3.h>

#include "library/cover_store.h"
#include "library/sqlite.h"

namespace lumavex {

// SQL run as one batch to bring a file to schema 3. Each row's old `site` is kept in the new
// `address` column. Then, per post id, one row of `downloads` and one of `queue` take the identity
// 'site'. The other rows keep their address as their site. The listing, update and chapter columns
// are added with empty defaults.
const char* const schema_3_migration =
    "ALTER TABLE downloads ADD COLUMN address TEXT NOT NULL DEFAULT '';"
    "UPDATE downloads SET address = site;"
    "CREATE TEMP TABLE identity_rows AS SELECT d.rowid AS r FROM downloads d WHERE NOT EXISTS ("
    "  SELECT 1 FROM downloads o WHERE o.post_id = d.post_id AND o.rowid <> d.rowid AND ("
    "    coalesce(o.finished, o.started) > coalesce(d.finished, d.started)"
    "    OR (coalesce(o.finished, o.started) = coalesce(d.finished, d.started) AND o.rowid > d.rowid)));"
    "UPDATE downloads SET site = 'site' WHERE rowid IN (SELECT r FROM identity_rows);"
    "DROP TABLE identity_rows;"
    // The window's kept transfers: the one queued last of a post id takes the identity.
    "CREATE TEMP TABLE identity_rows AS SELECT q.rowid AS r FROM queue q WHERE NOT EXISTS ("
    "  SELECT 1 FROM queue o WHERE o.post_id = q.post_id AND o.rowid <> q.rowid AND o.position > q.position);"
    "UPDATE queue SET site = 'site' WHERE rowid IN (SELECT r FROM identity_rows);"
    "DROP TABLE identity_rows;"
    // What the site's listing said of the novel when it was downloaded (old rows: nothing),
    // what the last check for updates found there, and the copy an update replaced.
    "ALTER TABLE downloads ADD COLUMN published TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE downloads ADD COLUMN synopsis TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE downloads ADD COLUMN category TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE downloads ADD COLUMN listed_size TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE downloads ADD COLUMN listed_published TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE downloads ADD COLUMN previous_file BLOB;"
    "ALTER TABLE downloads ADD COLUMN previous_sha256 TEXT;"
    "ALTER TABLE downloads ADD COLUMN chapter_changes TEXT NOT NULL DEFAULT '';";

// Covers are filed by site and post id, and renamed rows still have theirs under the old site, now
// their `address`. Each such cover is moved to the name the row's identity gives.
void move_covers_to_identities(SqliteDatabase& db, const std::filesystem::path& library_file)
{
    const CoverStore covers(covers_folder_of(library_file));
    SqliteStatement rows(db, "SELECT site, post_id, address FROM downloads WHERE address <> '' AND site <> address");
    while (rows.step() == SQLITE_ROW) {
        const std::filesystem::path from = covers.file_of(rows.text(2), rows.text(1));
        const std::filesystem::path to = covers.file_of(rows.text(0), rows.text(1));
        std::error_code error;
        // The move is skipped when either name cannot be made, the old cover is absent, or the new
        // one exists already, so no existing cover is overwritten. A rename that fails leaves the
        // cover where it was.
        if (from.empty() || to.empty() || !std::filesystem::exists(from, error) || std::filesystem::exists(to, error))
            continue;
        std::filesystem::rename(from, to, error);
    }
}

} // namespace lumavex
