#pragma once
// CCarver: the carving engine, one for all parsers. A parser (CCommonInterFace) holds one and hands
// it a table's columns, column rules and options; each carving thread of a pass has one of its own
// (its own file handle; the parser's columns, rules and page map shared read-only). Every row it
// builds goes to its row sink (ICarveSink), which the parser implements.
//
// Every byte offset of every page is tried as the start of a table leaf cell (ParseCell) and of a
// free block whose header overwrote the cell's lead (ParseFreeBlock); docs/carving.md tells the
// readings and when a candidate becomes a row.
//
// Hostile files: pages are read only within 1..PageCount; every length from a varint or serial
// type is checked against the page before it is used or summed; tree walks visit a page once.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "CarveOptions.h"
#include "CarveReport.h"
#include "CarvedRow.h"
#include "ColumnRules.h"
#include "PageFile.h"
#include "PageModel.h"
#include "PageView.h"
#include "SqlReader.h"
#include "backup/ByteDecoding.h"
#include "backup/CRecordList.h"

// What the carver asks of the parser it carves for.
class ICarveSink {
public:
    virtual ~ICarveSink() = default;
    // Polled before every page and often within a page.
    virtual bool StopRequested() const { return false; }
    // With EKnownBytes::Skipped: the offset at which to try the next cell (free block).
    virtual uint32_t SkipKnownCells(uint64_t page, uint32_t offset) { return offset; }
    // A row built at cell, judged against the live cells already: the sink owns it from now on.
    virtual void TakeCarvedRow(SCarvedRow* row, SCarvedCell& cell) = 0;
};

// The first byte of a row a later write took, and the evidence that says so (the page view's).
using SLaterEvidence = pagemodel::SEvidenceAt;

// What a decision of a free-block row says about it (for the reason it is reported with).
enum class ELaterOutcome : uint8_t {
    FromFirstValue,  // refused: the later write took every value it stores
    OverTypes,       // refused: the later write began on its lost lead bytes or serial types
    NothingBefore,   // refused: it keeps no stored value before the later write
    Cut,             // kept: its part before the later write
};

// The reason for a decision on a row a later write took part of, named for the evidence.
const char* LaterWriteReason(pagemodel::EEvidence kind, ELaterOutcome outcome);

class CCarver {
public:
    using TextTest = std::function<bool(int column, EValueKind kind, std::string_view text, uint32_t size)>;
    // ownTextTest (may be null) stays the parser's.
    explicit CCarver(ICarveSink& sink, const TextTest* ownTextTest = nullptr) : Sink(sink), OwnTextTest(ownTextTest) {}
    ~CCarver();
    CCarver(const CCarver&) = delete;
    CCarver& operator=(const CCarver&) = delete;

    // ---- byte decoding (no state) ----
    // rawbytes::SqliteVarint (backup/ByteDecoding.h): the bytes used, -1 when it does not end in size.
    static int GetVarint(const uint8_t* data, int size, uint64_t& value)
    {
        return rawbytes::SqliteVarint(data, size, value);
    }
    // The content size of a serial type and its kind. Serial types 10 and 11 must be refused
    // before (they answer KIND_NONE and 0 here).
    static uint64_t GetSerialTypeSize(uint64_t serialType, EValueKind& kind)
    {
        return rawbytes::SerialTypeSize(serialType, kind);
    }

    // The deepest level below its start page a tree walk follows (SQLite's own trees stay below 20).
    static constexpr size_t kMaxTreeDepth = 64;
    // A whole-file pass of a parser's own: pages in Skip (or not in Only) are left out; on the others
    // the bytes Map says the live database uses are not carved, but pages in Whole are carved whole.
    // On GapOnly pages (tables the pass does not look for) only the room between the cell pointers
    // and the cell content is carved: only it can still hold rows of a table that had the page before.
    struct SPagePass {
        const SPageMap* Map = nullptr;
        const std::unordered_set<uint64_t>* Skip = nullptr;
        const std::unordered_set<uint64_t>* Only = nullptr;  // when set, the pages carved (less Skip)
        const std::unordered_set<uint64_t>* Whole = nullptr;
        const std::unordered_set<uint64_t>* GapOnly = nullptr;
    };

    // Walks the free list's trunk pages from the one the file header names (offset 32): while a
    // trunk lies in 1..PageCount and enter(trunk) lets the walk in, its page is read into buf and
    // handed to visit. The page the walk stopped at: 0 where the list ended, else one out of range,
    // not let in or not read.
    uint64_t WalkFreeList(std::vector<uint8_t>& buf, const std::function<bool(uint64_t)>& enter,
                          const std::function<void(uint64_t, const uint8_t*)>& visit);

