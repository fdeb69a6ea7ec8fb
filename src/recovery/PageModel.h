#pragma once
// The history of one b-tree page, read from its bytes alone: the page as it is now, the stale
// records still decodable in it, and the evidence of which bytes were written after which, each a
// small pure function over the page's bytes that the page view (PageView.h) asks of a candidate row.
// The facts of SQLite they rest on, and what each kind of evidence decides: docs/carving.md
// (sections 1 and 2). Whether a value is plausible for a table stays with the carver's column rules
// (SRecordShape carries the kinds they take).

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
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
// Its layout alone, as ReadPageNow reads it: the header, the pointer array and the gap (no cells,
// blocks or fragments).
SPageNow ReadPageLayout(std::span<const uint8_t> page, uint32_t pageNo, uint32_t usable);

// ---- the stale candidates ----
struct SCandidate {
    SSpan Header;                 // the header length varint and the serial types read
    std::vector<SSpan> Values;    // one per serial type read, empty ones included
    std::vector<uint64_t> Types;  // the serial types read
};

// The record whose header (header length varint first) begins at `at` with its values within
// [at, limit): its header and value spans; false when it does not decode (serial types 10, 11 or
// beyond the header, a header length below 2, values past limit). columns > 0 asks for that many
// serial types.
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

// Which reading of a free block is the block's own. Freeing a cell writes its block header over
// the first four bytes of its lead (freeSpace); behind them lie the rest of the lead, then the
// record header. A reading that lost `skip` bytes (0..13) reads the serial types of columns 1..
// from at + 4 + skip.
//
// Whether a reading of the free block at `at` that lost more than `skip` bytes (two at least) keeps
// its header length: that byte and column 0's serial type (a byte each) stand before the serial
// types of columns 1.. (columns in all), and it names their end exactly. A refused reading of fewer
// lost bytes that fills the block is then one begun too early, not the block's own.
bool HeaderKeptBehind(std::span<const uint8_t> page, int columns, uint32_t at, uint32_t skip);
// The first position behind `types` and before typesEnd (the serial types a reading of a free block
// read for columns 1..) where a record header of the shape begins that keeps its length (as
// HeaderKeptBehind reads one, of kinds the shape takes). A reading that does not fill its block and
// holds one began askew, in front of that record's header. kNone: none.
uint32_t HeaderAmongSerialTypes(std::span<const uint8_t> page, const SRecordShape& shape, uint32_t types,
                                uint32_t typesEnd);
