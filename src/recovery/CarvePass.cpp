// The carving engine's pass: a table's pass over every page (on several threads, the rows taken in
// page order), the read beside it, the pass of a parser's own over the pages it names, and the
// bytes of a page the live database uses, which no pass searches.

#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "CCommonInterFace.h"
#include "CarvingInline.h"
#include "backup/PageDecoding.h"

void CCommonInterFace::SetColumnRules(const std::string& table, std::vector<SColumnRule> rules)
{
    RulesByTable[table] = std::move(rules);
}

const std::vector<SColumnRule>* CCommonInterFace::TableRules() const
{
    auto it = RulesByTable.find(TableName);
    return it == RulesByTable.end() ? nullptr : &it->second;
}

void CCommonInterFace::PrepareColumns(const SCarveOptions& options)
{
    Carver.PrepareColumns(Columns, TableRules(), options);
}

void CCarver::ListColumns(const CRecordList<SColumnDef>& columns)
{
    ColumnByIndex.clear();
    for (const SColumnDef* c = columns.GetHead(); c; c = c->Next) ColumnByIndex.push_back(c);
}

void CCarver::PrepareColumns(const CRecordList<SColumnDef>& columns, const std::vector<SColumnRule>* rules,
                             const SCarveOptions& options)
{
    Options = options;
    ColumnCount = columns.Count;
    View.ForgetHeaders();  // read for the columns and rules before
    View.Unbind();
    ColumnKinds.assign(static_cast<size_t>(ColumnCount), KIND_NONE);
    ColumnSizes.assign(static_cast<size_t>(ColumnCount), 0);
    if (ColumnByIndex.size() != static_cast<size_t>(ColumnCount)) ListColumns(columns);
    KindMasks.assign(static_cast<size_t>(ColumnCount), ~0u);
    ColumnPlans.assign(static_cast<size_t>(ColumnCount), SColumnPlan());
    // BuildRecord's scratch: an entry per column.
    ValueScratch.resize(static_cast<size_t>(ColumnCount));
    TextAt.resize(static_cast<size_t>(ColumnCount));
    TextOf.resize(static_cast<size_t>(ColumnCount));
    LastKindColumn = -1;
    TableHasRules = rules != nullptr;
    if (!TableHasRules) return;
    for (int i = 0; i < ColumnCount; ++i) {
        for (const SColumnRule& rule : *rules) {
            if (rule.Column == ColumnByIndex[i]->Name) {
                KindMasks[i] = rule.Kinds;
                SColumnPlan& plan = ColumnPlans[static_cast<size_t>(i)];
                plan.Rule = &rule;
                plan.Kinds = rule.Kinds & kEveryKind;
                if (RuleRewritesText(rule)) plan.Judge = JUDGE_REWRITE;
                else if (rule.Tests == TEST_NONE) plan.Judge = JUDGE_KINDS;
                else if (rule.Tests == TEST_NOT_ZERO) plan.Judge = JUDGE_NOT_ZERO;
                else if (rule.Tests == (TEST_NOT_EMPTY | TEST_UTF8)) plan.Judge = JUDGE_PLAIN_TEXT;
                else plan.Judge = JUDGE_RULE;
                break;
            }
        }
        if ((KindMasks[i] & kEveryKind) != kEveryKind) LastKindColumn = i;
    }
}

bool CCommonInterFace::BeginCarve(const std::string& table, const SCarveOptions& options)
{
    Reset();
    TableName = table;
    Carver.Options = options;
    if (!OpenFile(DbPath)) return false;
    ReportPageProgress(0);
    if (GetTableColumns(DbPath, table) <= 0) {
        CloseFile();
        return false;
    }
    PrepareColumns(options);
    FindLiveCells();
    if (CarveReporter) {
        CarveReporter->BeginPass(table);
        Carver.ReportPassShape();
    }
    return true;
}

bool CCommonInterFace::ParseDeleted(const std::string& table, const SCarveOptions& options)
{
    if (!CarveTable(table, options)) return false;
    CloseFile();
    return true;
}

