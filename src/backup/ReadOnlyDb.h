#pragma once
// The one way the reading side opens an SQLite database inside a backup: read-only and immutable,
// through a "file:" URI, so that a missing file is never created, no -wal, -shm or journal file
// appears beside it and nothing in the backup changes. Table names that come into SQL are quoted as
// identifiers, never pasted into a string literal.

#include <sqlite3.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TreeCheck.h"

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
// With a tree check, a statement that reads a table is also refused when the b-tree of the table
// or of one of its indexes fails the check (TreeCheck.h): repeated children and cycles make a read
// of a tiny file take gigabytes or never end. Each table is checked once, when a statement first
// reads it.
class CSchemaGuard {
public:
    // Installs the guard on db, which must not outlive it. trees, when given, must outlive db too.
    // False (nothing installed) when the schema cannot be read.
    bool Install(sqlite3* db, CTreeCheck* trees = nullptr);
    // Whether the schema has a table (or view) of that name (letter case as SQL ignores it).
    bool HasTable(std::string_view name) const;
    // Tables whose reading was refused because a tree failed the check (lower case).
    const std::set<std::string>& RefusedTables() const { return Refused; }

private:
    static int Authorize(void* self, int action, const char* a, const char* b, const char* database,
                         const char* accessor);
    bool TableIsSound(const std::string& table);
    std::set<std::pair<std::string, std::string>> Generated;  // table, column; lower case
    struct STable {
        std::vector<uint64_t> Roots;  // the table's own tree and its indexes'
        int Verdict = -1;             // -1 not checked yet, 0 refused, 1 sound
    };
    std::map<std::string, STable> Tables;  // by lower-case name
    CTreeCheck* Trees = nullptr;
    std::set<std::string> Refused;
};

// An open read-only connection with a CSchemaGuard and its tree check; closed by the destructor.
// The file must be a regular file (a FIFO is refused before anything waits on it), and the tree of
// the schema itself (page 1) must pass the tree check, or the connection stays closed. A file
// whose header text alone is damaged (HeaderTextAloneDamaged, RawSchema.h) is read as the database
// it is: SQLite reads its first 16 bytes as the header text, the file itself left as it is.
// A connection and its statements are used by one thread at a time.
class CReadOnlyDb {
public:
    // Opens path (never creates it). An empty path or a failed open leaves the object closed.
    explicit CReadOnlyDb(const std::string& path);
    ~CReadOnlyDb();
    CReadOnlyDb(const CReadOnlyDb&) = delete;
    CReadOnlyDb& operator=(const CReadOnlyDb&) = delete;

    bool IsOpen() const { return Db != nullptr; }
    sqlite3* Handle() const { return Db; }
    // Bounds the page cache to kib KiB (SQLite's default is about 2 MB): for reads that visit
    // each page once and hold what they read, where a larger cache only stands beside the rows.
    void LimitPageCache(int kib) const;
    // Whether the schema has a table (or view) of that name.
    bool HasTable(std::string_view name) const { return Db && Guard.HasTable(name); }
    // Whether a statement was refused because a table's tree failed the check.
    bool TreeRefused() const { return !Guard.RefusedTables().empty(); }

private:
    sqlite3* Db = nullptr;
    CTreeCheck Trees;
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
    bool Step()
    {
        LastCode = Stmt ? sqlite3_step(Stmt) : SQLITE_MISUSE;
        return LastCode == SQLITE_ROW;
    }
    // True once a step has reported the end of the rows (not an error).
    bool Done() const { return LastCode == SQLITE_DONE; }
    // Index of the result column of that name, -1 when none.
    int ColumnIndex(const char* name) const;

private:
    sqlite3_stmt* Stmt = nullptr;
    int LastCode = SQLITE_OK;
};

// Whether the table of db declares a column of that name (false when db is not open or has no
// such table).
bool HasColumn(const CReadOnlyDb& db, const char* table, const char* column);