// Of the readings of the free block at `at` (blockSize bytes) that keep column 0's serial type, the
// first of more than `skip` lost bytes (13 at most) whose record of the shape fits the block: its
// header length naming the end of its serial types (or the serial types alone, the length lost
// too), one per column of kinds the shape takes, then its values. kNone: none.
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
    // Its block ends where a cell in use or a block of the chain begins, at the content area's
    // start (freeing the cell there moves the start to the cell's end, though a fragment lies
    // behind it) or at the usable end: where a block ended when freeSpace wrote the header.
    bool AtEnd = false;
    bool EndsChainBlock = false;   // where a block of the chain ends (a cell taken from its end since)
    bool NamesChainBlock = false;  // the block it names is one the chain still holds
    // The block it names is one SQLite may have held when it wrote the header (NamesHeldBlock).
    bool NamesHeld = false;
    // In the gap, its block ending nowhere now (the content start moved up past it): the freed
    // cell keeps its whole record header behind it (WholeRecordBehindHeader). Asked only where
    // neither AtEnd nor NamesChainBlock holds.
    bool WholeBehind = false;
    // Its block ended where SQLite ended one, and the header is confirmed by what it names: at an
    // end naming a block SQLite may have held, or in the gap naming a block the chain still holds
    // or with the freed cell whole behind it. On a large page nearly any four bytes name a block and
    // a size ending somewhere: the end alone does not outweigh the record they lie in.
    bool Ends() const { return (AtEnd && NamesHeld) || (InGap && NamesChainBlock) || WholeBehind; }
    // As a freed cell read from its block header takes one: Ends(), or in the chain's terms
    // anywhere (ending where a block of the chain ends, or naming one), confirmed as Ends() is.
    bool Freed() const { return ((AtEnd || EndsChainBlock) && NamesHeld) || NamesChainBlock || WholeBehind; }
};
// The least size of a block header's block for a record of `columns` columns: the header and a
// serial type per column.
inline uint32_t LeastBlockSize(int columns)
{
    return std::max<uint32_t>(4, static_cast<uint32_t>(std::max(columns, 0)) + 3);
}
// Whether the four bytes at s are a block header BlockHeadersIn lists, by themselves: a block of at
// least `least` bytes within the page's `size`, naming no next block or one behind its end within the
// page.
inline bool BlockHeaderFitsAt(const uint8_t* b, uint32_t size, uint32_t s, uint32_t least)
{
    if (uint64_t(s) + 4 > size) return false;
    const uint32_t next = (uint32_t(b[s]) << 8) | b[s + 1];
    const uint32_t stop = s + ((uint32_t(b[s + 2]) << 8) | b[s + 3]);
    return stop >= s + least && stop <= size && (next == 0 || (next >= stop && next + 4 <= size));
}
// Whether the next block a block header at `at` names is one SQLite may have held when it wrote
// the header (freeSpace links a freed cell to the first free block behind it, or to none): no block
// (0), or where a block of the chain, a cell in use, or the content area begins now (bounds.Ends).
// Where both its fields stay below 8 KiB (kTextByteOffset) their high bytes are control bytes,
// which stored values seldom hold, and it needs nothing more (docs/carving.md, section 2).
constexpr uint32_t kTextByteOffset = 0x2000;
bool NamesHeldBlock(std::span<const uint8_t> page, const SBlockBounds& bounds, uint32_t at);
// The block headers beginning in [from, to), rising, appended to out: a page is read by stretches
// as rows ask about them.
void BlockHeadersIn(std::span<const uint8_t> page, const SBlockBounds& bounds, const SRecordShape& shape, uint32_t from,
                    uint32_t to, std::vector<SBlockHeader>& out);
// The first position of [from, to) where BlockHeaderFitsAt holds (`to` where none): the positions
// BlockHeadersIn lists, found sixteen at a time.
uint32_t NextBlockHeaderFit(const uint8_t* b, uint32_t size, uint32_t least, uint32_t from, uint32_t to);
// Whether the block header BlockHeadersIn lists at `at` may be Usable with Ends() or its block
// ending at ownEnd, by its cheap facts alone: in the gap it may; elsewhere it ends where SQLite
// ended a block and names one SQLite may have held.
bool BlockHeaderMayCount(std::span<const uint8_t> page, const SBlockBounds& bounds, uint32_t at, uint32_t ownEnd);

// Whether the freed cell a block header at `at` (its block ending at stop) was written over reads
// behind it as a record of the shape: behind its lost lead (0..13 bytes more than the four), the
// serial types of columns 1.. of kinds the shape takes, ending by typesEnd (where the first cell or
// block behind the header begins), their values within the block.
bool FreedCellBehind(std::span<const uint8_t> page, uint32_t at, uint32_t stop, uint32_t typesEnd,
                     const SRecordShape& shape);
// Whether a whole cell of a table leaf (its lead's payload length its record's) of `columns`
// columns begins one to three bytes behind `at`: then the four bytes at `at` are no block header
// (freeSpace writes one at a freed cell's first byte).
bool WholeLeadWithin(std::span<const uint8_t> page, uint32_t usable, uint32_t at, int columns);
// Where FreedCellBehind finds no record, whether a cell or block written later took the freed
// cell's record header from `cut` on (where the first cell or block behind the header begins):
// serial types of the shape before `cut` (not all of them), eight at least (or all but one of
// fewer) behind the header length; or, where the cell in use at cut ends at the block's end
// (cellEnd; kNone: no cell there), four at least behind the lost lead alone.
bool FreedCellCutAt(std::span<const uint8_t> page, uint32_t at, uint32_t stop, uint32_t cut, uint32_t cellEnd,
                    const SRecordShape& shape);