bool CCommonInterFace::CarveTable(const std::string& table, const SCarveOptions& options,
                                  const std::function<bool()>& beforeConversion)
{
    if (!BeginCarve(table, options)) return false;
    const SFileMap* map = MapOfFile();
    UseMap(map);
    Carver.CarvedRoot = map ? map->RootOf(table) : 0;
    // A table whose tree holds no cell is read to no rows: its pass is then carved as after such a
    // read (which marks nothing), so that it stands when the read does find nothing.
    AssumedNoRows = AssumeReadLive && Carver.CarvedRoot != 0 && !UnreadTables.count({DbPath, table}) &&
                    Carver.TableTreeHoldsNoCell(Carver.CarvedRoot);
    Carver.CarvedReadLive = (AssumeReadLive && !AssumedNoRows) || TablesReadLive.count(table) > 0;
    CarveLiveCellsFirst();
    const bool complete = CarveAllPages();
    UseMap(nullptr);
    if (complete && (!beforeConversion || beforeConversion())) AddDeletedRecords();
    return true;
}

namespace {
thread_local CCommonInterFace::SReadBeside* ThisThreadReadsBeside = nullptr;
}  // namespace

CCommonInterFace::SReadBeside* CCommonInterFace::ReadBeside() { return ThisThreadReadsBeside; }

void CCommonInterFace::MarkTableReadLive(const std::string& table)
{
    if (SReadBeside* beside = ReadBeside()) beside->ReadLive.push_back(table);
    else TablesReadLive.insert(table);
}

void CCommonInterFace::MarkTableUnread(const std::string& path, const std::string& table)
{
    if (SReadBeside* beside = ReadBeside()) beside->Unread.emplace_back(path, table);
    else UnreadTables.emplace(path, table);
}

bool CCommonInterFace::ParseDeletedBeside(const std::string& table, const SCarveOptions& options,
                                          const std::function<void()>& read)
{
    SReadBeside beside;
    std::exception_ptr failure;
    std::thread reader([&] {
        ThisThreadReadsBeside = &beside;
        try {
            read();
        } catch (...) {
            failure = std::current_exception();
        }
        ThisThreadReadsBeside = nullptr;
    });
    // The read ends before the conversion, which needs its rows, or with the pass however it ends.
    auto join = [&] {
        if (!reader.joinable()) return;
        reader.join();
        for (const SReadBeside::SProgress& p : beside.Progress) ReportProgress(p.Step, p.Current, p.Total, p.Done);
        for (const std::string& t : beside.ReadLive) TablesReadLive.insert(t);
        for (const auto& t : beside.Unread) UnreadTables.insert(t);
        if (failure) std::rethrow_exception(failure);
    };
    struct SJoin {
        std::thread& Reader;
        ~SJoin()
        {
            if (Reader.joinable()) Reader.join();
        }
    } joinOnUnwind{reader};
    // The pass was carved as after a read that reached the end of the table, or (AssumedNoRows)
    // as after one that marked nothing.
    const bool readLiveBefore = TablesReadLive.count(table) > 0;
    auto readAsAssumed = [&] {
        if (UnreadTables.count({DbPath, table})) return false;
        return AssumedNoRows ? (TablesReadLive.count(table) > 0) == readLiveBefore : TablesReadLive.count(table) > 0;
    };
    struct SAssume {
        bool& Flag;
        explicit SAssume(bool& flag) : Flag(flag) { Flag = true; }
        ~SAssume() { Flag = false; }
    };
    bool began;
    bool complete = false;  // the pass carved every page
    {
        AssumedNoRows = false;
        SAssume assume(AssumeReadLive);
        began = CarveTable(table, options, [&] {
            complete = true;
            PassCarvedBesideRead();
            join();
            return readAsAssumed();
        });
    }
    join();
    const bool kept = readAsAssumed();
    AssumedNoRows = false;
    if (!kept) {
        // The read did not end as the pass assumed (its live cells may hold rows no read gave).
        // An early end: the pass stands but for the pages that read asks to carve otherwise.
        if (began && complete && UnreadTables.count({DbPath, table}) &&
            CarveAfterEarlyEnd(table, options, Carver.CarvedReadLive)) {
            CloseFile();
            return true;
        }
        // Else carved again, as after that read.
        Reset();
        DropCarvedRows();
        return ParseDeleted(table, options);
    }
    if (!began) return false;
    CloseFile();
    return true;
}

bool CCommonInterFace::CarvePass(const SPagePass& pass)
{
    Carver.PassInUse = &pass;
    const bool complete = CarveAllPages();
    Carver.PassInUse = nullptr;
    return complete;
}

