// The carver's raw reading: the open file's pages, b-tree walks, the bytes in use of a page, the
// page map of a file, and the live cells of a pass.

#include <algorithm>
#include <cstring>
#include <span>
#include <type_traits>
#include <unordered_set>

#include "Carver.h"
#include "ParallelFor.h"
#include "backup/ByteDecoding.h"

namespace {

using rawbytes::BigEndian16;
using rawbytes::BigEndian32;

bool IsLeafType(int t) { return t == 13 || t == 10; }
bool IsInteriorType(int t) { return t == 5 || t == 2; }

}  // namespace

CCarver::~CCarver() { Reset(); }

void CCarver::Reset()
{
    CloseFile();
    PageBuffer.clear();
    PageBuffer.shrink_to_fit();
    ColumnByIndex.clear();
    RuleByIndex.clear();
    TableHasRules = false;
    ColumnKinds.clear();
    ColumnSizes.clear();
    ColumnCount = 0;
    PageSize = 0;
    PageCount = 0;
    ReservedBytes = 0;
    TextEncoding = 0;
    ForgetLiveCells();
}

void CCarver::ForgetLiveCells()
{
    LiveCells.clear();
    LiveExtents.clear();
    LiveTaken.clear();
}

void CCarver::AddLiveCells(uint64_t leafPage)
{
    if (GetPageType(leafPage) != 13) return;  // only table leaves hold rows
    std::vector<uint64_t> offsets;
    GetCellPointers(leafPage, offsets);
    for (uint64_t offset : offsets) LiveCells.insert((leafPage << 16) | offset);
    std::vector<std::pair<uint32_t, uint32_t>> extents;
    if (GetLiveCellExtents(leafPage, extents)) {
        std::sort(extents.begin(), extents.end());
        LiveExtents[leafPage] = std::move(extents);
    }
}

void CCarver::ForEachLiveCellRow(const std::function<void(SCarvedRow*, SCarvedCell&)>& take)
{
    std::vector<uint64_t> cells(LiveCells.begin(), LiveCells.end());
    std::sort(cells.begin(), cells.end());  // page by page, each page's cells by offset
    Known.clear();                          // every byte of these cells may be read
    uint64_t loaded = 0;
    for (uint64_t key : cells) {
        const uint64_t page = key >> 16;
        if (page != loaded) {
            if (!ReadPage(page)) continue;
            BuildChains(page);
            loaded = page;
        }
        SCarvedRow* row = nullptr;
        SCarvedCell cell;
        if (DecodeCell(page, static_cast<uint32_t>(key & 0xFFFF), false, &row, cell) == CARVE_MOVED && row)
            take(row, cell);
    }
}

bool CCarver::JudgeLiveBytes(SCarvedRow& row, const SCarvedCell& cell)
{
    const uint64_t key = (uint64_t(cell.Page) << 16) | cell.Offset;
    if (cell.Flag == 0 && LiveCells.count(key)) {
        if (!LiveTaken.insert(key).second) return false;  // taken before
        row.Live = 1;
        return true;
    }
    // Anything else that starts on a live cell's bytes (or the page header) reads them askew.
    const auto it = LiveExtents.find(cell.Page);
    if (it == LiveExtents.end()) return true;
    const auto& extents = it->second;
    auto after = std::upper_bound(extents.begin(), extents.end(), std::make_pair(cell.Offset, UINT32_MAX));
    for (auto e = extents.begin(); e != after; ++e)
        if (cell.Offset >= e->first && cell.Offset < e->second) return false;
    return true;
}

void CCarver::CloseFile() { File.Close(); }

bool CCarver::ReadAt(uint64_t offset, void* buffer, size_t length) { return File.ReadAt(offset, buffer, length); }

bool CCarver::OpenFile(const std::string& path)
{
    if (File || path.empty() || !File.Open(path)) return false;
    PageSize = File.PageSize;
    PageBuffer.clear();
    TrunksRead = false;
    ReservedBytes = File.ReservedBytes;
    TextEncoding = File.TextEncoding;
    PageCount = File.PageCount;
    return true;
}

bool CCarver::ReadPage(uint64_t page) { return File.ReadPage(page, PageBuffer); }

