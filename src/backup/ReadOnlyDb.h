#pragma once
// The one way the reading side opens an SQLite database inside a backup: read-only and immutable,
// through a "file:" URI, so that a missing file is never created, no -wal, -shm or journal file
// appears beside it and nothing in the backup changes. Table names that come into SQL are quoted as
// identifiers, never pasted into a string literal.

#include <sqlite3.h>

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>

// "file:" URI for a path: bytes outside the unreserved set are percent-encoded, so "?", "#" and "%"
// in folder names cannot change what is opened.
std::string ReadOnlyDatabaseUri(const std::string& path);

// The name as an SQL identifier: in double quotes, inner double quotes doubled.
std::string QuoteIdentifier(std::string_view name);

// Keeps the schema of an untrusted database from running work of its own when the reader's SQL
// reads it: statements that would read through a view (or a trigger or common table expression),
// or read a generated column, are refused when they are prepared. A view may stand in for a table
// the reader expects and never end (a recursive query, a vast cross join); a generated column may
// compute a huge value for every row of a tiny file. The reader's own SQL reads tables only.
class CSchemaGuard {
public:
    // Installs the guard on db, which must not outlive it. False (nothing installed) when the
    // schema cannot be read.
    bool Install(sqlite3* db);

private:
    static int Authorize(void* self, int action, const char* a, const char* b, const char* database,
                         const char* accessor);
    std::set<std::pair<std::string, std::string>> Generated;  // table, column; lower case
};

// An open read-only connection with a CSchemaGuard; closed by the destructor.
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
    CSchemaGuard Guard;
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
