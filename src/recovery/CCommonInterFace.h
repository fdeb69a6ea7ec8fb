#pragma once
// CCommonInterFace: the base of every database parser. It reads one SQLite database of a backup by
// SQL (SqlReader.h) and page by page below the library (CCarver, Carver.h), whose carved rows come
// to this object.
//
// A parser gives DbPath, its column rules per table (SetColumnRules) and an OwnTextTest, its
// conversion (AddDeletedRecords, turning `Rows` into records), its stop flag and progress, and
// the hooks below. Passes of its own run BeginCarve ... CarvePass or CarveLeafPages ... CloseFile.
// Live rows are carved too: telling them from deleted ones is the parser's work, but for a table
// SQL could not read (UnreadTables), whose live cells' rows come first, marked Live.

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Carver.h"
#include "SqlReader.h"
#include "backup/CRecordList.h"
#include "backup/ReadOnlyDb.h"
#include "recovery/CScanParser.h"

class CCommonInterFace : public CScanParser, protected ICarveSink {
public:
    // What a parser works out of a carved row ahead, on a carving thread (WorkOnRowAhead).
    struct SRowWork {
        virtual ~SRowWork() = default;
    };
    // What a read beside a carving pass (ParseDeletedBeside) reported and marked, in order.
    struct SReadBeside {
        struct SProgress {
            int Step;
            int64_t Current, Total;
            bool Done;
        };
        std::vector<SProgress> Progress;  // the last report of each run of one step
        std::vector<std::string> ReadLive;
        std::vector<std::pair<std::string, std::string>> Unread;
    };
    CCommonInterFace() = default;
    ~CCommonInterFace() override;
    CCommonInterFace(const CCommonInterFace&) = delete;
    CCommonInterFace& operator=(const CCommonInterFace&) = delete;

    static int GetVarint(const uint8_t* data, int size, uint64_t& value)
    {
        return CCarver::GetVarint(data, size, value);
    }
    // Copies a TEXT or BLOB result column. As text: cut at the first NUL, the length in bytes as
    // the library gave it; an empty text gives "" and -1. As bytes: every byte, the length (0 for
    // an empty value). Any other type: "" and -1.
    static int GetColumnData(sqlite3_stmt* stmt, int column, std::string& out, bool asText)
    {
        return CSqlReader::ColumnData(stmt, column, out, asText);
    }

    using SPagePass = CCarver::SPagePass;

protected:
    // Declared before the references below, which name its state.
    CCarver Carver{*this, &OwnTextTest};

public:
    // Told of each candidate row kept, cut or refused, on this thread and in page order whatever
    // the number of carving threads.
    ICarveReporter*& CarveReporter = Carver.CarveReporter;
    // What the last pass left, for tools and tests; the threads of the passes to come.
    const CRecordList<SCarvedRow>& CarvedRows() const { return Rows; }
    int CarvedColumnIndex(const std::string& name) const { return GetColumnIndex(name); }
    uint64_t FilePages() const { return PageCount; }
    bool FileOpen() const { return Carver.FileOpen(); }
    void SetCarveThreads(int threads) { CarveThreads = threads; }

protected:
    // ---- raw reading: the carver's (each is told in Carver.h) ----
    // Closes the file; frees the carver's buffers, the carved rows and the columns.
    void Reset();
    bool OpenFile(const std::string& path) { return Carver.OpenFile(path); }
    void CloseFile() { Carver.CloseFile(); }
    bool ChainBlockAt(uint64_t page, uint32_t at) { return Carver.ChainBlockAt(page, at); }
    bool ReadPage(uint64_t page) { return Carver.ReadPage(page); }
    size_t ReadPageRun(uint64_t first, size_t count, uint8_t* out) { return Carver.ReadPageRun(first, count, out); }
    int GetPageType(uint64_t page) { return Carver.GetPageType(page); }
    const std::vector<std::pair<uint64_t, uint64_t>>& DataRuns() const { return Carver.DataRuns(); }
    uint64_t NextDataPage(uint64_t page) const { return Carver.NextDataPage(page); }
    bool GetLeafPages(uint64_t page, std::vector<uint64_t>& leaves, std::vector<uint64_t>* lost = nullptr)
    {
        return Carver.GetLeafPages(page, leaves, lost);
    }
    bool GetCellPointers(uint64_t page, std::vector<uint64_t>& offsets)
    {
        return Carver.GetCellPointers(page, offsets);
    }
    bool GetLiveCellExtents(uint64_t page, std::vector<std::pair<uint32_t, uint32_t>>& cells,
                            std::vector<std::pair<uint64_t, uint64_t>>* overflows = nullptr,
                            const uint8_t* bytes = nullptr, bool leafCells = true)
    {
        return Carver.GetLiveCellExtents(page, cells, overflows, bytes, leafCells);
    }
    bool MapPages(const std::vector<uint64_t>& schemaRoots, SPageMap& map)
    {
        return Carver.MapPages(schemaRoots, map, WorkThreads(), PagesReadAhead);
    }
    uint64_t PagesReadAhead = 1024;
    const SPageMap*& ChainMap = Carver.ChainMap;

