// The page the carver reads, as it is now, with the evidence of what was written on it after a
// stale row, asked of every candidate from which byte on its bytes are no longer its own. The view
// knows no family: the pass's LaterWrite says only which evidence is looked for.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>
#include "CarveOptions.h"
#include "CarvedRow.h"
#include "PageModel.h"

namespace pagemodel {

// The first byte of a candidate a later write took, and the evidence that says so.
struct SEvidenceAt {
    uint32_t At = kNone;
    EEvidence Kind = EEvidence::Referenced;
    explicit operator bool() const { return At != kNone; }
};

// A candidate read from a free block (or from a freed cell's header), as the carver read it.
struct SFreeBlockReading {
    uint32_t Offset = 0;  // the block header's first byte
    uint64_t BlockSize = 0;
    uint64_t Used = 0;  // where the row's bytes end, from Offset
    const SCarvedRow* Row = nullptr;
    uint64_t Contents = 0;  // where its values begin (0: they go on to overflow pages)
    SEvidenceAt Built;      // the later bytes it was built before (its columns from there on left out)
    uint32_t OwnEnd = kNone;
    // Where the block ends whose header lies among the bytes the reading lost over the row's lead,
    // when its own header is none SQLite wrote (kNone: none).
    uint32_t LeadBlockEnd = kNone;
};

// The answer for a free-block candidate: the later writes that took its bytes.
struct SForeignBytes {
    SEvidenceAt Built;            // the reading's own
    SEvidenceAt Header;           // a later freed cell's block header among its bytes
    uint32_t KeepBefore = kNone;  // where the columns it leaves end: the header or a stray integer
    bool OverTypes = false;       // the header lies on its lost lead bytes or serial types
    SEvidenceAt Cell;             // the first later write among the columns the header leaves
    bool OnChain = false;         // the row runs to the end of a block of the chain
    SEvidenceAt First() const
    {
        SEvidenceAt f = Built;
        if (Header.At < f.At) f = Header;
        if (Cell.At < f.At) f = Cell;
        return f;
    }
};

// The readings of the page's bytes the view asks of the carver's reader (reading is pure: nothing
// is taken or told).
class IPageReadings {
public:
    virtual ~IPageReadings() = default;
    // Whether a cell of the table decodes at start by its own lead and header and ends at end.
    virtual bool WholeCellAt(uint32_t start, uint32_t end) = 0;
    // Whether the free-block reader reads a freed row of the table from the block header at s
    // (with overflow: a cell with overflow pages too).
    virtual bool FreedRowAt(uint32_t s, bool overflow) = 0;
};

class CPageView {
public:
    // The page asked about next and the table's shape. What the view learnt of the page is kept
    // while the page and its buffer stay.
    void Bind(uint64_t page, std::span<const uint8_t> buffer, uint64_t size, uint64_t usable, const SRecordShape& shape)
    {
        Page = page;
        Buffer = buffer;
        Size = size;
        Usable = usable;
        Shape = shape;
    }
    // Whether the view is bound to page in these bytes (Unbind: the shape or the file changed).
    bool Holds(uint64_t page, const uint8_t* bytes, size_t size) const
    {
        return Page == page && Buffer.data() == bytes && Buffer.size() == size;
    }
    void Unbind() { Page = UINT64_MAX; }
    // Takes what the bound page references now, once for the drivers' run: its header and pointer
    // array, the cells it names (KnowCells', else read(cells): the header's extent, then the cells in
    // the array's order; false: none) and its chain's block headers, as sorted, merged extents.
    template <class ReadCells>
    void TakeReferenced(ReadCells&& read)
    {
        const bool known = KnownCellsPage == Page && Page != 0 && Buffer.size() == Size;
        TakeCells(known, known || (Buffer.size() == Size && read(Scratch)));
    }
    void DropReferenced()
    {
        Ready = RunsFound = false;
        Extents.clear();
    }
    bool HoldsReferenced() const { return Ready; }
    // The header and cells of page a pass left out as known bytes, sorted, the header's extent
    // `head` among them (swapped in): TakeReferenced takes them for that page, until ForgetKnownCells.
    void KnowCells(uint64_t page, std::pair<uint32_t, uint32_t> head, std::vector<std::pair<uint32_t, uint32_t>>& cells)
    {
        Scratch.swap(cells);
        KnownHead = head;
        KnownCellsPage = page;
    }
    void ForgetKnownCells() { KnownCellsPage = 0; }
    // The drivers' first run of written-over offsets: (0, 0), read at the first offset tried; none
    // where page's cells are the pass's known bytes.
    std::pair<uint32_t, uint32_t> OverwrittenRunsFor(uint64_t page) const
    {
        return KnownCellsPage == page && page != 0 ? std::pair(UINT32_MAX, UINT32_MAX) : std::pair(0u, 0u);
    }
    // Whether bytes [first, end) run into bytes the page references now (false while none is held).
    // A cell the array points to exactly is that cell.
    bool WrittenOver(uint32_t first, uint32_t end) const
    {
        if (Extents.empty() || first >= end) return false;
        // The drivers ask with rising starts: the extent found last often still answers no.
        const size_t k = ExtentAsked;
        if (k < Extents.size() && end <= Size && Extents[k].second > first && Extents[k].first >= end &&
            (k == 0 || Extents[k - 1].second <= first))
            return false;
        return WrittenOverSearch(first, end);
    }
    // For a row whose lead and serial types span [first, values), its values up to end: the first
    // byte of [values, end) the page references now; kNone when none, when its lead or serial types
    // lie on such bytes too, or when the policy does not keep the columns before such bytes.
    uint32_t FirstReferencedByte(uint32_t first, uint32_t values, uint32_t end, ELaterWrite policy) const;
    // The runs [first, second) of positions from which a row would be written over whatever it
    // reads, in order (found when first asked); and whether `at` lies in one.
    const std::vector<std::pair<uint32_t, uint32_t>>& WrittenOverRuns()
    {
        if (!RunsFound) FindWrittenOverRuns();
        return Runs;
    }
    bool InWrittenOverRun(uint32_t at);

