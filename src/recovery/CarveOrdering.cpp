// The carving engine's reading of what a page wrote after a row: later cells, block headers and
// rows among a row's bytes, and the part of the row that stays its own.

#include "CarvingInline.h"
#include "PageModel.h"

SCarvedRow* CCarver::CutAtLaterCell(const SCarvedRow& row, uint64_t offset, uint64_t end, uint64_t at)
{
    const int n = row.ColumnCount;
    const auto laterAt = static_cast<uint32_t>(at);
    auto refuse = [&](ERefusal why) {
        return Refuse<SCarvedRow*>(nullptr, why, row.PageNo, SCarveRefusal::kNoOffset, laterAt);
    };
    if (PageBuffer.size() < PageSize || end > PageSize) return refuse(ERefusal::NothingKeptBefore);
    uint64_t start = end;  // where the contents begin, behind the serial types
    for (int i = 0; i < n; ++i) {
        if (row.Sizes[i] > start) return refuse(ERefusal::NothingKeptBefore);
        start -= row.Sizes[i];
    }
    // Contents beyond the block: no row kept whole.
    if (start < offset + 5) return refuse(ERefusal::NothingKeptBefore);
    int last = -1;
    uint64_t lastAt = 0;
    for (uint64_t i = 0, pos = start; i < static_cast<uint64_t>(n); pos += row.Sizes[i++])
        if (row.Sizes[i] > 0 && IsTextKind(row.Kind(static_cast<int>(i)))) {
            last = static_cast<int>(i);
            lastAt = pos;
        }
    // A blob cut short is no value of its own; a text keeps the bytes before the cell.
    if (last < 0 || row.Kind(last) != KIND_TEXT || at <= lastAt || at >= lastAt + row.Sizes[last])
        return refuse(ERefusal::NoTextToCut);
    const char* q = reinterpret_cast<const char*>(PageBuffer.data() + lastAt);
    std::string text(q, strnlen(q, at - lastAt));
    int64_t value = 0;
    if (text.empty() || !CheckColumnValue(last, KIND_TEXT, value, text, row.Sizes[last]))
        return refuse(ERefusal::CutTextRefused);
    // Behind the text only the values its serial types hold (NULL, 0, 1, an empty text) are the
    // row's own: every stored byte there is the later cell's.
    return CopyOwnColumns(
        row, [&](int i) { return i <= last || row.Sizes[i] == 0; },
        [&](int i) { return i == last ? std::string_view(text) : row.Blob(i); });
}

void CCarver::ReadFreeChain(uint64_t page)
{
    if (FreeChainPage == page) return;
    FreeChainPage = page;
    StaleHeadersPage = UINT64_MAX;  // read from these bytes again
    FreeChain.clear();
    BlockEnds.clear();
    LaterStartsEnd = 0;  // the later cells found were another page's
    const uint32_t header = page == 1 ? 100 : 0;
    if (PageBuffer.size() < PageSize || header + 8 > PageSize || PageBuffer[header] != 13) return;
    const uint8_t* b = PageBuffer.data();
    WalkFreeChain(b, PageSize, header, [&](uint32_t block, uint32_t size) {
        FreeChain.emplace_back(block, block + size);
        BlockEnds.push_back(block);
    });
    const uint32_t usable = static_cast<uint32_t>(PageSize - ReservedBytes);
    const uint32_t content = BigEndian16(b + header + 5);
    BlockEnds.push_back(usable);
    BlockEnds.push_back(content == 0 ? 65536 : content);
    const uint32_t cells = BigEndian16(b + header + 3);
    for (uint32_t i = 0; i < cells && header + 8 + 2 * i + 2 <= PageSize; ++i)
        BlockEnds.push_back(BigEndian16(b + header + 8 + 2 * i));
    std::sort(BlockEnds.begin(), BlockEnds.end());
}

