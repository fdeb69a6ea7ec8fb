/*
 * Finds the live cells of tables whose live read did not complete, takes their rows ahead of the
 * carved pages, and reads the schema that names a table's root page and columns. The set
 * UnreadTables links these parts: GetTableColumns marks a table there when its columns had to come
 * from the raw schema, and FindLiveCells and ReadLiveCells act on a table only when it is marked,
 * so the mark must come first. Rows, Columns and the carver's state belong to one table at a time,
 * and Reset empties them between tables.
 */
#include "CCommonInterFace.h"

#include <algorithm>

#include "backup/RawSchema.h"
#include "backup/ReadOnlyDb.h"

CCommonInterFace::~CCommonInterFace() { Reset(); }

void CCommonInterFace::Reset()
{
    Carver.Reset();
    Rows.RemoveAll();
    Columns.RemoveAll();
}

// Forgets the cells of the table before even when it then returns early. A root of 0 or -1 only
// skips the tree walk: leaves that no tree reaches are still collected from the file's map.
void CCommonInterFace::FindLiveCells()
{
    Carver.ForgetLiveCells();
    if (!Carver.FileOpen() || AssumeReadLive || !UnreadTables.count({DbPath, TableName})) return;
    std::vector<uint64_t> leaves;
    const int64_t root = GetTableRootPage(DbPath, TableName);
    if (root > 0) GetLeafPages(static_cast<uint64_t>(root), leaves);
    // Table leaves cut off from every tree and not freed (none in a hole of the file).
    if (const SFileMap* file = MapOfFile()) {
        const SPageMap& map = file->Map;
        // Page 1 is left out because it holds the root of the schema's own tree, and the end is
        // exclusive: a run {1, 5} visits pages 2 to 4. Type 13 is SQLite's table leaf.
        for (const auto& [first, end] : DataRuns())
            for (uint64_t page = std::max<uint64_t>(first, 2); page < end && page < map.Use.size(); ++page)
                if (map.Use[page] == SPageMap::UNKNOWN && GetPageType(page) == 13) leaves.push_back(page);
    }
    for (uint64_t leaf : leaves) AddLiveCells(leaf);
}

void CCommonInterFace::CarveLiveCellsFirst()
{
    TakingLiveCellsFirst = true;
    Carver.ForEachLiveCellRow([this](SCarvedRow* row, SCarvedCell& cell) { Carver.TakeRow(row, cell); });
    TakingLiveCellsFirst = false;
}

// BeginCarve empties Rows, so the rows kept from the first pass must be held by the parser itself.
// A stop answers true without the conversion.
bool CCommonInterFace::CarveAfterEarlyEnd(const std::string& table, const SCarveOptions& options, bool readLive)
{
    if (!BeginCarve(table, options)) return false;  // (it found the live cells of the table)
    const SFileMap* map = MapOfFile();
    const uint64_t root = Carver.CarvedRoot = map ? map->RootOf(table) : 0;
    // The pass left out the bytes of the live cells of the table's tree pages where it knew them
    // (LiveBytesOf): there it built no row at or within a live cell, as this read asks, and its
    // rows stand. Every other page holding live cells was carved as any bytes: carved again.
    std::vector<uint64_t> pages;
    // The page number stands above the low 16 bits of a key: 327696 (5 * 65536 + 16) gives page 5.
    for (uint64_t key : Carver.LiveCells) pages.push_back(key >> 16);
    for (const auto& [page, extents] : Carver.LiveExtents) pages.push_back(page);
    // unique drops only neighbouring duplicates, so the sort comes first; it also gives
    // DropCarvedRowsOf its ascending order.
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    // Without a map or a root this is false for every page, so all the pages listed are carved
    // again.
    auto leftOut = [&](uint64_t page) {
        return readLive && map && map->Map.Sound && root != 0 && page < map->Map.Use.size() &&
               map->Map.Use[page] == SPageMap::TREE && map->Map.Root[page] == root && Carver.LiveExtents.count(page);
    };
    pages.erase(std::remove_if(pages.begin(), pages.end(), leftOut), pages.end());
    if (!DropCarvedRowsOf(pages)) {
        Reset();
        return false;
    }
    UseMap(map);
    Carver.CarvedReadLive = false;
    CarveLiveCellsFirst();
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    bool stopped = false;
    for (uint64_t page : pages) {
        if ((stopped = StopRequested())) break;
        Carver.CarveMappedPage(page, ranges);
    }
    UseMap(nullptr);
    if (stopped || StopRequested()) return true;
    ReportPageProgress(PageCount);
    AddDeletedRecords();
    return true;
}