bool CCommonInterFace::CarveAllPages()
{
    const int threads = WorkThreads();
    // Passes whose parser skips cells as it takes them must see each page's rows taken at once.
    const bool serial =
        Carver.Options.KnownBytes == EKnownBytes::Skipped || threads <= 1 || PageCount < kPagesPerChunk * 2;
    return serial ? CarveEveryPage() : CarvePagesThreaded(threads);
}

void CCommonInterFace::UseMap(const SFileMap* map)
{
    Carver.MapInUse = map ? &map->Map : nullptr;
    ChainMap = map ? &map->Map : nullptr;
}

int CCommonInterFace::DefaultCarveThreads()
{
    if (const char* env = std::getenv("IOSR_CARVE_THREADS")) {
        const int n = std::atoi(env);
        if (n >= 1 && n <= 64) return n;
    }
    int n = 0;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
    if (n <= 0) n = static_cast<int>(std::thread::hardware_concurrency());
    // From four processors up one is left to the scan's own thread, which takes every pass's rows
    // as the workers hand them over and makes the records.
    if (n >= 4) --n;
    return std::clamp(n, 1, 8);
}

const CCommonInterFace::SFileMap* CCommonInterFace::MapOfFile()
{
    if (FileMap && FileMap->Path == DbPath && FileMap->Pages == PageCount) return FileMap.get();
    FileMap.reset();
    auto made = std::make_unique<SFileMap>();
    made->Path = DbPath;
    made->Pages = PageCount;
    std::vector<uint64_t> roots;
    {
        CRecordList<STableInfo> tables;
        if (GetTableList(DbPath, tables, &roots) < 0) return nullptr;
        for (const STableInfo* t = tables.GetHead(); t; t = t->Next)
            if (t->RootPage > 0) made->Roots.emplace(t->Name, static_cast<uint64_t>(t->RootPage));
    }
    if (!MapPages(roots, made->Map)) return nullptr;
    FileMap = std::move(made);
    return FileMap.get();
}

bool CCarver::TableTreeHoldsNoCell(uint64_t root)
{
    uint8_t header[8];
    if (root == 0 || root > PageCount) return false;
    const uint64_t at = (root - 1) * PageSize + btreepage::HeaderOffset(root);
    return ReadAt(at, header, sizeof header) && header[0] == 13 && BigEndian16(header + 3) == 0;
}

bool CCarver::LiveBytesOf(uint64_t page, const uint8_t* bytes, std::vector<std::pair<uint32_t, uint32_t>>& ranges)
{
    ranges.clear();
    const SPageMap* map = MapInUse;
    if (!map || !map->Sound || page >= map->Use.size()) return false;
    // The carved table's own live cells hold rows only the live read delivers: when that read did
    // not run to the end, they are carved like any other bytes.
    const uint32_t root = map->Root[page];
    if (root != 0 && root == CarvedRoot && !CarvedReadLive) return false;
    if (map->Use[page] == SPageMap::TREE) return GetLiveCellExtents(page, ranges, nullptr, bytes);
    if (map->Use[page] == SPageMap::OVERFLOW)
        ranges.emplace_back(0, static_cast<uint32_t>(std::min<uint64_t>(map->OverflowUsed[page], PageSize)));
    return false;
}

uint64_t CCarver::SetKnownBytes(uint64_t page, std::vector<std::pair<uint32_t, uint32_t>>& ranges)
{
    KnownPage = page;
    const auto size = static_cast<uint32_t>(std::min<uint64_t>(PageSize, PageBuffer.size()));
    Known.clear();
    KnownCursor = 0;
    KnownNext = 0;
    for (auto& [first, end] : ranges) end = std::min(end, size);
    SortExtents(ranges, size);
    auto add = [this](uint32_t first, uint32_t end) {
        if (first >= end) return;
        if (!Known.empty() && first <= Known.back().second) Known.back().second = std::max(Known.back().second, end);
        else Known.emplace_back(first, end);
    };
    // Between the given ranges: offsets where neither a cell (its length byte) nor a free block
    // (its size) can start, because those bytes are 0.
    const uint8_t* b = PageBuffer.data();
    auto zeroRuns = [&](uint32_t from, uint32_t to) {
        uint32_t run = to;  // where the open run began (to: none open)
        uint32_t i = from;
#if defined(__SSE2__)
        // Sixteen offsets at a time (each with its bytes 2 and 3 on the page): a mask of the zero
        // ones, then its runs. Offsets from `to` on read as not zero: a run open there ends at to.
        const __m128i none = _mm_setzero_si128();
        for (; i < to && i + 19 <= size; i += 16) {
            const __m128i any =
                _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)),
                             _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i + 2)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i + 3))));
            const uint32_t within = to - i >= 16 ? 0xFFFFu : (1u << (to - i)) - 1;
            const auto zeros = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(any, none))) & within;
            if (zeros == (run == to ? 0u : 0xFFFFu)) continue;  // no run begins or ends here
            for (uint32_t j = 0; j < 16;) {
                // The next offset that begins a run (none open) or ends the open one.
                const uint32_t ahead = (run == to ? zeros : ~zeros & 0xFFFFu) & (0xFFFFu << j);
                if (ahead == 0) break;
                j = static_cast<uint32_t>(__builtin_ctz(ahead));
                if (run == to) {
                    run = i + j;
                } else {
                    add(run, i + j);
                    run = to;
                }
            }
        }
