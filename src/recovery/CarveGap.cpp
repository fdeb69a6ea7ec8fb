// The carving engine on the room behind the cell pointers: stale rows whose lead the pointer array
// (or a trunk page's list of pages) took.

#include <bit>

#include "CarvingInline.h"
#include "backup/PageDecoding.h"

bool CCarver::TrunkOfFreeList(uint64_t page)
{
    if (!TrunksRead) {
        TrunksRead = true;
        Trunks.clear();
        std::vector<uint8_t> buf;
        std::unordered_set<uint64_t> seen;
        WalkFreeList(
            buf,
            [&](uint64_t trunk) {
                if (trunk < 2 || !seen.insert(trunk).second) return false;
                Trunks.push_back(trunk);
                return true;
            },
            [](uint64_t, const uint8_t*) {});
        std::sort(Trunks.begin(), Trunks.end());
    }
    return std::binary_search(Trunks.begin(), Trunks.end(), page);
}

void CCarver::CarveRowsUnderCellPointers(uint64_t page, bool tables)
{
    TakenPage = page;
    TakenSpans.clear();
    if (tables) BuildChains(page);
    ParseRowsUnderCellPointers(page);
    ChainsReady = false;
}

bool CCarver::RoomUnderPointers(uint64_t page, SRoomUnderPointers& r)
{
    const int n = ColumnCount;
    if (n < 2 || PageBuffer.size() != PageSize) return false;
    const uint8_t* b = PageBuffer.data();
    btreepage::SPageHeader h;
    r.Leaf = btreepage::ReadHeader(b, static_cast<uint32_t>(PageSize), btreepage::HeaderOffset(page), h) &&
             h.Type == btreepage::LEAF_TABLE;
    // A page of the free list's trunk was a leaf before: its list of pages (behind the next trunk
    // and their count) took the leaf's header, pointers and the first bytes of its rows.
    const uint64_t usable = PageSize - ReservedBytes;
    pagemodel::STrunkPage trunk;
    if (r.Leaf) {
        r.Room = h.Pointers + 2 * h.Cells;
        r.End = h.ContentStartWithin(usable);
    } else {
        if (page == 1) return false;
        trunk = pagemodel::ReadTrunkPage(ModelBytes(), static_cast<uint32_t>(usable), PageCount);
        if (!trunk.Valid || !TrunkOfFreeList(page)) return false;
        r.Room = trunk.List.End;
        r.End = static_cast<uint32_t>(usable);
    }
    const uint32_t room = r.Room;
    if (room + static_cast<uint32_t>(n) >= r.End || (r.Leaf && b[room] == 0 && b[room + 1] == 0 && b[room + 2] == 0))
        return false;
    // The array (the list) may have reached further before, leaving stale pointers (page numbers)
    // behind it: the row's bytes go on behind the last, and a reading of a header length may begin
    // behind its lead's last bytes too. Which words those are is the page model's (StalePointers,
    // ReadTrunkPage).
    r.Last = room + 1;  // the last position a reading without its header length may begin at
    const pagemodel::SSpan words = r.Leaf ? StaleWordsOf(page) : trunk.StaleLeaves;
    if (words.End > room) r.Last = words.End + 1;
    // Columns 1.. whose serial type their rule tells: where the pointers took theirs too, the rest
    // of the header still tells every value.
    int told = 1;  // columns 1..told-1 are told
    EValueKind kind = KIND_NONE;
    uint64_t size = 0;
    r.ToldBefore = {};
    for (; told < n && told < SRoomUnderPointers::kMostTold && ToldByRule(told, kind, size); ++told)
        r.ToldBefore[told + 1] = r.ToldBefore[told] + size;
    r.Told = told;
    return true;
}

bool CCarver::ToldByRule(int column, EValueKind& kind, uint64_t& size) const
{
    // A number of one width or constant, a rowid alias's NULL, or a text or blob of one length.
    const SColumnRule* rule = column < static_cast<int>(ColumnPlans.size()) ? ColumnPlans[column].Rule : nullptr;
    if (!rule) return false;
    const uint32_t kinds = rule->Kinds & ~KindBit(KIND_NONE), numbers = kinds & KINDS_NUMBER;
    if (numbers == kinds && numbers != 0 && (numbers & (numbers - 1)) == 0) {
        static constexpr uint8_t kSerial[] = {0, 0, 8, 9, 1, 2, 3, 4, 5, 6, 7};  // by kind
        kind = static_cast<EValueKind>(std::countr_zero(numbers));
        size = rawbytes::SerialTypeSize(kSerial[kind], kind);
        return true;
    }
    if (!(rule->Tests & TEST_LENGTH) || rule->Arg < 0 || (rule->Kinds & ~KINDS_TEXT_OR_BLOB) != 0 ||
        (rule->Kinds & KINDS_TEXT_OR_BLOB) == 0)
        return false;
    kind = (rule->Kinds & KINDS_TEXT) ? KIND_TEXT : KIND_BLOB;
    size = static_cast<uint64_t>(rule->Arg);
    return true;
}