void CCarver::ReadStaleHeaders(uint64_t page)
{
    ReadFreeChain(page);
    // (A new buffer, or one of another size, is read again: the list holds offsets into it.)
    if (StaleHeadersPage == page && StaleHeadersBytes == PageBuffer.data() && StaleHeadersSize == PageSize) return;
    StaleHeadersPage = page;
    StaleHeadersBytes = PageBuffer.data();
    StaleHeadersSize = PageSize;
    StaleHeaders.clear();
    StaleChunks.assign(PageSize / kStaleChunk + 1, {UINT32_MAX, 0});
}

std::pair<CCarver::SStaleHeader*, CCarver::SStaleHeader*> CCarver::StaleHeadersIn(uint32_t chunk)
{
    std::pair<uint32_t, uint32_t>& read = StaleChunks[chunk];
    if (read.first == UINT32_MAX) {
        read.first = static_cast<uint32_t>(StaleHeaders.size());
        // (No chain is read but a leaf's: an interior page has none of these.)
        if (!BlockEnds.empty() && ColumnCount > 0 && PageBuffer.size() >= PageSize) {
            const uint8_t* b = PageBuffer.data();
            const pagemodel::SBlockBounds bounds = StaleBlockBounds();
            StaleChunkRead.clear();
            pagemodel::BlockHeadersIn({b, bounds.Size}, bounds, RecordShape(), chunk * kStaleChunk,
                                      std::min((chunk + 1) * kStaleChunk, bounds.Size), StaleChunkRead);
            for (const pagemodel::SBlockHeader& h : StaleChunkRead) {
                SStaleHeader& e = StaleHeaders.emplace_back();
                static_cast<pagemodel::SBlockHeader&>(e) = h;
            }
        }
        read.second = static_cast<uint32_t>(StaleHeaders.size());
    }
    return {StaleHeaders.data() + read.first, StaleHeaders.data() + read.second};
}

pagemodel::SBlockBounds CCarver::StaleBlockBounds() const
{
    const uint8_t* b = PageBuffer.data();
    const uint32_t header = StaleHeadersPage == 1 ? 100 : 0;
    const uint32_t content = BigEndian16(b + header + 5);
    pagemodel::SBlockBounds bounds;
    bounds.Size = static_cast<uint32_t>(PageSize);
    bounds.Usable = static_cast<uint32_t>(PageSize - ReservedBytes);
    bounds.GapBegin = header + 8 + 2 * BigEndian16(b + header + 3);
    bounds.GapEnd = content == 0 ? 65536 : content;
    bounds.Ends = BlockEnds;
    bounds.Chain = FreeChain;
    return bounds;
}

void CCarver::ReportPassShape() const
{
    if (CarveReporter) CarveReporter->PassShape(RecordShape());
}

bool CCarver::HeadsCell(SStaleHeader& h, bool ownBlock)
{
    const std::span<const uint8_t> page(PageBuffer.data(), static_cast<size_t>(PageSize));
    if (h.Cell < 0) {
        // It was the cell of a row of this table: its record reads behind the header, or a later
        // cell or block cut its serial types.
        const auto behind = std::upper_bound(BlockEnds.begin(), BlockEnds.end(), h.At);
        const uint32_t typesEnd = behind == BlockEnds.end() ? h.Stop : *behind;
        h.Cell = pagemodel::FreedCellBehind(page, h.At, h.Stop, typesEnd, RecordShape()) ? 1 : 0;
        if (h.Cell == 0 && behind != BlockEnds.end()) {
            // (The cell in use that begins there, as the pointer array names it.)
            uint32_t cellEnd = pagemodel::kNone;
            const auto cell =
                std::lower_bound(PointedCells.begin(), PointedCells.end(), std::make_pair(typesEnd, uint32_t(0)));
            if (LaterBytesReady && cell != PointedCells.end() && cell->first == typesEnd) cellEnd = cell->second;
            h.Cell = pagemodel::FreedCellCutAt(page, h.At, h.Stop, typesEnd, cellEnd, RecordShape()) ? 1 : 0;
        }
    }
    if (h.Cell == 1 || !ownBlock) return h.Cell == 1;
    // Or its serial types run into the block header of a cell taken later still from its block
    // (whose end is the row's own: it was written there after the row was freed), and freed in turn.
    if (h.Stacked < 0)
        h.Stacked =
            pagemodel::FreedCellUnderStackedBlock(page, StaleBlockBounds(), RecordShape(), h.At, h.Stop) ? 1 : 0;
    return h.Stacked == 1;
}

