#pragma once
// The one way the reading side opens an SQLite database inside a backup: read-only and immutable,
// through a "file:" URI, so that a missing file is never created, no -wal, -shm or journal file
// appears beside it and nothing in the backup changes. Table names that come into SQL are quoted as
// identifiers, never pasted into a string literal.

#include <sqlite3.h>

#include <string>
#include <string_view>

// "file:" URI for a path: bytes outside the unreserved set are percent-encoded, so "?", "#" and "%"
// in folder names cannot change what is opened.
std::string ReadOnlyDatabaseUri(const std::string& path);

// The name as an SQL identifier: in double quotes, inner double quotes doubled.
std::string QuoteIdentifier(std::string_view name);

// An open read-only connection; closed by the destructor.
class CReadOnlyDb {
public:
    // Opens path (never creates it). An empty path or a failed open leaves the object closed.
    explicit CReadOnlyDb(const std::string& path);
    ~CReadOnlyDb();
    CReadOnlyDb(const CReadOnlyDb&) = delete;
    CReadOnlyDb& operator=(const CReadOnlyDb&) = delete;

    bool IsOpen() const { return Db != nullptr; }
    sqlite3* Handle() const { return Db; }

private:
    sqlite3* Db = nullptr;
};

// A prepared statement; finalized by the destructor.
class CStatement {
public:
    // Prepares sql on db (null db gives an empty statement).
    CStatement(const CReadOnlyDb& db, const std::string& sql);
    ~CStatement();
    CStatement(const CStatement&) = delete;
    CStatement& operator=(const CStatement&) = delete;

    bool IsReady() const { return Stmt != nullptr; }
    sqlite3_stmt* Handle() const { return Stmt; }
    // True while the statement yields a row.
    bool Step() { return Stmt && sqlite3_step(Stmt) == SQLITE_ROW; }
    // Index of the result column of that name, -1 when none.
    int ColumnIndex(const char* name) const;

private:
    sqlite3_stmt* Stmt = nullptr;
};
