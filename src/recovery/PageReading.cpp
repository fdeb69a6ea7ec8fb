// The carver's raw reading: the open file's pages, b-tree walks, the bytes in use of a page, the
// page map of a file, and the live cells of a pass.

#include <algorithm>
#include <span>
#include <type_traits>

#include "Carver.h"
#include "ParallelFor.h"
#include "backup/ByteDecoding.h"
#include "backup/PageDecoding.h"

using btreepage::IsInterior;
using btreepage::IsLeaf;
using rawbytes::BigEndian32;

CCarver::~CCarver() { Reset(); }

void CCarver::Reset()
{
    CloseFile();
    PageBuffer.clear();
    PageBuffer.shrink_to_fit();
    ColumnByIndex.clear();
    ColumnPlans.clear();
    TableHasRules = false;
    ColumnKinds.clear();
    ColumnSizes.clear();
    ColumnCount = 0;
    PageSize = 0;
    PageCount = 0;
    ReservedBytes = 0;
    View.Unbind();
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
    if (!File.Open(path)) return false;
    PageSize = File.PageSize;
    PageBuffer.clear();
    TrunksRead = false;
    ReservedBytes = File.ReservedBytes;
    PageCount = File.PageCount;
    View.Unbind();
    return true;
}

bool CCarver::ReadPage(uint64_t page) { return File.ReadPage(page, PageBuffer); }

size_t CCarver::ReadPageRun(uint64_t first, size_t count, uint8_t* out) { return File.ReadPageRun(first, count, out); }

int CCarver::GetPageType(uint64_t page)
{
    if (!File || page == 0 || page > PageCount) return 0;
    uint8_t header[12];
    if (!ReadAt((page - 1) * PageSize, header, sizeof header)) return 0;
    return header[0];
}

std::vector<uint64_t> CCarver::DataBlocks(uint64_t pages) const
{
    std::vector<uint64_t> blocks;
    for (const auto& [first, end] : DataRuns())
        for (uint64_t b = (first - 1) / pages; b <= (end - 2) / pages; ++b)
            if (blocks.empty() || blocks.back() < b) blocks.push_back(b);
    return blocks;
}

bool CCarver::GetLeafPages(uint64_t page, std::vector<uint64_t>& leaves, std::vector<uint64_t>* lost)
{
    if (!File || PageSize == 0) return false;
    if (IsLeaf(GetPageType(page))) {
        leaves.push_back(page);
        return true;
    }
    if (page == 0 || page > PageCount) return false;

    std::vector<uint8_t> buf(PageSize);
    const auto size = static_cast<uint32_t>(PageSize);
    // The children of an interior page, in order (the start page is read as one whatever its type).
    auto childrenOf = [&](uint64_t p, std::vector<uint64_t>& out) -> bool {
        if (!ReadAt((p - 1) * PageSize, buf.data(), PageSize)) return false;
        btreepage::SPageHeader h;
        btreepage::ReadHeaderAs(buf.data(), size, 0, btreepage::INTERIOR_TABLE, h);
        btreepage::AppendChildren(buf.data(), size, h, out);
        return true;
    };
    bool read = true;
    btreepage::SPagesReached visited;
    btreepage::WalkTree(
        page, PageCount, visited,
        [&](uint64_t p, int depth, std::vector<uint64_t>& children) {
            if (p == page) return read = childrenOf(p, children);
            const int t = GetPageType(p);
            if (IsLeaf(t)) leaves.push_back(p);
            else if (IsInterior(t) && static_cast<size_t>(depth) <= kMaxTreeDepth) childrenOf(p, children);
            else if (!IsInterior(t) && lost) lost->push_back(p);
            return true;
        },
        [](uint64_t) { return true; });
    return read;
}