#endif
        for (; i < to; ++i) {
            const bool zero = b[i] == 0 && (i + 3 >= size || (b[i + 2] | b[i + 3]) == 0);
            if (zero && run == to) run = i;
            if (!zero && run != to) {
                add(run, i);
                run = to;
            }
        }
        if (run != to) add(run, to);
    };
    uint32_t at = 0;
    for (const auto& [first, end] : ranges) {
        if (first > at) zeroRuns(at, std::min(first, size));  // (a range may begin past the page)
        add(first, end);
        at = std::max(at, end);
    }
    if (at < size) zeroRuns(at, size);
    uint64_t known = 0;
    for (const auto& [first, end] : Known) known += end - first;
    return size - known;
}

uint32_t CCarver::SkipKnown(uint32_t offset)
{
    // Asked with rising offsets within each pass over the page, whenever one reaches KnownNext.
    const size_t n = Known.size();
    while (KnownCursor < n && Known[KnownCursor].second <= offset) ++KnownCursor;
    if (KnownCursor < n && Known[KnownCursor].first <= offset) offset = Known[KnownCursor++].second;
    KnownNext = KnownCursor < n ? Known[KnownCursor].first : UINT32_MAX;
    return offset;
}

void CCarver::CarveMappedPage(uint64_t page, std::vector<std::pair<uint32_t, uint32_t>>& ranges)
{
    const SPageMap* passMap = PassInUse ? PassInUse->Map : nullptr;
    const uint8_t use = passMap && page < passMap->Use.size() ? passMap->Use[page] : uint8_t{SPageMap::UNKNOWN};
    auto holds = [page](const std::unordered_set<uint64_t>* pages) { return pages && pages->count(page); };
    if (PassInUse) {
        if (holds(PassInUse->Skip) || (PassInUse->Only && !PassInUse->Only->count(page))) return;
        if (use == SPageMap::OVERFLOW && passMap->OverflowUsed[page] >= PageSize) return;  // all in use
    }
    if (PageInHole(page) || !ReadPage(page)) return;  // (a page of zeros holds no row)
    const bool whole = PassInUse && holds(PassInUse->Whole);
    // A page of GapOnly: the room between its cell pointers and its cell content; nothing to carve
    // where that room is empty or all zero. Its bytes from the content start on are known too,
    // though not as cells.
    uint32_t gapEnd = 0;
    if (PassInUse && use == SPageMap::TREE && holds(PassInUse->GapOnly) && !whole) {
        const uint8_t* b = PageBuffer.data();
        const uint32_t at = btreepage::HeaderOffset(page);
        btreepage::SPageHeader h;
        btreepage::ReadHeaderAs(b, static_cast<uint32_t>(PageSize), at, b[at], h);
        gapEnd = h.ContentStartWithin(PageSize);
        if (h.PointersEnd >= gapEnd || std::all_of(b + h.PointersEnd, b + gapEnd, [](uint8_t v) { return v == 0; }))
            return;
    }
    bool cells = false;  // the ranges are the page's header and cells
    if (PassInUse) {
        ranges.clear();
        if (use == SPageMap::TREE && !whole) cells = GetLiveCellExtents(page, ranges, nullptr, PageBuffer.data());
        else if (use == SPageMap::OVERFLOW) ranges.emplace_back(0, passMap->OverflowUsed[page]);
    } else {
        cells = LiveBytesOf(page, PageBuffer.data(), ranges);
    }
    const std::pair<uint32_t, uint32_t> header = cells ? ranges[0] : std::pair<uint32_t, uint32_t>();
    const bool gapOnly = cells && gapEnd != 0;
    const std::pair<uint32_t, uint32_t> content(gapEnd, static_cast<uint32_t>(PageSize));
    if (gapOnly) ranges.push_back(content);
    const uint64_t unknown = SetKnownBytes(page, ranges);
    if (unknown == 0) {
        Known.clear();
        return;
    }
    // SetKnownBytes sorted them (within the page, they kept their ends): MarkLaterBytes takes them.
    if (gapOnly) {
        const auto at = std::find(ranges.begin(), ranges.end(), content);
        if (at != ranges.end()) ranges.erase(at);
    }
    if (cells) View.KnowCells(page, header, ranges);
    // Deciding a few offsets one by one is cheaper than the per-page tables (same rows either way),
    // but for the room of a GapOnly page, which ends at the cell content.
    const bool tables = UseChainTables;
    UseChainTables = tables && (unknown > PageSize / 16 || gapOnly);
    CarveReadPage(page);
    UseChainTables = tables;
    View.ForgetKnownCells();
}

