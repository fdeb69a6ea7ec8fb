#pragma once
// The history of one b-tree page, read from its bytes alone: the page as it is now, the stale
// records in it, and the evidence of which bytes were written after which, each a small pure
// function the page view (PageView.h) asks of a candidate row. The facts of SQLite they rest on and
// what each kind of evidence decides: docs/carving.md, sections 1 and 2.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

namespace pagemodel {

constexpr uint32_t kNone = UINT32_MAX;

// Bytes [Begin, End) of the page.
struct SSpan {
    uint32_t Begin = 0;
    uint32_t End = 0;
    bool Contains(uint32_t at) const { return at >= Begin && at < End; }
    bool operator==(const SSpan&) const = default;
};

// ---- the page as it is now ----
struct SPageNow {
    bool Valid = false;     // a b-tree page whose header and pointer array fit
    uint8_t Type = 0;       // 2, 5, 10, 13
    uint32_t HeaderAt = 0;  // 100 on page 1, else 0
    uint32_t Usable = 0;    // page size less the reserved bytes
    uint32_t CellCount = 0;
    uint32_t ContentStart = 0;  // 65536 where the header says 0
    SSpan Header;               // the b-tree page header (8 or 12 bytes)
    SSpan Pointers;             // the cell pointer array
    SSpan Gap;                  // from the pointer array's end to the cell content
    std::vector<SSpan> Cells;   // live cells in pointer order (those that fit the page)
    std::vector<SSpan> Blocks;  // the free-block chain in chain order
    bool ChainBroken = false;   // a block out of order, overlapping, or past the page: the walk stopped
    // Bytes of the cell area neither a live cell nor a free block covers: the fragments.
    std::vector<SSpan> FragmentSpans;
};

// The extent of a cell of a page of that type at `at` (its local bytes and overflow page number);
// empty where its lead does not decode within the page.
SSpan CellExtent(std::span<const uint8_t> page, uint8_t type, uint32_t usable, uint32_t at);
// The page as it is now. pageNo 1 reads the b-tree header behind the 100-byte file header.
SPageNow ReadPageNow(std::span<const uint8_t> page, uint32_t pageNo, uint32_t usable);
// Its header, pointer array and gap alone (no cells, blocks or fragments).
SPageNow ReadPageLayout(std::span<const uint8_t> page, uint32_t pageNo, uint32_t usable);

// ---- the stale candidates ----
struct SCandidate {
    SSpan Header;                 // the header length varint and the serial types read
    std::vector<SSpan> Values;    // one per serial type read, empty ones included
    std::vector<uint64_t> Types;  // the serial types read
};

// The record whose header begins at `at`, its values within [at, limit); false when it does not
// decode (serial types 10 or 11, types past the header length, values past limit). columns > 0 asks
// for that many serial types.
bool ReadRecordAt(std::span<const uint8_t> page, uint32_t at, uint32_t limit, int columns, SCandidate& out);
// ---- the ordering evidence ----
enum class EEvidence : uint8_t {
    Referenced,         // what the page references now: its header, pointers, live cells, chain headers
    BlockHeader,        // the block header freeSpace wrote over a cell freed after the record
    TakenFromBlockEnd,  // a cell pageFindSlot took from the end of the record's block since
    PointerArray,       // pointers of dropped cells behind the array's end
    BlockEnd,           // the end of the row's own block, past which its reading ran
    LaterCell,          // a later cell's lead among the values of a reading past that end
    LaterRow,           // a later row among the values, whatever block holds it
    BlockOverLead,      // the end of the block whose header lies over the row's lost lead
    LeadAcross,         // a later cell's lead over the row's last text
};

// Bytes written after any stale record they overlap.
struct SNewer {
    EEvidence Kind = EEvidence::Referenced;
    SSpan Bytes;
};

// What a record of the table may hold: its column count and, where its column rules say, the
// value kinds each column takes (a bit per EValueKind; empty: any kind).
struct SRecordShape {
    int Columns = 0;
    std::span<const uint32_t> KindMasks;
    bool Takes(int column, uint64_t serialType) const;
};

// Which reading of a free block is the block's own: a reading of the block at `at` that lost `skip`
// bytes (0..13) behind the block header reads the serial types of columns 1.. from at + 4 + skip.
// Whether a reading of the free block at `at` that lost more than `skip` bytes (two at least) keeps
// its header length: a byte naming the end of the serial types exactly, then column 0's serial type
// of a byte. A refused reading of fewer lost bytes that fills the block then began too early.
bool HeaderKeptBehind(std::span<const uint8_t> page, int columns, uint32_t at, uint32_t skip);
// The first position in (types, typesEnd), the serial types a reading of a free block read, where a
// record header of the shape begins that keeps its length (as HeaderKeptBehind reads one): a
// reading that does not fill its block and holds one began askew. kNone: none.
uint32_t HeaderAmongSerialTypes(std::span<const uint8_t> page, const SRecordShape& shape, uint32_t types,
                                uint32_t typesEnd);
// Of the readings of the free block at `at` (blockSize bytes) that keep column 0's serial type, the
// first of more than `skip` lost bytes (13 at most) whose record of the shape, with or without its
// header length, fits the block. kNone: none.
uint32_t WholeReadingAfter(std::span<const uint8_t> page, const SRecordShape& shape, uint32_t at, uint32_t blockSize,
                           uint32_t skip);

// Where a block of a table leaf may end: the offsets where a cell in use or a block of the chain
// begins, the content area's start and the usable end (Ends, sorted); and the chain's blocks
// [begin, end), rising.
struct SBlockBounds {
    uint32_t Size = 0;
    uint32_t Usable = 0;
    uint32_t GapBegin = 0, GapEnd = 0;  // GapEnd: the content start (65536 where the header says 0)
    std::span<const uint32_t> Ends;
    std::span<const std::pair<uint32_t, uint32_t>> Chain;
};
// The bounds of the page as it is now (its ends and chain held in the two vectors).
SBlockBounds BlockBoundsOf(const SPageNow& now, uint32_t size, std::vector<uint32_t>& ends,
                           std::vector<std::pair<uint32_t, uint32_t>>& chain);

// Four bytes SQLite may have written as the block header of a freed cell of the table (freeSpace),
// as BlockHeaderFitsAt reads them, with what says SQLite wrote them.
struct SBlockHeader {
    uint32_t At = 0, Stop = 0;  // the header's first byte and its block's end
    bool Usable = false;        // its block and the block it names lie within the usable bytes
    bool InGap = false;         // it lies between the cell pointers and the content area
    // Its block ends where a block may end (SBlockBounds::Ends): where one ended when freeSpace
    // wrote the header.
    bool AtEnd = false;
    bool EndsChainBlock = false;   // where a block of the chain ends (a cell taken from its end since)
    bool NamesChainBlock = false;  // the block it names is one the chain still holds
    bool NamesHeld = false;        // NamesHeldBlock
    // In the gap, neither AtEnd nor NamesChainBlock: WholeRecordBehindHeader.
    bool WholeBehind = false;
    // Its block ended where SQLite ended one, and what it names confirms it: on a large page nearly
    // any four bytes name a block and a size ending somewhere.
    bool Ends() const { return (AtEnd && NamesHeld) || (InGap && NamesChainBlock) || WholeBehind; }
    // As a freed cell read from its block header takes one: Ends(), or in the chain's terms anywhere.
    bool Freed() const { return ((AtEnd || EndsChainBlock) && NamesHeld) || NamesChainBlock || WholeBehind; }
};
// The least size of a block header's block for a record of `columns` columns: the header and a
// serial type per column.
inline uint32_t LeastBlockSize(int columns)
{
    return std::max<uint32_t>(4, static_cast<uint32_t>(std::max(columns, 0)) + 3);
}
// Whether the four bytes at s read as a block header by themselves: a block of `least` bytes at
// least within `size`, naming no next block or one behind its end within `size`.
inline bool BlockHeaderFitsAt(const uint8_t* b, uint32_t size, uint32_t s, uint32_t least)
{
    if (uint64_t(s) + 4 > size) return false;
    const uint32_t next = (uint32_t(b[s]) << 8) | b[s + 1];
    const uint32_t stop = s + ((uint32_t(b[s + 2]) << 8) | b[s + 3]);
    return stop >= s + least && stop <= size && (next == 0 || (next >= stop && next + 4 <= size));
}
// Whether the next block a block header at `at` names is one SQLite may have held when it wrote
// the header: none, or an offset of bounds.Ends; or anything where both its fields stay below
// kTextByteOffset (their high bytes then control bytes, which stored values seldom hold).
constexpr uint32_t kTextByteOffset = 0x2000;
bool NamesHeldBlock(std::span<const uint8_t> page, const SBlockBounds& bounds, uint32_t at);
// The block headers beginning in [from, to), rising, appended to out.
void BlockHeadersIn(std::span<const uint8_t> page, const SBlockBounds& bounds, const SRecordShape& shape, uint32_t from,
                    uint32_t to, std::vector<SBlockHeader>& out);
// The first position of [from, to) where BlockHeaderFitsAt holds (`to` where none).
uint32_t NextBlockHeaderFit(const uint8_t* b, uint32_t size, uint32_t least, uint32_t from, uint32_t to);
// Whether the block header BlockHeadersIn lists at `at` may be Usable with Ends() or its block
// ending at ownEnd, by its cheap facts alone.
bool BlockHeaderMayCount(std::span<const uint8_t> page, const SBlockBounds& bounds, uint32_t at, uint32_t ownEnd);

// Whether the freed cell a block header at `at` (its block ending at stop) was written over reads
// as a record of the shape: behind 0..13 more lost bytes, the serial types of columns 1.. ending by
// typesEnd (where the first cell or block behind the header begins), their values within the block.
bool FreedCellBehind(std::span<const uint8_t> page, uint32_t at, uint32_t stop, uint32_t typesEnd,
                     const SRecordShape& shape);
// Whether a whole cell of a table leaf of `columns` columns begins one to three bytes behind `at`:
// then the four bytes at `at` are no block header (freeSpace writes one at a freed cell's first byte).
bool WholeLeadWithin(std::span<const uint8_t> page, uint32_t usable, uint32_t at, int columns);
// Where FreedCellBehind finds no record, whether a cell or block written later took the freed
// cell's record header from `cut` on: serial types of the shape before `cut` (not all of them),
// eight at least (or all but one of fewer) behind the header length; or, where the cell in use at
// cut ends at the block's end (cellEnd; kNone: no cell there), four at least behind the lost lead.
bool FreedCellCutAt(std::span<const uint8_t> page, uint32_t at, uint32_t stop, uint32_t cut, uint32_t cellEnd,
                    const SRecordShape& shape);
// Whether the freed cell of the block header at `at` (its block ending at stop) ran into the block
// header of a cell taken from the same block later still, within the reach of a record header and
// ahead of the first cell or block behind it, four serial types of the shape at least before it.
bool FreedCellUnderStackedBlock(std::span<const uint8_t> page, const SBlockBounds& bounds, const SRecordShape& shape,
                                uint32_t at, uint32_t stop);
// Whether the block header at `at` (its block ending at stop) was written over a freed cell whose
// whole record header of the shape lies behind the rest of its lead, its values before limit.
bool WholeRecordBehindHeader(std::span<const uint8_t> page, uint32_t at, uint32_t stop, uint32_t limit,
                             const SRecordShape& shape);
// On a table's interior page (type 5) that was a leaf: the first block header among [first, end)
// that one of its own cells left when freed alone: four bytes over the child page number, the
// rowid's varint behind them to the block's end, naming a cell or chain block of the page (directly
// or through further such headers). kNone: none.
uint32_t FreedInteriorCellAt(std::span<const uint8_t> page, uint32_t pageNo, uint32_t usable, uint32_t first,
                             uint32_t end);
// For a record whose values begin at `values` (per column its EValueKind and size) and which a
// later block header at `at` cut: the start of the integer right in front of the header where
// SQLite would not have stored it so (in more bytes than it needs, or a one-byte 0 or 1 in a record
// that uses serial types 8 and 9), else `at`: such bytes are an earlier write's.
uint32_t StrayIntegerBefore(std::span<const uint8_t> page, std::span<const uint8_t> kinds,
                            std::span<const uint32_t> sizes, uint32_t values, uint32_t at);
// The words behind the pointer array's end that point into the cell area (as far as they run);
// the layout (ReadPageLayout) is enough.
SNewer StalePointers(std::span<const uint8_t> page, const SPageNow& now);
// Of those (stale: their span), the bytes behind four bytes at `at` that repeat its words, where
// they read as a block header naming a next block SQLite never writes (copies of one pointer left
// as the array's tail moved down), up to 14; 0 where the header names a next block SQLite writes.
uint32_t StalePointersBehind(std::span<const uint8_t> page, SSpan stale, uint32_t at);
// A page of the free list's trunk: the next trunk, the number of leaves, then a page number per
// leaf; every other byte keeps what the page held before. Taking a leaf off the list moves the
// last page number into its slot (allocateBtreePage): the word behind the list stays.
struct STrunkPage {
    bool Valid = false;  // the usable bytes hold the eight and the leaves it counts
    uint32_t Leaves = 0;
    SSpan List;  // [0, 8 + 4 * Leaves): the trunk's own writes as it is now
    // The words behind List, as far as each names a page of the file (2..pageCount): leaves taken
    // off the list since, or by chance the former page's bytes.
    SSpan StaleLeaves;
};
// The page's bytes read as a trunk of the free list (whether it is one is the file's to say).
STrunkPage ReadTrunkPage(std::span<const uint8_t> page, uint32_t usable, uint64_t pageCount);
// Whether a cell of the shape begins at `at`, as SQLite writes one: its lead, a serial type per
// column ending at the header length, the payload the header and the values, within the page.
bool CellLeadAt(std::span<const uint8_t> page, uint32_t at, const SRecordShape& shape);
// Of the chain's blocks (rising), the start of the one that begins at or before `at` and ends at
// `end` (kNone: none).
uint32_t ChainBlockEndedBy(std::span<const std::pair<uint32_t, uint32_t>> chain, uint32_t at, uint32_t end);
// Whether the lead a freed cell lost to the block header at `at` (its serial types of columns 1..
// from `types` to typesEnd) ends as a record's lead does: the bytes that survived end in a header
// length naming typesEnd and column 0's serial type (true where too few survived to tell).
bool LostLeadFits(std::span<const uint8_t> page, uint32_t at, uint32_t types, uint32_t typesEnd);
// For such a reading from `offset`: the end of the block whose header SQLite wrote over the freed
// cell's lead, nearest the serial types in (offset, types - 4], the lead it left fitting them
// (LostLeadFits), its block reaching past `types` within the usable bytes; kNone: none. The freed
// cell's own bytes end there (a cell taken from that block's end since shrank it).
uint32_t BlockOverLead(std::span<const uint8_t> page, uint32_t usable, uint32_t offset, uint32_t types,
                       uint32_t typesEnd);
// The cells SQLite took from the end of the chain's block [block, blockEnd) since a record in it
// was freed, and freed in turn: from blockEnd down, each a whole cell of the shape ending where the
// one above it begins. Their starts, highest first, appended to out.
void CellsTakenFromBlockEnd(std::span<const uint8_t> page, uint32_t usable, uint32_t block, uint32_t blockEnd,
                            const SRecordShape& shape, std::vector<uint32_t>& out);
// Where a free block of a table leaf may end since a cell was taken from its end (pageFindSlot
// leaves it ending where the cell it gave begins): the offsets below the usable end where a cell
// or a chain block begins, and the content start, each passed to mark (in no order, repeats
// included); nothing where the page is no table leaf.
void ShrunkBlockEnds(std::span<const uint8_t> page, uint32_t pageNo, uint32_t usable,
                     const std::function<void(uint32_t)>& mark);
// A reading of the free block at `at` (blockSize bytes) that lost `skip` bytes and runs past the
// block's end, as a freed cell's does once SQLite took a new cell from that end: its serial types
// lie within the block, their values past its end. The row's own bytes end at the block's end, or
// before it at the lead of a later cell among its values (`cells`: their offsets, rising).
struct SPastBlockEnd {
    uint32_t Types = kNone;   // the serial types of columns 1.. from here
    uint32_t Values = kNone;  // the values from here, behind the serial types
    uint32_t End = kNone;     // where the values the serial types tell end, past the block's end
    uint32_t Own = kNone;     // where the row's own bytes end
    explicit operator bool() const { return Values != kNone; }
};
SPastBlockEnd ReadingPastBlockEnd(std::span<const uint8_t> page, const SRecordShape& shape,
                                  std::span<const uint32_t> cells, uint32_t at, uint32_t blockSize, uint32_t skip);
// Whether a cell read at `at` has a lead as SQLite writes one: a payload length within the page with
// a byte behind it, neither it nor the rowid behind it beginning with a zero group (0x80).
bool LeadAsWritten(std::span<const uint8_t> page, uint32_t at);
// The first row written later than a record, among its bytes [first, below) (kNone: none): a cell
// of `cells` (offsets, rising) whose lead SQLite writes (LeadAsWritten); or a block header fitting
// the page whose freed cell freedRow reads as a row of the table (of `columns` columns).
uint32_t LaterRowIn(std::span<const uint8_t> page, std::span<const uint32_t> cells, int columns, uint32_t first,
                    uint32_t below, const std::function<bool(uint32_t)>& freedRow);
// LaterRowIn for a record whose bytes end at `end`, but for a freed row's block header over no more
// of the record than zero bytes at its end: they read the same whichever came first (kNone).
uint32_t LaterRowOver(std::span<const uint8_t> page, std::span<const uint32_t> cells, int columns, uint32_t first,
                      uint32_t below, uint64_t end, const std::function<bool(uint32_t)>& freedRow);
// Cells taken from the end of one block at different times share that end: a larger one taken
// before the cell at `cell` (ending at cellEnd), and freed, leaves its lead in front of it. The
// lowest start of such a lead from `lowest` on, or kNone: a payload length reaching cellEnd behind a
// rowid as long as the later cell's and beginning with the same bytes; or its whole lead and a
// header of the shape running on past `cell` (four serial types, or all but one of fewer, before it).
uint32_t LeadLeftBefore(std::span<const uint8_t> page, uint32_t usable, const SRecordShape& shape, uint32_t cell,
                        uint32_t cellEnd, uint32_t lowest);
// The same for a larger cell whose values the later cell at `cell` took whole: its lead and whole
// record header of the shape lie in front of `cell`, its payload reaching cellEnd exactly. Its
// start (the nearest in front of `cell`, from `lowest` on), or kNone.
uint32_t CellLeftBefore(std::span<const uint8_t> page, uint32_t usable, const SRecordShape& shape, uint32_t cell,
                        uint32_t cellEnd, uint32_t lowest);
// A cell taken from the end of a block after a record in it was freed, and freed in turn, whose
// record header at h the referenced bytes ([begin, end) rising, merged) now cover in part: some
// serial types of the shape in front of them, and in front of h a payload length reaching exactly
// the end of a block whose header lies over the freed record's lead (from `block` up to `first`,
// where its values begin), then a rowid ending at h. The lead's start (not below `first`), or kNone.
uint32_t CutHeaderLead(std::span<const uint8_t> page, uint32_t usable, const SRecordShape& shape,
                       std::span<const std::pair<uint32_t, uint32_t>> referenced, uint32_t first, uint32_t h,
                       uint32_t block);
// Where a cell written after a record whose values run from `first` to `end` began on that record's
// last bytes (the lowest byte it may begin at, not below `first`), or kNone. Unless a whole cell or
// a block header begins at `end`: a record header of the shape at most three bytes behind `end`,
// whose lead then took the record's last bytes; or, for a record read from a block header at
// `block`, CutHeaderLead; or a cell whole a few bytes behind `end` with LeadLeftBefore's lead.
uint32_t LaterLeadAcross(std::span<const uint8_t> page, uint32_t usable, const SRecordShape& shape,
                         std::span<const std::pair<uint32_t, uint32_t>> referenced, uint32_t first, uint32_t end,
                         uint32_t block = kNone);

}  // namespace pagemodel