uint32_t CCarver::LaterBlockHeaderAt(uint64_t page, uint32_t first, uint32_t end, uint32_t blockEnd)
{
    // (The page's header list is read again only where one is asked of it, below.)
    ReadFreeChain(page);
    // A table's interior page that was a leaf keeps stale rows in its gap, and its own cells,
    // written from its end down and freed, leave their block headers among their values.
    if (BlockEnds.empty())
        return pagemodel::FreedInteriorCellAt(ModelBytes(), static_cast<uint32_t>(page),
                                              static_cast<uint32_t>(PageSize - ReservedBytes), first,
                                              std::min(end, static_cast<uint32_t>(PageSize)));
    if (ColumnCount <= 0 || end > PageSize || PageBuffer.size() < PageSize) return UINT32_MAX;
    const uint8_t* b = PageBuffer.data();
    const auto size = static_cast<uint32_t>(PageSize);
    const uint32_t least = pagemodel::LeastBlockSize(ColumnCount);
    pagemodel::SBlockBounds bounds;
    bool bounded = false;
    // (Most headers there fail a cheap test; the list of the page's headers is asked of the rest.)
    for (uint32_t s = pagemodel::NextBlockHeaderFit(b, size, least, first, end); s < end;
         s = pagemodel::NextBlockHeaderFit(b, size, least, s + 1, end)) {
        if (!bounded) {
            ReadStaleHeaders(page);
            bounds = StaleBlockBounds();
            bounded = true;
        }
        if (!pagemodel::BlockHeaderMayCount({b, size}, bounds, s, blockEnd)) continue;
        auto [h, last] = StaleHeadersIn(s / kStaleChunk);
        h = std::find_if(h, last, [s](const SStaleHeader& e) { return e.At == s; });
        if (h == last) continue;
        // One that ends where the row's own block does heads a cell taken from that block after
        // the row was freed, wherever that is.
        const bool ownBlock = h->Stop == blockEnd;
        if (!h->Usable || (!h->Ends() && !ownBlock)) continue;
        if (HeadsCell(*h, ownBlock) && !HoldsWholeLead(h->At)) return h->At;
    }
    return UINT32_MAX;
}

SCarvedRow* CCarver::PartBeforeLaterRow(const SCarvedRow& row, uint64_t offset, uint64_t end, uint64_t contents,
                                        uint64_t at)
{
    if (Options.LaterWrite == ELaterWrite::CutText) return CutAtLaterCell(row, offset, end, at);
    if (KeepsColumnsBefore(Options.LaterWrite) && contents != 0) return ColumnsBefore(row, contents, at);
    const ERefusal why =
        KeepsColumnsBefore(Options.LaterWrite) ? ERefusal::NothingKeptBefore : ERefusal::PolicyKeepsNone;
    return Refuse<SCarvedRow*>(nullptr, why, row.PageNo, SCarveRefusal::kNoOffset, static_cast<uint32_t>(at));
}

SCarvedRow* CCarver::ColumnsBefore(const SCarvedRow& row, uint64_t start, uint64_t at)
{
    auto refuse = [&] {
        return Refuse<SCarvedRow*>(nullptr, ERefusal::NothingKeptBefore, row.PageNo, SCarveRefusal::kNoOffset,
                                   static_cast<uint32_t>(at));
    };
    // Serial types written over, or contents that go on to overflow pages (start 0).
    if (start == 0 || at < start) return refuse();
    // A value held by its serial type alone (NULL, 0, 1, an empty text) stays the row's own; so
    // does the head of a blob `at` lies inside, where the pass asks for it.
    std::vector<bool> own;
    int cut = -1;
    size_t head = 0;
    OwnColumnsBefore(row, start, at, Options.LaterWrite == ELaterWrite::ColumnsBeforeAndBlobHead, own, cut, head);
    SCarvedRow* kept = CopyOwnColumns(
        row, [&](int i) { return own[static_cast<size_t>(i)]; },
        [&](int i) { return i == cut ? row.Blob(i).substr(0, head) : row.Blob(i); });
    // Where every stored value lay from `at` on, no record is left.
    if (kept && !KeepsAStoredValue(*kept)) {
        delete kept;
        return refuse();
    }
    return kept;
}