void CCommonInterFace::ReportPageProgress(uint64_t page)
{
    ReportProgress(Carver.Options.ProgressStep, static_cast<int64_t>(page), static_cast<int64_t>(PageCount), false);
}

bool CCommonInterFace::CarveEveryPage()
{
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    // The pages of a hole hold no row: a run of them is stepped over, its progress told at once.
    uint64_t page = 1;
    auto stepOver = [&](uint64_t to) {
        if (to <= page) return;
        page = to;
        ReportPageProgress(page - 1);
    };
    for (const auto& [first, end] : DataRuns()) {
        if (StopRequested()) return false;
        stepOver(first);
        for (; page < end; ++page) {
            if (StopRequested()) return false;
            ReportPageProgress(page);
            Carver.CarveMappedPage(page, ranges);
        }
    }
    if (StopRequested()) return false;
    stepOver(PageCount + 1);
    return !StopRequested();  // a stop within the last page
}

// A row a carving thread built, for the parser to take in page order.
struct CCommonInterFace::SCollected {
    SCarvedRow* Row;
    SCarvedCell Cell;
    std::unique_ptr<CCommonInterFace::SRowWork> Work;  // WorkOnRowAhead's
};
// A decision or refusal a carving thread's carver made, and how many rows of its run were collected
// before it (so that it is told in the same place among the rows as on one thread).
struct CCommonInterFace::SHeard {
    size_t Before;
    SCarveDecision Decision;
    SCarveRefusal Refusal;  // (Refusal.Why None: the decision)
    uint64_t Page() const { return Refusal.Why == ERefusal::None ? Decision.Page : Refusal.Page; }
    void TellTo(ICarveReporter& listener) const
    {
        if (Refusal.Why == ERefusal::None) listener.Report(Decision);
        else listener.Refused(Refusal);
    }
};

bool CCommonInterFace::DropRow(ERefusal why)
{
    Dropped = why;
    return false;
}

void CCommonInterFace::TakeCarvedRow(SCarvedRow* row, SCarvedCell& cell)
{
    Dropped = ERefusal::None;
    if (!KeepCarvedRow(*row, cell)) {
        if (CarveReporter && Dropped != ERefusal::None) [[unlikely]]
            CarveReporter->Refused({cell.Page, cell.Offset, SCarveRefusal::kNoOffset, Dropped});
        delete row;
        cell.Row = nullptr;
        return;
    }
    Rows.AddTail(row);
    OnRowCarved(row, cell);
}