size_t CCarver::ReadPageRun(uint64_t first, size_t count, uint8_t* out) { return File.ReadPageRun(first, count, out); }

void CCarver::ReadPagesAhead(uint64_t first, size_t count) { File.ReadPagesAhead(first, count); }
int CCarver::GetPageType(uint64_t page)
{
    if (!File || page == 0 || page > PageCount) return 0;
    uint8_t header[12];
    if (!ReadAt((page - 1) * PageSize, header, sizeof header)) return 0;
    return header[0];
}

bool CCarver::GetLeafPages(uint64_t page, std::vector<uint64_t>& leaves, std::vector<uint64_t>* lost)
{
    if (!File || PageSize == 0) return false;
    if (IsLeafType(GetPageType(page))) {
        leaves.push_back(page);
        return true;
    }
    if (page == 0 || page > PageCount) return false;

    std::unordered_set<uint64_t> visited;
    std::vector<uint8_t> buf(PageSize);
    // The children of one interior page, in order (cells, then the right-most child).
    auto childrenOf = [&](uint64_t p, std::vector<uint64_t>& out) -> bool {
        if (!ReadAt((p - 1) * PageSize, buf.data(), PageSize)) return false;
        uint32_t cells = BigEndian16(buf.data() + 3);
        uint64_t rightMost = BigEndian32(buf.data() + 8);
        if (12 + 2 * static_cast<uint64_t>(cells) <= PageSize) {
            for (uint32_t i = 0; i < cells; ++i) {
                uint32_t ptr = BigEndian16(buf.data() + 12 + 2 * i);
                if (static_cast<uint64_t>(ptr) + 4 > PageSize) continue;  // past the page
                out.push_back(BigEndian32(buf.data() + ptr));
            }
        }
        if (rightMost != 0) out.push_back(rightMost);
        return true;
    };

    struct Frame {
        std::vector<uint64_t> Children;
        size_t Next = 0;
    };
    std::vector<Frame> stack(1);
    visited.insert(page);
    if (!childrenOf(page, stack.back().Children)) return false;
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.Next >= top.Children.size()) {
            stack.pop_back();
            continue;
        }
        uint64_t child = top.Children[top.Next++];
        if (child == 0 || child > PageCount || !visited.insert(child).second) continue;
        int t = GetPageType(child);
        if (IsLeafType(t)) {
            leaves.push_back(child);
        } else if (IsInteriorType(t)) {
            Frame f;
            if (stack.size() < kMaxTreeDepth && childrenOf(child, f.Children)) stack.push_back(std::move(f));
        } else if (lost) {
            lost->push_back(child);
        }
    }
    return true;
}

bool CCarver::GetCellPointers(uint64_t page, std::vector<uint64_t>& offsets)
{
    if (!File || page == 0 || page > PageCount) return false;
    uint8_t header[8];
    uint64_t start = (page - 1) * PageSize;
    if (!ReadAt(start, header, sizeof header)) return false;
    uint32_t cells = BigEndian16(header + 3);
    uint64_t arrayBytes = 2 * static_cast<uint64_t>(cells);
    std::vector<uint8_t> array(arrayBytes);
    if (8 + arrayBytes > PageSize || (cells > 0 && !ReadAt(start + 8, array.data(), arrayBytes))) {
        offsets.clear();
        return false;
    }
    for (uint32_t i = 0; i < cells; ++i) {
        uint64_t ptr = BigEndian16(array.data() + 2 * i);
        if (ptr < PageSize) offsets.push_back(ptr);
    }
    return true;
}

