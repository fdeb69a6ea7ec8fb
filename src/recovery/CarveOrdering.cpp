// The carving engine's reading of what a page wrote after a row: later cells, block headers and
// rows among a row's bytes, and the part of the row that stays its own.

#include "CarvingInline.h"
#include "PageModel.h"

SCarvedRow* CCarver::CutAtLaterCell(const SCarvedRow& row, uint64_t offset, uint64_t end, uint64_t at)
{
    const int n = row.ColumnCount;
    if (PageBuffer.size() < PageSize || end > PageSize) return nullptr;
    uint64_t start = end;  // where the contents begin, behind the serial types
    for (int i = 0; i < n; ++i) {
        if (row.Sizes[i] > start) return nullptr;
        start -= row.Sizes[i];
    }
    if (start < offset + 5) return nullptr;  // contents beyond the block: no row kept whole
    int last = -1;
    uint64_t lastAt = 0;
    for (uint64_t i = 0, pos = start; i < static_cast<uint64_t>(n); pos += row.Sizes[i++])
        if (row.Sizes[i] > 0 && IsTextKind(row.Kind(static_cast<int>(i)))) {
            last = static_cast<int>(i);
            lastAt = pos;
        }
    // A blob cut short is no value of its own; a text keeps the bytes before the cell.
    if (last < 0 || row.Kind(last) != KIND_TEXT || at <= lastAt || at >= lastAt + row.Sizes[last]) return nullptr;
    const char* q = reinterpret_cast<const char*>(PageBuffer.data() + lastAt);
    std::string text(q, strnlen(q, at - lastAt));
    int64_t value = 0;
    if (text.empty() || !CheckColumnValue(last, KIND_TEXT, value, text, row.Sizes[last])) return nullptr;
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

uint32_t CCarver::FreedInteriorCellAt(uint64_t page, uint32_t first, uint32_t end) const
{
    const uint32_t header = page == 1 ? 100 : 0;
    const auto usable = static_cast<uint32_t>(PageSize - ReservedBytes);
    if (PageBuffer.size() < PageSize || header + 12 > usable || PageBuffer[header] != 5) return UINT32_MAX;
    const uint8_t* b = PageBuffer.data();
    const uint32_t pointers = header + 12, cells = BigEndian16(b + header + 3);
    if (pointers + 2 * cells > usable) return UINT32_MAX;
    // An interior cell is a child page number and a rowid: freed alone, its block is the cell, its
    // header over the page number and the rowid's varint behind it, to the block's end. The block
    // it names lies behind it.
    auto freedCell = [&](uint32_t s, uint32_t& next) {
        if (s + 5 > usable) return false;
        const uint32_t size = BigEndian16(b + s + 2);
        if (size < 5 || size > 13 || s + size > usable) return false;
        for (uint32_t i = s + 4; i + 1 < s + size; ++i)
            if ((b[i] & 0x80) == 0) return false;
        if (size < 13 && (b[s + size - 1] & 0x80) != 0) return false;
        next = BigEndian16(b + s);
        return next >= s + size && next + 4 <= usable;
    };
    // What the named block became: a block of the chain, or a cell written there since.
    auto known = [&](uint32_t at) {
        for (uint32_t i = 0; i < cells; ++i)
            if (BigEndian16(b + pointers + 2 * i) == at) return true;
        bool chain = false;
        WalkFreeChain(b, PageSize, header, [&](uint32_t block, uint32_t) { chain = chain || block == at; });
        return chain;
    };
    for (uint32_t s = first; s < end && s + 4 <= usable; ++s) {
        uint32_t next = 0;
        if (!freedCell(s, next)) continue;
        // The blocks named in turn, through further freed cells (the content area's start may
        // have moved up past them since), reach one the page still knows.
        for (int hops = 0; hops < 16; ++hops) {
            if (known(next)) return s;
            if (!freedCell(next, next)) break;
        }
    }
    return UINT32_MAX;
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
    ReadStaleHeaders(page);
    // A table's interior page that was a leaf keeps stale rows in its gap, and its own cells,
    // written from its end down and freed, leave their block headers among their values.
    if (BlockEnds.empty()) return FreedInteriorCellAt(page, first, std::min(end, static_cast<uint32_t>(PageSize)));
    if (ColumnCount <= 0 || end > PageSize || PageBuffer.size() < PageSize) return UINT32_MAX;
    uint32_t found = UINT32_MAX;
    for (uint32_t chunk = first / kStaleChunk; chunk * kStaleChunk < end && found == UINT32_MAX; ++chunk) {
        auto [h, last] = StaleHeadersIn(chunk);
        for (; h != last && found == UINT32_MAX; ++h) {
            if (h->At < first) continue;
            if (h->At >= end) break;
            // One that ends where the row's own block does heads a cell taken from that block after
            // the row was freed, wherever that is.
            const bool ownBlock = h->Stop == blockEnd;
            if (!h->Usable || (!h->Ends() && !ownBlock)) continue;
            if (HeadsCell(*h, ownBlock)) found = h->At;
        }
    }
    return found;
}

SCarvedRow* CCarver::PartBeforeLaterRow(const SCarvedRow& row, uint64_t offset, uint64_t end, uint64_t contents,
                                        uint64_t at)
{
    if (Options.LaterWrite == ELaterWrite::CutText) return CutAtLaterCell(row, offset, end, at);
    if (KeepsColumnsBefore(Options.LaterWrite) && contents != 0) return ColumnsBefore(row, contents, at);
    return nullptr;
}

SCarvedRow* CCarver::ColumnsBefore(const SCarvedRow& row, uint64_t start, uint64_t at)
{
    const int n = row.ColumnCount;
    // Serial types written over, or contents that go on to overflow pages (start 0).
    if (start == 0 || at < start) return nullptr;
    // A value held by its serial type alone (NULL, 0, 1, an empty text) stays the row's own; so
    // does the head of a blob `at` lies inside, where the pass asks for it.
    const bool blobHead = Options.LaterWrite == ELaterWrite::ColumnsBeforeAndBlobHead;
    std::vector<bool> own(static_cast<size_t>(n));
    int cut = -1;
    size_t head = 0;
    for (uint64_t i = 0, pos = start; i < static_cast<uint64_t>(n); pos += row.Sizes[i++]) {
        own[i] = row.Sizes[i] == 0 || pos + row.Sizes[i] <= at;
        if (!own[i] && blobHead && pos < at && row.Kind(static_cast<int>(i)) == KIND_BLOB) {
            own[i] = true;
            cut = static_cast<int>(i);
            head = static_cast<size_t>(at - pos);
        }
    }
    SCarvedRow* kept = CopyOwnColumns(
        row, [&](int i) { return own[static_cast<size_t>(i)]; },
        [&](int i) { return i == cut ? row.Blob(i).substr(0, head) : row.Blob(i); });
    // Where every stored value lay from `at` on, no record is left.
    if (kept && !KeepsAStoredValue(*kept)) {
        delete kept;
        return nullptr;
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
        LaterLeadStart = LaterStarts.empty() ? UINT32_MAX : LeadLeftBefore(LaterStarts.back(), lowestEnd, lowest);
        if (!LaterStarts.empty() && LaterLeadStart == UINT32_MAX)
            LaterLeadStart = CellLeftBefore(LaterStarts.back(), lowestEnd, lowest);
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

uint32_t CCarver::LeadLeftBefore(uint32_t cell, uint32_t cellEnd, uint32_t lowest) const
{
    if (PageBuffer.size() < PageSize || cellEnd > PageSize || cell >= cellEnd) return UINT32_MAX;
    const uint8_t* b = PageBuffer.data();
    const uint64_t whole = PageSize - ReservedBytes - 35;  // the largest payload a page keeps whole
    const auto n = static_cast<uint64_t>(ColumnCount);
    uint64_t payload = 0, rowId = 0;
    const int a = GetVarint(b + cell, static_cast<int>(cellEnd - cell), payload);
    const int r =
        a > 0 ? GetVarint(b + cell + a, static_cast<int>(cellEnd - cell - static_cast<uint32_t>(a)), rowId) : -1;
    // Only a rowid of two bytes or more has a first byte to compare.
    if (r < 2) return UINT32_MAX;
    const auto rowIdBytes = static_cast<uint32_t>(r);
    const uint8_t* rowIdAt = b + cell + a;
    // A payload length of up to three bytes (one a page keeps whole), then one byte of the rowid
    // at least, up to all of them.
    uint32_t found = UINT32_MAX;
    for (uint32_t s = cell; s-- > lowest && cell - s <= 3 + rowIdBytes;) {
        if (b[s] == 0x80) continue;  // SQLite writes no varint with a zero group first
        uint64_t length = 0;
        const int l = GetVarint(b + s, static_cast<int>(cell - s), length);
        if (l <= 0 || s + static_cast<uint32_t>(l) >= cell) continue;
        const uint32_t seen = cell - s - static_cast<uint32_t>(l);  // rowid bytes in front of the cell
        if (seen > rowIdBytes || length > whole || length < n + 1) continue;
        const uint8_t* id = b + s + l;
        if (!std::equal(id, id + std::min(seen, rowIdBytes - 1), rowIdAt)) continue;
        if (seen == rowIdBytes && (id[seen - 1] & 0x80) != 0) continue;
        if (s + static_cast<uint64_t>(l) + rowIdBytes + length == cellEnd) found = s;
    }
    if (found != UINT32_MAX) return found;
    // Or its whole lead and the first bytes of its header: the later cell took the rest of the
    // header. Its payload reaches cellEnd exactly behind its lead, its header runs on past `cell`,
    // and the header length and the serial types in front of `cell` (four at least, or all but one
    // of fewer) are this table's, their contents within the payload.
    const uint64_t least = std::min<uint64_t>(4, n - 1);
    for (uint32_t s = cell; s-- > lowest && cell - s <= 15 + 9 * n;) {
        if (b[s] == 0x80 || (b[s] < 0x80 && b[s] < n + 1)) continue;  // (most positions end here)
        uint64_t length = 0, id = 0, headerLen = 0;
        const int l = GetVarint(b + s, static_cast<int>(cell - s), length);
        if (l <= 0 || length > whole || length < n + 1) continue;
        const int i = GetVarint(b + s + l, static_cast<int>(cell - s - static_cast<uint32_t>(l)), id);
        if (i <= 0) continue;
        const uint32_t header = s + static_cast<uint32_t>(l + i);
        if (header >= cell || header + length != cellEnd) continue;
        const int h = GetVarint(b + header, static_cast<int>(cell - header), headerLen);
        if (h <= 0 || headerLen < n + 1 || headerLen > length || header + headerLen <= cell) continue;
        uint64_t pos = header + static_cast<uint64_t>(h), content = 0;
        int column = 0;
        bool fits = true;
        for (; column < ColumnCount && pos < cell && fits; ++column) {
            uint64_t serial = 0;
            const int m = GetVarint(b + pos, static_cast<int>(cell - pos), serial);
            if (m < 0) break;  // the last one runs into the later cell
            EValueKind kind;
            content += GetSerialTypeSize(serial, kind);
            pos += static_cast<uint64_t>(m);
            fits = serial != 10 && serial != 11 && (!TableHasRules || ((KindMasks[column] >> kind) & 1u)) &&
                   headerLen + content <= length;
        }
        if (fits && static_cast<uint64_t>(column) >= least) found = s;
    }
    return found;
}

uint32_t CCarver::CellLeftBefore(uint32_t cell, uint32_t cellEnd, uint32_t lowest) const
{
    if (PageBuffer.size() < PageSize || cellEnd > PageSize || cell >= cellEnd || ColumnCount < 1) return UINT32_MAX;
    const uint8_t* b = PageBuffer.data();
    const uint64_t whole = PageSize - ReservedBytes - 35;  // the largest payload a page keeps whole
    const auto n = static_cast<uint64_t>(ColumnCount);
    // The nearest in front of the cell (the later cell may have taken some of its values, or all).
    for (uint32_t s = cell; s-- > lowest;) {
        if (b[s] == 0x80 || (b[s] < 0x80 && b[s] < n + 1)) continue;  // (most positions end here)
        uint64_t length = 0, id = 0, headerLen = 0;
        const int l = GetVarint(b + s, static_cast<int>(cell - s), length);
        if (l <= 0 || length > whole || length < n + 1) continue;
        const int i = GetVarint(b + s + l, static_cast<int>(cell - s - static_cast<uint32_t>(l)), id);
        if (i <= 0) continue;
        const uint32_t header = s + static_cast<uint32_t>(l + i);
        if (header >= cell || header + length != cellEnd) continue;
        const int h = GetVarint(b + header, static_cast<int>(cell - header), headerLen);
        if (h <= 0 || headerLen < n + 1 || headerLen > length || header + headerLen > cell) continue;
        // Every serial type of this table, ending at the header's length, their contents filling
        // the payload exactly.
        const uint64_t typesEnd = header + headerLen;
        uint64_t pos = header + static_cast<uint64_t>(h), content = 0;
        int column = 0;
        for (; column < ColumnCount; ++column) {
            uint64_t serial = 0;
            const int m = pos < typesEnd ? GetVarint(b + pos, static_cast<int>(typesEnd - pos), serial) : -1;
            if (m < 0 || serial == 10 || serial == 11) break;
            EValueKind kind;
            content += GetSerialTypeSize(serial, kind);
            if (TableHasRules && !((KindMasks[column] >> kind) & 1u)) break;
            pos += static_cast<uint64_t>(m);
        }
        if (column == ColumnCount && pos == typesEnd && headerLen + content == length) return s;
    }
    return UINT32_MAX;
}

bool CCarver::ChainBlockAt(uint64_t page, uint32_t at)
{
    ReadFreeChain(page);
    const auto it = std::lower_bound(FreeChain.begin(), FreeChain.end(), std::make_pair(at, uint32_t(0)));
    return it != FreeChain.end() && it->first == at;
}

bool CCarver::FreedRowAt(uint64_t page, uint32_t s, bool overflow)
{
    // A freed cell whose first bytes its free-block header took, the header one SQLite may have
    // written (ReadStaleHeaders): told from bytes that only look like a header by where its block
    // ends, the block it names, or a whole record header behind it in the gap.
    ReadStaleHeaders(page);
    if (s >= PageSize) return false;
    const auto [in, last] = StaleHeadersIn(s / kStaleChunk);
    const SStaleHeader* h = std::find_if(in, last, [s](const SStaleHeader& e) { return e.At == s; });
    if (h == last || !h->Freed()) return false;
    ProbedRow = false;
    for (uint32_t skip = 0; skip < 14 && !ProbedRow; ++skip) {
        uint32_t at = s;
        if ((overflow ? ParseFreeBlock(page, at, skip) : FreeBlockForms(page, at, skip)) != CARVE_MORE_SKIP) break;
    }
    return ProbedRow;
}

uint32_t CCarver::LaterRowOver(uint64_t page, uint32_t first, uint32_t below, uint64_t end)
{
    if (PageBuffer.size() < PageSize || below > PageSize || ProbingRows) return UINT32_MAX;
    // A cell whose own payload length, rowid and header hold, not on bytes the page wrote later
    // still: one the cell driver read.
    const std::span<const uint32_t> cells = CellsReadOn(page);
    ProbingRows = true;
    const uint32_t at = pagemodel::LaterRowOver({PageBuffer.data(), PageSize}, cells, ColumnCount, first, below, end,
                                                [&](uint32_t s) { return FreedRowAt(page, s, false); });
    ProbingRows = false;
    return at;
}

uint32_t CCarver::HeaderAmongSerialTypes(uint32_t types, uint32_t typesEnd) const
{
    if (PageBuffer.size() < PageSize || typesEnd > PageSize || ColumnCount <= 0) return UINT32_MAX;
    const uint8_t* b = PageBuffer.data();
    const auto least = static_cast<uint32_t>(ColumnCount) + 1;  // a byte per serial type and the length's
    for (uint64_t h = uint64_t(types) + 1; h < typesEnd; ++h) {
        const uint32_t length = b[h];
        if (length >= 0x80 || length < least || h + length > PageSize || b[h + 1] >= 0x80) continue;
        uint64_t pos = h + 2;
        bool fits = true;
        for (int i = 1; i < ColumnCount && fits; ++i) {
            uint64_t serial = 0;
            const int k = pos < h + length ? GetVarint(b + pos, static_cast<int>(PageSize - pos), serial) : -1;
            EValueKind kind = KIND_NONE;
            fits = k > 0 && serial != 10 && serial != 11 && GetSerialTypeSize(serial, kind) <= PageSize &&
                   (i > LastKindColumn || ((KindMasks[i] >> kind) & 1u));
            pos += static_cast<uint64_t>(std::max(k, 0));
        }
        if (fits && pos == h + length) return static_cast<uint32_t>(h);
    }
    return UINT32_MAX;
}

uint32_t CCarver::CutHeaderLead(uint32_t first, uint64_t h, uint32_t block) const
{
    const uint64_t usable = PageSize - ReservedBytes;
    const auto n = static_cast<uint64_t>(ColumnCount);
    if (block == UINT32_MAX || block >= first || PageBuffer.size() < PageSize || ColumnCount < 2 ||
        LaterExtents.empty() || h + n + 1 > usable)
        return UINT32_MAX;
    const uint8_t* b = PageBuffer.data();
    if (b[h] == 0x80) return UINT32_MAX;  // SQLite writes no varint with a zero group first
    uint64_t headerLen = 0;
    const int c = GetVarint(b + h, static_cast<int>(usable - h), headerLen);
    if (c < 0 || headerLen < n + static_cast<uint64_t>(c) || h + headerLen > usable) return UINT32_MAX;
    // The first byte of the header written later: behind column 0's serial type at least.
    const auto e = std::partition_point(LaterExtents.begin(), LaterExtents.end(),
                                        [h](const std::pair<uint32_t, uint32_t>& x) { return x.second <= h; });
    if (e == LaterExtents.end() || e->first >= h + headerLen || e->first <= h + static_cast<uint64_t>(c))
        return UINT32_MAX;
    const uint64_t later = e->first;
    uint64_t pos = h + static_cast<uint64_t>(c);
    int read = 0;
    for (; read < ColumnCount && pos < later; ++read) {
        uint64_t serial = 0;
        const int m = GetVarint(b + pos, static_cast<int>(later - pos), serial);
        if (m < 0) break;  // it runs into the later bytes
        if (serial == 10 || serial == 11) return UINT32_MAX;
        EValueKind kind;
        GetSerialTypeSize(serial, kind);
        if (TableHasRules && !((KindMasks[read] >> kind) & 1u)) return UINT32_MAX;
        pos += static_cast<uint64_t>(m);
    }
    if (read == 0 || read == ColumnCount) return UINT32_MAX;  // (a whole header is another reading's)
    // The blocks whose header lies over the row's lead, in front of its values (as
    // pagemodel::BlockOverLead finds them), each as far as it reaches behind h.
    for (uint32_t at = block; at + 4 <= first; ++at) {
        const uint32_t next = BigEndian16(b + at), size = BigEndian16(b + at + 2);
        if (size < 4 || at + size > usable || at + size <= h + headerLen) continue;
        if (next != 0 && (next < at + size || next + 4 > usable)) continue;
        const uint64_t payload = at + size - h;                      // the header and contents the lead names
        if (payload > usable - 35 || headerLen > payload) continue;  // (no overflow: the cell ends on the page)
        // The payload length as SQLite writes it, then a rowid ending at h.
        uint8_t length[rawbytes::kSqliteVarintMaxBytes];
        const auto a = static_cast<int>(rawbytes::PutSqliteVarint(payload, length));
        for (uint64_t r = 9; r >= 1; --r) {  // the longest rowid first: the lowest start
            if (h < first + r + static_cast<uint64_t>(a)) continue;
            const uint64_t s = h - r - static_cast<uint64_t>(a);
            if (std::memcmp(b + s, length, static_cast<size_t>(a)) != 0 || b[s + a] == 0x80) continue;
            uint64_t rowId = 0;
            if (GetVarint(b + s + a, static_cast<int>(r), rowId) == static_cast<int>(r) && rowId != 0)
                return static_cast<uint32_t>(s);
        }
    }
    return UINT32_MAX;
}

uint32_t CCarver::LaterLeadAcross(uint32_t first, uint32_t end, uint32_t block)
{
    if (PageBuffer.size() < PageSize || ColumnCount <= 0 || first >= end) return UINT32_MAX;
    const uint8_t* b = PageBuffer.data();
    const uint64_t usable = PageSize - ReservedBytes;
    const auto n = static_cast<uint64_t>(ColumnCount);
    if (uint64_t(end) + 4 > usable) return UINT32_MAX;
    // The cell behind the row may have been freed since: the block header SQLite wrote over its
    // lead takes the four bytes from end, and the last of them may read as a header length.
    const uint32_t next = BigEndian16(b + end), size = BigEndian16(b + end + 2);
    if (size >= 4 && end + size <= usable && (next == 0 || (next >= end + size && next + 4 <= usable)))
        return UINT32_MAX;
    // A record header of this table at h: its payload (header and contents), or 0.
    auto payloadAt = [&](uint64_t h) -> uint64_t {
        if (h + n + 1 > usable || b[h] == 0x80) return 0;  // SQLite writes no varint with a zero group first
        uint64_t headerLen = 0;
        const int c = GetVarint(b + h, static_cast<int>(usable - h), headerLen);
        if (c < 0 || headerLen < n + static_cast<uint64_t>(c) || h + headerLen > usable) return 0;
        size_t typesEnd = 0;  // (most positions fail here, where the index tells)
        if (ChainsReady && IndexedTypesEnd(h + static_cast<uint64_t>(c), static_cast<uint32_t>(n), typesEnd) &&
            typesEnd != h + headerLen)
            return 0;
        uint64_t pos = static_cast<uint64_t>(c), content = 0;
        if (!ReadSerialTypes(b + h, headerLen, 0, pos, content, headerLen, PageSize * 4096, UINT64_MAX, true) ||
            pos != headerLen)
            return 0;
        return headerLen + content;
    };
    // The cell behind the row, whole: its payload length and rowid from end, then its header (whose
    // first bytes may read as another header too).
    uint64_t payload = 0, rowId = 0;
    const int a = GetVarint(b + end, static_cast<int>(usable - end), payload);
    const int r = a > 0 ? GetVarint(b + end + a, static_cast<int>(usable - end - static_cast<uint64_t>(a)), rowId) : -1;
    if (r > 0 && payload != 0 && payloadAt(end + static_cast<uint64_t>(a + r)) == payload) return UINT32_MAX;
    // A header within three bytes behind end leaves no room for a lead of its own (a payload
    // length and a rowid) there: its lead began on the row's bytes, as far before it as its payload
    // length and a rowid of nine bytes reach.
    for (uint64_t h = end; h < uint64_t(end) + 4; ++h) {
        uint64_t lead = 9;
        for (uint64_t p = payloadAt(h); p != 0 && lead < 18; p >>= 7) ++lead;
        if (lead > 9) return static_cast<uint32_t>(std::max<uint64_t>(first, h > lead ? h - lead : 0));
        const uint32_t s = CutHeaderLead(first, h, block);
        if (s < end) return s;
    }
    // A cell whole by its own header a few bytes behind end, in front of which a larger cell taken
    // from the end of one block before it left its lead over the row's last bytes.
    const uint64_t whole = PageSize - ReservedBytes - 35;
    for (uint64_t c = uint64_t(end) + 1; c <= uint64_t(end) + 12 && c + 2 < usable; ++c) {
        const int l = GetVarint(b + c, static_cast<int>(usable - c), payload);
        const int id =
            l > 0 ? GetVarint(b + c + l, static_cast<int>(usable - c - static_cast<uint64_t>(l)), rowId) : -1;
        if (id < 2 || payload > whole || c + static_cast<uint64_t>(l + id) + payload > usable ||
            payloadAt(c + static_cast<uint64_t>(l + id)) != payload)
            continue;
        const uint32_t s = LeadLeftBefore(static_cast<uint32_t>(c),
                                          static_cast<uint32_t>(c + static_cast<uint64_t>(l + id) + payload), first);
        if (s < end) return s;
    }
    return UINT32_MAX;
}