    // ---- SQL (each opens its own read-only connection) ----
    // With SchemaFromPages, when SQL may not read the file's schema at all, the root pages, the
    // table list and the declared columns come from the raw pages (backup/RawSchema.h). Only for a
    // parser that delivers the rows of UnreadTables' live cells as live records: any other would
    // hand live rows over as deleted.
    bool SchemaFromPages = false;
    // The root page of a table, 0 when absent, -1 on failure.
    int64_t GetTableRootPage(const std::string& path, const std::string& table);
    // Refills list with the tables of the schema (by root page); the count, -1 on failure. roots,
    // when given, receives the root page of every table and index of the schema.
    int GetTableList(const std::string& path, CRecordList<STableInfo>& list, std::vector<uint64_t>* roots = nullptr);
    int GetTableList(const CReadOnlyDb& db, CRecordList<STableInfo>& list, std::vector<uint64_t>* roots = nullptr);
    // Refills Columns with the declared columns of table; their number, -1 on failure. Columns
    // read from the raw schema put (path, table) in UnreadTables: no live row of it was read.
    int GetTableColumns(const std::string& path, const std::string& table);
    // "select count(*) from <table> <clause>"; 0 on failure.
    static int64_t GetRecordCount(const CReadOnlyDb& db, const std::string& table, const std::string& clause)
    {
        return CSqlReader::RecordCount(db, table, clause);
    }
    // Position of a column in Columns, -1 when absent (byte-exact comparison).
    int GetColumnIndex(const std::string& name) const;