    // The cells the cell driver read on page, rising: those taken, and those refused as written
    // over whose record header is not (empty for another page).
    void StartCellsRead(uint64_t page)
    {
        CellsRead.clear();
        CellsReadPage = page;
    }
    void CellRead(uint32_t at) { CellsRead.push_back(at); }
    std::span<const uint32_t> CellsReadOn(uint64_t page) const
    {
        return CellsReadPage == page ? std::span<const uint32_t>(CellsRead) : std::span<const uint32_t>();
    }

    void ForgetHeaders() { StaleHeadersPage = UINT64_MAX; }

    // The one question of a free-block candidate: the later writes that took its bytes, each asked
    // only where the ones before leave a stored value.
    SForeignBytes FirstForeignByte(const SFreeBlockReading& reading, ELaterWrite policy, IPageReadings& readings);
    // The one question of a stale cell whose values begin at `values`: the first of their bytes a
    // later write took that leaves it the columns stored before (none: whole, or nothing left).
    // written: whether its bytes run into referenced bytes; referenced: the first of them among its
    // values (FirstReferencedByte).
    SEvidenceAt FirstForeignByteOfCell(uint32_t values, uint32_t end, bool written, uint32_t referenced,
                                       ELaterWrite policy);

    // The evidence the question is made of, asked by the carver's readers too.
    // The first stale header among the bytes [first, end) of a row read from the block ending at
    // blockEnd (kNone: none) that ends where SQLite ended one (Ends) or at blockEnd, heading a cell
    // of this table (HeadsCell): that cell was written after the row's own was freed, and freed in
    // turn. On a table's interior page, one its own cells left (FreedInteriorCellAt).
    uint32_t LaterBlockHeaderAt(uint32_t first, uint32_t end, uint32_t blockEnd);
    // The lowest position of [first, below) where a row of the table begins that the page wrote
    // after a row whose values lie there and end at `end` (kNone: none): the model's LaterRowOver, of
    // the cells the cell driver read and the freed cells read from their block headers.
    uint32_t LaterRowOver(uint32_t first, uint32_t below, uint64_t end, IPageReadings& readings);
    // Whether a freed cell of the table is read at s from a block header SQLite may have written:
    // told from bytes that only look like a header by where its block ends, the block it names, or
    // a whole record header behind it in the gap.
    bool FreedRowAt(uint32_t s, bool overflow, IPageReadings& readings);
    // Whether a freed cell's block header at `at` ends anywhere now, the table's serial types and
    // their values behind it within its block.
    bool FreedInGapAt(uint32_t at) const;
    // Whether a block of the page's chain begins at `at`.
    bool ChainBlockAt(uint32_t at);

private:
    std::span<const uint8_t> Bytes() const
    {
        return Buffer.size() < Size ? std::span<const uint8_t>() : Buffer.first(static_cast<size_t>(Size));
    }
    // Reads the chain of the page and where its blocks may end, unless held.
    void ReadFreeChain();
    struct SStaleHeader : SBlockHeader {
        int8_t Cell = -1;
        int8_t Stacked = -1;
    };
    // The stale header the list holds at s (null: none), its stretch read when first asked.
    SStaleHeader* StaleHeaderAt(uint32_t s);
    // Whether the cell a stale header was written over was a row of this table (FreedCellBehind,
    // FreedCellCutAt; with ownBlock, FreedCellUnderStackedBlock too).
    bool HeadsCell(SStaleHeader& h, bool ownBlock);
    // Whether four bytes at `at` hold the lead of a whole cell of the table one to three bytes on:
    // that cell's, no block header SQLite left (WholeLeadWithin).
    bool HoldsWholeLead(uint32_t at) const;
    // In the chain block [block, blockEnd), the start in [first, below) of a cell SQLite took from
    // its end after its first row was freed and freed in turn, decoding as a row of this table
    // (kNone: none). The block's cells are found once (LaterStarts, highest first).
    uint32_t LaterFreedCellIn(uint32_t block, uint32_t blockEnd, uint32_t first, uint32_t below,
                              IPageReadings& readings);