uint32_t CCarver::LaterFreedCellIn(uint64_t page, uint32_t block, uint32_t blockEnd, uint32_t first, uint32_t below)
{
    if (blockEnd > PageSize || block + 4 >= blockEnd || PageBuffer.size() < PageSize || PageSize <= ReservedBytes + 35)
        return UINT32_MAX;
    if (LaterStartsEnd != blockEnd) {
        LaterStartsEnd = blockEnd;
        LaterStarts.clear();
        pagemodel::CellsTakenFromBlockEnd(ModelBytes(), static_cast<uint32_t>(PageSize - ReservedBytes), block,
                                          blockEnd, RecordShape(), LaterStarts);
        const uint32_t lowest = block + 4;
        const uint32_t lowestEnd = LaterStarts.size() > 1 ? LaterStarts[LaterStarts.size() - 2] : blockEnd;
        const auto usable = static_cast<uint32_t>(PageSize - ReservedBytes);
        LaterLeadStart = LaterStarts.empty() ? UINT32_MAX
                                             : pagemodel::LeadLeftBefore(ModelBytes(), usable, RecordShape(),
                                                                         LaterStarts.back(), lowestEnd, lowest);
        if (!LaterStarts.empty() && LaterLeadStart == UINT32_MAX)
            LaterLeadStart =
                pagemodel::CellLeftBefore(ModelBytes(), usable, RecordShape(), LaterStarts.back(), lowestEnd, lowest);
    }
    // The whole cell must decode as a row of this table by its own header; the cells below it
    // were found ending where it begins.
    auto decodes = [&](size_t i) {
        const uint32_t end = i == 0 ? blockEnd : LaterStarts[i - 1];
        SCarvedRow* row = nullptr;
        SCarvedCell cell;
        const bool whole =
            DecodeCell(page, LaterStarts[i], false, &row, cell) == CARVE_MOVED && row && cell.EndOffset + 1 == end;
        delete row;
        return whole;
    };
    for (size_t i = 0; i < LaterStarts.size(); ++i) {
        const uint32_t s = LaterStarts[i];
        if (s >= below) continue;
        if (s < first) break;
        if (decodes(i)) return s;
        return UINT32_MAX;
    }
    // The lead an earlier cell left in front of the lowest, which must decode.
    if (LaterLeadStart >= first && LaterLeadStart < below && decodes(LaterStarts.size() - 1)) return LaterLeadStart;
    return UINT32_MAX;
}

bool CCarver::ChainBlockAt(uint64_t page, uint32_t at)
{
    ReadFreeChain(page);
    const auto it = std::lower_bound(FreeChain.begin(), FreeChain.end(), std::make_pair(at, uint32_t(0)));
    return it != FreeChain.end() && it->first == at;
}