void CCarver::ParseRowsUnderCellPointers(uint64_t page)
{
    SRoomUnderPointers r;
    if (!RoomUnderPointers(page, r)) return;
    const int n = ColumnCount;
    const uint8_t* b = PageBuffer.data();
    const uint32_t h = btreepage::HeaderOffset(page);
    const bool leaf = r.Leaf;
    const uint32_t room = r.Room, end = r.End, last = r.Last;
    LaterBytesFor later(*this, page);
    // Another reading of the row's bytes was taken: a cell among them, or a free block whose
    // header lay on the row's lead or serial types. (One whose header lies among its values read
    // bytes behind them: the row's values end where a cell begins.)
    auto taken = [&](uint32_t values, uint32_t to) {
        if (TakenPage != page) return false;
        for (const auto& [from, upTo] : TakenSpans)
            if (from == upTo ? from + 17 >= room && from < values : from < to && room <= upTo) return true;
        return false;
    };
    auto cellAt = [&](uint32_t at) {
        for (uint32_t i = h + 8; leaf && i < room; i += 2)
            if (BigEndian16(b + i) == at) return true;
        return false;
    };
    const int told = r.Told;
    const auto& toldBefore = r.ToldBefore;
    SViewReadings readings(*this, page);
    // One reading at `at`: the serial types of columns first.. from pos (behind a header length
    // ending at headerEnd, 0: none; columns 1..first-1 told), then the values. Readings that give
    // the same values are one; two rows that differ give none.
    SCarvedRow* row = nullptr;
    uint32_t values = 0, valuesEnd = 0, from = 0;
    bool twice = false;
    const bool chains = ChainsReady;
    // The chain tables refuse most readings without reading their serial types one by one (one
    // that does not decode, values past the gap, a header length ending elsewhere, a kind the rules
    // refuse); where they do not tell, ReadSerialTypes does.
    auto refused = [&](uint64_t pos, int first, uint64_t headerEnd) {
        SChainEnd chain;
        return chains && IndexedChain(pos, static_cast<uint32_t>(n - first), chain) &&
               (!chain.Ok || chain.End + chain.Sum + toldBefore[first] > end || (headerEnd && chain.End != headerEnd) ||
                !KindsFitInLine(pos, first));
    };
    auto read = [&](uint32_t at, int first, uint64_t pos, uint64_t headerEnd) {
        uint64_t content = 0;
        if (!ReadSerialTypes(b, PageSize, first, pos, content, headerEnd ? headerEnd : end, end, end, true)) return;
        // The told columns into the scratch, by their rules.
        for (int i = 0; i < first; ++i) {
            EValueKind kind = KIND_NONE;
            ColumnSizes[i] = 0;
            if (i > 0) ToldByRule(i, kind, ColumnSizes[i]);
            ColumnKinds[i] = kind;
        }
        content += toldBefore[first];
        if ((headerEnd && pos != headerEnd) || pos + content > end) return;
        const auto e = static_cast<uint32_t>(pos + content);
        if (row && values == pos && valuesEnd == e) return;  // the same row
        if (View.WrittenOver(at, e) || taken(static_cast<uint32_t>(pos), e)) return;
        // Its values end at the room's end, or where a cell, a chain block, a cell's lead or a freed
        // cell of the table (read from its block header as the free-block driver reads one, a cell
        // with overflow pages too) begins.
        if (e != end && !cellAt(e) && !ChainBlockAt(page, e) &&
            !pagemodel::CellLeadAt(ModelBytes(), e, RecordShape()) &&
            !(e + static_cast<uint64_t>(n) + 3 <= PageSize && PageView(page).FreedRowAt(e, true, readings)) &&
            !PageView(page).FreedInGapAt(e))
            return;
        SCarvedRow* built = BuildRecord(page, b + pos, e - pos, first == 0 ? n : n - 1);
        if (!built) return;
        if (row) {
            delete built;
            twice = true;
            return;
        }
        row = built;
        values = static_cast<uint32_t>(pos);
        valuesEnd = e;
        from = at;
    };
    // (The last bytes of the lead, the rowid's, end in a byte below 0x80. The block header SQLite
    // writes over a freed cell took its first four, so no more than a few are left of it.)
    constexpr uint32_t kLeadLeft = 4;
    for (uint32_t at = room; at <= last + kLeadLeft && at < end && !twice; ++at) {
        uint64_t headerLen = 0;
        const int m = GetVarint(b + at, static_cast<int>(PageSize - at), headerLen);
        if (m > 0 && headerLen > static_cast<uint64_t>(n) && headerLen < end - at && (at <= last || b[at - 1] < 0x80) &&
            !refused(at + static_cast<uint64_t>(m), 0, at + headerLen))
            read(at, 0, at + static_cast<uint64_t>(m), at + headerLen);
        if (at > last) continue;
        // Every form below reads at least the serial types of the last one: where those do not
        // decode, or their values alone pass the gap, none reads.
        const int most = std::min(told, n - 1);
        SChainEnd common;
        if (chains && IndexedChain(at, static_cast<uint32_t>(n - most), common) &&
            (!common.Ok || common.End + common.Sum > end))
            continue;
        for (int first = 0; first <= most; ++first)
            if (!refused(at, first, 0)) read(at, first, at, 0);
    }
    if (!row) return;
    SCarvedCell cell{1, static_cast<uint32_t>(page), from, valuesEnd};
    if (twice) {
        ExplainCell(cell, ECarveDecision::Refused, "two readings give different rows", UINT32_MAX, values);
        delete row;
        return;
    }
    ExplainCell(cell, ECarveDecision::Kept, "whole", UINT32_MAX, values);
    TakeRow(row, cell);
}
