// The page view: the carver's one question of a candidate row, and the evidence it is made of.

#include "PageView.h"

#include <algorithm>
#include "CarvingInline.h"

namespace pagemodel {

void CPageView::TakeCells(bool known, bool read)
{
    FreeChainPage = UINT64_MAX;  // the chain and the cells taken from a block's end read again
    LaterStartsEnd = 0;
    Ready = true;
    RunsFound = false;
    ExtentAsked = CellAsked = 0;
    Extents.clear();
    Pointed.clear();
    if (!read) return;
    std::pair<uint32_t, uint32_t> head;
    if (known) {
        // Sorted already: the cells are all but (one copy of) the header, taken over whole.
        head = KnownHead;
        Pointed.swap(Scratch);
        const auto at = std::lower_bound(Pointed.begin(), Pointed.end(), head);
        if (at != Pointed.end()) Pointed.erase(at);
    } else {
        // The header's extent, then the cells, most often named from the highest offset down.
        head = Scratch[0];
        Pointed.assign(Scratch.begin() + 1, Scratch.end());
        if (!std::is_sorted(Pointed.begin(), Pointed.end())) {
            std::reverse(Pointed.begin(), Pointed.end());
            SortExtents(Pointed, Size);
        }
    }
    // The free blocks' headers, along the chain, and all of them by start (the header at 0), merged
    // where they meet or overlap (their ends then rise with their starts): the open extent held
    // aside, the closed ones written in place.
    std::vector<std::pair<uint32_t, uint32_t>>& blocks = Scratch;
    blocks.clear();
    WalkFreeChain(Buffer.data(), Size, Page == 1 ? 100 : 0,
                  [&](uint32_t block, uint32_t) { blocks.emplace_back(block, block + 4); });
    const auto pageSize = static_cast<uint32_t>(Size);
    const std::pair<uint32_t, uint32_t>* cell = Pointed.data();
    const std::pair<uint32_t, uint32_t>* const cellsEnd = cell + Pointed.size();
    Extents.resize(1 + Pointed.size() + blocks.size());
    std::pair<uint32_t, uint32_t>* out = Extents.data();
    uint32_t openFirst = 0, openEnd = 0;
    bool open = false;
    auto add = [&](uint32_t first, uint32_t end) __attribute__((always_inline))
    {
        end = std::min(end, pageSize);
        if (first >= end) return;
        if (open && first <= openEnd) {
            openEnd = std::max(openEnd, end);
            return;
        }
        if (open) *out++ = {openFirst, openEnd};
        openFirst = first;
        openEnd = end;
        open = true;
    };
    add(head.first, head.second);
    for (size_t f = 0; f <= blocks.size(); ++f) {
        // (Of a cell and a block with the same start either may come first: the same extents.)
        const uint32_t until = f < blocks.size() ? blocks[f].first : UINT32_MAX;
        for (; cell != cellsEnd && cell->first < until; ++cell) add(cell->first, cell->second);
        if (f < blocks.size()) add(blocks[f].first, blocks[f].second);
    }
    if (open) *out++ = {openFirst, openEnd};
    Extents.resize(static_cast<size_t>(out - Extents.data()));
}

bool CPageView::WrittenOverSearch(uint32_t first, uint32_t end) const
{
    if (end > Size) end = static_cast<uint32_t>(Size);
    if (first >= end) return false;
    // The first extent ending after first is the only one that may begin before end.
    const size_t e = FirstSpanEndingAfter(Extents, ExtentAsked, first);
    if (e == Extents.size() || Extents[e].first >= end) return false;
    const size_t cells = Pointed.size();
    size_t c = CellAsked;
    if (c > cells || (c > 0 && Pointed[c - 1].first >= first))
        c = static_cast<size_t>(std::lower_bound(Pointed.begin(), Pointed.end(), std::make_pair(first, uint32_t(0))) -
                                Pointed.begin());
    while (c < cells && Pointed[c].first < first) ++c;
    CellAsked = c;
    return c == cells || Pointed[c].first != first || Pointed[c].second != end;
}

uint32_t CPageView::FirstReferencedByte(uint32_t first, uint32_t values, uint32_t end, ELaterWrite policy) const
{
    if (!KeepsColumnsBeforeReferencedBytes(policy) || Extents.empty()) return kNone;
    end = std::min(end, static_cast<uint32_t>(Size));
    if (values >= end || WrittenOver(first, values)) return kNone;
    const auto e =
        std::partition_point(Extents.begin(), Extents.end(),
                             [values](const std::pair<uint32_t, uint32_t>& x) { return x.second <= values; });
    if (e == Extents.end() || e->first >= end) return kNone;
    return std::max(values, e->first);
}

void CPageView::FindWrittenOverRuns()
{
    // Positions inside the referenced bytes but the cells' starts, in one walk over both lists.
    Runs.clear();
    auto c = Pointed.begin();
    for (const auto& [first, end] : Extents) {
        for (uint32_t from = first; from < end;) {
            while (c != Pointed.end() && c->first < from) ++c;
            if (c != Pointed.end() && c->first == from) {
                ++from;  // a cell starts here: its own row is read from it
                continue;
            }
            const uint32_t to = c == Pointed.end() ? end : std::min(end, c->first);
            Runs.emplace_back(from, to);
            from = to;
        }
    }
    RunsFound = true;
}

bool CPageView::InWrittenOverRun(uint32_t at)
{
    if (!Ready) return false;
    const auto& runs = WrittenOverRuns();
    const auto after = std::upper_bound(runs.begin(), runs.end(), std::make_pair(at, UINT32_MAX));
    return after != runs.begin() && std::prev(after)->second > at;
}

void CPageView::ReadFreeChain()
{
    if (FreeChainPage == Page) return;
    FreeChainPage = Page;
    StaleHeadersPage = UINT64_MAX;  // read from these bytes again
    FreeChain.clear();
    BlockEnds.clear();
    Bounds = {};
    LaterStartsEnd = 0;  // the later cells found were another page's
    const uint32_t header = Page == 1 ? 100 : 0;
    if (Buffer.size() < Size || header + 8 > Size || Buffer[header] != 13) return;
    const uint8_t* b = Buffer.data();
    WalkFreeChain(b, Size, header, [&](uint32_t block, uint32_t size) {
        FreeChain.emplace_back(block, block + size);
        BlockEnds.push_back(block);
    });
    const auto usable = static_cast<uint32_t>(Usable);
    const uint32_t content = BigEndian16(b + header + 5), gapEnd = content == 0 ? 65536 : content;
    BlockEnds.push_back(usable);
    BlockEnds.push_back(gapEnd);
    const uint32_t cells = BigEndian16(b + header + 3);
    for (uint32_t i = 0; i < cells && header + 8 + 2 * i + 2 <= Size; ++i)
        BlockEnds.push_back(BigEndian16(b + header + 8 + 2 * i));
    std::sort(BlockEnds.begin(), BlockEnds.end());
    Bounds = {static_cast<uint32_t>(Size), usable, header + 8 + 2 * cells, gapEnd, BlockEnds, FreeChain};
}

CPageView::SStaleHeader* CPageView::StaleHeaderAt(uint32_t s)
{
    ReadFreeChain();
    // (A new buffer, or one of another size, is read again: the list holds offsets into it.)
    if (StaleHeadersPage != Page || StaleHeadersBytes != Buffer.data() || StaleHeadersSize != Size) {
        StaleHeadersPage = Page;
        StaleHeadersBytes = Buffer.data();
        StaleHeadersSize = Size;
        StaleHeaders.clear();
        StaleChunks.assign(Size / kStaleChunk + 1, {UINT32_MAX, 0});
    }
    std::pair<uint32_t, uint32_t>& read = StaleChunks[s / kStaleChunk];
    if (read.first == UINT32_MAX) {
        read.first = static_cast<uint32_t>(StaleHeaders.size());
        // (No chain is read but a leaf's: an interior page has none of these.)
        if (!BlockEnds.empty() && Shape.Columns > 0 && Buffer.size() >= Size) {
            const uint32_t chunk = s / kStaleChunk * kStaleChunk;
            StaleChunkRead.clear();
            BlockHeadersIn({Buffer.data(), Bounds.Size}, Bounds, Shape, chunk,
                           std::min(chunk + kStaleChunk, Bounds.Size), StaleChunkRead);
            for (const SBlockHeader& h : StaleChunkRead) static_cast<SBlockHeader&>(StaleHeaders.emplace_back()) = h;
        }
        read.second = static_cast<uint32_t>(StaleHeaders.size());
    }
    const auto last = StaleHeaders.begin() + read.second;
    const auto h =
        std::find_if(StaleHeaders.begin() + read.first, last, [s](const SStaleHeader& e) { return e.At == s; });
    return h == last ? nullptr : &*h;
}

bool CPageView::HeadsCell(SStaleHeader& h, bool ownBlock)
{
    const std::span<const uint8_t> page(Buffer.data(), static_cast<size_t>(Size));
    if (h.Cell < 0) {
        // It was the cell of a row of this table: its record reads behind the header, or a later
        // cell or block cut its serial types.
        const auto behind = std::upper_bound(BlockEnds.begin(), BlockEnds.end(), h.At);
        const uint32_t typesEnd = behind == BlockEnds.end() ? h.Stop : *behind;
        h.Cell = FreedCellBehind(page, h.At, h.Stop, typesEnd, Shape) ? 1 : 0;
        if (h.Cell == 0 && behind != BlockEnds.end()) {
            // (The cell in use that begins there, as the pointer array names it, while one is held.)
            uint32_t cellEnd = kNone;
            const auto cell = std::lower_bound(Pointed.begin(), Pointed.end(), std::make_pair(typesEnd, uint32_t(0)));
            if (Ready && cell != Pointed.end() && cell->first == typesEnd) cellEnd = cell->second;
            h.Cell = FreedCellCutAt(page, h.At, h.Stop, typesEnd, cellEnd, Shape) ? 1 : 0;
        }
    }
    if (h.Cell == 1 || !ownBlock) return h.Cell == 1;
    // Or its serial types run into the block header of a cell taken later still from its block
    // (whose end is the row's own: it was written there after the row was freed), and freed in turn.
    if (h.Stacked < 0) h.Stacked = FreedCellUnderStackedBlock(page, Bounds, Shape, h.At, h.Stop) ? 1 : 0;
    return h.Stacked == 1;
}

bool CPageView::HoldsWholeLead(uint32_t at) const
{
    return WholeLeadWithin(Bytes(), static_cast<uint32_t>(Usable), at, Shape.Columns);
}

uint32_t CPageView::LaterBlockHeaderAt(uint32_t first, uint32_t end, uint32_t blockEnd)
{
    ReadFreeChain();
    // A table's interior page that was a leaf keeps stale rows in its gap, and its own cells,
    // written from its end down and freed, leave their block headers among their values.
    if (BlockEnds.empty())
        return FreedInteriorCellAt(Bytes(), static_cast<uint32_t>(Page), static_cast<uint32_t>(Usable), first,
                                   std::min(end, static_cast<uint32_t>(Size)));
    if (Shape.Columns <= 0 || end > Size || Buffer.size() < Size || first >= end) return kNone;
    const uint8_t* b = Buffer.data();
    const auto size = static_cast<uint32_t>(Size);
    const uint32_t least = LeastBlockSize(Shape.Columns);
    // (Most headers there fail a cheap test; the list of the page's headers is asked of the rest.)
    for (uint32_t s = NextBlockHeaderFit(b, size, least, first, end); s < end;
         s = NextBlockHeaderFit(b, size, least, s + 1, end)) {
        if (!BlockHeaderMayCount(Bytes(), Bounds, s, blockEnd)) continue;
        SStaleHeader* h = StaleHeaderAt(s);
        // One that ends where the row's own block does heads a cell taken from that block after
        // the row was freed, wherever that is.
        const bool ownBlock = h && h->Stop == blockEnd;
        if (!h || !h->Usable || (!h->Ends() && !ownBlock)) continue;
        if (HeadsCell(*h, ownBlock) && !HoldsWholeLead(s)) return s;
    }
    return kNone;
}

uint32_t CPageView::LaterFreedCellIn(uint32_t block, uint32_t blockEnd, uint32_t first, uint32_t below,
                                     IPageReadings& readings)
{
    if (blockEnd > Size || block + 4 >= blockEnd || Buffer.size() < Size || Size <= (Size - Usable) + 35) return kNone;
    const auto usable = static_cast<uint32_t>(Usable);
    if (LaterStartsEnd != blockEnd) {
        LaterStartsEnd = blockEnd;
        LaterStarts.clear();
        CellsTakenFromBlockEnd(Bytes(), usable, block, blockEnd, Shape, LaterStarts);
        const uint32_t lowest = block + 4;
        const uint32_t lowestEnd = LaterStarts.size() > 1 ? LaterStarts[LaterStarts.size() - 2] : blockEnd;
        LaterLeadStart =
            LaterStarts.empty() ? kNone : LeadLeftBefore(Bytes(), usable, Shape, LaterStarts.back(), lowestEnd, lowest);
        if (!LaterStarts.empty() && LaterLeadStart == kNone)
            LaterLeadStart = CellLeftBefore(Bytes(), usable, Shape, LaterStarts.back(), lowestEnd, lowest);
    }
    // The whole cell must decode as a row of this table by its own header; the cells below it
    // were found ending where it begins.
    auto decodes = [&](size_t i) {
        return readings.WholeCellAt(LaterStarts[i], i == 0 ? blockEnd : LaterStarts[i - 1]);
    };
    for (size_t i = 0; i < LaterStarts.size(); ++i) {
        const uint32_t s = LaterStarts[i];
        if (s >= below) continue;
        if (s < first) break;
        return decodes(i) ? s : kNone;
    }
    // The lead an earlier cell left in front of the lowest, which must decode.
    if (LaterLeadStart >= first && LaterLeadStart < below && decodes(LaterStarts.size() - 1)) return LaterLeadStart;
    return kNone;
}

bool CPageView::ChainBlockAt(uint32_t at)
{
    ReadFreeChain();
    const auto it = std::lower_bound(FreeChain.begin(), FreeChain.end(), std::make_pair(at, uint32_t(0)));
    return it != FreeChain.end() && it->first == at;
}

bool CPageView::FreedRowAt(uint32_t s, bool overflow, IPageReadings& readings)
{
    // (Most offsets asked hold no header at all: told from their four bytes alone.)
    if (s >= Size || Buffer.size() < Size ||
        !BlockHeaderFitsAt(Buffer.data(), static_cast<uint32_t>(Size), s, LeastBlockSize(Shape.Columns)))
        return false;
    const SStaleHeader* h = StaleHeaderAt(s);
    return h && h->Freed() && readings.FreedRowAt(s, overflow);
}

bool CPageView::FreedInGapAt(uint32_t at) const
{
    const uint8_t* b = Buffer.data();
    if (!BlockHeaderFitsAt(b, static_cast<uint32_t>(Usable), at, LeastBlockSize(Shape.Columns))) return false;
    const uint32_t stop = at + BigEndian16(b + at + 2);
    return FreedCellBehind(Bytes(), at, stop, stop, Shape);
}

uint32_t CPageView::LaterRowOver(uint32_t first, uint32_t below, uint64_t end, IPageReadings& readings)
{
    if (Buffer.size() < Size || below > Size) return kNone;
    return pagemodel::LaterRowOver(Bytes(), CellsReadOn(Page), Shape.Columns, first, below, end,
                                   [&](uint32_t s) { return FreedRowAt(s, false, readings) && !HoldsWholeLead(s); });
}

SForeignBytes CPageView::FirstForeignByte(const SFreeBlockReading& r, ELaterWrite policy, IPageReadings& readings)
{
    SForeignBytes w;
    w.Built = r.Built;
    const SCarvedRow& row = *r.Row;
    const int columns = Shape.Columns;
    const auto end = static_cast<uint32_t>(r.Offset + r.Used), blockEnd = static_cast<uint32_t>(r.Offset + r.BlockSize);
    const auto contents = static_cast<uint32_t>(r.Contents);
    // 1. A later block header. The writes below are asked of the columns it leaves (their texts' end
    // is theirs), and only where one of them stores a value: otherwise the row is no record.
    const std::vector<bool>* own = nullptr;  // all columns
    if ((LooksForLaterBlockHeaders(policy) || r.Built) && contents != 0) {
        const bool leadBlock = r.LeadBlockEnd != kNone && r.LeadBlockEnd >= end;
        const uint32_t h = LaterBlockHeaderAt(r.Built ? r.Offset + 4 : contents, std::min(end, r.Built.At),
                                              leadBlock ? r.LeadBlockEnd : blockEnd);
        if (h != kNone) {
            w.Header = {h, EEvidence::BlockHeader};
            w.OverTypes = h < contents;
            if (w.OverTypes) return w;
            const auto n = static_cast<size_t>(row.ColumnCount);
            w.KeepBefore = StrayIntegerBefore(Bytes(), {row.Types, n}, {row.Sizes, n}, contents, w.Header.At);
            int cut = -1;
            size_t head = 0;
            OwnColumnsBefore(row, contents, w.KeepBefore, policy == ELaterWrite::ColumnsBeforeAndBlobHead, HeaderOwn,
                             cut, head);
            if (w.KeepBefore < contents || !KeepsAStoredValue(row, &HeaderOwn)) return w;
            own = &HeaderOwn;
        }
    }
    ReadFreeChain();
    const uint32_t block = ChainBlockEndedBy(FreeChain, r.Offset, blockEnd);
    w.OnChain = block != kNone;
    const uint64_t stored = StoredBytes(row, columns);
    const auto textEnd = static_cast<uint32_t>(TextBytesEnd(row, columns, stored, r.Offset, end, own));
    // 2. The cells taken from the end of its block of the chain. They run on from the lowest of them
    // to the block's end: every byte from there on is theirs, so the row's own end there, not at
    // the one found in its reach.
    if (w.OnChain && LaterFreedCellIn(block, blockEnd, r.Offset + 4, textEnd, readings) != kNone) {
        w.Cell = {std::min(LaterStarts.back(), LaterLeadStart), EEvidence::TakenFromBlockEnd};
        return w;
    }
    // 3. A later row among its values, whatever block holds it.
    if (LooksForLaterRowsInAnyBlock(policy)) {
        const uint64_t values = end - stored;
        w.Cell = {LaterRowOver(static_cast<uint32_t>(values), textEnd, end, readings), EEvidence::LaterRow};
        if (w.Cell) return w;
    }
    // 4. The end of the block over its lost lead.
    w.Cell = {r.OwnEnd, EEvidence::BlockOverLead};
    if (w.Cell) return w;
    // 5. A later lead over its last text. (Where integers or a blob end the row, their bytes are not
    // told from its own: a record may not show them.)
    if (contents != 0 && textEnd == end && EndsInText(row, own))
        w.Cell = {LaterLeadAcross(Bytes(), static_cast<uint32_t>(Usable), Shape, Extents, contents, textEnd, r.Offset),
                  EEvidence::LeadAcross};
    return w;
}

SEvidenceAt CPageView::FirstForeignByteOfCell(uint32_t values, uint32_t end, bool written, uint32_t referenced,
                                              ELaterWrite policy)
{
    // Written over: a cell written and freed since may have left its block header among the values
    // ahead of the bytes written later still, and the row's own end lies before it, whatever the
    // policy. Not: its lead and serial types are whole, so the columns stored wholly before a
    // confirmed header are its own (stored values hold four bytes that look like one: only a
    // confirmed one counts).
    const SEvidenceAt at = written ? SEvidenceAt{referenced, EEvidence::Referenced} : SEvidenceAt{};
    if (written ? referenced == kNone || referenced <= values : !LooksForLaterBlockHeadersInCells(policy)) return at;
    const uint32_t header = LaterBlockHeaderAt(values, written ? referenced : end, kNone);
    return header != kNone ? SEvidenceAt{header, EEvidence::BlockHeader} : at;
}

}  // namespace pagemodel