// Whether the freed cell of the block header at `at` (its block ending at stop) ran into the block
// header of a cell taken from the same block later still, within the reach of a record header and
// ahead of the first cell or block behind it, four serial types of the shape at least before it.
bool FreedCellUnderStackedBlock(std::span<const uint8_t> page, const SBlockBounds& bounds, const SRecordShape& shape,
                                uint32_t at, uint32_t stop);
// Whether the block header at `at` (its block ending at stop) was written over a freed cell whose
// whole record header lies behind its four bytes: the rest of the cell's lead (its payload length
// of up to two bytes, three for a block of 16 KiB or more, and a rowid of up to eight), then a
// header length, one serial type per column of kinds the shape takes ending at that length, and the
// values, all before limit. Values rarely hold one by chance.
bool WholeRecordBehindHeader(std::span<const uint8_t> page, uint32_t at, uint32_t stop, uint32_t limit,
                             const SRecordShape& shape);
// On a table's interior page (type 5) that was a leaf: the first block header among [first, end)
// that one of its own cells left when freed alone. An interior cell is a child page number and a
// rowid, so its block is the cell: four bytes of header over the page number, the rowid's varint
// behind them to the block's end (5 to 13 bytes). The block it names is one the page holds as a
// cell or a block of its chain, directly or through further such headers. kNone: none.
uint32_t FreedInteriorCellAt(std::span<const uint8_t> page, uint32_t pageNo, uint32_t usable, uint32_t first,
                             uint32_t end);
// For a record whose values begin at `values` (per column its value's kind, an EValueKind, and
// size) and which a later block header at `at` cut: the start of the integer stored right in front
// of the header where its bytes are not as SQLite writes its value (in more bytes than it needs, or
// a one-byte 0 or 1 in a record that stores those as serial types 8 and 9), else `at`. Such a byte
// is an earlier write's that the later header did not cover, not the record's own value.
uint32_t StrayIntegerBefore(std::span<const uint8_t> page, std::span<const uint8_t> kinds,
                            std::span<const uint32_t> sizes, uint32_t values, uint32_t at);
// The words behind the pointer array's end that point into the cell area (as far as they run).
// The page's layout is enough (ReadPageLayout).
SNewer StalePointers(std::span<const uint8_t> page, const SPageNow& now);
// Of those (stale: their span), the bytes behind four bytes at `at` that read as a block header
// naming a next block SQLite never writes: deleting a cell moves the array's tail down a word and
// leaves the last pointer behind it, so copies of one offset follow the array and read as such a
// header. The words behind it that repeat its words are copies too. Counted up to 14 bytes (the
// most a reading behind a block header leaves); 0 where the header names a next block SQLite writes.
uint32_t StalePointersBehind(std::span<const uint8_t> page, SSpan stale, uint32_t at);
// A page of the free list's trunk: its first eight bytes (the next trunk, the number of leaves,
// freePage2), then a page number per leaf; every other byte keeps what the page held before. Taking
// a leaf off the list moves the last page number into its slot and counts one fewer
// (allocateBtreePage): the word behind the list stays, written after the bytes it lies on.
struct STrunkPage {
    bool Valid = false;  // the usable bytes hold the eight and the leaves it counts
    uint32_t Leaves = 0;
    // [0, 8 + 4 * Leaves): the trunk's own writes as it is now. A stale row's bytes begin behind it.
    SSpan List;
    // The words behind List, as far as each names a page of the file (2..pageCount): leaves taken
    // off the list since, or by chance the former page's bytes. A stale row's reading may begin
    // among them or behind the last.
    SSpan StaleLeaves;
};
// The page's bytes read as a trunk of the free list (whether it is one is the file's to say: the
// chain from the header's offset 32).
STrunkPage ReadTrunkPage(std::span<const uint8_t> page, uint32_t usable, uint64_t pageCount);
// Whether a cell of the shape begins at `at`, as SQLite writes one: a payload length, a rowid and a
// header length, a serial type per column of kinds the shape takes ending at that length, and the
// payload the header and the values, whose sizes fit the page from the header on. The stale cells
// in front of the pointer array lie one behind another: a stale row's bytes end where one begins.
bool CellLeadAt(std::span<const uint8_t> page, uint32_t at, const SRecordShape& shape);
// Of the chain's blocks (rising), the start of the one that begins at or before `at` and ends at
// `end` (kNone: none). SQLite takes a new cell from a block's end only (pageFindSlot), so the cells
// taken and freed since lie there, behind the record read.
uint32_t ChainBlockEndedBy(std::span<const std::pair<uint32_t, uint32_t>> chain, uint32_t at, uint32_t end);
// Whether the lead a freed cell lost to the block header at `at` (its serial types of columns 1..
// from `types` to typesEnd) ends as a record's lead does: the bytes that survived behind the
// header end in the header length and column 0's serial type, the length the distance from its
// first byte to typesEnd (true where too few survived to tell). Else the reading began askew.
bool LostLeadFits(std::span<const uint8_t> page, uint32_t at, uint32_t types, uint32_t typesEnd);
// For such a reading from `offset`: the end of the block whose header SQLite wrote over the freed
// cell's lead, nearest the serial types in (offset, types - 4], the lead it left fitting them
// (LostLeadFits), its block (as BlockHeaderFitsAt reads one) reaching past `types` within the usable
// bytes; kNone: none. A cell taken
// from that block's end since shrank it: the freed cell's own bytes end there.
uint32_t BlockOverLead(std::span<const uint8_t> page, uint32_t usable, uint32_t offset, uint32_t types,
                       uint32_t typesEnd);