    // ---- the carving engine ----
    // The whole pass for one table. Pages are carved on CarveThreads threads unless the options
    // skip known bytes; the rows are taken (KeepCarvedRow, Rows, OnRowCarved) on the calling
    // thread in page order, exactly as one thread takes them. The bytes the live database uses
    // are not searched.
    bool ParseDeleted(const std::string& table, const SCarveOptions& options = SCarveOptions());
    // Carves every page of the open file (columns and options prepared) with pass; false when
    // stopped.
    bool CarvePass(const SPagePass& pass);
    // ParseDeleted with `read`, the parser's live read of the same table, run on a thread of its
    // own while the pages are carved as after a read that reached the end of the table (or, for a
    // tree without cells, one that found no row); the read is joined before AddDeletedRecords. Its
    // progress and marks are held (ReadBeside) and given on the pass's thread once it has ended; it
    // must not touch what the pass reads or changes. When the read ended otherwise, a parser that
    // can drop the rows of given pages (DropCarvedRowsOf) keeps the pass, takes the live cells'
    // rows and has the pages carved again whose live bytes the pass did not leave out; any other
    // drops the pass (DropCarvedRows) and the table is carved again.
    bool ParseDeletedBeside(const std::string& table, const SCarveOptions& options, const std::function<void()>& read);
    // The record of the read beside a pass that runs on this thread; null on any other thread.
    static SReadBeside* ReadBeside();
    // A live read of table reached its end / did not: TablesReadLive, UnreadTables (held while
    // the read runs beside a pass).
    void MarkTableReadLive(const std::string& table);
    void MarkTableUnread(const std::string& path, const std::string& table);
    // Threads for the pages of ParseDeleted: 0 takes DefaultCarveThreads().
    int CarveThreads = 0;
    // The processor count, less one from four up, at most 8; IOSR_CARVE_THREADS (1..64) overrides.
    static int DefaultCarveThreads();
    // The threads of the passes, which a parser's own parallel work may use too.
    int WorkThreads() const { return CarveThreads > 0 ? CarveThreads : DefaultCarveThreads(); }
    // Tables whose every row the parser read by SQL: their live cells are not carved.
    std::set<std::string> TablesReadLive;
    // Reset, TableName = table, open DbPath, progress 0, declared columns, PrepareColumns. False
    // (file closed) when the file or the columns cannot be read.
    bool BeginCarve(const std::string& table, const SCarveOptions& options = SCarveOptions());
    // Sizes the carver's scratch for the columns now in Columns and picks the column rules of
    // TableName.
    void PrepareColumns(const SCarveOptions& options = SCarveOptions());
    // The leaf pages of `table` (its root page from the schema of DbPath) in tree order: for each,
    // a stop test, progress (step, k, leaf count) and, when the page reads into PageBuffer,
    // carve(page). False when the table has no root page; stopped tells whether a stop request
    // ended the walk. The file must be open.
    bool CarveLeafPages(const std::string& table, int step, const std::function<void(uint64_t page)>& carve,
                        bool& stopped);
    bool ParseCells(uint64_t page) { return Carver.ParseCells(page); }
    bool ParseFreeBlocks(uint64_t page) { return Carver.ParseFreeBlocks(page); }
    // Replaces the column rules of table.
    void SetColumnRules(const std::string& table, std::vector<SColumnRule> rules);
    // Tables (database path, table name) whose live read did not complete: the database could not
    // be opened, the tree check refused the table, or an error ended the rows early. A pass over
    // such a table marks Live the rows at the cell pointers of its leaf pages and of table leaves
    // that no tree reaches and the free list does not hold.
    std::set<std::pair<std::string, std::string>> UnreadTables;
    void AddLiveCells(uint64_t leafPage) { Carver.AddLiveCells(leafPage); }
    // Takes the row of every live cell (marked Live) before the pass carves any page, so that a
    // live row stands before any deleted copy of it.
    void CarveLiveCellsFirst();
    // The rows of the live cells of a table in UnreadTables (for DbPath), each once, marked Live,
    // in page order, with their cells: for a parser's side table SQL could not read. False when the
    // table is not unread or cannot be carved. Leaves the file closed and no rows behind.
    bool ReadLiveCells(const std::string& table,
                       const std::function<void(const SCarvedRow&, const SCarvedCell&)>& onRow);
    // The walk of a conversion over the carved rows: progress (Step, 0, Total), then for each row
    // from the head, while no stop is asked, progress (RowStep, i, Total) and convert(row). Total is
    // the number of rows unless the caller goes on counting items of its own behind them; RowStep
    // is Step unless given. Answers the number of rows walked.
    struct SRowWalk {
        int Step = 4;
        int RowStep = -1;
        int64_t Total = -1;
    };
    template <typename F>
    int64_t ForEachCarvedRow(const SRowWalk& walk, F convert)
    {
        const int64_t total = walk.Total >= 0 ? walk.Total : Rows.Count;
        const int rowStep = walk.RowStep >= 0 ? walk.RowStep : walk.Step;
        ReportProgress(walk.Step, 0, total, false);
        int64_t n = 0;
        for (SCarvedRow* row = Rows.GetHead(); row && !StopRequested(); row = row->Next) {
            ReportProgress(rowStep, ++n, total, false);
            convert(row);
        }
        return n;
    }
    template <typename F>
    int64_t ForEachCarvedRow(F convert)
    {
        return ForEachCarvedRow(SRowWalk{}, convert);
    }

