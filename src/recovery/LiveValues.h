#pragma once
// Reading the values of a live row the way the phone's databases hold them.

#include <sqlite3.h>

#include <cstdint>
#include <string>

// A date column of seconds since 2001-01-01 UTC as Unix seconds. SQLite may hand a date back as
// INTEGER (a whole second stored by a column of numeric affinity) or as FLOAT (truncated toward
// zero); both count, and dates before 2001 (negative seconds) too. 0 for NULL, other types, the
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