// The cells SQLite took from the end of the chain's block [block, blockEnd) since a record in it
// was freed, and freed in turn (each merged into the block, its lead and record header kept): from
// the block's end down, each a whole cell of the shape (a payload the page keeps whole, a rowid of
// 1 to 9 bytes) ending where the one above it begins, the highest at blockEnd. Their starts,
// highest first, appended to out; their bytes were written after any record reaching into them.
void CellsTakenFromBlockEnd(std::span<const uint8_t> page, uint32_t usable, uint32_t block, uint32_t blockEnd,
                            const SRecordShape& shape, std::vector<uint32_t>& out);
// Where a free block of a table leaf may end since a cell was taken from its end (pageFindSlot
// leaves the block ending where the cell it gave begins): the offsets below the usable end where
// a cell the pointer array names or a block of the chain begins, and the content area's start;
// each passed to mark (in no order, repeats included). Only the header, the pointer array and the
// chain (as far as its offsets rise) are read; nothing where the page is no table leaf.
void ShrunkBlockEnds(std::span<const uint8_t> page, uint32_t pageNo, uint32_t usable,
                     const std::function<void(uint32_t)>& mark);
// A reading of the free block at `at` (blockSize bytes) that lost `skip` bytes (0..13) behind
// its header and runs past the block's end, as a freed cell's reading does once SQLite took a new
// cell from the block's end: the last lost byte ends a varint (column 0's serial type), the serial
// types of columns 1.. (of kinds the shape takes) lie within the block from at + 4 + skip, and
// their values reach past its end within the page. The row's own bytes end at the block's end, or
// before it at the lead of a later cell among its values (`cells`: their offsets, rising).
struct SPastBlockEnd {
    uint32_t Types = kNone;   // the serial types of columns 1.. from here
    uint32_t Values = kNone;  // the values from here, behind the serial types
    uint32_t End = kNone;     // where the values the serial types tell end, past the block's end
    uint32_t Own = kNone;     // where the row's own bytes end
    explicit operator bool() const { return Values != kNone; }
};
// No reading (an empty answer) where the shape has fewer than two columns or a header and a serial
// type per column do not fit the page from `at`.
SPastBlockEnd ReadingPastBlockEnd(std::span<const uint8_t> page, const SRecordShape& shape,
                                  std::span<const uint32_t> cells, uint32_t at, uint32_t blockSize, uint32_t skip);
