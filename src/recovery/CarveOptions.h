#pragma once
// The options of one carving pass (SCarveOptions) and the codes of the engine's single tries.

// What a stale row keeps of itself where a write made after its own took its bytes from some byte
// among its values on: a cell SQLite took from the end of the row's block since, a cell freed since
// whose block header lies among its values, a later row whose serial types lie there (whatever
// block holds it), the bytes the page references now. The bytes from there on are the later
// write's; the policy says what the row's conversion can use.
enum class ELaterWrite {
    // The row is refused. A later freed cell's block header among its values, or a later row's
    // serial types in a block other than the row's, is not looked for: such a row is taken as read.
    Refuse,
    // Its last text is cut there (shorter than its stored size, as a text cut at a NUL is) and the
    // columns stored behind it are left undecoded. Only for a family whose handling of such texts
    // never shows one as whole. A later freed cell's block header is not looked for among its
    // values, as with Refuse. Where the bytes the page references now took its values, it keeps
    // the columns stored wholly before them (KeepsColumnsBeforeReferencedBytes).
    CutText,
    // It keeps the columns stored wholly before that byte, the others KIND_NONE (their bytes are the
    // later write's); it is refused where the byte lies among its serial types. Stale cells whole by
    // their own header are cut at a later block header likewise, and so is a row a rule refuses only
    // for a value among whose bytes such a header lies. Only for a family whose conversion refuses
    // rows that lack a column it shows.
    ColumnsBefore,
    // As ColumnsBefore, and a BLOB that byte lies inside keeps its bytes before it (a copy shorter
    // than its stored size) instead of being left out. Only for a family whose blobs tell by
    // themselves how much of them is sound (a gzip member that ends early).
    ColumnsBeforeAndBlobHead,
    // As Refuse, and a later row whose serial types lie among its values is looked for whatever
    // block holds it (LooksForLaterRowsInAnyBlock): a row one took is refused, not taken as read.
    // Only for a family that shows every value a row stores, the texts of every serialized column
    // of a chat contact: taken as read, rows whose tail a later row took are shown in part. (Not
    // every Refuse family: those of the contacts deliver fewer rows whose bytes were not found
    // whole with it, so it is a family's choice, not a fact of the page.)
    RefuseAnyLaterRow,
};

// True where the policy refuses a row a later write took part of (Refuse, RefuseAnyLaterRow).
constexpr bool Refuses(ELaterWrite w) { return w == ELaterWrite::Refuse || w == ELaterWrite::RefuseAnyLaterRow; }

// True where the policy keeps a row's columns before the later write (a later freed cell's block
// header among its values is looked for too).
constexpr bool KeepsColumnsBefore(ELaterWrite w)
{
    return w == ELaterWrite::ColumnsBefore || w == ELaterWrite::ColumnsBeforeAndBlobHead;
}

// True where a later freed cell's block header is looked for among a free-block row's values (the
// first thing CCarver::FirstLaterWrite asks): the policies that keep the columns before it. Refuse
// and CutText take such a row as read, unless it was read before bytes the page references now.
constexpr bool LooksForLaterBlockHeaders(ELaterWrite w) { return KeepsColumnsBefore(w); }

// True where the policy keeps a row whose lead and serial types are clear of the bytes the page
// references now (its header and pointer array, the cells these point to, the chain's block
// headers) but whose values run into them: the columns stored wholly before the first such byte,
// the others KIND_NONE, judged by no rule (their bytes are a later cell's). Such rows are stale
// cells whose tail a cell written since took: one moved to the top of the content area by a
// defragmentation, or taken from the end of a block the row's own cell had left. A free block
// whose tail such a cell took (its size cut to end where the cell begins) keeps the columns stored
// before its end likewise (ShrunkFreeBlockRow). A row read so, whose lost lead bytes or serial
// types hold the block header of a cell freed since, is no record: freeSpace writes that header
// at the freed cell's first byte, and every byte from there on was the cell's. Every policy but
// Refuse: what is kept is the row's own.
constexpr bool KeepsColumnsBeforeReferencedBytes(ELaterWrite w) { return !Refuses(w); }

// True where, besides the cells SQLite took from the end of a row's block of the chain, any row
// written later whose serial types lie among the row's values takes its bytes from there on,
// whatever block holds them (a stale block merged into another, the space before the cells): the
// row is cut, or keeps its columns before it, as the policy says. The rows of a page's cells are
// held until its last cell is read, so a row whose bytes a cell of the page took is judged against
// it. Not for Refuse: a family that shows every value may keep a row's values no record shows, which
// such a later row may have taken alone, and a refused row's record is lost; RefuseAnyLaterRow
// looks for them and refuses the row.
constexpr bool LooksForLaterRowsInAnyBlock(ELaterWrite w) { return w != ELaterWrite::Refuse; }

