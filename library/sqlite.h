#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/failure.h"

struct sqlite3;
struct sqlite3_stmt;

namespace lumavex {

// A failure SQLite reported: its primary result code, and the errno of the system call that
// failed beneath it (0 when none did).
struct SqliteError {
    int code = 0;
    int os_error = 0;
};

// A connection to an SQLite database file, closed when it goes. Not for use from two threads
// at once.
class SqliteDatabase final {
public:
    // Opens `file` for reading and writing (`create`: making it when missing).
    static Result<std::unique_ptr<SqliteDatabase>, SqliteError> open(const std::filesystem::path& file, bool create);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    sqlite3* handle() const { return m_db; }
    // Runs statements without parameters; SQLite's result code.
    int execute(const char* sql);
    // The last failure on this connection.
    SqliteError last_error() const;

private:
    explicit SqliteDatabase(sqlite3* db) : m_db(db) {}
    sqlite3* m_db;
};

// One prepared statement; values reach it only as bound parameters (numbered from 1).
// A statement that failed to prepare fails every step with the preparation's code.
class SqliteStatement final {
public:
    SqliteStatement(const SqliteDatabase& database, std::string_view sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    SqliteStatement& bind(int index, std::string_view text);
    SqliteStatement& bind(int index, std::int64_t number);
    SqliteStatement& bind_blob(int index, std::string_view bytes);
    SqliteStatement& bind_null(int index);

    // SQLITE_ROW while rows come, SQLITE_DONE at the end, else the error's code.
    int step();

    std::string text(int column) const; // columns numbered from 0; "" for NULL
    std::string blob(int column) const;
    std::int64_t integer(int column) const;
    bool is_null(int column) const;

private:
    sqlite3_stmt* m_statement = nullptr;
    int m_prepare_result = 0;
};

} // namespace lumavex