bool CCarver::GetLiveCellExtents(uint64_t page, std::vector<std::pair<uint32_t, uint32_t>>& cells,
                                 std::vector<std::pair<uint64_t, uint64_t>>* overflows, const uint8_t* bytes,
                                 bool leafCells)
{
    cells.clear();
    if (!File || page == 0 || page > PageCount) return false;
    std::vector<uint8_t> own;
    if (!bytes) {
        own.resize(PageSize);
        if (!ReadAt((page - 1) * PageSize, own.data(), PageSize)) return false;
        bytes = own.data();
    }
    const uint8_t* buf = bytes;
    const uint32_t header = page == 1 ? 100 : 0;
    const int type = buf[header];
    if (!IsLeafType(type) && !IsInteriorType(type)) return false;
    const bool leaf = IsLeafType(type);
    const bool table = type == 13 || type == 5;
    // The payload kept on the page, as SQLite splits it (usable size U).
    const uint64_t usable = PageSize - ReservedBytes;
    if (usable < 480) return false;
    const uint64_t maxLocal = table ? usable - 35 : (usable - 12) * 64 / 255 - 23;
    const uint64_t minLocal = (usable - 12) * 32 / 255 - 23;
    const uint32_t count = BigEndian16(buf + header + 3);
    const uint64_t pointers = header + (leaf ? 8 : 12);
    if (pointers + 2 * static_cast<uint64_t>(count) > PageSize) return false;
    // One entry a pointer at most, written in place; the vector is cut to those written.
    cells.resize(1 + static_cast<size_t>(count));
    std::pair<uint32_t, uint32_t>* out = cells.data();
    *out++ = {0, static_cast<uint32_t>(pointers + 2 * static_cast<uint64_t>(count))};
    const uint64_t pageSize = PageSize;
    // The loop for one page type (its tests made once, not per cell).
    auto walk = [&](auto pageType) {
        constexpr int kType = decltype(pageType)::value;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t at = BigEndian16(buf + pointers + 2 * i);
            uint64_t pos = at + (kType == 13 || kType == 10 ? 0 : 4);  // an interior cell starts with its child page
            if (pos >= pageSize) continue;
            uint64_t payload = 0, rowId = 0;
            if constexpr (kType == 5) {  // child page and rowid only
                const int b = GetVarint(buf + pos, static_cast<int>(pageSize - pos), rowId);
                if (b >= 0) *out++ = {at, static_cast<uint32_t>(pos + b)};
                continue;
            } else {
                const int a = GetVarint(buf + pos, static_cast<int>(pageSize - pos), payload);
                if (a < 0) continue;
                if constexpr (kType == 13 || kType == 10)
                    if (!leafCells && payload <= maxLocal) continue;
                pos += static_cast<uint64_t>(a);
                if constexpr (kType == 13) {
                    const int b = GetVarint(buf + pos, static_cast<int>(pageSize - pos), rowId);
                    if (b < 0) continue;
                    pos += static_cast<uint64_t>(b);
                }
                uint64_t local = payload;
                bool spills = false;
                if (payload > maxLocal) {
                    local = minLocal + (payload - minLocal) % (usable - 4);
                    if (local > maxLocal) local = minLocal;
                    spills = true;
                }
                const uint64_t end = pos + local + (spills ? 4 : 0);
                if (end > pageSize) continue;
                *out++ = {at, static_cast<uint32_t>(end)};
                if (spills && overflows) overflows->emplace_back(BigEndian32(buf + pos + local), payload - local);
            }
        }
    };
    switch (type) {
    case 13: walk(std::integral_constant<int, 13>()); break;
    case 5: walk(std::integral_constant<int, 5>()); break;
    case 10: walk(std::integral_constant<int, 10>()); break;
    default: walk(std::integral_constant<int, 2>()); break;
    }
    cells.resize(static_cast<size_t>(out - cells.data()));
    return true;
}

void CCarver::ReadPageFacts(uint64_t page, std::vector<uint8_t>& buf, std::vector<std::pair<uint32_t, uint32_t>>& cells,
                            SPageFacts& facts)
{
    facts = SPageFacts();
    if (!ReadAt((page - 1) * PageSize, buf.data(), PageSize)) return;
    PageFactsOf(page, buf.data(), cells, facts);
}