bool CCarver::GetCellPointers(uint64_t page, std::vector<uint64_t>& offsets)
{
    if (!File || page == 0 || page > PageCount) return false;
    std::vector<uint8_t> buf(PageSize);
    if (!ReadAt((page - 1) * PageSize, buf.data(), PageSize)) return false;
    btreepage::SPageHeader h;
    btreepage::ReadHeaderAs(buf.data(), static_cast<uint32_t>(PageSize), 0, btreepage::LEAF_TABLE, h);
    if (!h.PointersFit) {
        offsets.clear();
        return false;
    }
    for (uint32_t i = 0; i < h.Cells; ++i)
        if (const uint32_t ptr = btreepage::CellPointer(buf.data(), h, i); ptr < PageSize) offsets.push_back(ptr);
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
    btreepage::SPageHeader h;
    if (!btreepage::ReadHeader(bytes, static_cast<uint32_t>(PageSize), btreepage::HeaderOffset(page), h)) return false;
    const int type = h.Type;
    // The payload kept on the page, as SQLite splits it (usable size U).
    const uint64_t usable = PageSize - ReservedBytes;
    if (usable < 480 || !h.PointersFit) return false;
    const btreepage::SPayloadSplit split(usable, type == 13 || type == 5);
    const uint32_t count = h.Cells;
    // One entry a pointer at most, written in place; the vector is cut to those written.
    cells.resize(1 + static_cast<size_t>(count));
    std::pair<uint32_t, uint32_t>* out = cells.data();
    *out++ = {0, h.PointersEnd};
    const uint64_t pageSize = PageSize;
    // The loop for one page type (its tests made once, not per cell).
    auto walk = [&](auto pageType) {
        constexpr int kType = decltype(pageType)::value;
        btreepage::SCell c;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t at = btreepage::CellPointer(bytes, h, i);
            // Without leafCells a leaf's cell is passed on its payload length alone when it keeps it whole.
            uint64_t payload = 0;
            if constexpr (btreepage::IsLeaf(kType))
                if (!leafCells &&
                    (at >= pageSize || GetVarint(bytes + at, static_cast<int>(pageSize - at), payload) < 0 ||
                     payload <= split.MaxLocal))
                    continue;
            if (!btreepage::ReadCell<kType>(bytes, pageSize, split, at, c)) continue;
            if (c.End > pageSize) continue;
            *out++ = {at, static_cast<uint32_t>(c.End)};
            if (c.Spills && overflows)
                overflows->emplace_back(BigEndian32(bytes + c.PayloadAt + c.Local), c.Payload - c.Local);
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
    if (!GetLiveCellExtents(page, cells, &facts.Overflows, bytes, false)) return;
    facts.Tree = true;
    const uint32_t header = btreepage::HeaderOffset(page);
    if (!IsInterior(bytes[header])) return;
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

// The facts of a large file's pages that hold data, read ahead in blocks of kBlock pages.
struct CCarver::SFactsAhead {
    static constexpr uint64_t kBlock = 64;
    std::vector<uint64_t> Blocks;    // the numbers of the blocks (from page 1 on) that hold data, in order
    std::vector<SFactsBlock> Facts;  // Blocks[i]'s facts
    bool EveryBlock = false;         // every block of the file holds data

    // The facts of the block of page; null for a block in a hole.
    const SFactsBlock* BlockOf(uint64_t page) const
    {
        const uint64_t b = (page - 1) / kBlock;
        if (EveryBlock) return &Facts[b];
        const auto at = std::lower_bound(Blocks.begin(), Blocks.end(), b);
        return at != Blocks.end() && *at == b ? &Facts[static_cast<size_t>(at - Blocks.begin())] : nullptr;
    }
    SFactsView Of(uint64_t page) const
    {
        SFactsView v;
        const SFactsBlock* block = BlockOf(page);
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
};

void CCarver::ReadFactsAhead(SFactsAhead& ahead, int threads)
{
    // Every block of pages that holds data is read ahead on `threads` threads, each made (so first
    // touched) by the thread that reads it; blank blocks are not kept, blocks in a hole not read.
    constexpr uint64_t kBlock = SFactsAhead::kBlock;
    ahead.Blocks = DataBlocks(kBlock);
    ahead.Facts.resize(ahead.Blocks.size());
    ahead.EveryBlock = ahead.Blocks.size() == (PageCount + kBlock - 1) / kBlock;
    ParallelFor(ahead.Facts.size(), threads, [&](size_t i) {
        std::vector<std::pair<uint32_t, uint32_t>> extents;
        const uint64_t first = ahead.Blocks[i] * kBlock + 1;
        SFactsBlock& made = ahead.Facts[i];
        const size_t pages = static_cast<size_t>(std::min(kBlock, PageCount - first + 1));
        // The block's pages in runs of up to 256 KB, one read each; a page a run did not read whole
        // is read alone.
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
    // A large file has its pages read ahead (the walk below then reads none); a small file has the
    // walk read the pages it meets.
    SFactsAhead ahead;
    const bool readAhead = File.DataPages() >= readAheadFrom;
    if (readAhead) ReadFactsAhead(ahead, threads);
    SPageFacts facts;
    auto factsOf = [&](uint64_t page) -> SFactsView {
        if (readAhead) return ahead.Of(page);
        ReadPageFacts(page, buf, cells, facts);
        return SFactsView{facts.Read, facts.Tree, facts.Interior, facts.First4, facts.Children, facts.Overflows};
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
        // Depth-first over the tree: (page, depth).
        std::vector<std::pair<uint64_t, size_t>> stack{{root, 0}};
        while (!stack.empty()) {
            const auto [page, depth] = stack.back();
            stack.pop_back();
            SFactsView f;
            if (!inRange(page) || map.Use[page] != SPageMap::UNKNOWN || !(f = factsOf(page)).Tree) {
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
    MapFreeList(map, buf);
    return true;
}

void CCarver::MapFreeList(SPageMap& map, std::vector<uint8_t>& buf)
{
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
                if (leaf >= 1 && leaf <= PageCount && map.Use[leaf] == SPageMap::UNKNOWN)
                    map.Use.Set(leaf, SPageMap::FREE);
                else map.Sound = false;
            }
        });
    if (stop != 0) map.Sound = false;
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