    uint64_t Page = 0;
    std::span<const uint8_t> Buffer;
    uint64_t Size = 0, Usable = 0;
    SRecordShape Shape;

    void TakeCells(bool known, bool read);
    bool WrittenOverSearch(uint32_t first, uint32_t end) const;
    void FindWrittenOverRuns();
    // The bytes referenced now, sorted and merged (empty: none held), the cells the pointer array
    // names, by offset, and where WrittenOver found its answer last in each (a place to search on
    // from; any value gives the same answers).
    std::vector<std::pair<uint32_t, uint32_t>> Extents, Pointed;
    mutable size_t ExtentAsked = 0, CellAsked = 0;
    bool Ready = false;
    std::vector<std::pair<uint32_t, uint32_t>> Runs;  // WrittenOverRuns, when RunsFound
    bool RunsFound = false;
    // The cells read (or known) before they are sorted, then the chain's block headers.
    std::vector<std::pair<uint32_t, uint32_t>> Scratch;
    uint64_t KnownCellsPage = 0;
    std::pair<uint32_t, uint32_t> KnownHead;
    std::vector<uint32_t> CellsRead;
    uint64_t CellsReadPage = 0;

    std::vector<std::pair<uint32_t, uint32_t>> FreeChain;  // [start, end) of each block
    uint64_t FreeChainPage = UINT64_MAX;
    // Where a block of the page may end, sorted: the start of each cell and each block of the
    // chain, of the content area, and the page's usable end.
    std::vector<uint32_t> BlockEnds;
    SBlockBounds Bounds;  // the page's bounds as ReadFreeChain read them, over those two lists
    // The block headers SQLite may have written over a freed cell of this table (BlockHeadersIn),
    // read a stretch of kStaleChunk bytes at a time as rows ask (StaleChunks: where each stretch's
    // lie in the list; UINT32_MAX: not read yet), with HeadsCell's answers (-1: not yet asked).
    std::vector<SStaleHeader> StaleHeaders;
    uint64_t StaleHeadersPage = UINT64_MAX;
    const uint8_t* StaleHeadersBytes = nullptr;
    uint64_t StaleHeadersSize = 0;
    static constexpr uint32_t kStaleChunk = 64;
    std::vector<std::pair<uint32_t, uint32_t>> StaleChunks;
    std::vector<SBlockHeader> StaleChunkRead;
    std::vector<uint32_t> LaterStarts;
    uint32_t LaterStartsEnd = 0;
    // The lead a larger cell taken from the same block's end before the lowest of LaterStarts, and
    // freed, left in front of it (LeadLeftBefore), or where none lies there, the start of such a
    // cell whose lead and whole header lie in front of it (CellLeftBefore); kNone: none.
    uint32_t LaterLeadStart = kNone;
    std::vector<bool> HeaderOwn;  // the columns a later block header leaves
};

}  // namespace pagemodel