// Each row is freed once onRow returns, so the callback must copy what it keeps. Columns is filled
// only until the closing Reset: column positions have to be looked up inside onRow.
bool CCommonInterFace::ReadLiveCells(const std::string& table,
                                     const std::function<void(const SCarvedRow&, const SCarvedCell&)>& onRow)
{
    if (!UnreadTables.count({DbPath, table}) || !BeginCarve(table)) return false;
    Carver.ForEachLiveCellRow([&](SCarvedRow* row, SCarvedCell& cell) {
        std::unique_ptr<SCarvedRow> owned(row);
        row->Live = 1;
        onRow(*row, cell);
    });
    Reset();
    return true;
}

// ---- SQL ----

int64_t CCommonInterFace::GetTableRootPage(const std::string& path, const std::string& table)
{
    return CSqlReader::TableRootPage(path, table, SchemaFromPages);
}

int CCommonInterFace::GetTableList(const std::string& path, CRecordList<STableInfo>& list, std::vector<uint64_t>* roots)
{
    return CSqlReader::TableList(path, list, roots, SchemaFromPages);
}

int CCommonInterFace::GetTableList(const CReadOnlyDb& db, CRecordList<STableInfo>& list, std::vector<uint64_t>* roots)
{
    return CSqlReader::TableList(db, list, roots);
}

int CCommonInterFace::GetTableColumns(const std::string& path, const std::string& table)
{
    Columns.RemoveAll();
    // The carver gets the emptied list here because the failures below return before the second
    // call.
    Carver.ListColumns(Columns);
    auto add = [&](std::string name, std::string type) {
        auto* def = Columns.AddTail(new SColumnDef());
        def->Name = std::move(name);
        def->Type = std::move(type);
    };
    CReadOnlyDb db(path);
    if (!db.IsOpen()) {
        CRawSchema schema;
        std::vector<SDeclaredColumn> declared;
        const SRawSchemaRow* row = SchemaFromPages && schema.Read(path) ? schema.Find("table", table, true) : nullptr;
        if (!row || row->SqlCut || !ParseCreateTable(row->Sql, declared)) return -1;
        for (SDeclaredColumn& c : declared) add(std::move(c.Name), std::move(c.Type));
        MarkTableUnread(path, table);  // SQL read none of its rows
    } else {
        CStatement stmt(db, "PRAGMA table_info(" + QuoteIdentifier(table) + ")");
        if (!stmt.IsReady()) return -1;
        const int nameCol = stmt.ColumnIndex("name"), typeCol = stmt.ColumnIndex("type");
        auto text = [&](int column) {
            const unsigned char* t = column >= 0 ? sqlite3_column_text(stmt.Handle(), column) : nullptr;
            return std::string(t ? reinterpret_cast<const char*>(t) : "");
        };
        while (stmt.Step()) add(text(nameCol), text(typeCol));
    }
    Carver.ListColumns(Columns);
    return Columns.Count;
}

// With columns id, title and summary, "summary" gives 2 and "Summary" gives -1, although SQL
// itself ignores case in column names.
int CCommonInterFace::GetColumnIndex(const std::string& name) const
{
    int i = 0;
    for (const SColumnDef* c = Columns.GetHead(); c; c = c->Next, ++i)
        if (c->Name == name) return i;
    return -1;
}