    // ---- the parser's part ----
    // A parser's own test of every decoded TEXT or BLOB value, as stored (size: the content size
    // in bytes), never as a rule rewrote it; false refuses the row. Set before the passes (the
    // carving threads call it too).
    CCarver::TextTest OwnTextTest;
    // An OwnTextTest for families whose texts never hold a NUL: a TEXT cut short of its stored
    // size was written over from there (a later cell took those bytes), and so were the columns
    // behind it.
    static bool TextNotCutShort(int, EValueKind kind, std::string_view text, uint32_t size)
    {
        return kind != KIND_TEXT || text.size() == size;
    }
    // Turns the carved rows into records; runs at the end of a complete ParseDeleted.
    virtual bool AddDeletedRecords() { return true; }
    bool StopRequested() const override { return false; }
    virtual void ReportProgress(int step, int64_t current, int64_t total, bool done) {}
    // A row was appended to Rows.
    virtual void OnRowCarved(SCarvedRow* row, const SCarvedCell& cell) {}
    // Asked for every row built, before it goes to Rows: false frees the row at once (no
    // OnRowCarved), the pass going on as if it had been kept. For rows the conversion would leave
    // out anyway, so that they take no memory.
    virtual bool KeepCarvedRow(const SCarvedRow& row, const SCarvedCell& cell) { return true; }
    // Work of KeepCarvedRow done ahead on the carving thread that built the row: it may read only
    // the row and what stays unchanged while the pages are carved. KeepCarvedRow finds it in
    // RowWorkAhead (null where none was done) and must decide the same either way.
    virtual std::unique_ptr<SRowWork> WorkOnRowAhead(const SCarvedRow& row, const SCarvedCell& cell) const
    {
        return nullptr;
    }
    // Asked on the parser's thread before the carving threads start: readies what WorkOnRowAhead reads.
    virtual void PrepareWorkAhead() {}
    // Asked on a carving thread for the rows of a run of pages it carved, in the order KeepCarvedRow
    // will be asked (no live cells judged): an entry set to null is a row that KeepCarvedRow would
    // keep out or the conversion would pass over whatever other pages give, and is freed there.
    // It may read only the rows and what stays unchanged while the pages are carved.
    virtual void SiftCarvedRun(std::vector<const SCarvedRow*>& rows) const {}
    // A pass of ParseDeletedBeside has carved every page and waits for its read: the parser may
    // give back memory the pass no longer needs.
    virtual void PassCarvedBesideRead() {}
    // A pass of ParseDeletedBeside is dropped, to be made again: what the parser kept of its rows
    // (KeepCarvedRow, OnRowCarved) goes (Rows are emptied by the engine).
    virtual void DropCarvedRows() {}
    // A pass of ParseDeletedBeside stands but for the rows of `pages` (ascending), which go, those
    // pages being carved again: the rows taken then come behind the kept ones, and the conversion
    // must take them all in the order of a whole pass, by their CarvedPlace (a stable order). False
    // (the default): the parser cannot. Only for parsers that keep nothing in Rows.
    virtual bool DropCarvedRowsOf(const std::vector<uint64_t>& pages) { return false; }
    // Where a row being taken (KeepCarvedRow) stands in the order of a whole pass: 0 for the rows
    // of live cells taken before the pages (CarveLiveCellsFirst), else its page.
    uint32_t CarvedPlace(const SCarvedCell& cell) const { return TakingLiveCellsFirst ? 0 : cell.Page; }
    SRowWork* RowWorkAhead = nullptr;  // during KeepCarvedRow
    // KeepCarvedRow's exit for a row it drops for a reason: told to the pass's listener; answers
    // false.
    bool DropRow(ERefusal why);
    // Why a carved row lacks what its record shows: no text in column `text` (NoText), or a column
    // of `shown` whose bytes a later write took (ColumnTakenLater); None where it has both.
    static ERefusal LacksShown(const SCarvedRow& row, int text, std::initializer_list<int> shown)
    {
        if (!row.HasText(text)) return ERefusal::NoText;
        return row.Decoded(shown) ? ERefusal::None : ERefusal::ColumnTakenLater;
    }
    // A record the conversion drops for a reason, made of the row read at offset of page: told to
    // the pass's listener.
    void TellDropped(uint64_t page, uint32_t offset, ERefusal why) const
    {
        if (Carver.CarveReporter) Carver.CarveReporter->Refused({page, offset, SCarveRefusal::kNoOffset, why});
    }
    uint32_t SkipKnownCells(uint64_t page, uint32_t offset) override { return offset; }

