/*
 * Thin wrappers over the SQLite C API. SqliteDatabase owns one connection from open until it is
 * destroyed, and SqliteStatement prepares SQL on that connection's handle, binds parameters, steps
 * and reads columns. Every error code handed out is a primary code: open masks the low byte and
 * turns extended codes off for the connection. A statement must not outlive the database it was
 * prepared on, because it holds that connection's statement object until its own destruction.
 */
#include "library/sqlite.h"

#include <sqlite3.h>

namespace lumavex {

Result<std::unique_ptr<SqliteDatabase>, SqliteError> SqliteDatabase::open(const std::filesystem::path& file, bool create)
{
    sqlite3* db = nullptr;
    // The connection is guarded by its owner, so SQLite's own mutexes are left out.
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
    const int result = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
    if (result != SQLITE_OK) {
        // The low byte of an extended code is its primary code. SQLite usually hands back a
        // connection even when opening fails, so its errno is read from that connection and the
        // connection is closed here; closing a null handle does nothing.
        const SqliteError error{.code = result & 0xff, .os_error = db != nullptr ? sqlite3_system_errno(db) : 0};
        sqlite3_close_v2(db);
        return error;
    }
    // With extended codes off, errcode and step report primary codes only.
    sqlite3_extended_result_codes(db, 0);
    return std::unique_ptr<SqliteDatabase>(new SqliteDatabase(db));
}

SqliteDatabase::~SqliteDatabase()
{
    sqlite3_close_v2(m_db);
}

int SqliteDatabase::execute(const char* sql)
{
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
}

SqliteError SqliteDatabase::last_error() const
{
    return {.code = sqlite3_errcode(m_db) & 0xff, .os_error = sqlite3_system_errno(m_db)};
}

SqliteStatement::SqliteStatement(const SqliteDatabase& database, std::string_view sql)
{
    m_prepare_result = sqlite3_prepare_v2(database.handle(), sql.data(), static_cast<int>(sql.size()), &m_statement,
                                          nullptr);
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_statement);
}

SqliteStatement& SqliteStatement::bind(int index, std::string_view text)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the caller's view may end right
    // after bind.
    sqlite3_bind_text(m_statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::int64_t number)
{
    sqlite3_bind_int64(m_statement, index, number);
    return *this;
}

SqliteStatement& SqliteStatement::bind_blob(int index, std::string_view bytes)
{
    sqlite3_bind_blob(m_statement, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    return *this;
}

SqliteStatement& SqliteStatement::bind_null(int index)
{
    sqlite3_bind_null(m_statement, index);
    return *this;
}

int SqliteStatement::step()
{
    // A failed prepare leaves no statement object, so stepping is not attempted and every call
    // repeats the preparation's code.
    if (m_prepare_result != SQLITE_OK)
        return m_prepare_result;
    return sqlite3_step(m_statement);
}

std::string SqliteStatement::text(int column) const
{
    // The pointer is fetched before the byte count because SQLite's conversion of the value can
    // change the count. The count also keeps embedded zero bytes.
    const unsigned char* text = sqlite3_column_text(m_statement, column);
    return text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text),
                                                         static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column)));
}

std::string SqliteStatement::blob(int column) const
{
    // An empty blob also comes back as a null pointer, so it reads as "" just like NULL.
    const void* bytes = sqlite3_column_blob(m_statement, column);
    return bytes == nullptr ? std::string() : std::string(static_cast<const char*>(bytes),
                                                          static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column)));
}

std::int64_t SqliteStatement::integer(int column) const
{
    // SQLite reads a NULL column as 0.
    return sqlite3_column_int64(m_statement, column);
}

bool SqliteStatement::is_null(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

} // namespace lumavex
