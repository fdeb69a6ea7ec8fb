#pragma once
// The options of one carving pass (SCarveOptions) and the codes of the engine's single tries.

// The family's policies of a pass. What each means, and which family takes which, is the policy
// table of docs/carving.md.

// What a stale row keeps where a write made after its own took its bytes from some byte among its
// values on.
enum class ELaterWrite {
    Refuse,                    // refused (a stale cell keeps the columns before a later block header)
    CutText,                   // its last text cut there, the columns behind it undecoded
    ColumnsBefore,             // the columns stored wholly before that byte kept, the others KIND_NONE
    ColumnsBeforeAndBlobHead,  // as ColumnsBefore, and a BLOB the byte lies in keeps its head
    RefuseAnyLaterRow,         // as Refuse, and a later row is looked for in any block
};

constexpr bool Refuses(ELaterWrite w) { return w == ELaterWrite::Refuse || w == ELaterWrite::RefuseAnyLaterRow; }
constexpr bool KeepsColumnsBefore(ELaterWrite w)
{
    return w == ELaterWrite::ColumnsBefore || w == ELaterWrite::ColumnsBeforeAndBlobHead;
}
// Whether a later freed cell's block header is looked for among a free-block row's values (the
// first thing the page view's FirstForeignByte asks).
constexpr bool LooksForLaterBlockHeaders(ELaterWrite w) { return KeepsColumnsBefore(w); }
// Whether a confirmed later freed cell's block header is looked for among a stale cell's values
// (its columns stored wholly before the header kept).
constexpr bool LooksForLaterBlockHeadersInCells(ELaterWrite w)
{
    return KeepsColumnsBefore(w) || w == ELaterWrite::Refuse;
}
// Whether a row whose lead and serial types are clear of the bytes the page references now, but
// whose values run into them, keeps the columns stored wholly before the first such byte.
constexpr bool KeepsColumnsBeforeReferencedBytes(ELaterWrite w) { return !Refuses(w); }
// Whether any row written later whose serial types lie among the row's values takes its bytes from
// there on, whatever block holds it (the rows of a page's cells are held until its last is read).
constexpr bool LooksForLaterRowsInAnyBlock(ELaterWrite w) { return w != ELaterWrite::Refuse; }

// How a free block's lost lead is read. Freeing a cell overwrites its payload length and rowid
// varints first, so column 0's serial type survives behind the block header whenever those take
// three bytes or more.
enum class EColumn0 {
    Lost,       // the readings from column 1's serial type on (0..13 more bytes)
    ReadFirst,  // the readings that kept column 0's serial type (and the header length) tried first
};

// How a row's integers are judged. SQLite stores an integer in the narrowest serial type that holds
// it, and 0 and 1 as the constants 8 and 9 (schema format 4).
enum class EIntegerWidth {
    AsStored,  // any width
    // A row with an integer wider than SQLite stores it, or a one-byte 0 or 1 beside a constant 0 or
    // 1, is refused: it was read from bytes not all its own.
    Narrowest,
};

// Whether the bytes of a cell or row taken are read again.
enum class EKnownBytes {
    ReadAgain,  // every offset is tried; the pass may run on several threads
    // The parser's SkipKnownCells is asked before every cell try and free-block offset; the pass runs
    // on one thread (each page's rows must be taken at once).
    Skipped,
};

// Whether the room behind a table leaf's cell pointers (and a trunk page's list) is read for stale
// rows whose lead the array took (ParseRowsUnderCellPointers).
enum class EUnderPointers { NotRead, Read };

// How one carving pass decodes. The defaults are the family's own pass.
struct SCarveOptions {
    int ProgressStep = 3;     // step number of the page progress
    bool SignExtend = true;   // integers sign-extended (false: read as unsigned)
    bool WholeBlobs = false;  // BLOB copies keep every byte (false: cut at the first NUL, as text)
    bool FreeBlocks = true;   // also try free blocks after the cells of each page
    EKnownBytes KnownBytes = EKnownBytes::ReadAgain;         // whether a row's bytes taken are read again
    EColumn0 Column0 = EColumn0::Lost;                       // how a free block's lost lead is read
    ELaterWrite LaterWrite = ELaterWrite::Refuse;            // what a row a later write took keeps
    EIntegerWidth IntegerWidth = EIntegerWidth::AsStored;    // how a row's integers are judged
    EUnderPointers UnderPointers = EUnderPointers::NotRead;  // whether the room behind the pointers is read
};

// Codes of ParseCell / ParseFreeBlock.
enum ECarveStep : int {
    CARVE_END = 0,        // no room for another candidate on this page
    CARVE_NEXT = 1,       // go on at the next offset (free blocks: skip count back to 0)
    CARVE_MOVED = 2,      // the decoder moved the offset itself
    CARVE_MORE_SKIP = 3,  // free blocks: try the same offset with one more lost byte
};
