#pragma once
// What the carver decodes out of database pages: carved rows and carved cells.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "backup/ByteDecoding.h"

// True for every kind that is not TEXT or BLOB ("a number" in the column rules).
inline bool IsNumberKind(int kind) { return kind != KIND_TEXT && kind != KIND_BLOB; }
inline bool IsTextKind(int kind) { return kind == KIND_TEXT || kind == KIND_BLOB; }

// One row decoded from raw page bytes, owned by the parser's `Rows`. Columns follow the table's
// declaration; every array has ColumnCount entries. A built row is one block of memory: the row,
// then its arrays and its copies (see Create); a default-constructed row has no columns.
struct SCarvedRow {
    char Valid = 0;  // 1 once built
    // 1: the row lies in a live cell of its table (at a cell pointer of one of its leaf pages) and
    // the table's live read did not complete (CCommonInterFace::UnreadTables): a live row the
    // parser could not read by SQL, never a deleted one.
    char Live = 0;
    uint32_t PageNo = 0;  // the page the row was carved from
    int ColumnCount = 0;
    // Per column: the integer; a REAL rounded down (-2^63 when it has no 64-bit value);
    // 0 or 1 for the constants; 0 for NULL and for a column not decoded. For TEXT and BLOB the
    // offset of the value's copy in Bytes: read those through Text() or Blob().
    const int64_t* Values = nullptr;
    const uint8_t* Types = nullptr;   // per column the EValueKind; KIND_NONE when not decoded
    const uint32_t* Sizes = nullptr;  // per column the content size in bytes as the record gave it
    // The copies of the TEXT and BLOB values, each followed by a NUL. A TEXT copy is cut at its
    // first NUL byte; a BLOB copy is cut likewise unless the pass keeps whole blobs.
    std::string_view Bytes;
    SCarvedRow* Prev = nullptr;
    SCarvedRow* Next = nullptr;

    SCarvedRow() = default;
    SCarvedRow(const SCarvedRow&) = delete;
    SCarvedRow& operator=(const SCarvedRow&) = delete;

    // A row of `columns` columns (all KIND_NONE, 0) with room for `bytes` bytes of copies, in one
    // allocation freed by delete; the out parameters point at its arrays to fill. With filledFrom,
    // the columns from there on are left unset, for the caller to fill every entry of each.
    struct SArrays {
        int64_t* Values;
        uint8_t* Types;
        uint32_t* Sizes;
        char* Bytes;
    };
    static SCarvedRow* Create(int columns, size_t bytes, SArrays& arrays, int filledFrom = INT32_MAX);

    EValueKind Kind(int i) const { return InRange(i) ? static_cast<EValueKind>(Types[i]) : KIND_NONE; }
    int64_t Value(int i) const { return InRange(i) && IsNumberKind(Types[i]) ? Values[i] : 0; }
    // The text of a TEXT or BLOB column, NUL-terminated; "" for any other column.
    const char* Text(int i) const;
    // The stored bytes of a TEXT or BLOB column (no NUL); empty for any other column.
    std::string_view Blob(int i) const;
    // A TEXT or BLOB column with at least one character before its first NUL.
    bool HasText(int i) const { return IsTextKind(Kind(i)) && Text(i)[0] != '\0'; }
    // Whether a TEXT or BLOB copy holds all its stored bytes: a copy ends at its first NUL, so one
    // shorter than its stored size held a NUL there (for a text: bytes written over from there).
    bool Whole(int i) const { return Blob(i).size() == Sizes[i]; }
    // Whether each of the columns was decoded (a free-block row whose later bytes another cell
    // took leaves the columns stored there KIND_NONE).
    bool Decoded(std::initializer_list<int> columns) const
    {
        for (int i : columns)
            if (Kind(i) == KIND_NONE) return false;
        return true;
    }

    static void* operator new(std::size_t size);
    static void operator delete(void* p) noexcept;

private:
    struct STail {
        std::size_t Bytes;
    };
    static void* operator new(std::size_t size, STail tail);
    static void operator delete(void* p, STail tail) noexcept;  // when construction throws
    bool InRange(int i) const { return i >= 0 && i < ColumnCount; }
};

// One accepted cell of a carved page: where it lay and which row came of it.
struct SCarvedCell {
    char Flag = 0;        // 0 a cell decoded with its own record header, 1 a row from a free block
    uint32_t Page = 0;    // page number
    uint32_t Offset = 0;  // first byte of the cell in its page
    // A cell: its last byte (Offset + payload-length and rowid varint bytes + payload length - 1).
    // A free-block row: Offset + the block size.
    uint32_t EndOffset = 0;
    int32_t RowId = 0;          // the rowid varint cut to 32 bits; 0 for a free-block row
    SCarvedRow* Row = nullptr;  // the carved row; not owned (it belongs to Rows); null when none
};
