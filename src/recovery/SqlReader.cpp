/*
 * Answers schema questions, row counts and column copies for a SQLite file. The schema calls that
 * take a path try SQL first and turn to the raw pages only when the connection does not open and
 * schemaFromPages is set. The other overloads work on a connection the caller keeps open. Failure
 * shows in the return value alone: -1 from the schema calls, 0 from the counts.
 */
#include "SqlReader.h"

#include <algorithm>
#include <cstring>

#include "backup/CHelpers.h"
#include "backup/RawSchema.h"

int64_t CSqlReader::TableRootPage(const std::string& path, const std::string& table, bool schemaFromPages)
{
    CReadOnlyDb db(path);
    if (!db.IsOpen()) {
        CRawSchema schema;
        if (!schemaFromPages || !schema.Read(path)) return -1;
        const SRawSchemaRow* row = schema.Find("table", table, false);
        return row ? row->RootPage : 0;
    }
    CStatement stmt(db, "SELECT rootpage FROM sqlite_master WHERE type='table' AND name=?1");
    if (!stmt.IsReady()) return -1;
    sqlite3_bind_text(stmt.Handle(), 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
    // Stays 0 when no row matches, which tells an absent table from the -1 of a failed read.
    int64_t root = 0;
    while (stmt.Step()) {
        if (sqlite3_column_type(stmt.Handle(), 0) == SQLITE_INTEGER) root = sqlite3_column_int64(stmt.Handle(), 0);
    }
    return root;
}

int CSqlReader::TableList(const std::string& path, CRecordList<STableInfo>& list, std::vector<uint64_t>* roots,
                          bool schemaFromPages)
{
    // Emptied before the open, so a -1 leaves no old tables behind; roots is only appended to and
    // keeps what the caller had in it.
    list.RemoveAll();
    CReadOnlyDb db(path);
    if (db.IsOpen()) return TableList(db, list, roots);
    CRawSchema schema;
    if (!schemaFromPages || !schema.Read(path)) return -1;
    // By root page, as the SQL reads them.
    std::vector<const SRawSchemaRow*> rows;
    for (const SRawSchemaRow& row : schema.Rows()) rows.push_back(&row);
    // Sorting pointers spares copying the rows, and a stable sort keeps rows with equal root pages
    // in schema order.
    std::stable_sort(rows.begin(), rows.end(), [](const auto* a, const auto* b) { return a->RootPage < b->RootPage; });
    for (const SRawSchemaRow* row : rows) {
        if (roots && row->RootPage > 0) roots->push_back(static_cast<uint64_t>(row->RootPage));
        if (row->Type != "table" || row->Name.empty()) continue;
        auto* info = new STableInfo();
        info->Name = row->Name;
        info->RootPage = row->RootPage;
        list.AddTail(info);
    }
    return list.Count;
}

int CSqlReader::TableList(const CReadOnlyDb& db, CRecordList<STableInfo>& list, std::vector<uint64_t>* roots)
{
    list.RemoveAll();
    if (!db.IsOpen()) return -1;
    CStatement stmt(db, "SELECT type,name,rootpage FROM sqlite_master ORDER BY rootpage");
    if (!stmt.IsReady()) return -1;
    while (stmt.Step()) {
        sqlite3_stmt* s = stmt.Handle();
        const bool rooted = sqlite3_column_type(s, 2) == SQLITE_INTEGER;
        const int64_t root = rooted ? sqlite3_column_int64(s, 2) : 0;
        // Collected before the type filter, so the roots of indexes are included; views and
        // triggers have no page and drop out here.
        if (roots && root > 0) roots->push_back(static_cast<uint64_t>(root));
        const unsigned char* type = sqlite3_column_text(s, 0);
        if (!type || std::strcmp(reinterpret_cast<const char*>(type), "table") != 0) continue;
        const unsigned char* name = sqlite3_column_text(s, 1);
        if (!name || !*name) continue;
        auto* info = new STableInfo();
        info->Name = reinterpret_cast<const char*>(name);
        info->RootPage = root;
        list.AddTail(info);
    }
    return list.Count;
}

int64_t CSqlReader::RecordCount(const std::string& path, const std::string& table, const std::string& clause)
{
    return RecordCount(CReadOnlyDb(path), table, clause);
}

int64_t CSqlReader::RecordCount(const CReadOnlyDb& db, const std::string& table, const std::string& clause)
{
    if (!db.IsOpen()) return 0;
    // The clause is SQL placed as it stands after the quoted name, so it brings its own WHERE; an
    // empty one counts the whole table.
    CStatement stmt(db, "select count(*) from " + QuoteIdentifier(table) + " " + clause);
    if (!stmt.IsReady() || !stmt.Step()) return 0;
    if (sqlite3_column_type(stmt.Handle(), 0) != SQLITE_INTEGER) return 0;
    return sqlite3_column_int64(stmt.Handle(), 0);
}

int CSqlReader::ColumnData(sqlite3_stmt* stmt, int column, std::string& out, bool asText)
{
    out.clear();
    int type = sqlite3_column_type(stmt, column);
    if (type != SQLITE_TEXT && type != SQLITE_BLOB) return -1;
    const void* data = type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(stmt, column))
                                           : sqlite3_column_blob(stmt, column);
    // Asked for after the pointer: sqlite3_column_text may convert the value to UTF-8, and the
    // count must be that of the converted bytes.
    int n = sqlite3_column_bytes(stmt, column);
    if (!data) return !asText && n == 0 ? 0 : -1;  // the library gives no pointer for an empty value
    const char* bytes = static_cast<const char*>(data);
    if (asText) {
        if (n <= 0) return -1;
        // The five bytes "ab", NUL, "cd" give out "ab" but return 5, so the result may exceed
        // out.size().
        out.assign(bytes, strnlen(bytes, static_cast<size_t>(n)));
        return n;
    }
    out.assign(bytes, static_cast<size_t>(n > 0 ? n : 0));
    return n;
}
