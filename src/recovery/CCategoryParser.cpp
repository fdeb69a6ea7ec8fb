/*
 * Gives the category parsers their common steps: finding a database in the backup, reading a live
 * table row by row, and joining the outcomes of the live read and the carving into one report.
 * ResolveDatabase sets DbPath, which the later reads work from, so it has to run first.
 * ReadLiveTable hands rows to a callback and marks the table as read or unread for the carving
 * pass, so live reads belong before carving. While HoldLive is set, one connection is kept in
 * HeldLive across reads, until it is dropped or left in Ctx.OpenDatabases, where OpenDatabase can
 * take it up.
 */
#include "CCategoryParser.h"

#include <utility>

#include "LiveValues.h"
#include "backup/ReadOnlyDb.h"
#include "backup/RegularFile.h"
#include "backup/StoredFile.h"

void CCategoryParser::ReleaseLiveConnection()
{
    HoldLive = false;
    HeldLive.reset();
    HeldLivePath.clear();
}

void CCategoryParser::LeaveLiveConnection()
{
    // Must come before the release below, which clears the path the connection is filed under.
    if (Ctx.OpenDatabases && HeldLive && HeldLive->IsOpen())
        Ctx.OpenDatabases->Leave(HeldLivePath, std::move(HeldLive));
    ReleaseLiveConnection();
}

void CCategoryParser::AddCoreDataNumberRules(std::vector<SColumnRule>& rules, const CRecordList<SColumnDef>& declared)
{
    for (const SColumnDef* c = declared.GetHead(); c; c = c->Next)
        if (IsCoreDataNumberType(c->Type)) AddNumberRules(rules, {c->Name.c_str()});
}

void CCategoryParser::SetCoreDataRules(const std::string& table, std::vector<SColumnRule> rules)
{
    // This call also loads Columns, which the completion reads; when it finds no columns, the
    // rules are set just as they were passed in.
    if (GetTableColumns(DbPath, table) > 0) AddCoreDataNumberRules(rules, Columns);
    SetColumnRules(table, std::move(rules));
}

std::shared_ptr<CReadOnlyDb> CCategoryParser::OpenDatabase(const std::string& path) const
{
    if (Ctx.OpenDatabases)
        if (std::shared_ptr<CReadOnlyDb> left = Ctx.OpenDatabases->Take(path)) return left;
    return std::make_shared<CReadOnlyDb>(path);
}

bool CCategoryParser::ResolveDatabase(int manifestCategory, const std::string& deviceFolder,
                                      const std::string& fileName)
{
    DbPath = Ctx.OnlyDatabase;
    if (!DbPath.empty()) return true;
    IFileParser* manifest = Ctx.Files;
    if (!manifest) return false;
    const std::string devicePath = deviceFolder + fileName;
    // A file the manifest does not list leaves DbPath empty and the result still true, so callers
    // test DbPath, as CCallHistory::Parse does for its two generations.
    const std::string stored = manifest->GetBackUpFileNameString(manifestCategory, devicePath.c_str());
    if (!stored.empty()) DbPath = ResolveStoredFile(Ctx.BackUpPath, stored);
    return true;
}

bool CCategoryParser::ReadLiveTable(int step, const std::string& table, const std::string& clause,
                                    const std::string& sql, const std::function<void(sqlite3_stmt*)>& onRow,
                                    int cacheKiB)
{
    auto nothingToRead = [&] {
        ReportProgress(step, 1000, 1000, true);
        return true;
    };
    if (DbPath.empty() || !IsRegularFilePath(DbPath)) return nothingToRead();
    // From here on, rows the table may hold that this read does not deliver are not known to be
    // live: the carving pass is told so (UnreadTables), and marks the rows of the table's live
    // cells as live instead of handing them over as deleted.
    auto unread = [&](std::string why) {
        MarkTableUnread(DbPath, table);
        LiveWhy = std::move(why);
        return false;
    };
    // A held connection serves only its own path; after DbPath changes, a new one replaces it.
    std::shared_ptr<CReadOnlyDb> held = HoldLive && HeldLivePath == DbPath ? HeldLive : nullptr;
    if (!held) {
        held = std::make_shared<CReadOnlyDb>(DbPath);
        if (HoldLive) {
            HeldLive = held;
            HeldLivePath = DbPath;
        }
    }
    const CReadOnlyDb& db = *held;
    if (!db.IsOpen()) return unread("the database does not open");
    db.LimitPageCache(cacheKiB);
    if (!db.HasTable(table)) return nothingToRead();
    // The clause filters only this count: sql must carry the same filter itself, and it is not run
    // when the count is 0.
    CStatement count(db, "select count(*) from " + QuoteIdentifier(table) + " " + clause);
    if (!count.Step() || sqlite3_column_type(count.Handle(), 0) != SQLITE_INTEGER)
        return unread("the rows of \"" + table + "\" could not be counted: " + sqlite3_errmsg(db.Handle()));
    const int64_t total = sqlite3_column_int64(count.Handle(), 0);
    if (total <= 0) return nothingToRead();
    ReportProgress(step, 0, total, false);
    CStatement stmt(db, sql);
    if (!stmt.IsReady()) return unread("the read of \"" + table + "\" failed: " + sqlite3_errmsg(db.Handle()));
    int64_t n = 0;
    while (stmt.Step()) {
        ReportProgress(step, ++n, total, false);
        onRow(stmt.Handle());
    }
    // Step ends the loop at the last row and on an error alike; rows already given to onRow stay
    // delivered.
    if (!stmt.Done())  // an error ended the rows early
        return unread("an error ended the rows of \"" + table + "\" early: " + sqlite3_errmsg(db.Handle()));
    // Every row of the table was read: carving need not read its live cells again.
    MarkTableReadLive(table);
    return true;
}

SParseReport CCategoryParser::Finish(bool liveRead, bool carved) const
{
    // An empty DbPath is not enough to refuse, since ReadLiveTable counts it as success.
    if (DbPath.empty() && !(liveRead && carved)) return SParseReport::Refuse("the database is not in the backup");
    return SParseReport::Of(liveRead, LiveWhy, carved, "");
}

std::string CCategoryParser::ColumnsOrNull(const std::string& table, std::initializer_list<const char*> columns)
{
    const bool known = GetTableColumns(DbPath, table) > 0;
    std::string list;
    for (const char* column : columns) {
        if (!list.empty()) list += ',';
        // NULL holds the place of an absent column, so positions stay fixed: without ZNAME, the
        // name in ReadCalls is still column 4.
        list += known && GetColumnIndex(column) >= 0 ? column : "NULL";
    }
    return list;
}

bool CCategoryParser::ReadPlaces(int step, const std::function<void(int32_t rowId, std::string title)>& add)
{
    int32_t rowId = 0;
    std::string title;
    if (ReadLiveTable(step, "Location", "", kPlacesQuery, [&](sqlite3_stmt* st) {
            if (ReadPlaceRow(st, rowId, title)) add(rowId, std::move(title));
        }))
        return true;
    // Rows added before the live read failed can come again here, so add has to cope with a
    // repeated row id.
    ReadLiveCells("Location", [&](const SCarvedRow& r, const SCarvedCell& cell) {
        const CCellValues row(r, {GetColumnIndex("title")});
        if (cell.RowId != 0 && row.Text(0, title)) add(cell.RowId, std::move(title));
    });
    return false;
}
