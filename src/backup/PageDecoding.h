#pragma once
// The reading of SQLite's b-tree pages, one for every pass that reads pages raw (the tree check
// and the raw schema here, the carver's page walks and map, the address-book index, the WeChat
// passes): a page's header and its cell pointer array, a cell's lead (payload length, row id, child
// page) with the part of its payload the page keeps, a record's serial types and its integer
// values, the children of an interior page, and a depth-first walk of a tree that reaches every
// page once (each reader stops it as deep as it will: SQLite's own trees stay below 20 levels).
//
// Every reader is given the bytes it may look at and never reads past them: a header whose cell
// pointer array does not fit the page says so, a cell whose varints do not end within the bytes is
// refused, and a walk ends however the pages point.

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "ByteDecoding.h"
#include "PageColumn.h"

namespace btreepage {

// The page types of a b-tree.
enum EPageType : uint8_t { INTERIOR_INDEX = 2, INTERIOR_TABLE = 5, LEAF_INDEX = 10, LEAF_TABLE = 13 };
constexpr bool IsLeaf(int type) { return type == LEAF_TABLE || type == LEAF_INDEX; }
constexpr bool IsInterior(int type) { return type == INTERIOR_TABLE || type == INTERIOR_INDEX; }
constexpr bool IsTreePage(int type) { return IsLeaf(type) || IsInterior(type); }
// Where a page's b-tree header begins: page 1 holds the file's header first.
inline uint32_t HeaderOffset(uint64_t page) { return page == 1 ? 100 : 0; }

// The page size a database header states (bytes 16-17, where 1 stands for 65536), or 0 when it is
// not one SQLite writes: a power of two from 512 to 65536.
inline uint32_t HeaderPageSize(const uint8_t* header)
{
    const uint32_t size = rawbytes::BigEndian16(header + 16);
    if (size == 1) return 65536;
    return size >= 512 && (size & (size - 1)) == 0 ? size : 0;
}

// The header of a b-tree page and where its cell pointer array lies.
struct SPageHeader {
    uint8_t Type = 0;
    uint32_t At = 0;  // where the header begins
    uint32_t Cells = 0;
    uint32_t FirstFreeBlock = 0;
    uint32_t ContentStart = 0;  // as stored: 0 stands for 65536
    uint32_t RightChild = 0;    // interior pages only
    uint32_t Pointers = 0;      // the cell pointer array: [Pointers, PointersEnd)
    uint32_t PointersEnd = 0;
    bool PointersFit = false;  // the array ends within the page