    // m serial types read from a position, for the page drivers: all decodable (no varint past the
    // page, no serial type 10 or 11, no size over a page), where they end and their content sizes'
    // sum (saturated at PageSize + 1). A varint ends at its first byte below 0x80 (a terminator),
    // so every varint after the first is the run between two terminators and the answer comes from
    // prefix sums over them; a run over nine bytes, or past the index, is read varint by varint.
    struct SChainEnd {
        bool Ok = false;
        uint32_t End = 0;
        uint32_t Sum = 0;
    };
    // The positions [From, To) are indexed in stretches: each range of bytes that may be tried and
    // the reach of a walk behind it. Between two stretches, positions have the rank kNoRank (every
    // query there is read by ChainWalk); each stretch but the last ends with a closing terminator
    // (position kNoTerm, counted as a run longer than nine bytes), so that no query crosses a gap.
    struct SSerialIndex {
        size_t From = 0, To = 0;     // the indexed positions [From, To)
        std::vector<uint32_t> Rank;  // per position p in [From, To]: the terminators in [From, p)
        std::vector<uint32_t> Term;  // the position of each terminator
        std::vector<uint8_t> Kind;   // the kind of the run ending at each terminator
        // Before terminator k, in one word (kSizeBits, kBrokenShift, kLongShift): the content
        // sizes of the runs (0 for a broken one), the broken runs and the runs longer than nine
        // bytes. Each field stays below its next one's first bit on pages up to 65536 bytes.
        std::vector<uint64_t> Cum;
        static constexpr uint64_t kSizeBits = (uint64_t(1) << 33) - 1;
        static constexpr unsigned kBrokenShift = 33, kLongShift = 50;
        static constexpr uint32_t kNoRank = UINT32_MAX, kNoTerm = UINT32_MAX;
        size_t Terms = 0;
        // The ranges of Rank the last build wrote, in order (every other position holds kNoRank).
        std::vector<std::pair<size_t, size_t>> RankWritten;
    };

private:
    // The pass drives the carver; the tests reach its single tries through CCarverProbe.
    friend class CCommonInterFace;
    friend class CCarverProbe;

    // The largest carved payload followed onto overflow pages (a bound on the work and memory a
    // hostile length may ask for).
    static constexpr uint64_t kMaxOverflowPayload = uint64_t(32) << 20;

    // ---- raw reading (the file's reads are CPageFile's; ReadPage reads into PageBuffer) ----
    // Closes the file, frees the page buffer and the scratch, forgets the columns and the live
    // cells; every number back to 0.
    void Reset();
    bool OpenFile(const std::string& path);
    void CloseFile();
    // Whether a block of the free-block chain of the page in the page buffer starts at `at`.
    bool ChainBlockAt(uint64_t page, uint32_t at);
    bool ReadPage(uint64_t page);
    size_t ReadPageRun(uint64_t first, size_t count, uint8_t* out);
    // The first byte of the page, 0 when unreadable.
    int GetPageType(uint64_t page);
    const std::vector<std::pair<uint64_t, uint64_t>>& DataRuns() const { return File.DataRuns(); }
    // The blocks of `pages` pages (block b: pages b * pages + 1 on) that hold data, in order.
    std::vector<uint64_t> DataBlocks(uint64_t pages) const;
    uint64_t NextDataPage(uint64_t page) const { return File.NextDataPage(page); }
    bool PageInHole(uint64_t page) const { return File.PageInHole(page); }
    // Appends the leaf pages of the b-tree under page, left to right (the start page is read as an
    // interior page whatever its type). False without a file or when the start page cannot be
    // read. lost, when given, gets the children that are neither leaf nor interior pages (pages of
    // a dropped tree whose header the free list overwrote).
    bool GetLeafPages(uint64_t page, std::vector<uint64_t>& leaves, std::vector<uint64_t>* lost = nullptr);
    // Appends the cell pointers of a leaf page (8-byte header); pointers past the page are skipped.
    // When the pointer array does not fit in the page, offsets is emptied and the result is false.
    bool GetCellPointers(uint64_t page, std::vector<uint64_t>& offsets);
    // The bytes in use of a b-tree page as [first, end) offsets: its header with the pointer array,
    // and each cell's bytes on the page (cells that would not fit it left out). overflows, when
    // given, gets each cell's first overflow page and its payload's bytes beyond the page; bytes,
    // when given, are the page already read. Without leafCells, a leaf's cells whose payload the
    // page keeps whole are left out. False (cells empty) when the page is no b-tree page or unreadable.
    bool GetLiveCellExtents(uint64_t page, std::vector<std::pair<uint32_t, uint32_t>>& cells,
                            std::vector<std::pair<uint64_t, uint64_t>>* overflows = nullptr,
                            const uint8_t* bytes = nullptr, bool leafCells = true);
    // What MapPages takes from one page: read at all, a b-tree page, an interior one with its
    // children (the right-most first), the overflow chains its cells begin, and its first four
    // bytes (an overflow page's next page).
    struct SPageFacts {
        bool Read = false;
        bool Tree = false;
        bool Interior = false;
        uint32_t First4 = 0;
        std::vector<uint32_t> Children;
        std::vector<std::pair<uint64_t, uint64_t>> Overflows;
    };
    // Reads page into buf (PageSize bytes) and its facts; cells is scratch. Safe on several
    // threads at once (each with its own buf and cells). PageFactsOf: from the page's bytes.
    void ReadPageFacts(uint64_t page, std::vector<uint8_t>& buf, std::vector<std::pair<uint32_t, uint32_t>>& cells,
                       SPageFacts& facts);
    void PageFactsOf(uint64_t page, const uint8_t* bytes, std::vector<std::pair<uint32_t, uint32_t>>& cells,
                     SPageFacts& facts);
    // The page map (SPageMap); a file of readAheadFrom data pages or more has every page read
    // ahead on `threads` threads.
    bool MapPages(const std::vector<uint64_t>& schemaRoots, SPageMap& map, int threads, uint64_t readAheadFrom);
    struct SFactsAhead;
    void ReadFactsAhead(SFactsAhead& ahead, int threads);
    void MapFreeList(SPageMap& map, std::vector<uint8_t>& buf);
    // The tree under root is one table leaf without cells.
    bool TableTreeHoldsNoCell(uint64_t root);
    bool ReadAt(uint64_t offset, void* buffer, size_t length);
    bool FileOpen() const { return static_cast<bool>(File); }
    std::vector<uint8_t> PageBuffer;  // the page ReadPage read last
    uint64_t PageSize = 0;
    uint64_t PageCount = 0;

