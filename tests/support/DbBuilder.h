#pragma once
// Test databases that look like the device's own: made from the real schemas (IOSR_SCHEMA_DIR) or
// from SQL text, filled and emptied with plain SQL, then inspected and damaged byte by byte.
//
// Every database is written so that deleted rows stay in the file the way they do on a device:
//   - PRAGMA secure_delete=OFF on every connection (Debian's SQLite zeroes deleted content
//     otherwise), so a deleted cell keeps its bytes in a freeblock or a free page;
//   - auto_vacuum NONE (Debian's default is on), so free pages stay where they were;
//   - journal_mode DELETE, so a closed database is one file (no -wal, no -journal left);
//   - the page size asked for (DbOptions::pageSize) set before the first table.
//
// Schema files: triggers are left out by default (they call functions that exist only on the
// device); with keepTriggers they are created and every function they call must be registered
// with StubFunction before a statement fires them. Full-text tables are created for real: a
// tokenizer the schema names that this SQLite lacks (e.g. the address book's own) is registered as
// an alias of the "simple" tokenizer, so the CREATE VIRTUAL TABLE text stays exactly the device's.
// "CREATE TABLE sqlite_sequence/sqlite_stat1" lines are skipped (SQLite makes those itself).
//
// Failures throw std::runtime_error with SQLite's message (a test then fails with that message).
//
//   DbBuilder db = DbBuilder::FromSchema(dir + "/sms.db", "sms-ios13.sql", {.pageSize = 1024});
//   int64_t id = db.Insert("message", {{"text", "hello"}, {"date", 1234}, {"attributedBody", Blob{1,2}}});
//   db.Delete("message", "ROWID = ?", {id});
//   db.Close();
//   EXPECT_TRUE(dbfile::Contains(db.Path(), "hello"));

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sqlite3;

using Blob = std::vector<uint8_t>;

// One value to bind: null, integer, real, text or blob.
class DbValue {
public:
    enum class Kind { Null, Int, Real, Text, Blob };

    DbValue() = default;
    DbValue(std::nullptr_t) {}
    DbValue(int v) : kind_(Kind::Int), int_(v) {}
    DbValue(long v) : kind_(Kind::Int), int_(v) {}
    DbValue(long long v) : kind_(Kind::Int), int_(v) {}
    DbValue(unsigned v) : kind_(Kind::Int), int_(v) {}
    DbValue(double v) : kind_(Kind::Real), real_(v) {}
    DbValue(const char* s) : kind_(Kind::Text), bytes_(s) {}
    DbValue(std::string s) : kind_(Kind::Text), bytes_(std::move(s)) {}
    DbValue(std::string_view s) : kind_(Kind::Text), bytes_(s) {}
    DbValue(const Blob& b) : kind_(Kind::Blob), bytes_(b.begin(), b.end()) {}

    Kind kind() const { return kind_; }
    int64_t asInt() const { return int_; }
    double asReal() const { return real_; }
    const std::string& bytes() const { return bytes_; }  // text or blob content

private:
    Kind kind_ = Kind::Null;
    int64_t int_ = 0;
    double real_ = 0;
    std::string bytes_;
};

using DbParams = std::vector<DbValue>;
using DbRow = std::vector<std::pair<std::string, DbValue>>;  // column name, value

// row with each value of `other` in place of the one of its column (added behind when row has none).
inline DbRow WithValues(DbRow row, const DbRow& other)
{
    for (const auto& [column, value] : other) {
        auto it = std::find_if(row.begin(), row.end(), [&](const auto& c) { return c.first == column; });
        if (it == row.end()) row.emplace_back(column, value);
        else it->second = value;
    }
    return row;
}

struct DbOptions {
    int pageSize = 4096;        // 512 .. 65536, a power of two
    bool keepTriggers = false;  // schema files only: create the CREATE TRIGGER statements too
};

class DbBuilder {
public:
    // Creates (replacing any file there, and creating missing parent folders) a database at path
    // from a schema file of IOSR_SCHEMA_DIR, e.g. "sms-ios13.sql", or from an absolute path.
    static DbBuilder FromSchema(const std::string& path, const std::string& schemaFile, DbOptions options = {});
    // The same from SQL text (any number of statements; used for layouts with no schema file).
    static DbBuilder FromSql(const std::string& path, const std::string& sql, DbOptions options = {});

    DbBuilder(DbBuilder&& other) noexcept;
    DbBuilder& operator=(DbBuilder&& other) noexcept;
    DbBuilder(const DbBuilder&) = delete;
    DbBuilder& operator=(const DbBuilder&) = delete;
    ~DbBuilder();  // closes like Close(), without throwing