void CCarver::PageFactsOf(uint64_t page, const uint8_t* bytes, std::vector<std::pair<uint32_t, uint32_t>>& cells,
                          SPageFacts& facts)
{
    facts = SPageFacts();
    facts.Read = true;
    facts.First4 = BigEndian32(bytes);
    // (A leaf's cells are not wanted here: only the overflows they begin.)
    if (!GetLiveCellExtents(page, cells, &facts.Overflows, bytes, false)) {
        facts.Overflows.clear();
        return;
    }
    facts.Tree = true;
    const uint32_t header = page == 1 ? 100 : 0;
    if (!IsInteriorType(bytes[header])) return;
    facts.Interior = true;
    facts.Children.push_back(BigEndian32(bytes + header + 8));
    for (size_t i = 1; i < cells.size(); ++i)
        if (cells[i].first + 4 <= PageSize) facts.Children.push_back(BigEndian32(bytes + cells[i].first));
}

namespace {

// The facts (CCarver::SPageFacts) of a block of pages read ahead, in flat arrays: per page
// its flags, first four bytes and where its children and overflow chains end in the block's; none
// for a blank block, whose pages were all read and hold no b-tree page and no first bytes other
// than zero (the pages of a hole, pages never used).
struct SFactsBlock {
    enum : uint8_t { READ = 1, TREE = 2, INTERIOR = 4 };
    std::vector<uint8_t> Flags;
    std::vector<uint32_t> First4, ChildEnd, OverflowEnd;
    std::vector<uint32_t> Children;
    std::vector<std::pair<uint64_t, uint64_t>> Overflows;
    template <typename TFacts>  // CCarver::SPageFacts
    void Add(const TFacts& f)
    {
        Flags.push_back(static_cast<uint8_t>((f.Read ? READ : 0) | (f.Tree ? TREE : 0) | (f.Interior ? INTERIOR : 0)));
        First4.push_back(f.First4);
        Children.insert(Children.end(), f.Children.begin(), f.Children.end());
        Overflows.insert(Overflows.end(), f.Overflows.begin(), f.Overflows.end());
        ChildEnd.push_back(static_cast<uint32_t>(Children.size()));
        OverflowEnd.push_back(static_cast<uint32_t>(Overflows.size()));
    }
    // Drops the arrays when every page is blank.
    void Compact()
    {
        for (size_t i = 0; i < Flags.size(); ++i)
            if (Flags[i] != READ || First4[i] != 0) return;
        *this = SFactsBlock();
    }
};

// What the walk of MapPages reads of one page.
struct SFactsView {
    bool Read = false, Tree = false, Interior = false;
    uint32_t First4 = 0;
    std::span<const uint32_t> Children;
    std::span<const std::pair<uint64_t, uint64_t>> Overflows;
};

}  // namespace