// A carving thread of one pass, with a carver of its own: its rows, and decisions where the pass
// has a listener, are collected for the parser's thread to take in page order.
class CCommonInterFace::CCarvingThread final : public ICarveSink, ICarveReporter {
public:
    CCarvingThread(CCommonInterFace& parser, const std::atomic<bool>& stop)
        : Parser(parser), Stop(stop), Carver(*this, &parser.OwnTextTest)
    {
        const CCarver& pass = parser.Carver;
        Carver.UseChainTables = pass.UseChainTables;
        Ready =
            Carver.OpenFile(parser.DbPath) && Carver.PageSize == pass.PageSize && Carver.PageCount == pass.PageCount;
        Carver.PrepareColumns(parser.Columns, parser.TableRules(), pass.Options);
        Carver.CarvedRoot = pass.CarvedRoot;
        Carver.CarvedReadLive = pass.CarvedReadLive;
        Carver.MapInUse = pass.MapInUse;
        Carver.PassInUse = pass.PassInUse;
        Carver.ChainMap = pass.ChainMap;
        if (pass.CarveReporter) Carver.CarveReporter = this;
        Sift = pass.LiveCells.empty();  // JudgeLiveBytes may drop any row: none can be judged ahead
    }
    bool StopRequested() const override { return Stop.load(std::memory_order_relaxed); }
    void TakeCarvedRow(SCarvedRow* row, SCarvedCell& cell) override
    {
        Collect->push_back({row, cell, Parser.WorkOnRowAhead(*row, cell)});
    }
    void Report(const SCarveDecision& decision) override { Decisions->push_back({Collect->size(), decision, {}}); }
    void Refused(const SCarveRefusal& refusal) override { Decisions->push_back({Collect->size(), {}, refusal}); }
    void Carve(uint64_t first, uint64_t last, std::vector<SCollected>& rows, std::vector<SHeard>& decisions)
    {
        Collect = &rows;
        Decisions = &decisions;
        std::vector<std::pair<uint32_t, uint32_t>> ranges;
        for (uint64_t page = first; page <= last && !StopRequested(); ++page) Carver.CarveMappedPage(page, ranges);
        Collect = nullptr;
        Decisions = nullptr;
        if (Sift && !rows.empty()) SiftRun(rows);
    }
    bool Ready = false;

private:
    // The rows the parser's SiftCarvedRun sets aside are freed here, on the thread that made them.
    void SiftRun(std::vector<SCollected>& rows)
    {
        std::vector<const SCarvedRow*> view(rows.size());
        for (size_t i = 0; i < rows.size(); ++i) view[i] = rows[i].Row;
        Parser.SiftCarvedRun(view);
        for (size_t i = 0; i < rows.size(); ++i) {
            if (view[i]) continue;
            delete rows[i].Row;
            rows[i].Row = nullptr;
        }
        std::erase_if(rows, [](const SCollected& c) { return !c.Row; });
    }
    CCommonInterFace& Parser;
    const std::atomic<bool>& Stop;
    CCarver Carver;
    std::vector<SCollected>* Collect = nullptr;
    std::vector<SHeard>* Decisions = nullptr;
    bool Sift = false;
};

bool CCommonInterFace::TakeChunk(uint64_t first, uint64_t last, std::vector<SCollected>& rows,
                                 const std::vector<SHeard>& decisions, uint64_t& told)
{
    // As on one thread: progress for each page of data (for a hole at once), then the rows carved
    // from it in order, each after the decisions made before it.
    size_t at = 0, heard = 0;
    for (uint64_t page = first; page <= last; ++page) {
        if (StopRequested()) return false;
        if (Carver.PageInHole(page)) continue;  // (no row, no decision)
        if (page > told + 1) ReportPageProgress(page - 1);
        told = page;
        ReportPageProgress(page);
        for (; at < rows.size() && rows[at].Cell.Page == page; ++at) {
            for (; heard < decisions.size() && decisions[heard].Before <= at; ++heard)
                decisions[heard].TellTo(*Carver.CarveReporter);
            rows[at].Cell.Row = rows[at].Row;
            RowWorkAhead = rows[at].Work.get();
            Carver.TakeRow(rows[at].Row, rows[at].Cell);
            RowWorkAhead = nullptr;
            rows[at].Row = nullptr;
        }
        for (; heard < decisions.size() && decisions[heard].Page() == page; ++heard)
            decisions[heard].TellTo(*Carver.CarveReporter);
    }
    return true;
}

