#pragma once
// The frame every category parser runs (each database category of the phone's own apps; the
// WeChat contacts and chats, per account): find the database in the backup, read the live rows by
// SQL, carve the deleted rows from the raw pages, join side tables, and hand each record to the
// result list of the category, reporting progress. A parser sees its context (ParserContext.h: the
// backup, the stop token, its progress, lookups) and the result store (backup/ScanResults.h),
// never the engine that runs it.
//
// A parser derives from CCategoryParser and writes, in its Parse:
//     if (!ResolveDatabase(5, "/var/mobile/Library/<app>/", "<database>")) return false;
//     bool ok = ReadLiveRows();           // ReadLiveTable(2, ...) with its statement
//     bool carved = ParseDeleted();       // CCommonInterFace::ParseDeleted("<table>")
//     ... joins ...
//     DeliverAll(list, [&](Record* r) { Deliver(r); });
//     return ok && carved;
// The carving pass runs even when the live read failed: a damaged database is what recovery is
// for. Step numbers: 2 the main live read, 3 the carved pages, 4 the carved rows, 5 delivery.

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "CCommonInterFace.h"
#include "backup/ScanResults.h"
#include "recovery/ParserContext.h"

class CCategoryParser : public CCommonInterFace {
public:
    // The context is copied; the result store must outlive the parser.
    // Its carving delivers the rows of unread tables' live cells as live records: a schema SQL may
    // not read is read from the raw pages.
    CCategoryParser(const SParserContext& context, CScanResults& results) : Ctx(context), Results(results)
    {
        SchemaFromPages = true;
    }

    // Progress of the category (current and total read 1000 of 1000 when done); held on the thread
    // of a live read beside a carving pass (ParseDeletedBeside), for the pass's thread to give.
    void ReportProgress(int step, int64_t current, int64_t total, bool done) override
    {
        if (SReadBeside* beside = ReadBeside()) {
            if (beside->Progress.empty() || beside->Progress.back().Step != step) beside->Progress.push_back({});
            beside->Progress.back() = {step, current, total, done};
            return;
        }
        Ctx.ReportProgress(step, current, total, done);
    }
    // The scan's stop token.
    bool StopRequested() const override { return Ctx.IsStop(); }

    // Completes the carving rules of a Core Data store's table from its declared columns: a number
    // rule (AddNumberRules) for each column declared with a type of numbers (IsCoreDataNumberType)
    // that has no rule yet.
    static void AddCoreDataNumberRules(std::vector<SColumnRule>& rules, const CRecordList<SColumnDef>& declared);

protected:
    // The report of a run whose live read and carving gave these results: refused when the
    // database is not in the backup and the run failed, the reasons ReadLiveTable noted otherwise.
    SParseReport Finish(bool liveRead, bool carved) const;
    // The report of a run that found no manifest to look the database up in.
    static SParseReport Refused() { return SParseReport::Refuse("no manifest"); }

    // Finds the stored file of deviceFolder + fileName in the manifest category and sets DbPath
    // to it ("" when the backup holds no such file: the live read then reads an empty table and
    // the carving pass fails). False without a manifest parser. A parse of one file
    // (SParserContext::OnlyDatabase) finds that file.
    bool ResolveDatabase(int manifestCategory, const std::string& deviceFolder, const std::string& fileName);