    // ---- carving ----
    // Sizes the scratch for columns and takes the table's rules (null: none) and options; columns
    // and rules stay the caller's, unchanged while the carver uses them.
    void PrepareColumns(const CRecordList<SColumnDef>& columns, const std::vector<SColumnRule>* rules,
                        const SCarveOptions& options);
    // Takes the caller's list as the columns PrepareColumns sizes for (it lists them again only
    // when their number changed).
    void ListColumns(const CRecordList<SColumnDef>& columns);
    // Reads one page and carves it: cells, free blocks, and the rows under its cell pointers where
    // the options ask. False when the page cannot be read. CarveReadPage: the page in PageBuffer.
    bool CarvePage(uint64_t page);
    bool CarveReadPage(uint64_t page);
    // Tries every offset of the page in PageBuffer as a cell / as a free block.
    bool ParseCells(uint64_t page);
    // ParseCells' steps: its view of the page, the tests a candidate must pass before it is
    // decoded (true: refused), and the first offset from `offset` below limit that passes them.
    struct SCellScan;
    bool CellRefused(uint32_t at, const SCellScan& scan);
    uint32_t NextCellCandidate(uint32_t offset, uint32_t limit, SCellScan& scan);
    bool ParseFreeBlocks(uint64_t page);
    // ParseFreeBlocks' view of the page it carves, its reach table and its steps.
    struct SFreeBlockScan;
    // Reads and carves one page of a pass with the live bytes skipped.
    void CarveMappedPage(uint64_t page, std::vector<std::pair<uint32_t, uint32_t>>& ranges);
    // A row built at cell: judged against the live cells, then handed to the sink (or dropped).
    void TakeRow(SCarvedRow* row, SCarvedCell& cell);
    // The column test: OwnTextTest for a TEXT or BLOB when set, then the rule of the column. May
    // rewrite value and text; size is the content size in bytes.
    bool CheckColumnValue(int column, EValueKind kind, int64_t& value, std::string& text, uint32_t size);
    SCarveOptions Options;
    // The page drivers answer serial-type chains from tables built once per page (same results as
    // decoding each try on its own, which the single-try calls still do). Off: every try decodes.
    bool UseChainTables = true;
    // Told of each candidate row kept, cut or refused (CarveReport.h).
    ICarveReporter* CarveReporter = nullptr;
    // Tells CarveReporter the shape of the table's records the page model is given (RecordShape).
    void ReportPassShape() const;

    // ---- the pass the carver works in (set by the parser; read-only while pages are carved) ----
    // The map the overflow chains of carved cells are checked against (ChainPageFree) when it is
    // sound (null: unchecked).
    const SPageMap* ChainMap = nullptr;
    // The map whose live bytes a pass over every page leaves out (LiveBytesOf; null: none), and the
    // pass of a parser's own while one runs.
    const SPageMap* MapInUse = nullptr;
    const SPagePass* PassInUse = nullptr;
    // The carved table's root page, and whether its every row was read live.
    uint64_t CarvedRoot = 0;
    bool CarvedReadLive = false;
    // The live cells of the pass (page << 16 | offset): rows built there are marked Live, and rows
    // that start elsewhere on a live cell's bytes (or on the page header) are dropped, being other
    // readings of live bytes.
    std::unordered_set<uint64_t> LiveCells;
    std::unordered_map<uint64_t, std::vector<std::pair<uint32_t, uint32_t>>> LiveExtents;  // by page, sorted
    void AddLiveCells(uint64_t leafPage);
    void ForgetLiveCells();
    // Calls take(row, cell) for the row decoded at each cell of LiveCells, page by page.
    void ForEachLiveCellRow(const std::function<void(SCarvedRow*, SCarvedCell&)>& take);

