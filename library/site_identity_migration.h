#pragma once

#include <filesystem>

namespace lumavex {

class SqliteDatabase;

// The step from schema 2 to 3; it only adds. Rows were keyed by the address of the site; now by its
// identity, the address kept beside it. An old row's address cannot tell the program's own
// demo catalogue (served on a new loopback port each run) from the catalogue site, so every
// old row becomes the catalogue site's. Where two addresses hold the same post id, the row
// downloaded last takes the identity and the others keep their address as their key: every
// row stays, listed with the address it came from. Rows gain the listing facts, kept empty
// for old rows.
extern const char* const schema_3_migration;

// After that step: each cover kept under a row's address moves to its identity, so that the
// shelf still shows it. A cover that cannot be moved is only not shown.
void move_covers_to_identities(SqliteDatabase& db, const std::filesystem::path& library_file);

} // namespace lumavex