    // The live read of one table: counts the rows of `table` with `clause` (an empty table, a
    // missing database or a schema without the table report step 1000 of 1000 and succeed without
    // a statement), then runs `sql` and calls onRow for each row with progress (step, n, count).
    // False when the database cannot be opened, the count or the statement fails (the tree check
    // refuses a table whose tree repeats pages), or an error ends the rows early; the table then
    // goes into UnreadTables (and LiveWhy says why), so that its carving pass marks the rows of its live cells as live.
    // A statement that runs to its end puts `table` in TablesReadLive: its live cells are not carved (rows a clause
    // leaves out are live rows all the same, never to come back as deleted ones).
    // cacheKiB, when above 0, bounds the connection's page cache (SQLite's default is about 2 MB):
    // for a read that visits each page once and holds what it reads.
    bool ReadLiveTable(int step, const std::string& table, const std::string& clause, const std::string& sql,
                       const std::function<void(sqlite3_stmt*)>& onRow, int cacheKiB = 0);
    // From HoldLiveConnection to ReleaseLiveConnection, ReadLiveTable reads the tables of one file
    // through one connection, opened at its first read: each opening parses the file's whole schema
    // again (some hundred tables in a chat database).
    void HoldLiveConnection() { HoldLive = true; }
    void ReleaseLiveConnection();
    // As ReleaseLiveConnection, but a connection that opened is left to the scan's later parsers
    // (SParserContext::OpenDatabases), when the scan keeps them, instead of being closed.
    void LeaveLiveConnection();
    // The open connection an earlier parser of the scan left for path, else a new one.
    std::shared_ptr<CReadOnlyDb> OpenDatabase(const std::string& path) const;

    // Sets the carving rules of a table of a Core Data store: `rules`, completed from the columns
    // DbPath's schema declares (AddCoreDataNumberRules). Without the table's columns, `rules` alone.
    void SetCoreDataRules(const std::string& table, std::vector<SColumnRule> rules);

    // The places of the calendar database ("Location": row id and title, rows without either
    // left out) with progress step `step`: read by SQL, or from the table's live cells when SQL
    // cannot read it (then false, as ReadLiveTable).
    bool ReadPlaces(int step, const std::function<void(int32_t rowId, std::string title)>& add);
    // The columns of the pass's table (-1: none) that a calendar item, event or reminder, shows: its
    // summary, description, start date and floating-date columns, and entity_type (the summary
    // stands in where the table has none: the older events' own table).
    struct SCalendarItemColumns {
        int Summary = -1, Description = -1, Start = -1, Zone = -1, AllDay = -1, Type = -1;
    };
    SCalendarItemColumns CalendarItemColumns()
    {
        SCalendarItemColumns c{GetColumnIndex("summary"),    GetColumnIndex("description"),
                               GetColumnIndex("start_date"), GetColumnIndex("start_tz"),
                               GetColumnIndex("all_day"),    GetColumnIndex("entity_type")};
        if (c.Type < 0) c.Type = c.Summary;
        return c;
    }
    // The select list "start_tz,all_day" of the calendar database's item columns that tell a
    // floating date (CCalendar.h) for `table` in DbPath, NULL in place of a column the table lacks
    // (older schemas, whose dates are instants). Refills Columns.
    std::string FloatingDateColumns(const std::string& table) { return ColumnsOrNull(table, {"start_tz", "all_day"}); }
    // The select list of `columns` of `table` in DbPath, NULL in place of a column the table does
    // not declare (or all of them when its columns cannot be read). Refills Columns.
    std::string ColumnsOrNull(const std::string& table, std::initializer_list<const char*> columns);

    // Delivery: progress (5, 0, n), then for each record of the working list progress (5, i, n)
    // and deliver(record), which may take the record out of the list (RemoveAt) and delete it.
    template <typename T, typename F>
    void DeliverAll(const CRecordList<T>& list, F deliver)
    {
        const int64_t total = list.Count;
        ReportProgress(5, 0, total, false);
        int64_t n = 0;
        for (T* r = list.GetHead(); r;) {
            T* next = r->Next;
            ReportProgress(5, ++n, total, false);
            deliver(r);
            r = next;
        }
    }

    SParserContext Ctx;
    CScanResults& Results;  // not owned
    std::string LiveWhy;    // why the last live read that failed did, for the report

private:
    bool HoldLive = false;
    std::shared_ptr<CReadOnlyDb> HeldLive;  // the connection held, to HeldLivePath
    std::string HeldLivePath;
};
