#pragma once
// Reading the values of a live row the way the phone's databases hold them.

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A date column of seconds since 2001-01-01 UTC as Unix seconds. SQLite may hand a date back as
// INTEGER (a whole second stored by a column of numeric affinity) or as FLOAT (rounded down, as
// carved values are: -0.25 lies in the second before 2001); both count, and dates before 2001
// (negative seconds) too. 0 for NULL, other types, the
// value 0 (no date) and values beyond any date.
int64_t LiveAppleDate(sqlite3_stmt* stmt, int column);

// An INTEGER column's value; 0 for any other type.
int64_t LiveInteger(sqlite3_stmt* stmt, int column);

// A text column: TEXT is copied (cut at a NUL byte), NULL gives "". False, text cleared, for any
// other type.
bool LiveText(sqlite3_stmt* stmt, int column, std::string& text);

// The calendar database's places: "select ROWID,title from Location". A row gives a place when
// its ROWID is a non-zero integer and its title a non-empty text or blob.
extern const char* const kPlacesQuery;
bool ReadPlaceRow(sqlite3_stmt* stmt, int32_t& rowId, std::string& title);

// The values of one row, by position in the reader's own column order: read by SQL, or from a live
// cell of a table SQL could not read (CCommonInterFace::ReadLiveCells), so that one piece of code
// takes the row either way.
class CRowValues {
public:
    virtual ~CRowValues() = default;
    // An INTEGER value (stored as an integer of any width, or the constants 0 and 1).
    virtual bool Integer(int column, int64_t& value) const = 0;
    // A non-empty TEXT value, cut at a NUL byte.
    virtual bool Text(int column, std::string& value) const = 0;
};

// A statement's current row; column k of the reader is result column k.
class CStatementValues : public CRowValues {
public:
    explicit CStatementValues(sqlite3_stmt* stmt) : Stmt(stmt) {}
    bool Integer(int column, int64_t& value) const override;
    bool Text(int column, std::string& value) const override;

private:
    sqlite3_stmt* Stmt;
};

struct SCarvedRow;
// A row carved from a live cell; column k of the reader is the table's column columns[k] (-1:
// none).
class CCellValues : public CRowValues {
public:
    CCellValues(const SCarvedRow& row, std::vector<int> columns) : Row(row), Columns(std::move(columns)) {}
    bool Integer(int column, int64_t& value) const override;
    bool Text(int column, std::string& value) const override;

private:
    int ColumnOf(int column) const;
    const SCarvedRow& Row;
    std::vector<int> Columns;
};