    // Runs SQL text (any number of statements, no parameters).
    void Exec(const std::string& sql);
    // Runs one statement with bound parameters (?1.. or ?); returns the number of changed rows.
    int Run(const std::string& sql, const DbParams& params = {});
    // INSERT INTO table (columns...) VALUES (...); returns the new rowid.
    int64_t Insert(const std::string& table, const DbRow& row);
    // DELETE FROM table WHERE where; returns the number of deleted rows.
    int Delete(const std::string& table, const std::string& where, const DbParams& params = {});
    // First column of the first row of a query as an integer (0 when there is no row).
    int64_t QueryInt(const std::string& sql, const DbParams& params = {});
    // First column of the first row as text or blob bytes ("" when there is no row or it is null).
    std::string QueryText(const std::string& sql, const DbParams& params = {});

    // Registers a function that accepts any arguments and returns null (for triggers).
    void StubFunction(const std::string& name);

    // Root page number of a table or index.
    uint32_t RootPage(const std::string& name);
    // Page numbers of every page of a table or index b-tree (interior, leaf and overflow pages),
    // in b-tree order.
    std::vector<uint32_t> PagesOf(const std::string& name);
    // Page numbers of the leaf pages of a table or index.
    std::vector<uint32_t> LeafPagesOf(const std::string& name);

    // Commits, closes the connection and checks nothing but the database file is left. Safe to
    // call twice. After Close only Path() may be used.
    void Close();

    sqlite3* Handle() const { return db_; }
    const std::string& Path() const { return path_; }

private:
    DbBuilder(std::string path, sqlite3* db) : path_(std::move(path)), db_(db) {}
    static DbBuilder Open(const std::string& path, const DbOptions& options);
    void ExecSchema(const std::string& sql, bool keepTriggers);
    std::vector<uint32_t> Pages(const std::string& name, bool leavesOnly);
    sqlite3* Db() const;

    std::string path_;
    sqlite3* db_ = nullptr;
};

// Byte-level access to database files (closed ones: call DbBuilder::Close first).
namespace dbfile {

// Whole file.
Blob ReadFile(const std::string& path);
// Whether the bytes are physically anywhere in the file; how many times; the first offset or -1.
bool Contains(const std::string& path, std::string_view bytes);
bool Contains(const std::string& path, const Blob& bytes);
size_t CountOccurrences(const std::string& path, std::string_view bytes);
int64_t FindOffset(const std::string& path, std::string_view bytes);

// From the file header: page size (65536 for the stored value 1) and page count (from the file
// size when the header's count is 0).
uint32_t PageSize(const std::string& path);
uint32_t PageCount(const std::string& path);
// Raw bytes of a page, numbered from 1 as SQLite does (page 1 includes the 100-byte file header).
Blob ReadPage(const std::string& path, uint32_t pageNo);
// File offset of the first byte of a page.
uint64_t PageOffset(const std::string& path, uint32_t pageNo);

// Overwrites bytes at an offset of the file (growing it when writing past the end).
void WriteBytes(const std::string& path, uint64_t offset, const Blob& bytes);
void WriteBytes(const std::string& path, uint64_t offset, std::string_view bytes);
// Appends a page to the file and makes it the free list's only page: a trunk whose own first
// eight bytes (next trunk, leaf count) the caller sets, 0 for none. Returns its page number.
uint32_t AppendFreeListTrunk(const std::string& path, const Blob& page);

// The b-tree page header of a page (offsets are from the start of the page).
struct BtreePage {
    uint8_t type = 0;  // 2, 5 interior index/table; 10, 13 leaf index/table
    uint16_t firstFreeblock = 0;
    uint16_t cellCount = 0;
    uint32_t cellContentStart = 0;  // 0 in the file means 65536
    uint8_t fragmentedBytes = 0;
    uint32_t headerOffset = 0;  // 100 on page 1, else 0
    uint32_t cellPointersOffset = 0;
    // The unallocated area: between the end of the cell pointer array and the cell content.
    uint32_t unallocatedBegin = 0;
    uint32_t unallocatedEnd = 0;
    std::vector<uint16_t> cellOffsets;
};
BtreePage ParsePage(const Blob& page, uint32_t pageNo);

// Encodes a SQLite varint (1..9 bytes), for building cells by hand.
Blob Varint(uint64_t v);
// A record (header of serial types, then the values) as SQLite stores a row; integers take the
// smallest serial type that holds them (0 and 1 as types 8 and 9), reals are 8-byte big-endian.
Blob Record(const DbParams& values);
// A table b-tree leaf cell: payload size, rowid, record (no overflow: keep it small).
Blob TableLeafCell(int64_t rowid, const DbParams& values);

// The root pages (above 1) of the tables of a database file with rowids (not its indexes).
std::vector<uint32_t> TableRoots(const std::string& path);

// Damage of a database file's bytes: the table b-tree under root (page 1 too) gets interior pages
// that repeat one child. The root's content moves to a page appended to the file; the root
// becomes an interior page whose every child (each cell and the right-most pointer) is a new
// appended interior page, and so on `levels` deep, the last level's children all being the moved
// page. SQLite then reads the tree's rows about (cells per page)^levels times. With cycle, the root
// instead becomes an interior page whose every child is the root itself.
void RepeatChildren(Blob& file, uint32_t root, int levels, bool cycle = false);

}  // namespace dbfile
