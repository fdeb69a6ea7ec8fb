#pragma once
// The schema of an SQLite file read from its raw pages, for a file whose schema SQL may not read:
// the tree check refuses a schema tree (page 1's) that repeats pages, reaches past the file or
// nests too deep (TreeCheck.h), and SQLite refuses a schema whose texts it cannot parse. The rows
// of the tables are still in the file's pages; to carve them, a reader needs each table's root page
// and declared columns, which this gives.
//
// The walk reads page 1's tree with raw reads: every page at most once (a repeated child or a cycle
// is followed once), only pages within the file, no deeper than CTreeCheck::kMaxDepth levels. Each
// leaf cell is one schema row (type, name, tbl_name, rootpage, sql); a row whose payload continues
// on overflow pages has its chain followed with the same guards (pages within the file, none seen
// before, no more than the payload needs). A chain that does not hold leaves a cut `sql` text,
// marked as such. Damage gives fewer rows, never a read outside the file or a walk without end.
//
// The columns of a table come from its CREATE TABLE text (ParseCreateTable): the column names in
// order, as the statement declares them (quotes removed), with their declared types. Anything the
// reader cannot take for certain gives no columns at all: a table whose record layout is not known
// is better not carved than carved askew.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Whether the 100 bytes at header are those of an SQLite file whose header text ("SQLite format 3"
// with its NUL, a constant) alone is damaged: the text differs, and every other field is one SQLite
// writes: a page size of 512 to 65536 bytes (a power of two), file format versions 1 or 2, room
// for at least 480 usable bytes a page, the payload fractions 64, 32 and 32, a schema format of 1
// to 4, a text encoding of 1 to 3, and the 20 bytes reserved for expansion all zero. Such a file
// is a sound database SQLite refuses for its text only: SQL reads it with the text restored
// (ReadOnlyDb.h).
bool HeaderTextAloneDamaged(const uint8_t* header);

// Whether the 100 bytes at header begin an SQLite file: its header text, a header whose text alone
// is damaged (HeaderTextAloneDamaged), or the text with up to kMaxHeaderTextDamage bytes changed
// where the fields SQLite fixes hold (the payload fractions 64, 32 and 32, the file format versions
// 1 or 2). The pages of such a file are whole: the schema and the rows can still be read from them.
constexpr int kMaxHeaderTextDamage = 4;
bool IsSqliteHeader(const uint8_t* header);

// One row of the schema table.
struct SRawSchemaRow {
    std::string Type;  // "table", "index", "view", "trigger"
    std::string Name;
    std::string TableName;
    int64_t RootPage = 0;  // 0 when the row has none (views, triggers) or it is no integer
    std::string Sql;       // "" for a row without a text (automatic indexes)
    bool SqlCut = false;   // the text's overflow chain did not hold: Sql is only its start
};

class CRawSchema {
public:
    // No schema row's payload is read beyond this (a bound on what a hostile length may ask for).
    static constexpr uint64_t kMaxPayload = uint64_t(4) << 20;

    // Reads the schema rows of the file at path (a regular file only, never waited on), in the
    // tree's order. False when the file cannot be read or has no SQLite header (IsSqliteHeader)
    // with a valid page size; a damaged tree gives the rows it still reaches.
    bool Read(const std::string& path);

    const std::vector<SRawSchemaRow>& Rows() const { return Entries; }
    // The first row of that type and name (the name compared as SQL compares identifiers: ASCII
    // letter case ignored when ignoreCase), null when none.
    const SRawSchemaRow* Find(std::string_view type, std::string_view name, bool ignoreCase) const;

private:
    std::vector<SRawSchemaRow> Entries;
};

// One declared column of a CREATE TABLE text.
struct SDeclaredColumn {
    std::string Name;  // without its quotes
    std::string Type;  // the declared type as written ("" when none)
};

// The columns of a CREATE TABLE statement, in order. Reads quoted names ("", ``, [] and ''),
// comments, types with their sizes, column constraints with their expressions, the table
// constraints after the columns and the table options (WITHOUT ROWID, STRICT; withoutRowid, when
// given, tells which). False (columns empty) for any other statement (CREATE VIRTUAL TABLE, CREATE
// TABLE ... AS SELECT), a text cut short, a generated column (its record layout differs from the
// declared columns), two columns of one name, or anything else it cannot read.
bool ParseCreateTable(std::string_view sql, std::vector<SDeclaredColumn>& columns, bool* withoutRowid = nullptr);
