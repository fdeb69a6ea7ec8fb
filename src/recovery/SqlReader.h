#pragma once
// CSqlReader: what the parsers read of a database by SQL below their own queries: the schema's
// tables and root pages, row counts and copies of result columns. Every call opens its own
// read-only, immutable connection (ReadOnlyDb.h) or reads on the one given; table names are quoted
// as identifiers. With schemaFromPages, a file whose schema SQL may not read at all (its tree
// fails the tree check, or SQLite refuses it) has its schema read from the raw pages instead
// (backup/RawSchema.h).

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "backup/CRecordList.h"
#include "backup/ReadOnlyDb.h"

// One row of PRAGMA table_info: a declared column.
struct SColumnDef {
    std::string Name;
    std::string Type;  // the declared type as the schema writes it, "" when none
    SColumnDef* Prev = nullptr;
    SColumnDef* Next = nullptr;
};

// One table of the schema.
struct STableInfo {
    std::string Name;
    int64_t RootPage = 0;
    std::vector<uint64_t> LeafPages;  // filled by callers with GetLeafPages
    int64_t Spare = 0;
    STableInfo* Prev = nullptr;
    STableInfo* Next = nullptr;
};

class CSqlReader {
public:
    // The root page of a table, 0 when absent, -1 on failure.
    static int64_t TableRootPage(const std::string& path, const std::string& table, bool schemaFromPages);
    // Refills list with the tables of the schema (by root page); the count, -1 on failure. roots,
    // when given, receives the root page of every table and index of the schema.
    static int TableList(const std::string& path, CRecordList<STableInfo>& list, std::vector<uint64_t>* roots,
                         bool schemaFromPages);
    // The same on an open connection (the schema as SQL reads it).
    static int TableList(const CReadOnlyDb& db, CRecordList<STableInfo>& list, std::vector<uint64_t>* roots);
    // "select count(*) from <table> <clause>"; 0 on failure (or when db is not open).
    static int64_t RecordCount(const std::string& path, const std::string& table, const std::string& clause);
    static int64_t RecordCount(const CReadOnlyDb& db, const std::string& table, const std::string& clause);
    // Copies a TEXT or BLOB result column. As text: cut at the first NUL, the length in bytes as
    // the library gave it; an empty text gives "" and -1. As bytes: every byte, the length (0 for
    // an empty value). Any other type: "" and -1.
    static int ColumnData(sqlite3_stmt* stmt, int column, std::string& out, bool asText);
};