    // ---- single tries at one offset, and their views of the page ----
    // Whether a carved overflow chain of a cell on cellPage may run over chainPage (see SPageMap).
    static bool ChainPageFree(const SPageMap& map, uint64_t chainPage, uint64_t cellPage);
    // For the next CarveReadPage of page: no cell or free block is tried at an offset within ranges
    // (sorted and merged here), nor where a zero byte and a zero block size refuse both. The number
    // of bytes left to try.
    uint64_t SetKnownBytes(uint64_t page, std::vector<std::pair<uint32_t, uint32_t>>& ranges);
    // One try at offset (see ECarveStep). judged: ParseCells' own tests passed the candidate (with
    // the chain tables: its header's end, its sums and its kinds), which DecodeCell then leaves out.
    int ParseCell(uint64_t page, uint32_t& offset, bool judged = false);
    // What a reading of a free block made only to ask whether a freed row of the table lies there
    // (FreedRowAt) found: the first row it read, neither taken nor told. Only the row's serial
    // types must lie on bytes the page did not write later (its values may be a later row's).
    struct SFreedRowQuery {
        bool Found = false;
        uint64_t Used = 0;      // where the row's bytes end, from the block's offset
        uint64_t Contents = 0;  // where its values begin (0: they go on to overflow pages)
    };
    // skip: that many header bytes lost behind the block's four (0..13). At skip 0 the block is
    // first read as the start of a cell with overflow pages (ParseOverflowFreeBlock). With a query,
    // a row read is only noted there (and ends the reading: CARVE_NEXT); else it is accepted
    // (AcceptFreeBlockRow).
    int ParseFreeBlock(uint64_t page, uint32_t& offset, uint32_t skip, SFreedRowQuery* query = nullptr);
    // Decodes the cell at offset of PageBuffer. CARVE_END: no room; CARVE_NEXT: not a cell of this
    // table (also where an overflow chain does not hold). Otherwise returns CARVE_MOVED with *row the
    // built row (null when a column test refused it; the caller owns a row it gets) and cell filled
    // (Flag 0, its bytes on the page, rowid). With later, the page view is asked
    // FirstForeignByteOfCell, and one a later write took part of is built with the columns stored
    // before that write; *later tells where it began and the evidence (none: the row was built whole).
    int DecodeCell(uint64_t page, uint32_t offset, bool roomTest, SCarvedRow** row, SCarvedCell& cell,
                   bool judged = false, SLaterEvidence* later = nullptr);
    // Builds a row from content (length bytes at most) for the last `present` columns, using the
    // kinds and sizes in the scratch; null when a column test refuses.
    SCarvedRow* BuildRecord(uint64_t page, const uint8_t* content, uint64_t length, int present);
    // BuildRecord for a row whose content bytes from `at` (counted from content) on are not its
    // own: the columns stored there are left KIND_NONE (their sizes kept) and are not judged.
    SCarvedRow* BuildRecordBefore(uint64_t page, const uint8_t* content, uint64_t length, int present, uint64_t at);

    // The candidate's scratch: the kind of each column, and its serial type, then content size
    // (BuildRecord builds a row from them).
    std::vector<int> ColumnKinds;
    std::vector<uint64_t> ColumnSizes;
    // The page view: the one place a carving decision asks what a later write took, and which bytes
    // the page references now. MarkLaterBytes has it take the page in PageBuffer for the drivers.
    pagemodel::CPageView View;
    void MarkLaterBytes(uint64_t page);
    // The rows whose lead the cell pointers (or a trunk's list) took, on the page in PageBuffer, as
    // the first reading of the page (EUnderPointers::Read); with tables, over the
    // page's chain tables as a pass builds them.
    void CarveRowsUnderCellPointers(uint64_t page, bool tables);
    // Whether, reading serial types from at for columns first.., every column's kind is one its
    // rule may accept.
    bool KindsFit(size_t at, int first) const;

    ICarveSink& Sink;
    const TextTest* OwnTextTest;
    // SetKnownBytes' merged ranges (the bytes no try starts in, until the page is carved), and
    // where the last skip found itself in them.
    std::vector<std::pair<uint32_t, uint32_t>> Known;
    size_t KnownCursor = 0;
    uint32_t KnownNext = 0;  // the first known offset ahead of the last skip
    uint64_t KnownPage = 0;
    uint32_t SkipKnown(uint32_t offset);
    // ---- state ----
    CPageFile File;  // the raw reader of the open file
    int ColumnCount = 0;
    uint32_t ReservedBytes = 0;  // unused bytes at the end of every page (file header byte 20)
    // The byte ranges of page that hold no deleted row of the carved table, from a sound map: the
    // header and cells of every b-tree page and the used part of every overflow page, but the
    // carved table's own unless CarvedReadLive. True when they are the page's header and cells.
    bool LiveBytesOf(uint64_t page, const uint8_t* bytes, std::vector<std::pair<uint32_t, uint32_t>>& ranges);

    // m serial types read from at, as the page drivers need them (m >= 1).
    SChainEnd ChainAt(size_t at, uint32_t m) const;
    SChainEnd ChainWalk(size_t at, uint32_t m) const;  // the same, varint by varint