bool CCarver::MapPages(const std::vector<uint64_t>& schemaRoots, SPageMap& map, int threads, uint64_t readAheadFrom)
{
    map.Use.Reset(PageCount + 1);
    map.OverflowUsed.Reset(PageCount + 1);
    map.Root.Reset(PageCount + 1);
    map.Holder.Reset(PageCount + 1);
    map.Trunk.Reset(PageCount + 1);
    map.Sound = true;
    if (!File || PageSize == 0) return false;
    std::vector<uint64_t> roots{1};
    roots.insert(roots.end(), schemaRoots.begin(), schemaRoots.end());
    auto inRange = [&](uint64_t p) { return p >= 1 && p <= PageCount; };
    const uint64_t perOverflowPage = PageSize - 4;  // reserved bytes are not counted: a safe upper bound
    std::vector<std::pair<uint32_t, uint32_t>> cells;
    std::vector<uint8_t> buf(PageSize);
    // A large file has every page that holds data read ahead in order, on `threads` threads (the
    // walk below then reads none), in blocks that each thread makes (and so first touches) itself:
    // on one thread too, as the walk meets the pages out of order, one read of the file each; a
    // small file has the walk read the pages it meets. The facts are kept flat, blank blocks not
    // at all, and blocks that lie in a hole of the file are neither read nor kept (their pages are
    // blank): the facts follow the data the file holds, not its length.
    constexpr uint64_t kBlock = 64;
    std::vector<uint64_t> blocks;    // the numbers of the blocks (from page 1 on) that hold data, in order
    std::vector<SFactsBlock> ahead;  // blocks[i]'s facts
    const bool readAhead = DataPages() >= readAheadFrom;
    if (readAhead) {
        for (const auto& [first, end] : DataRuns())
            for (uint64_t b = (first - 1) / kBlock; b <= (end - 2) / kBlock; ++b)
                if (blocks.empty() || blocks.back() < b) blocks.push_back(b);
        ahead.resize(blocks.size());
        ParallelFor(ahead.size(), threads, [&](size_t i) {
            std::vector<std::pair<uint32_t, uint32_t>> extents;
            const uint64_t first = blocks[i] * kBlock + 1;
            SFactsBlock& made = ahead[i];
            const size_t pages = static_cast<size_t>(std::min(kBlock, PageCount - first + 1));
            // The block's pages in runs of up to 256 KB, one read each; a page a run did not read
            // whole is read alone.
            const size_t per = std::max<size_t>(1, (size_t(256) << 10) / PageSize);
            std::unique_ptr<uint8_t[]> bytes;
            std::vector<uint8_t> one(PageSize);
            SPageFacts facts;
            for (size_t from = 0; from < pages; from += per) {
                const size_t count = std::min(per, pages - from);
                if (NextDataPage(first + from) >= first + from + count) {  // a hole: blank pages
                    facts = SPageFacts();
                    facts.Read = true;
                    for (size_t k = 0; k < count; ++k) made.Add(facts);
                    continue;
                }
                if (!bytes) bytes.reset(new uint8_t[std::min(per, pages) * PageSize]);
                const size_t whole = ReadPageRun(first + from, count, bytes.get());
                for (size_t k = 0; k < count; ++k) {
                    if (k < whole) PageFactsOf(first + from + k, bytes.get() + k * PageSize, extents, facts);
                    else ReadPageFacts(first + from + k, one, extents, facts);
                    made.Add(facts);
                }
            }
            made.Compact();
        });
    }
    // The facts of the block of page read ahead; null for a block in a hole.
    const bool everyBlock = blocks.size() == (PageCount + kBlock - 1) / kBlock;
    auto aheadOf = [&](uint64_t page) -> const SFactsBlock* {
        const uint64_t b = (page - 1) / kBlock;
        if (everyBlock) return &ahead[b];
        const auto at = std::lower_bound(blocks.begin(), blocks.end(), b);
        return at != blocks.end() && *at == b ? &ahead[static_cast<size_t>(at - blocks.begin())] : nullptr;
    };
    SPageFacts facts;
    auto factsOf = [&](uint64_t page) -> SFactsView {
        SFactsView v;
        if (readAhead) {
            const SFactsBlock* block = aheadOf(page);
            const size_t i = (page - 1) % kBlock;
            if (!block || block->Flags.empty()) {
                v.Read = true;
                return v;
            }
            v.Read = block->Flags[i] & SFactsBlock::READ;
            v.Tree = block->Flags[i] & SFactsBlock::TREE;
            v.Interior = block->Flags[i] & SFactsBlock::INTERIOR;
            v.First4 = block->First4[i];
            const uint32_t children = i == 0 ? 0 : block->ChildEnd[i - 1];
            const uint32_t overflows = i == 0 ? 0 : block->OverflowEnd[i - 1];
            v.Children = std::span<const uint32_t>(block->Children).subspan(children, block->ChildEnd[i] - children);
            v.Overflows = std::span<const std::pair<uint64_t, uint64_t>>(block->Overflows)
                              .subspan(overflows, block->OverflowEnd[i] - overflows);
            return v;
        }
        ReadPageFacts(page, buf, cells, facts);
        v.Read = facts.Read;
        v.Tree = facts.Tree;
        v.Interior = facts.Interior;
        v.First4 = facts.First4;
        v.Children = facts.Children;
        v.Overflows = facts.Overflows;
        return v;
    };
    // An overflow page's next page: false when it cannot be read.
    auto nextOf = [&](uint64_t page, uint64_t& next) {
        if (readAhead) {
            const SFactsView f = factsOf(page);
            next = f.First4;
            return f.Read;
        }
        uint8_t bytes[4];
        if (!ReadAt((page - 1) * PageSize, bytes, 4)) return false;
        next = BigEndian32(bytes);
        return true;
    };
    for (uint64_t root : roots) {
        if (!inRange(root) || map.Use[root] != SPageMap::UNKNOWN) {
            map.Sound = false;
            continue;
        }
        // Depth-first over the tree: (page, depth).
        std::vector<std::pair<uint64_t, size_t>> stack{{root, 0}};
        while (!stack.empty()) {
            const auto [page, depth] = stack.back();
            stack.pop_back();
            if (!inRange(page) || map.Use[page] != SPageMap::UNKNOWN) {
                map.Sound = false;
                continue;
            }
            const SFactsView f = factsOf(page);
            if (!f.Tree) {
                map.Sound = false;
                continue;
            }
            map.Use.Set(page, SPageMap::TREE);
            map.Root.Set(page, static_cast<uint32_t>(root));
            if (f.Interior) {
                if (depth < kMaxTreeDepth) {
                    for (uint32_t child : f.Children) stack.emplace_back(child, depth + 1);
                } else {
                    map.Sound = false;
                }
            }
            for (const auto& [first, bytes] : f.Overflows) {
                uint64_t left = bytes;
                for (uint64_t p = first; left > 0;) {
                    if (!inRange(p) || map.Use[p] != SPageMap::UNKNOWN) {
                        map.Sound = false;
                        break;
                    }
                    const uint64_t here = std::min(left, perOverflowPage);
                    map.Use.Set(p, SPageMap::OVERFLOW);
                    map.Root.Set(p, static_cast<uint32_t>(root));
                    map.Holder.Set(p, static_cast<uint32_t>(page));
                    map.OverflowUsed.Set(p, static_cast<uint32_t>(4 + here));
                    left -= here;
                    if (left == 0) break;
                    if (!nextOf(p, p)) {
                        map.Sound = false;
                        break;
                    }
                }
            }
        }
    }
    // The free list: trunk pages (next trunk, leaf count, leaf page numbers) and their leaves.
    const uint64_t stop = WalkFreeList(
        buf,
        [&](uint64_t trunk) {
            if (map.Use[trunk] != SPageMap::UNKNOWN) return false;
            map.Use.Set(trunk, SPageMap::FREE);
            map.Trunk.Set(trunk, 1);
            return true;
        },
        [&](uint64_t, const uint8_t* bytes) {
            // A count larger than the usable bytes hold is a damaged list: the leaves those bytes
            // hold are still taken as free, and the map is no longer sound.
            const auto usable = static_cast<uint32_t>(PageSize - ReservedBytes);
            const pagemodel::STrunkPage t = pagemodel::ReadTrunkPage({bytes, PageSize}, usable, PageCount);
            const uint64_t leaves = t.Valid ? t.Leaves : (usable - 8) / 4;
            if (!t.Valid) map.Sound = false;
            for (uint64_t i = 0; i < leaves; ++i) {
                const uint64_t leaf = BigEndian32(bytes + 8 + 4 * i);
                if (inRange(leaf) && map.Use[leaf] == SPageMap::UNKNOWN) map.Use.Set(leaf, SPageMap::FREE);
                else map.Sound = false;
            }
        });
    if (stop != 0) map.Sound = false;
    return true;
}

uint64_t CCarver::WalkFreeList(std::vector<uint8_t>& buf, const std::function<bool(uint64_t)>& enter,
                               const std::function<void(uint64_t, const uint8_t*)>& visit)
{
    uint8_t head[4];
    uint64_t trunk = ReadAt(32, head, 4) ? BigEndian32(head) : 0;
    buf.resize(PageSize);
    while (trunk >= 1 && trunk <= PageCount && enter(trunk)) {
        if (!ReadAt((trunk - 1) * PageSize, buf.data(), PageSize)) break;
        visit(trunk, buf.data());
        trunk = BigEndian32(buf.data());
    }
    return trunk;
}

bool CCarver::ChainPageFree(const SPageMap& map, uint64_t chainPage, uint64_t cellPage)
{
    if (chainPage >= map.Use.size()) return false;
    switch (map.Use[chainPage]) {
    case SPageMap::UNKNOWN: return true;
    case SPageMap::FREE: return !map.Trunk[chainPage];
    case SPageMap::OVERFLOW: return map.Holder[chainPage] == cellPage;
    default: return false;
    }
}