CCarver::SFreedRowQuery CCarver::FreedRowAt(uint64_t page, uint32_t s, bool overflow)
{
    // A freed cell whose first bytes its free-block header took, the header one SQLite may have
    // written (ReadStaleHeaders): told from bytes that only look like a header by where its block
    // ends, the block it names, or a whole record header behind it in the gap.
    // (Most offsets asked hold no header at all: told from their four bytes alone.)
    SFreedRowQuery q;
    if (s >= PageSize || PageBuffer.size() < PageSize ||
        !pagemodel::BlockHeaderFitsAt(PageBuffer.data(), static_cast<uint32_t>(PageSize), s,
                                      pagemodel::LeastBlockSize(ColumnCount)))
        return q;
    ReadStaleHeaders(page);
    const auto [in, last] = StaleHeadersIn(s / kStaleChunk);
    const SStaleHeader* h = std::find_if(in, last, [s](const SStaleHeader& e) { return e.At == s; });
    if (h == last || !h->Freed()) return q;
    // The reading only asks: it tells no listener, and reads its serial types into scratch of its
    // own (the caller may be reading a row of its own from ColumnKinds and ColumnSizes).
    struct SOwnReading {
        CCarver& C;
        ICarveReporter* Listener;
        std::vector<int> Kinds;
        std::vector<uint64_t> Sizes;
        explicit SOwnReading(CCarver& c)
            : C(c),
              Listener(std::exchange(c.CarveReporter, nullptr)),
              Kinds(c.ColumnKinds.size()),
              Sizes(c.ColumnSizes.size())
        {
            C.ColumnKinds.swap(Kinds);
            C.ColumnSizes.swap(Sizes);
        }
        ~SOwnReading()
        {
            C.CarveReporter = Listener;
            C.ColumnKinds.swap(Kinds);
            C.ColumnSizes.swap(Sizes);
        }
    } own(*this);
    for (uint32_t skip = 0; skip < 14 && !q.Found; ++skip) {
        uint32_t at = s;
        if ((overflow ? ParseFreeBlock(page, at, skip, &q) : FreeBlockForms(page, at, skip, false, &q)) !=
            CARVE_MORE_SKIP)
            break;
    }
    return q;
}

uint32_t CCarver::LaterRowOver(uint64_t page, uint32_t first, uint32_t below, uint64_t end)
{
    if (PageBuffer.size() < PageSize || below > PageSize) return UINT32_MAX;
    // A cell whose own payload length, rowid and header hold, not on bytes the page wrote later
    // still: one the cell driver read.
    const std::span<const uint32_t> cells = CellsReadOn(page);
    // (FreedRowAt's first test, in line: most offsets asked fail it.)
    const uint32_t least = pagemodel::LeastBlockSize(ColumnCount), size = static_cast<uint32_t>(PageSize);
    return pagemodel::LaterRowOver({PageBuffer.data(), PageSize}, cells, ColumnCount, first, below, end,
                                   [&](uint32_t s) {
                                       return pagemodel::BlockHeaderFitsAt(PageBuffer.data(), size, s, least) &&
                                              FreedRowAt(page, s, false).Found && !HoldsWholeLead(s);
                                   });
}

