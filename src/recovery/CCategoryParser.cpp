#include "CCategoryParser.h"

#include "ReadOnlyDb.h"
#include "StoredFile.h"

void CCategoryParser::ReportProgress(int step, int64_t current, int64_t total, bool done)
{
    if (Owner) Owner->ReportProgress(ScanType, step, current, total, done, 0);
}

bool CCategoryParser::ResolveDatabase(int manifestCategory, const std::string& deviceFolder,
                                      const std::string& fileName)
{
    DbPath.clear();
    if (!Owner) return false;
    IFileParser* manifest = Owner->GetFileParser();
    if (!manifest) return false;
    const std::string devicePath = deviceFolder + fileName;
    const std::string stored = manifest->GetBackUpFileNameString(manifestCategory, devicePath.c_str());
    if (!stored.empty()) DbPath = ResolveStoredFile(Owner->GetBackUpPath(), stored);
    return true;
}

bool CCategoryParser::ReadLiveTable(int step, const std::string& table, const std::string& clause,
                                    const std::string& sql, const std::function<void(sqlite3_stmt*)>& onRow)
{
    const int64_t count = GetRecordCount(DbPath, table, clause);
    if (count <= 0) {
        ReportProgress(step, 1000, 1000, true);
        return true;
    }
    ReportProgress(step, 0, count, false);
    CReadOnlyDb db(DbPath);
    if (!db.IsOpen()) return false;
    CStatement stmt(db, sql);
    if (!stmt.IsReady()) return false;
    int64_t n = 0;
    while (stmt.Step()) {
        ReportProgress(step, ++n, count, false);
        onRow(stmt.Handle());
    }
    // Every row of the table was read: carving need not read its live cells again.
    if (sqlite3_errcode(db.Handle()) == SQLITE_DONE) TablesReadLive.insert(table);
    return true;
}