bool CCommonInterFace::CarvePagesThreaded(int threads)
{
    // The chunks (of kPagesPerChunk pages from page 1 on) that hold data, in order: no worker
    // takes a chunk in a hole of the file, and only its progress is reported.
    const std::vector<uint64_t> chunkOf = Carver.DataBlocks(kPagesPerChunk);
    const uint64_t chunks = chunkOf.size();
    struct SChunk {
        std::vector<SCollected> Rows;
        std::vector<SHeard> Decisions;
        bool Done = false;
    };
    std::mutex mutex;
    std::condition_variable ready, room;
    std::atomic<bool> stop{false};
    uint64_t next = 0, taken = 0;  // under mutex
    // Workers stay within this many chunks of the one being taken, so that rows not yet taken
    // stay few; chunk k's rows wait in results[k % window].
    const uint64_t window = static_cast<uint64_t>(threads) * 4;
    std::vector<SChunk> results(static_cast<size_t>(std::min(chunks, window)));
    std::vector<std::unique_ptr<CCarvingThread>> workers;
    for (int i = 0; i < threads; ++i) {
        auto worker = std::make_unique<CCarvingThread>(*this, stop);
        if (!worker->Ready) break;
        workers.push_back(std::move(worker));
    }
    if (workers.empty()) return CarveEveryPage();
    PrepareWorkAhead();

    auto work = [&](CCarvingThread& worker) {
        for (;;) {
            uint64_t k;
            {
                std::unique_lock<std::mutex> lock(mutex);
                room.wait(lock, [&] { return stop.load() || next >= chunks || next < taken + window; });
                if (stop.load() || next >= chunks) return;
                k = next++;
            }
            SChunk made;
            const uint64_t first = chunkOf[k] * kPagesPerChunk + 1;
            worker.Carve(first, std::min(PageCount, first + kPagesPerChunk - 1), made.Rows, made.Decisions);
            made.Done = true;
            {
                std::lock_guard<std::mutex> lock(mutex);
                results[k % window] = std::move(made);
            }
            ready.notify_all();
        }
    };
    std::vector<std::thread> pool;
    for (auto& w : workers) pool.emplace_back(work, std::ref(*w));

    bool stopped = false;
    uint64_t told = 0;  // the last page whose progress was reported
    for (uint64_t k = 0; k < chunks && !stopped; ++k) {
        std::vector<SCollected> rows;
        std::vector<SHeard> decisions;
        const uint64_t first = chunkOf[k] * kPagesPerChunk + 1, last = std::min(PageCount, first + kPagesPerChunk - 1);
        {
            std::unique_lock<std::mutex> lock(mutex);
            // The stop flag is polled while the chunk is carved.
            while (!results[k % window].Done && !stopped) {
                ready.wait_for(lock, std::chrono::milliseconds(20));
                if (StopRequested()) stopped = true;
            }
            if (stopped) break;
            rows.swap(results[k % window].Rows);
            decisions.swap(results[k % window].Decisions);
            results[k % window].Done = false;
            taken = k + 1;
            lock.unlock();
            room.notify_all();
        }
        stopped = !TakeChunk(first, last, rows, decisions, told);
        for (SCollected& c : rows) delete c.Row;  // left by a stop
    }
    if (!stopped && StopRequested()) stopped = true;
    if (!stopped && PageCount > told) ReportPageProgress(PageCount);  // the pages of a hole at the end
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopped) stop = true;
    }
    room.notify_all();
    for (std::thread& t : pool) t.join();
    for (SChunk& c : results)
        for (SCollected& r : c.Rows) delete r.Row;
    return !stopped;
}

bool CCarver::CarvePage(uint64_t page) { return ReadPage(page) && CarveReadPage(page); }

bool CCarver::CarveReadPage(uint64_t page)
{
    if (PageBuffer.size() != PageSize) {
        Known.clear();
        return false;
    }
    MarkLaterBytes(page);
    BuildChains(page);
    TakenPage = page;
    TakenSpans.clear();
    ParseCells(page);
    if (Options.FreeBlocks) ParseFreeBlocks(page);
    if (Options.UnderPointers == EUnderPointers::Read) ParseRowsUnderCellPointers(page);
    ChainsReady = false;
    Known.clear();
    View.DropReferenced();
    return true;
}

bool CCommonInterFace::CarveLeafPages(const std::string& table, int step, const std::function<void(uint64_t)>& carve,
                                      bool& stopped)
{
    stopped = false;
    const int64_t root = GetTableRootPage(DbPath, table);
    if (root <= 0) return false;
    std::vector<uint64_t> leaves;
    GetLeafPages(static_cast<uint64_t>(root), leaves);
    const auto total = static_cast<int64_t>(leaves.size());
    int64_t k = 0;
    for (uint64_t page : leaves) {
        if (StopRequested()) {
            stopped = true;
            return true;
        }
        ReportProgress(step, ++k, total, false);
        if (ReadPage(page)) carve(page);
    }
    return true;
}
