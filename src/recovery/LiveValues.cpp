/*
 * Reads dates, integers and texts from a statement's current row or a carved one. Most readers
 * test the stored type first, since SQLite's column getters would otherwise convert a value of
 * another type. The two row classes answer false on a mismatch, and their Integer then leaves the
 * caller's value untouched.
 */
#include "LiveValues.h"

#include <climits>
#include <cmath>

#include "CCommonInterFace.h"
#include "backup/CHelpers.h"

int64_t LiveAppleDate(sqlite3_stmt* stmt, int column)
{
    int64_t seconds = 0;
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER: seconds = sqlite3_column_int64(stmt, column); break;
    case SQLITE_FLOAT: {
        const double d = sqlite3_column_double(stmt, column);
        // Casting a double outside int64_t's range is undefined; NaN fails both comparisons too,
        // so either leaves 0. Floor turns -0.25 into -1, where a bare cast would give 0 and lose
        // the date.
        if (d > -9.0e18 && d < 9.0e18) seconds = static_cast<int64_t>(std::floor(d));
        break;
    }
    default: break;
    }
    if (seconds == 0 || seconds > INT64_MAX - kAppleEpochOffset) return 0;
    return AppleTimeToUnix(seconds);
}

int64_t LiveInteger(sqlite3_stmt* stmt, int column)
{
    return sqlite3_column_type(stmt, column) == SQLITE_INTEGER ? sqlite3_column_int64(stmt, column) : 0;
}

bool LiveText(sqlite3_stmt* stmt, int column, std::string& text)
{
    text.clear();
    const int type = sqlite3_column_type(stmt, column);
    if (type == SQLITE_NULL) return true;
    if (type != SQLITE_TEXT) return false;
    CCommonInterFace::GetColumnData(stmt, column, text, true);
    return true;
}

const char* const kPlacesQuery = "select ROWID,title from Location";

bool ReadPlaceRow(sqlite3_stmt* stmt, int32_t& rowId, std::string& title)
{
    const int64_t id = LiveInteger(stmt, 0);
    if (id == 0) return false;
    CCommonInterFace::GetColumnData(stmt, 1, title, true);
    if (title.empty()) return false;
    rowId = static_cast<int32_t>(id);
    return true;
}

bool CStatementValues::Integer(int column, int64_t& value) const
{
    if (sqlite3_column_type(Stmt, column) != SQLITE_INTEGER) return false;
    value = sqlite3_column_int64(Stmt, column);
    return true;
}

bool CStatementValues::Text(int column, std::string& value) const
{
    if (sqlite3_column_type(Stmt, column) != SQLITE_TEXT) return false;
    // A text that comes out empty counts as absent here, whereas LiveText accepts it.
    return CCommonInterFace::GetColumnData(Stmt, column, value, true) > 0 && !value.empty();
}

int CCellValues::ColumnOf(int column) const
{
    // One result, -1, covers both a position outside the list and a column mapped to none.
    return column >= 0 && static_cast<size_t>(column) < Columns.size() ? Columns[static_cast<size_t>(column)] : -1;
}

bool CCellValues::Integer(int column, int64_t& value) const
{
    const int c = ColumnOf(column);
    const EValueKind kind = Row.Kind(c);
    // KIND_REAL is turned away by name, so a fraction is never passed off as an integer.
    if (c < 0 || !IsNumberKind(kind) || kind == KIND_NONE || kind == KIND_NULL || kind == KIND_REAL) return false;
    value = Row.Value(c);
    return true;
}

bool CCellValues::Text(int column, std::string& value) const
{
    const int c = ColumnOf(column);
    if (c < 0 || Row.Kind(c) != KIND_TEXT || !Row.HasText(c)) return false;
    value = Row.Text(c);
    return true;
}