// Whether a cell read at `at` has a lead as SQLite writes one: its payload length varint decodes
// within the page with a byte behind it, and neither it nor the rowid varint behind it begins with
// a zero group (0x80).
bool LeadAsWritten(std::span<const uint8_t> page, uint32_t at);
// The first row written later than a record, among its bytes [first, below) (kNone: none): a cell
// read whole off the bytes the page wrote later (cells: their offsets, rising) whose lead SQLite
// writes (LeadAsWritten); or a block header whose size and named offset fit the page, whose freed
// cell reads as a row of the table (freedRow: the column rules tell). columns: the table's column
// count (a row holds a header and a serial type per column at least).
uint32_t LaterRowIn(std::span<const uint8_t> page, std::span<const uint32_t> cells, int columns, uint32_t first,
                    uint32_t below, const std::function<bool(uint32_t)>& freedRow);
// LaterRowIn for a record whose bytes end at `end`, but for a freed row's block header over no more
// of the record than zero bytes at its end: they read the same whichever came first (kNone).
uint32_t LaterRowOver(std::span<const uint8_t> page, std::span<const uint32_t> cells, int columns, uint32_t first,
                      uint32_t below, uint64_t end, const std::function<bool(uint32_t)>& freedRow);
// Cells SQLite takes from the end of one block at different times share that end: a larger one
// taken before the cell at `cell` (ending at cellEnd), and freed, leaves its lead in front of it,
// where the later cell took the rest. The lowest start of such a lead from `lowest` on, or kNone:
// a payload length (one a page keeps whole) reaching cellEnd exactly behind a rowid as long as the
// later cell's, beginning with the same bytes (a page's rowids lie close); or its whole lead and a
// header of the shape running on past `cell` (its length and four serial types at least in front
// of `cell`, or all but one of fewer, of kinds the shape takes, their values within the payload).
uint32_t LeadLeftBefore(std::span<const uint8_t> page, uint32_t usable, const SRecordShape& shape, uint32_t cell,
                        uint32_t cellEnd, uint32_t lowest);
// The same for a larger cell whose values the later cell at `cell` took whole: its payload length,
// rowid and whole record header lie in front of `cell`, one serial type per column of kinds the
// shape takes ending at the header's length, their values filling its payload, which reaches
// cellEnd exactly. Its start (the nearest in front of `cell`, from `lowest` on), or kNone.
uint32_t CellLeftBefore(std::span<const uint8_t> page, uint32_t usable, const SRecordShape& shape, uint32_t cell,
                        uint32_t cellEnd, uint32_t lowest);
// A cell taken from the end of a block after a record in the block was freed, and freed in turn,
// whose record header at h bytes the page references now still cover in part (`referenced`:
// [begin, end) rising, merged where they meet). It is that cell where its header length, the serial
// types in front of the referenced bytes (each whole, of kinds the shape takes, not all of them)
// and, in front of h, its lead hold: a payload length reaching exactly the end of a block whose
// header lies over the freed record's lead (from `block` up to `first`, where that record's values
// begin), then a rowid ending at h. The lead's start (not below `first`), or kNone.
uint32_t CutHeaderLead(std::span<const uint8_t> page, uint32_t usable, const SRecordShape& shape,
                       std::span<const std::pair<uint32_t, uint32_t>> referenced, uint32_t first, uint32_t h,
                       uint32_t block);
// Where a cell written after a record whose values run from `first` to `end` began on that record's
// last bytes (the lowest byte it may begin at, not below `first`), or kNone. Unless a whole cell or
// a block header begins at `end`: a record header of the shape at most three bytes behind `end`
// leaves no room for a lead of its own, so its lead took the record's last bytes (as far before it
// as a payload length and a rowid of nine bytes reach); or, for a record read from a block header
// at `block`, such a header cut by later bytes (CutHeaderLead); or a cell whole by its own header a
// few bytes behind `end` with a larger cell's lead in front of it (LeadLeftBefore).
uint32_t LaterLeadAcross(std::span<const uint8_t> page, uint32_t usable, const SRecordShape& shape,
                         std::span<const std::pair<uint32_t, uint32_t>> referenced, uint32_t first, uint32_t end,
                         uint32_t block = kNone);

}  // namespace pagemodel