    SSerialIndex Index;
    std::vector<std::pair<size_t, size_t>> ChainStretches;  // scratch of BuildChains
    // Builds the chain tables of the page in PageBuffer (ChainsReady: whether they hold).
    void BuildChains(uint64_t page);
    // BuildChains' steps: the stretches of the page it indexes (ChainStretches; reach: the bytes
    // a chain reads behind a position tried), and kNoRank again on the positions of the last
    // build that lie outside them.
    void ChainStretchesOf(uint64_t page, size_t reach);
    void ResetRanksOutside(const std::vector<std::pair<size_t, size_t>>& stretches);
    size_t ChainFrom = 0;  // the tables' first position (positions before it read as broken)
    // ChainAt from the index alone (inlined into the page drivers); false when ChainWalk must read it.
    bool IndexedChain(size_t at, uint32_t m, SChainEnd& out) const;
    // Where m serial types read from at end, from the index alone, whatever their values (serial
    // types 10 and 11 and sizes past a page included); false when the index does not tell.
    bool IndexedTypesEnd(size_t at, uint32_t m, size_t& end) const;
    bool KindsFitInLine(size_t at, int first) const;  // KindsFit, inlined into the page drivers
    // One serial type at position p of the page: its end and content size, false when it does not
    // decode (as ChainWalk reads it); kind receives its kind.
    bool StepAt(size_t p, uint32_t& end, uint64_t& size, uint8_t& kind) const;
    // Per column the kinds its rule accepts (KindBit of each; every bit without a rule), and the
    // last column whose rule refuses some kind (-1: none).
    std::vector<uint32_t> KindMasks;
    int LastKindColumn = -1;
    static constexpr uint32_t kEveryKind = 0x1FFFu;  // KIND_NONE .. KIND_TEXT
    // Scratch of ParseFreeBlocks: per position, whether the kinds of columns 1.. fit, and where
    // their serial types reach.
    std::vector<uint8_t> KindsFitAfterColumn0;
    static constexpr uint32_t kNoReach = UINT32_MAX;
    static constexpr size_t kReachTail = 20;  // PageSize + 1 positions and 19 behind the page
    std::vector<uint32_t> ReachValue;
    struct LaterBytesFor;
    bool ChainsReady = false;
    // The tests of a cell whose payload continues on overflow pages before its serial types are
    // read: the local part SQLite keeps on the page, the overflow pages the payload needs, and the
    // header length (LengthBytes: its varint's bytes). False refuses the candidate.
    struct SOverflowFrame {
        uint64_t Local = 0, PagesNeeded = 0, HeaderLen = 0;
        int LengthBytes = 0;
    };
    bool OverflowFrame(uint32_t offset, uint64_t payload, uint64_t lead, SOverflowFrame& frame) const;
    // Appends to OverflowBytes the local part and then the chain's bytes; false when the chain does
    // not hold (pages in 1..PageCount, none twice, exactly as many as the payload needs, 0 after).
    bool ReadOverflowChain(uint64_t page, const uint8_t* local, uint64_t localSize, uint64_t payload,
                           uint64_t pagesNeeded);
    // A free block whose four header bytes took the payload length and rowid (or their first
    // bytes) of a cell with overflow pages: for each length of those varints (3 to 13 bytes) the
    // record header behind them (its length lost too when they took 3) must hold one serial type
    // per column, give a payload larger than a page keeps, the local part and first overflow page
    // number must lie in the block and the chain must hold; the row is then read whole. Answers
    // as ParseFreeBlock when a row is built; CARVE_MORE_SKIP when none.
    int ParseOverflowFreeBlock(uint64_t page, uint32_t& offset, uint64_t blockSize, SFreedRowQuery* query = nullptr);
    // ParseFreeBlock but the overflow reading. fitJudged: the chain tables said already that the
    // serial types of columns 1.. read from offset + 4 + skip fit the block with kinds the rules
    // accept (ParseFreeBlocks' own tests), so they are read without asking again.
    int FreeBlockForms(uint64_t page, uint32_t& offset, uint32_t skip, bool fitJudged = false,
                       SFreedRowQuery* query = nullptr);
    // The smallest free block that can begin such a cell (UINT64_MAX when the page keeps no
    // overflow cells).
    uint64_t MinOverflowFreeBlock() const;
    // Marks a row at a live cell Live; false for a row that starts elsewhere on live bytes, and for
    // a second row at a live cell.
    bool JudgeLiveBytes(SCarvedRow& row, const SCarvedCell& cell);
    std::unordered_set<uint64_t> LiveTaken;  // live cells whose row was taken
    std::vector<uint8_t> OverflowBytes, OverflowPage;
    std::unordered_set<uint64_t> OverflowSeen;
    // The row a reading r of the free block at offset built (r.Row: row, owned here): noted in the
    // query where there is one (the row dropped, CARVE_NEXT), else taken (TakeRow) as the pass's
    // LaterWrite says of the page view's FirstForeignByte; the answer of ParseFreeBlock. r.Built:
    // the columns BuildRecordBefore left out.
    int AcceptFreeBlockRow(SFreedRowQuery* query, uint64_t page, uint32_t& offset, SCarvedRow* row,
                           pagemodel::SFreeBlockReading r);
    // BlockEnds below the usable end, one bit per offset (ShrunkBlockEnds), for ShrunkBitsPage
    // (MarkLaterBytes forgets it); the bits set are those of ShrunkBitsSet.
    std::vector<uint64_t> ShrunkBits;
    std::vector<uint32_t> ShrunkBitsSet;
    uint64_t ShrunkBitsPage = UINT64_MAX;
    // The stale cell pointers behind the pointer array's end (pagemodel::StalePointers) of the page
    // in PageBuffer, read once for StaleWordsPage (MarkLaterBytes forgets it).
    uint64_t StaleWordsPage = UINT64_MAX;
    uint32_t StaleWordsBegin = 0, StaleWordsEnd = 0;
    // Those words of the page in PageBuffer, read from its layout alone (an empty span: none).
    pagemodel::SSpan StaleWordsOf(uint64_t page) const;
    // The bytes a reading of the free block at offset must leave behind its header: the stale cell
    // pointers behind it (pagemodel::StalePointersBehind; a reading that takes a pointer's byte for
    // a serial type shifts every value behind it), at most the 14 a reading may leave (14: none is
    // left).
    uint32_t StalePointerSkip(uint64_t page, uint32_t offset);
    // The page's bytes as the page model reads them (none where the buffer holds less than a page).
    std::span<const uint8_t> ModelBytes() const
    {
        return PageBuffer.size() < PageSize ? std::span<const uint8_t>()
                                            : std::span<const uint8_t>(PageBuffer.data(), PageSize);
    }
    // What a record of this table may hold, as the page model asks: its columns and, where its
    // rules say, the kinds each takes.
    pagemodel::SRecordShape RecordShape() const
    {
        pagemodel::SRecordShape shape;
        shape.Columns = ColumnCount;
        if (TableHasRules) shape.KindMasks = KindMasks;
        return shape;
    }
    // ELaterWrite::ColumnsBefore: a copy of the row whose contents begin at `start` with the columns
    // stored from `at` on left KIND_NONE (their sizes kept; a value its serial type holds alone
    // stays); null when `at` lies before start (its serial types were written over) or start is 0.
    // With ColumnsBeforeAndBlobHead a BLOB that `at` lies inside keeps its bytes before `at`.
    SCarvedRow* ColumnsBefore(const SCarvedRow& row, uint64_t start, uint64_t at);
    // What a row read from offset, its contents from `contents` to `end`, keeps of itself where a
    // row written later begins at `at` among its values, as the pass's LaterWrite says: its columns
    // before (ColumnsBefore), with CutText a copy with its last non-empty text cut there (the cut
    // text passing its column's rule) and the columns behind it KIND_NONE, or nothing (null; also
    // where those refuse).
    SCarvedRow* PartBeforeLaterRow(const SCarvedRow& row, uint64_t offset, uint64_t end, uint64_t contents,
                                   uint64_t at);
    // The page view bound to the page in PageBuffer (bound again only where it holds another).
    pagemodel::CPageView& PageView(uint64_t page)
    {
        if (!View.Holds(page, PageBuffer.data(), PageBuffer.size())) [[unlikely]]
            View.Bind(page, PageBuffer, PageSize, PageSize - ReservedBytes, RecordShape());
        return View;
    }
    // The view's readings of this page, made by the carver's own readers (reading is pure).
    struct SViewReadings final : pagemodel::IPageReadings {
        CCarver& C;
        uint64_t Page;
        SViewReadings(CCarver& c, uint64_t page) : C(c), Page(page) {}
        bool WholeCellAt(uint32_t start, uint32_t end) override;
        bool FreedRowAt(uint32_t s, bool overflow) override { return C.ReadsFreedRowAt(Page, s, overflow); }
    };
    // Whether the free-block reader reads a freed row of the table from the block header at s
    // (with overflow: a cell with overflow pages too): a query, nothing taken or told, and the
    // reading's serial types its own (a caller's reading keeps those it read).
    bool ReadsFreedRowAt(uint64_t page, uint32_t s, bool overflow);
    // LaterRowOver of the page view, asked with the carver's readers.
    uint32_t LaterRowAt(uint64_t page, uint32_t first, uint32_t below, uint64_t end);
    // The end of the record header of the cell at offset (its payload length, rowid and header
    // length decoded; the page's size where they do not).
    uint32_t RecordHeaderEnd(uint32_t offset) const;
    // LooksForLaterRowsInAnyBlock: the rows ParseCells reads are held until the page's last
    // cell is read (a row written later may begin behind them), then taken in order, each whole or, where such a row
    // begins among its values, as a free-block row is (PartBeforeLaterRow; TakeHeldCells).
    std::vector<std::pair<SCarvedRow*, SCarvedCell>> HeldCells;
    void TakeHeldCells(uint64_t page);
    void Explain(uint64_t page, uint32_t offset, ECarveDecision d, const char* why, uint64_t values, uint64_t end,
                 uint32_t at = UINT32_MAX, ECarveReading reading = ECarveReading::FreeBlock) const
    {
        if (CarveReporter)
            CarveReporter->Report(
                {page, offset, d, why, static_cast<uint32_t>(values), static_cast<uint32_t>(end), at, reading});
    }
    // Explain for a row read at cell (cell.Flag 0: a cell, its values behind its record header; 1: a
    // reading under the cell pointers, values from `values`).
    void ExplainCell(const SCarvedCell& cell, ECarveDecision d, const char* why, uint32_t at = UINT32_MAX,
                     uint32_t values = 0) const
    {
        if (CarveReporter) ReportCell(cell, d, why, at, values);
    }
    void ReportCell(const SCarvedCell& cell, ECarveDecision d, const char* why, uint32_t at, uint32_t values) const;
    // Explain for a free-block row a later write took part of: refused, or cut (ELaterOutcome::Cut).
    void ExplainLater(uint64_t page, uint32_t offset, SLaterEvidence e, ELaterOutcome o, uint64_t values,
                      uint64_t end) const
    {
        if (CarveReporter)
            Explain(page, offset, o == ELaterOutcome::Cut ? ECarveDecision::Cut : ECarveDecision::Refused,
                    LaterWriteReason(e.Kind, o), values, end, e.At);
    }
    // ---- refusals (CarveRefusal.h) ----
    // The one exit of every refusal: tells the listener, where there is one, why the reading of the
    // candidate at `candidate` (kNoOffset: the step does not know it) was refused and on which byte,
    // and answers `answer`. With no listener: one test of a null pointer.
    template <class T>
    T Refuse(T answer, ERefusal why, uint64_t page, uint32_t candidate, uint32_t at = SCarveRefusal::kNoOffset) const
    {
        if (CarveReporter) [[unlikely]]
            TellRefusal(why, page, candidate, at);
        return answer;
    }
    // Refuse for a byte among the bytes read (the page's, or those read through an overflow chain:
    // no offset on the page then).
    template <class T>
    T RefuseByte(T answer, ERefusal why, uint64_t page, const uint8_t* byte) const
    {
        if (CarveReporter) [[unlikely]]
            TellRefusal(why, page, SCarveRefusal::kNoOffset, OffsetOnPage(byte));
        return answer;
    }
    [[gnu::cold]] void TellRefusal(ERefusal why, uint64_t page, uint32_t candidate, uint32_t at) const;
    uint32_t OffsetOnPage(const uint8_t* byte) const;
    // FreeBlockForms ended a block's readings at one refused before its values were read (its
    // kinds, or its first byte written over) though it filled the block exactly: ParseFreeBlocks
    // still tries the readings past the block's end.
    bool RefusedFillEnded = false;
    // FreeBlockForms' test of where a reading whose serial types end at offset + pos began: false
    // (refused) where it began askew (a record header of the table among its serial types, or lost
    // lead bytes that fit no block over the row's lead); else ownEnd: where the block over its lead
    // ends its bytes, and leadBlockEnd: the end of a block SQLite wrote among its lost lead bytes
    // (UINT32_MAX: none).
    bool ReadFromItsLead(uint64_t page, uint32_t offset, uint32_t skip, uint64_t pos, uint64_t used, uint64_t blockSize,
                         uint32_t& ownEnd, uint32_t& leadBlockEnd);
    // The row of the free block at offset whose serial types (behind `skip` lost bytes) end at
    // offset + pos and its contents at offset + used, its last `present` columns built; null when
    // a rule refuses it, or when it lies on bytes the page wrote later unless the pass keeps the
    // columns before them (later tells where they begin; none: the row was read whole). For a
    // query only its serial types must not lie on such bytes.
    SCarvedRow* BuildFreeBlockRow(uint64_t page, uint32_t offset, uint32_t skip, uint64_t pos, uint64_t used,
                                  uint64_t blockSize, int present, SLaterEvidence& later, bool query);
    // The offsets of the page where a block SQLite shrank may end, a bit each (the page's BlockEnds
    // below its usable end).
    const uint64_t* ShrunkBlockEnds(uint64_t page);
    // KeepsColumnsBeforeReferencedBytes, where no reading that fits the block was taken: the first
    // of the skip counts (a bit each) whose serial types lie in the block gives a row of the
    // columns stored wholly before the block's end (a later cell took its tail), or before a cell
    // read whole among its values (pagemodel::ReadingPastBlockEnd).
    void ShrunkFreeBlockRow(uint64_t page, uint32_t offset, uint64_t blockSize, uint32_t skips);
    // EColumn0::ReadFirst: the forms of a free block that kept column 0's serial type (skip leaves
    // the stale cell pointers behind the block header: StalePointerSkip).
    int ParseWholeFreeBlock(uint64_t page, uint32_t& offset, uint32_t skip, uint64_t blockSize, SFreedRowQuery* query);
    // With the chain tables: whether one of those forms at `at` fits the block with kinds the
    // rules accept (so ParseFreeBlock must look at this skip count): the page model's
    // WholeReadingAfter asked of this one skip count, answered from the tables the driver's loop
    // has read already.
    bool WholeFreeBlockFits(uint64_t offset, uint64_t at, uint64_t blockSize) const;
    // With EColumn0::ReadFirst, a reading at `skip` that fills the block exactly was refused: the
    // block holds no row of the table, unless a form that kept column 0's serial type reads one at
    // a later skip count (its answer; CARVE_MORE_SKIP: none): those the page model finds fitting
    // the block (pagemodel::WholeReadingAfter), decoded in turn.
    int WholeReadingAfter(uint64_t page, uint32_t& offset, uint32_t skip, uint64_t blockSize,
                          SFreedRowQuery* query = nullptr);
    // The readings the drivers took of the page they carve (TakenPage; kept or not), for readings of
    // it that come later: the start and end of each cell's bytes; for a free-block row its block's
    // start only (the block's size may be any two bytes), as a span of no bytes.
    std::vector<std::pair<uint32_t, uint32_t>> TakenSpans;
    uint64_t TakenPage = 0;
    // The trunk pages of the file's free list (read once per file, WalkFreeList), and whether page
    // is one.
    std::vector<uint64_t> Trunks;
    bool TrunksRead = false;
    bool TrunkOfFreeList(uint64_t page);
    // EUnderPointers::Read, for the leaf (or trunk page of the free list) in PageBuffer.
    void ParseRowsUnderCellPointers(uint64_t page);
    // The room between the pointer array (a trunk's list) and the cell content of the page in
    // PageBuffer, and the last byte a reading without its header length may begin at; false when
    // the page has no such room a row fits.
    // With it, the columns 1..Told-1 whose serial type their rule tells (ToldByRule), at most
    // kMostTold, and the sizes of those before each column.
    struct SRoomUnderPointers {
        static constexpr int kMostTold = 8;
        bool Leaf = false;
        uint32_t Room = 0, End = 0, Last = 0;
        int Told = 1;
        std::array<uint64_t, kMostTold + 1> ToldBefore{};
    };
    bool RoomUnderPointers(uint64_t page, SRoomUnderPointers& r);
    // The kind and size of a column whose rule admits one serial type only; false where it admits more.
    bool ToldByRule(int column, EValueKind& kind, uint64_t& size) const;
    // Reads the serial types of columns first.. at base + pos (within avail bytes) into the
    // scratch; false for a bad varint, serial type 10 or 11, or a limit passed.
    // With checkKinds, a kind that the column's rule never accepts also answers false.
    bool ReadSerialTypes(const uint8_t* base, uint64_t avail, int first, uint64_t& pos, uint64_t& content,
                         uint64_t maxPos, uint64_t maxContent, uint64_t maxTotal, bool checkKinds = false);
    // ReadSerialTypes for a candidate whose serial types the chain tables have read already (the
    // caller compares where they end and what they sum to): each size is checked against limit
    // alone, which keeps the sums small. With kCheckKinds, a kind that the column's rule never
    // accepts answers false. (In line at the drivers' calls.)
    template <bool kCheckKinds>
    bool ReadJudgedTypes(const uint8_t* base, uint64_t avail, int first, uint64_t& pos, uint64_t& content,
                         uint64_t limit);
    std::vector<int64_t> ValueScratch;
    std::vector<uint32_t> TextAt;
    std::vector<std::string_view> TextOf;
    std::vector<const SColumnDef*> ColumnByIndex;
    // How BuildRecord judges each column, worked out once per table by PrepareColumns: no rule,
    // kinds alone, kinds and not 0, a plain text rule (kinds, not empty, UTF-8 when TEXT), any other
    // rule that leaves the text as it is, or one that may rewrite it (on a copy).
    enum EColumnJudge : uint8_t {
        JUDGE_NONE,
        JUDGE_KINDS,
        JUDGE_NOT_ZERO,
        JUDGE_PLAIN_TEXT,
        JUDGE_RULE,
        JUDGE_REWRITE
    };
    struct SColumnPlan {
        const SColumnRule* Rule = nullptr;
        uint32_t Kinds = kEveryKind;  // the rule's kinds (JUDGE_KINDS, JUDGE_NOT_ZERO, JUDGE_PLAIN_TEXT)
        EColumnJudge Judge = JUDGE_NONE;
    };
    std::vector<SColumnPlan> ColumnPlans;
    // BuildRecord's judging of column i by a rule that may rewrite its text (JUDGE_REWRITE): the
    // test on a copy, the text kept in RowBytes (at TextAt, its length in ValueScratch) and
    // counted in textBytes; false when the rule refuses it.
    __attribute__((noinline)) bool RewriteColumn(int i, EValueKind kind, int64_t value, std::string_view text,
                                                 uint64_t size, size_t& textBytes);
    // BuildRecord's judging of a column by its plan (not JUDGE_REWRITE): why it refuses the value, or
    // ERefusal::None.
    ERefusal JudgeValue(const SColumnPlan& plan, EValueKind kind, int64_t& value, std::string_view text) const;
    // The row of the columns BuildRecord decoded from `first` on (their kinds, sizes, values and
    // texts in the scratch), its texts textBytes long with their NULs.
    SCarvedRow* MakeRow(uint64_t page, int first, size_t textBytes);
    bool TableHasRules = false;
    std::string Scratch;
    std::string RowBytes;
};