    // ---- state the parsers read and set ----
    const std::vector<uint8_t>& PageBytes() const { return Carver.PageBuffer; }
    CRecordList<SCarvedRow> Rows;
    CRecordList<SColumnDef> Columns;
    uint64_t& PageSize = Carver.PageSize;
    uint64_t& PageCount = Carver.PageCount;
    std::string DbPath;     // full path of the stored database
    std::string TableName;  // the table being carved
    bool& UseChainTables = Carver.UseChainTables;

private:
    // KeepCarvedRow, then Rows and OnRowCarved.
    void TakeCarvedRow(SCarvedRow* row, SCarvedCell& cell) override;
    std::unordered_map<std::string, std::vector<SColumnRule>> RulesByTable;
    // The rules of TableName (null: none).
    const std::vector<SColumnRule>* TableRules() const;
    // The map of the file and its tables' roots, made once per file.
    struct SFileMap {
        std::string Path;
        uint64_t Pages = 0;
        SPageMap Map;
        std::unordered_map<std::string, uint64_t> Roots;
        // The root page of table's tree; 0 when the schema names none.
        uint64_t RootOf(const std::string& table) const
        {
            auto it = Roots.find(table);
            return it == Roots.end() ? 0 : it->second;
        }
    };
    std::unique_ptr<SFileMap> FileMap;
    const SFileMap* MapOfFile();
    static constexpr uint64_t kPagesPerChunk = 16;
    // ParseDeletedBeside's pass: carved as after a read of the table that reached its end; but
    // AssumedNoRows when the table's tree holds no cell (TableTreeHoldsNoCell): carved as after a
    // read that found no row and so marked nothing.
    bool AssumeReadLive = false;
    bool AssumedNoRows = false;
    // BeginCarve and every page, then AddDeletedRecords unless stopped or beforeConversion answers
    // false; the file stays open. False when BeginCarve fails.
    bool CarveTable(const std::string& table, const SCarveOptions& options,
                    const std::function<bool()>& beforeConversion = {});
    // After a complete pass of ParseDeletedBeside (readLive: its CarvedReadLive) whose read ended
    // early: the live cells' rows and the pages that pass did not carve as this read asks, then
    // the conversion. False when the parser cannot drop those pages' rows or the table cannot be
    // carved (nothing taken then).
    bool CarveAfterEarlyEnd(const std::string& table, const SCarveOptions& options, bool readLive);
    bool TakingLiveCellsFirst = false;
    ERefusal Dropped = ERefusal::None;  // the reason of the row KeepCarvedRow dropped (DropRow)
    // Every page of the open file: on this thread (CarveEveryPage), or on workers whose rows are
    // taken here in order; false when stopped.
    bool CarveAllPages();
    void UseMap(const SFileMap* map);
    bool CarveEveryPage();
    // Progress of a pass: (the options' ProgressStep, page, PageCount).
    void ReportPageProgress(uint64_t page);
    bool CarvePagesThreaded(int threads);
    class CCarvingThread;
    struct SCollected;  // a row a carving thread built
    struct SHeard;      // a decision or refusal a carving thread's carver made
    // Takes the rows and decisions of pages [first, last] in page order; told: the last page
    // whose progress was reported. False when stopped.
    bool TakeChunk(uint64_t first, uint64_t last, std::vector<SCollected>& rows, const std::vector<SHeard>& decisions,
                   uint64_t& told);
    // For a table in UnreadTables: the cells of its leaf pages and of the table leaves no tree
    // reaches and the free list does not hold become the carver's live cells.
    void FindLiveCells();
};