    bool Leaf() const { return IsLeaf(Type); }
    bool Interior() const { return IsInterior(Type); }
    // The start of the cell content area, at most `limit`.
    uint32_t ContentStartWithin(uint64_t limit) const
    {
        const uint64_t start = ContentStart == 0 ? 65536 : ContentStart;
        return static_cast<uint32_t>(start < limit ? start : limit);
    }
};

// The header of the page at bytes (size bytes, the header at `at`, at + 12 within them). False when
// the page is no b-tree page or its header does not fit; the cell pointer array may still run past
// the page (PointersFit).
// ReadHeaderAs reads it as a page of that type whatever its first byte says (a root whose header a
// later write took is still read as the interior page it was).
inline void ReadHeaderAs(const uint8_t* bytes, uint32_t size, uint32_t at, uint8_t type, SPageHeader& h)
{
    h = SPageHeader();
    const uint8_t* p = bytes + at;
    h.Type = type;
    h.At = at;
    h.FirstFreeBlock = rawbytes::BigEndian16(p + 1);
    h.Cells = rawbytes::BigEndian16(p + 3);
    h.ContentStart = rawbytes::BigEndian16(p + 5);
    h.RightChild = h.Interior() ? rawbytes::BigEndian32(p + 8) : 0;
    h.Pointers = at + (h.Interior() ? 12 : 8);
    const uint64_t end = h.Pointers + 2 * uint64_t(h.Cells);
    h.PointersFit = end <= size;
    h.PointersEnd = static_cast<uint32_t>(h.PointersFit ? end : size);
}
inline bool ReadHeader(const uint8_t* bytes, uint32_t size, uint32_t at, SPageHeader& h)
{
    if (uint64_t(at) + 12 > size || !IsTreePage(bytes[at])) {
        h = SPageHeader();
        return false;
    }
    ReadHeaderAs(bytes, size, at, bytes[at], h);
    return true;
}

// Cell i's offset in the page; i below Cells of a header whose array fits.
inline uint32_t CellPointer(const uint8_t* bytes, const SPageHeader& h, uint32_t i)
{
    return rawbytes::BigEndian16(bytes + h.Pointers + 2 * i);
}

// Appends the children of an interior page in order: each cell's child page (0 for a cell whose
// four bytes would run past the page), then the right-most child. mask is applied to each cell
// pointer first (SQLite masks them to the page size when it follows them). Nothing from the cells
// when the array does not fit.
inline void AppendChildren(const uint8_t* bytes, uint32_t size, const SPageHeader& h, std::vector<uint64_t>& out,
                           uint32_t mask = 0xFFFF)
{
    if (h.PointersFit) {
        for (uint32_t i = 0; i < h.Cells; ++i) {
            const uint32_t at = CellPointer(bytes, h, i) & mask;
            out.push_back(uint64_t(at) + 4 <= size ? rawbytes::BigEndian32(bytes + at) : 0);
        }
    }
    out.push_back(h.RightChild);
}

// How SQLite splits a payload between the page and its overflow pages (usable: the page size less
// the reserved bytes). A table leaf keeps up to usable - 35 bytes; index pages keep less.
struct SPayloadSplit {
    uint64_t Usable = 0, MaxLocal = 0, MinLocal = 0;
    SPayloadSplit(uint64_t usable, bool tableLeaf)
        : Usable(usable),
          MaxLocal(tableLeaf ? usable - 35 : (usable - 12) * 64 / 255 - 23),
          MinLocal((usable - 12) * 32 / 255 - 23)
    {
    }
    // The bytes of a payload of that size the page keeps.
    uint64_t Local(uint64_t payload) const
    {
        if (payload <= MaxLocal) return payload;
        const uint64_t local = MinLocal + (payload - MinLocal) % (Usable - 4);
        return local > MaxLocal ? MinLocal : local;
    }
};

// A cell's lead and where its parts lie in the page.
struct SCell {
    uint64_t Payload = 0;    // payload length (none on a table's interior page)
    uint64_t RowId = 0;      // table pages only
    uint64_t PayloadAt = 0;  // the payload's first byte
    uint64_t Local = 0;      // the payload's bytes on the page
    bool Spills = false;     // the rest is on overflow pages, whose first page number follows Local
    uint64_t End = 0;        // the cell's end: past the local payload and the overflow page number
};

// The cell of a page of that type at `at`: its varints read within limit bytes of the page (an
// interior cell's child page number is passed over), its payload split by `split`. False when a
// varint does not end within limit; End may still lie past it (the caller judges).
template <int kType>
inline bool ReadCell(const uint8_t* bytes, uint64_t limit, const SPayloadSplit& split, uint64_t at, SCell& c)
{
    uint64_t pos = at + (IsLeaf(kType) ? 0 : 4);
    if (pos >= limit) return false;
    if constexpr (kType == INTERIOR_TABLE) {
        const int b = rawbytes::SqliteVarint(bytes + pos, static_cast<int>(limit - pos), c.RowId);
        if (b < 0) return false;
        c.Payload = c.Local = 0;
        c.Spills = false;
        c.PayloadAt = c.End = pos + static_cast<uint64_t>(b);
        return true;
    } else {
        const int a = rawbytes::SqliteVarint(bytes + pos, static_cast<int>(limit - pos), c.Payload);
        if (a < 0) return false;
        pos += static_cast<uint64_t>(a);
        if constexpr (kType == LEAF_TABLE) {
            const int b = rawbytes::SqliteVarint(bytes + pos, static_cast<int>(limit - pos), c.RowId);
            if (b < 0) return false;
            pos += static_cast<uint64_t>(b);
        }
        c.PayloadAt = pos;
        c.Local = split.Local(c.Payload);
        c.Spills = c.Local < c.Payload;
        c.End = pos + c.Local + (c.Spills ? 4 : 0);
        return true;
    }
}

// ---- records ----

// The serial types of count columns from pos (up to limit): each column's kind and value size
// into kinds and sizes, their sum into total. The position behind the last type; 0 when one does
// not decode within limit, is a reserved type (10, 11), or the values sum past maxTotal.
inline uint64_t ReadSerialTypes(const uint8_t* bytes, uint64_t limit, uint64_t pos, int count, EValueKind* kinds,
                                uint64_t* sizes, uint64_t& total, uint64_t maxTotal = UINT64_MAX)
{
    total = 0;
    for (int i = 0; i < count; ++i) {
        uint64_t serial = 0;
        const int m = pos < limit ? rawbytes::SqliteVarint(bytes + pos, static_cast<int>(limit - pos), serial) : -1;
        if (m <= 0 || serial == 10 || serial == 11) return 0;
        pos += static_cast<uint64_t>(m);
        sizes[i] = rawbytes::SerialTypeSize(serial, kinds[i]);
        total += sizes[i];
        if (total > maxTotal) return 0;
    }
    return pos;
}

// The two's complement integer of the size bytes at p (1 to 8), most significant byte first.
inline int64_t SignedBigEndian(const uint8_t* p, uint64_t size)
{
    const unsigned shift = static_cast<unsigned>(64 - 8 * size);
    return static_cast<int64_t>(rawbytes::BigEndian(p, static_cast<size_t>(size)) << shift) >> shift;
}

// The integer value of a column of that kind whose size bytes lie at p: 0 and 1 for the
// constants, 0 for a kind that holds no integer.
inline int64_t IntegerValue(EValueKind kind, const uint8_t* p, uint64_t size)
{
    if (kind == KIND_ONE) return 1;
    if (kind < KIND_INT8 || kind > KIND_INT64 || size == 0 || size > 8) return 0;
    return SignedBigEndian(p, size);
}

// ---- tree walks ----

// The pages a walk reached, for a walk that reaches few of a file's many (a CPageSet is sized to
// the file).
struct SPagesReached {
    std::unordered_set<uint64_t> Pages;
    void Reset(uint64_t) { Pages.clear(); }
    bool Insert(uint64_t page) { return !Pages.insert(page).second; }
};

// Walks the tree under root depth first, children in order, every page once: read(page, depth,
// children) reads the page reached (the root at depth 1) and appends the children it descends to
// (AppendChildren); it answers false to end the walk. A child outside 1..pages, or reached before,
// is given to refused(child), which answers false to end the walk. seen (a CPageSet, or an
// SPagesReached) is reset to the file's pages. The answer: false when the walk was ended.
template <typename TSeen, typename Read, typename Refused>
bool WalkTree(uint64_t root, uint64_t pages, TSeen& seen, Read read, Refused refused)
{
    struct SFrame {
        size_t Begin, Next, End;  // the page's children: children[Begin, End)
        int Depth;
    };
    seen.Reset(pages + 1);
    if (root == 0 || root > pages) return refused(root);
    seen.Insert(root);
    std::vector<uint64_t> children;
    std::vector<SFrame> frames;
    if (!read(root, 1, children)) return false;
    frames.push_back({0, 0, children.size(), 1});
    while (!frames.empty()) {
        SFrame& top = frames.back();
        if (top.Next >= top.End) {
            children.resize(top.Begin);
            frames.pop_back();
            continue;
        }
        const uint64_t child = children[top.Next++];
        const int depth = top.Depth + 1;
        if (child == 0 || child > pages || seen.Insert(child)) {
            if (!refused(child)) return false;
            continue;
        }
        const size_t before = children.size();
        if (!read(child, depth, children)) return false;
        if (children.size() > before) frames.push_back({before, before, children.size(), depth});
    }
    return true;
}

}  // namespace btreepage