// How a free block's lost lead is read: the family's policy, stated with its column rules. Freeing
// a cell overwrites its payload length and rowid varints first, so column 0's serial type survives
// behind the block header whenever those take three bytes or more (the header length too where
// they take four).
enum class EColumn0 {
    // Taken as lost with the lead: the readings from column 1's serial type on (0..13 more bytes).
    Lost,
    // The readings that kept column 0's serial type, and the header length (then checked), are
    // tried first: the row is read whole, column 0 included. For a table whose column 0 holds data
    // the row otherwise loses, or whose rowid alias there (a NULL, serial type 0) a reading from
    // column 1 on may take for column 1's type and shift every column. Not the default: read so on
    // every family a scan takes three to four times the instructions.
    ReadFirst,
};

// How a row's integers are judged: the family's policy. SQLite stores an integer in the narrowest
// serial type that holds it, and 0 and 1 as the constants 8 and 9 (schema format 4).
enum class EIntegerWidth {
    AsStored,  // any width
    // A row with an integer stored in more bytes than SQLite gives its value, or with a one-byte 0
    // or 1 beside a 0 or 1 stored as a constant, is refused: it was read from bytes not all its own
    // (a later write left zeros or another cell's bytes there). For a family whose rows are read
    // from the bytes around many later writes of the same shape (the calls).
    Narrowest,
};

// Whether the bytes of a cell or row taken are read again: the family's policy.
enum class EKnownBytes {
    ReadAgain,  // every offset is tried; the pass may run on several threads
    // The parser's SkipKnownCells is asked before every cell try and every free-block offset: the
    // bytes of a cell or row taken are not read again. The pass runs on one thread (each page's
    // rows must be taken at once). For a family whose small rows of one shape read askew inside one
    // another's bytes (the message handles).
    Skipped,
};

// Whether the room behind a table leaf's cell pointers is read for stale rows whose lead the pointer
// array took: the family's policy.
enum class EUnderPointers {
    NotRead,
    // A stale row there, whose lead the array took (it grew over the row, or reached further before
    // cells were dropped, leaving copies of pointers behind it), is read from what is left: its
    // header length and every serial type, or the serial types from column 0 on, or from column 1
    // on (column 0 the rowid's alias, stored as NULL), or further on where the rules tell the lost
    // serial types (a rule that admits one serial type: a text of one length, a number of one
    // width, a rowid alias's NULL). Likewise on the free list's trunk pages, whose list of pages
    // took a former leaf's first bytes. Only where its values end where something whole begins
    // (the cell content, a cell or a block of the page, a stale cell whose lead fits its serial
    // types, a freed cell read from its block header, in the gap too) and every reading of those bytes
    // gives the same row; otherwise none (ParseRowsUnderCellPointers). For a family whose leaves
    // take many rows one by one where rows were deleted, whose conversion keeps a row only with the
    // columns it shows.
    Read,
};

// How one carving pass decodes. The defaults are the family's own pass.
struct SCarveOptions {
    int ProgressStep = 3;     // step number of the page progress
    bool SignExtend = true;   // integers sign-extended (false: read as unsigned)
    bool WholeBlobs = false;  // BLOB copies keep every byte (false: cut at the first NUL, as text)
    bool FreeBlocks = true;   // also try free blocks after the cells of each page
    EKnownBytes KnownBytes = EKnownBytes::ReadAgain;  // whether a row's bytes taken are read again
    EColumn0 Column0 = EColumn0::Lost;                // how a free block's lost lead is read
    // What a row keeps of itself where a write made after it took its bytes from some byte among
    // its values on (ELaterWrite). The family states it with its column rules.
    ELaterWrite LaterWrite = ELaterWrite::Refuse;
    EIntegerWidth IntegerWidth = EIntegerWidth::AsStored;  // how a row's integers are judged
    // Whether the room behind a leaf's cell pointers is read (EUnderPointers).
    EUnderPointers UnderPointers = EUnderPointers::NotRead;
};

// Codes of ParseCell / ParseFreeBlock.
enum ECarveStep : int {
    CARVE_END = 0,        // no room for another candidate on this page
    CARVE_NEXT = 1,       // go on at the next offset (free blocks: skip count back to 0)
    CARVE_MOVED = 2,      // the decoder moved the offset itself
    CARVE_MORE_SKIP = 3,  // free blocks: try the same offset with one more lost byte
};
