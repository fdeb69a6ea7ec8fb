#pragma once
// The bytes SQLite stored for each row of a table, read from the database file itself, and the
// test whether those bytes are still anywhere in a file.
//
// A row's values (its record after the record header) lie in the pieces SQLite wrote them: the
// part kept in the leaf cell, then one piece per overflow page. A deleted row is "physically
// present" while every one of its pieces still lies somewhere in the file, whatever page it is on
// now (a freed page, a free block, unallocated space, a stale copy left by a rebalance).

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct SStoredRow {
    uint32_t LeafPage = 0;            // the leaf page holding its cell when read
    std::vector<std::string> Pieces;  // its values: the cell's part, then each overflow page's
    // The serial types of its record header from column 1 on: what the free-block header that
    // SQLite writes over the first four bytes of a deleted cell always leaves.
    std::string TypesAfterFirst;
    bool Overflow() const { return Pieces.size() > 1; }
};

// Every row of the table b-tree under rootPage of the database file at path, by rowid (a closed or
// committed database). Damaged pages end the walk of their branch; the result is empty when the
// file cannot be read.
std::map<int64_t, SStoredRow> ReadStoredRows(const std::string& path, uint32_t rootPage);

// The bytes of a file, searched for pieces. Pieces of kIndexedLength bytes or more are found
// through an index of the 8 bytes at every kStride-th position (one of them lies at the start of
// any such piece's occurrence), so that a large file is not read through once per piece.
class CFileBytes {
public:
    explicit CFileBytes(const std::string& path);
    bool Contains(std::string_view piece) const;
    // Every piece of the row lies in the file.
    bool Holds(const SStoredRow& row) const;
    // ... and the serial types from column 1 on still stand right before its values.
    bool HoldsWithHeader(const SStoredRow& row) const;
    size_t Size() const { return Bytes.size(); }

private:
    static constexpr size_t kStride = 16;
    static constexpr size_t kIndexedLength = kStride + 7;
    struct SGram {
        uint64_t Bytes;
        uint64_t At;
        bool operator<(const SGram& o) const { return Bytes < o.Bytes || (Bytes == o.Bytes && At < o.At); }
    };
    std::string Bytes;
    std::vector<SGram> Grams;  // sorted
};