CCarver::SLaterWrite CCarver::FirstLaterWrite(const SFreeBlockReading& r)
{
    SLaterWrite w;
    w.Built = r.Built;
    const SCarvedRow& row = *r.Row;
    const auto end = static_cast<uint32_t>(r.Offset + r.Used), blockEnd = static_cast<uint32_t>(r.Offset + r.BlockSize);
    const auto contents = static_cast<uint32_t>(r.Contents);
    // 1. A later block header. The writes below are asked of the columns it leaves (their texts' end
    // is theirs), and only where one of them stores a value: otherwise the row is no record.
    const std::vector<bool>* own = nullptr;  // all columns
    if ((LooksForLaterBlockHeaders(Options.LaterWrite) || r.Built) && contents != 0) {
        const bool leadBlock = r.LeadBlockEnd != UINT32_MAX && r.LeadBlockEnd >= end;
        const uint32_t h = LaterBlockHeaderAt(r.Page, r.Built ? r.Offset + 4 : contents, std::min(end, r.Built.At),
                                              leadBlock ? r.LeadBlockEnd : blockEnd);
        if (h != UINT32_MAX) {
            w.Header = {h, pagemodel::EEvidence::BlockHeader};
            w.OverTypes = h < contents;
            if (w.OverTypes) return w;
            const auto n = static_cast<size_t>(row.ColumnCount);
            w.KeepBefore =
                pagemodel::StrayIntegerBefore(ModelBytes(), {row.Types, n}, {row.Sizes, n}, contents, w.Header.At);
            int cut = -1;
            size_t head = 0;
            OwnColumnsBefore(row, contents, w.KeepBefore, Options.LaterWrite == ELaterWrite::ColumnsBeforeAndBlobHead,
                             HeaderOwn, cut, head);
            if (w.KeepBefore < contents || !KeepsAStoredValue(row, &HeaderOwn)) return w;
            own = &HeaderOwn;
        }
    }
    ReadFreeChain(r.Page);
    const uint32_t block = pagemodel::ChainBlockEndedBy(FreeChain, r.Offset, blockEnd);
    w.OnChain = block != UINT32_MAX;
    const uint64_t stored = StoredBytes(row, ColumnCount);
    const auto textEnd = static_cast<uint32_t>(TextBytesEnd(row, ColumnCount, stored, r.Offset, end, own));
    // 2. The cells taken from the end of its block of the chain. They run on from the lowest of them
    // to the block's end: every byte from there on is theirs, so the row's own end there, not at
    // the one found in its reach.
    if (w.OnChain && LaterFreedCellIn(r.Page, block, blockEnd, r.Offset + 4, textEnd) != UINT32_MAX) {
        w.Cell = {std::min(LaterStarts.back(), LaterLeadStart), pagemodel::EEvidence::TakenFromBlockEnd};
        return w;
    }
    // 3. A later row among its values, whatever block holds it.
    if (LooksForLaterRowsInAnyBlock(Options.LaterWrite)) {
        const uint64_t values = end - stored;
        w.Cell = {LaterRowOver(r.Page, static_cast<uint32_t>(values), textEnd, end), pagemodel::EEvidence::LaterRow};
        if (w.Cell) return w;
    }
    // 4. The end of the block over its lost lead.
    w.Cell = {r.OwnEnd, pagemodel::EEvidence::BlockOverLead};
    if (w.Cell) return w;
    // 5. A later lead over its last text. (Where integers or a blob end the row, their bytes are not
    // told from its own: a record may not show them.)
    if (contents != 0 && textEnd == end && EndsInText(row, own))
        w.Cell = {pagemodel::LaterLeadAcross(ModelBytes(), static_cast<uint32_t>(PageSize - ReservedBytes),
                                             RecordShape(), LaterExtents, contents, textEnd, r.Offset),
                  pagemodel::EEvidence::LeadAcross};
    if (!w.Cell) w.Cell = {};  // none
    return w;
}

const char* LaterWriteReason(pagemodel::EEvidence kind, ELaterOutcome outcome)
{
    // What says a later write took the bytes, by kind, and each outcome's reason for it
    // (ELaterOutcome's order).
    using pagemodel::EEvidence;
    static constexpr size_t kKinds = static_cast<size_t>(EEvidence::LeadAcross) + 1;
    static const std::array<std::array<std::string, 4>, kKinds> reasons = [] {
        std::array<std::array<std::string, 4>, kKinds> r;
        for (size_t k = 0; k < r.size(); ++k) {
            std::string what = "a later write";
            switch (static_cast<EEvidence>(k)) {
            case EEvidence::Referenced: what = "referenced bytes"; break;
            case EEvidence::BlockEnd: what = "its block's end"; break;
            case EEvidence::LaterCell: what = "a later cell's lead"; break;
            case EEvidence::BlockHeader: what = "later block header"; break;
            case EEvidence::TakenFromBlockEnd: what = "a cell taken from its block's end"; break;
            case EEvidence::LaterRow: what = "a later row"; break;
            case EEvidence::BlockOverLead: what = "the end of the block over its lead"; break;
            case EEvidence::LeadAcross: what = "a later lead over its last text"; break;
            case EEvidence::PointerArray:
            case EEvidence::GapGrowsDown:
            case EEvidence::HeaderInValues: break;
            }
            r[k] = {what + " from its first stored value", what + " over its lead or serial types",
                    what + ", nothing kept before it", "the part before " + what};
        }
        return r;
    }();
    return reasons[static_cast<size_t>(kind)][static_cast<size_t>(outcome)].c_str();
}
