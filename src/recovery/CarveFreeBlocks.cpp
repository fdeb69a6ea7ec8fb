// The carving engine on free blocks: the readings of a freed cell behind its block header, with
// its lost lead, and which of them becomes a row.

#include "CarvingInline.h"
#include "backup/PageDecoding.h"

uint64_t CCarver::MinOverflowFreeBlock() const
{
    const uint64_t u = PageSize - ReservedBytes;
    if (ReservedBytes + 35 >= PageSize || u < 480) return UINT64_MAX;
    // A 2-byte payload length and 1-byte rowid, the least local part, the first overflow page.
    return 3 + btreepage::SPayloadSplit(u, true).MinLocal + 4;
}

int CCarver::ParseOverflowFreeBlock(uint64_t page, uint32_t& offset, uint64_t blockSize, SFreedRowQuery* query)
{
    if (blockSize < MinOverflowFreeBlock() || ColumnCount <= 0 || offset + blockSize > PageSize)
        return Refuse(CARVE_MORE_SKIP, ERefusal::BlockSizeUnfit, page, offset, offset + 2);
    const uint64_t n = static_cast<uint64_t>(ColumnCount);
    const uint64_t u = PageSize - ReservedBytes;
    const uint8_t* b = PageBuffer.data();
    const uint64_t blockEnd = offset + blockSize;  // within the page (ParseFreeBlock checked)
    // The header SQLite wrote names the next free block of the page, which lies behind this one
    // (blocks closer than 4 bytes are merged), or none.
    const uint64_t next = BigEndian16(b + offset);
    if (next != 0 && (next < blockEnd || next + 4 > PageSize))
        return Refuse(CARVE_MORE_SKIP, ERefusal::NoOverflowReading, page, offset, offset);
    // lead: the payload length (2 to 4 bytes with overflow pages) and rowid (1 to 9) varints, the
    // block header over their first four. Surviving rowid bytes (from offset + 4) have their top
    // bit but the last, so besides 3 and 4 (none survived) only the lead ending at the first byte
    // without its top bit holds.
    uint64_t tailLead = 5;
    while (tailLead <= 13 && offset + tailLead - 1 < blockEnd && (b[offset + tailLead - 1] & 0x80)) ++tailLead;
    const bool chains = ChainsReady;
    for (const uint64_t lead : {uint64_t(3), uint64_t(4), tailLead}) {
        if (lead > 13) break;
        const uint64_t start = offset + lead;  // the payload's first byte: the header length
        if (start + n + 4 > blockEnd) break;
        // The header length: read, or (lead 3) lost with the block header when it took one byte,
        // or cut to its last byte when it took two.
        for (int lostForm = 0; lostForm < (lead == 3 ? 2 : 1); ++lostForm) {
            uint64_t headerLen = 0, pos = 0;
            if (lead > 3) {
                const int c = GetVarint(b + start, static_cast<int>(PageSize - start), headerLen);
                if (c < 0 || headerLen < n + static_cast<uint64_t>(c) || headerLen > blockSize) continue;
                pos = static_cast<uint64_t>(c);
            } else if (lostForm == 0) {
                pos = 1;  // one byte: the header is shorter than 128 bytes
            } else {
                if (b[start + 1] & 0x80) continue;
                pos = 2;
            }
            const uint64_t maxHeader = lead > 3 ? headerLen : (lostForm == 0 ? 127 : 16383);
            // Where the chain tables know the n serial types' end, the header length (and, with
            // every content size known, the payload) they give refuses most tries unread.
            if (chains) {
                size_t end = 0;
                if (IndexedTypesEnd(static_cast<size_t>(start + pos), static_cast<uint32_t>(n), end)) {
                    const uint64_t len = end - start;
                    if (lead > 3
                            ? len != headerLen
                            : (lostForm == 0 ? len > 127 : (len < 128 || len > 16383 || (len & 0x7F) != b[start + 1])))
                        continue;
                    SChainEnd e;
                    if (IndexedChain(static_cast<size_t>(start + pos), static_cast<uint32_t>(n), e) && e.Ok &&
                        e.Sum <= PageSize && len + e.Sum <= u - 35)
                        continue;
                }
            }
            uint64_t content = 0;
            if (!ReadSerialTypes(b + start, blockEnd - start, 0, pos, content, maxHeader, kMaxOverflowPayload,
                                 UINT64_MAX, true))
                continue;
            if (lead > 3) {
                if (pos != headerLen) continue;
            } else {
                headerLen = pos;
                if (lostForm == 0 ? headerLen > 127 : (headerLen < 128 || (headerLen & 0x7F) != b[start + 1])) continue;
            }
            const uint64_t payload = headerLen + content;
            if (payload <= u - 35 || payload > kMaxOverflowPayload) continue;
            const uint64_t lengthBytes = payload < (uint64_t(1) << 14) ? 2 : payload < (uint64_t(1) << 21) ? 3 : 4;
            if (lengthBytes >= lead || lead - lengthBytes > 9) continue;
            const uint64_t local = btreepage::SPayloadSplit(u, true).Local(payload);
            if (local < headerLen || start + local + 4 > blockEnd) continue;
            const uint64_t pagesNeeded = (payload - local + (u - 4) - 1) / (u - 4);
            if (pagesNeeded == 0 || pagesNeeded >= PageCount) continue;
            if (!ReadOverflowChain(page, b + start, local, payload, pagesNeeded)) continue;
            SCarvedRow* row = BuildRecord(page, OverflowBytes.data() + headerLen, payload - headerLen, ColumnCount);
            if (!row) continue;
            if (View.WrittenOver(offset + 4, static_cast<uint32_t>(start + local + 4))) {
                delete row;
                continue;
            }
            return AcceptFreeBlockRow(query, page, offset, row, {offset, blockSize, lead + local + 4, nullptr, 0, {}});
        }
    }
    return Refuse(CARVE_MORE_SKIP, ERefusal::NoOverflowReading, page, offset);
}

int CCarver::ParseFreeBlock(uint64_t page, uint32_t& offset, uint32_t skip, SFreedRowQuery* query)
{
    const uint64_t n = static_cast<uint64_t>(ColumnCount);
    if (skip == 0 && ColumnCount > 0 && PageBuffer.size() == PageSize && offset + n + 3 <= PageSize) {
        const uint64_t blockSize = BigEndian16(PageBuffer.data() + offset + 2);
        if (blockSize <= PageSize - offset && blockSize >= MinOverflowFreeBlock()) {
            const int r = ParseOverflowFreeBlock(page, offset, blockSize, query);
            if (r != CARVE_MORE_SKIP) return r;
        }
    }
    return FreeBlockForms(page, offset, skip, false, query);
}

int CCarver::FreeBlockForms(uint64_t page, uint32_t& offset, uint32_t skip, bool fitJudged, SFreedRowQuery* query)
{
    const uint64_t n = static_cast<uint64_t>(ColumnCount);
    if (skip >= 14) return CARVE_NEXT;
    if (ColumnCount <= 0 || PageBuffer.size() != PageSize || offset + n + 3 > PageSize) return CARVE_END;

    const uint8_t* p = PageBuffer.data() + offset;
    const uint64_t avail = PageSize - offset;
    const uint64_t blockSize = BigEndian16(p + 2);
    if (blockSize == 0 || blockSize > avail || blockSize < n + 3)
        return Refuse(CARVE_NEXT, ERefusal::BlockSizeUnfit, page, offset, offset + 2);
    if (skip < StalePointerSkip(page, offset))
        return Refuse(CARVE_MORE_SKIP, ERefusal::StalePointersOverLead, page, offset, offset + 4);
    // A refused reading: the next skip count; one that filled the block exactly: the next offset,
    // unless a later reading may be the block's (WholeReadingAfter's, or for the forms that lose
    // column 0, one of more lost bytes that keeps its header length).
    auto refused = [&](bool exact, bool byKinds = false) {
        if (!exact) return int(CARVE_MORE_SKIP);
        if (Options.Column0 == EColumn0::ReadFirst) {
            const int r = WholeReadingAfter(page, offset, skip, blockSize, query);
            if (r != CARVE_MORE_SKIP) return r;
        } else if (pagemodel::HeaderKeptBehind(ModelBytes(), ColumnCount, offset, skip)) {
            return int(CARVE_MORE_SKIP);
        }
        if (!query) RefusedFillEnded = byKinds;
        return int(CARVE_NEXT);
    };
    // A kind no rule accepts refuses the reading as the builder would, before any value is decoded.
    auto kindRefused = [&](uint64_t used) {
        Refuse(0, ERefusal::KindNotTaken, page, offset, static_cast<uint32_t>(offset + 4 + skip));
        if (used == blockSize)
            Explain(page, offset, ECarveDecision::Refused, "a serial type no rule accepts", 0, offset + used);
        return refused(used == blockSize, true);
    };

    // The four bytes of the free-block header and `skip` more bytes hid the payload length, the
    // rowid, the header length and column 0's serial type; the serial types of columns 1.. follow.
    // With EColumn0::ReadFirst the forms that kept column 0's type are tried first.
    if (Options.Column0 == EColumn0::ReadFirst) {
        const int r = ParseWholeFreeBlock(page, offset, skip, blockSize, query);
        if (r != CARVE_MORE_SKIP) return r;
    }
    if (skip > 0 && (4 + static_cast<uint64_t>(skip) > avail || !LostLeadEndsWhole(p, skip)))
        return Refuse(CARVE_MORE_SKIP, ERefusal::LostLeadUnreadable, page, offset, offset + 3 + skip);
    ColumnKinds[0] = KIND_NONE;
    ColumnSizes[0] = 0;
    uint64_t pos = 4 + static_cast<uint64_t>(skip);
    uint64_t content = 0;
    const bool chains = ChainsReady && ColumnCount > 1;
    if (chains && fitJudged) {
        if (!ReadJudgedTypes<false>(p, avail, 1, pos, content, blockSize))
            return Refuse(CARVE_MORE_SKIP, ERefusal::ChainRefused, page, offset, static_cast<uint32_t>(offset + pos));
    } else if (chains) {
        // Every failure of the column loop answers CARVE_MORE_SKIP, so the chain's outcome decides.
        const uint64_t at = offset + pos;
        const SChainEnd e =
            at > PageSize ? SChainEnd() : ChainAt(static_cast<size_t>(at), static_cast<uint32_t>(n - 1));
        if (!e.Ok) return Refuse(CARVE_MORE_SKIP, ERefusal::ChainRefused, page, offset, static_cast<uint32_t>(at));
        const uint64_t used = e.End - offset + e.Sum;
        if (used > blockSize)
            return Refuse(CARVE_MORE_SKIP, ERefusal::PastBlock, page, offset,
                          static_cast<uint32_t>(offset + blockSize));
        // The candidate fits: its kinds are judged.
        if (!ReadSerialTypes(p, avail, 1, pos, content, UINT64_MAX, blockSize, blockSize, true))
            return kindRefused(used);
    } else if (!ReadSerialTypes(p, avail, 1, pos, content, UINT64_MAX, blockSize, blockSize)) {
        return Refuse(CARVE_MORE_SKIP, ERefusal::ChainRefused, page, offset, static_cast<uint32_t>(offset + pos));
    }
    const uint64_t used = pos + content;
    if (used > blockSize)
        return Refuse(CARVE_MORE_SKIP, ERefusal::PastBlock, page, offset, static_cast<uint32_t>(offset + blockSize));
    // Without the chain tables the kinds were not judged yet.
    if (!chains)
        for (int i = 1; i <= LastKindColumn; ++i)
            if (!((KindMasks[i] >> ColumnKinds[i]) & 1u)) return kindRefused(used);
    uint32_t ownEnd = UINT32_MAX, leadBlockEnd = UINT32_MAX;
    if (!ReadFromItsLead(page, offset, skip, pos, used, blockSize, ownEnd, leadBlockEnd)) return CARVE_MORE_SKIP;
    // A row read from bytes the page wrote later is refused whatever its values: that is asked
    // first, as it costs less than decoding them.
    SLaterEvidence later;
    SCarvedRow* row = BuildFreeBlockRow(page, offset, skip, pos, used, blockSize, ColumnCount - 1, later, query);
    if (!row && used == blockSize)
        Explain(page, offset, ECarveDecision::Refused, "written over, or a value no rule accepts", offset + pos,
                offset + used, later.At);
    if (!row)
        return refused(used == blockSize,
                       used == blockSize && View.InWrittenOverRun(static_cast<uint32_t>(offset + 4 + skip)));
    return AcceptFreeBlockRow(query, page, offset, row,
                              {offset, blockSize, used, nullptr, offset + pos, later, ownEnd, leadBlockEnd});
}

bool CCarver::ReadFromItsLead(uint64_t page, uint32_t offset, uint32_t skip, uint64_t pos, uint64_t used,
                              uint64_t blockSize, uint32_t& ownEnd, uint32_t& leadBlockEnd)
{
    // Serial types holding a whole record header of the table: the reading began askew in front of
    // that row's header (stale cell pointers read as a block header, say); the row is the reading
    // from that header's serial types on.
    if (used < blockSize) {
        const uint32_t h = pagemodel::HeaderAmongSerialTypes(
            ModelBytes(), RecordShape(), static_cast<uint32_t>(offset + 4 + skip), static_cast<uint32_t>(offset + pos));
        if (h != UINT32_MAX && h + 2 < offset + 4 + 14) return Refuse(false, ERefusal::ReadAskew, page, offset, h);
    }

    // Lost bytes that survived behind the block header end in the header length: one that does not
    // fit these serial types tells a reading begun askew, in front of the block header over the
    // row's lead. The row's bytes end where that block ends (a later cell took the rest); none
    // there: no row.
    const std::span<const uint8_t> bytes = ModelBytes();
    const auto usable = static_cast<uint32_t>(PageSize - ReservedBytes);
    const auto types = static_cast<uint32_t>(offset + 4 + skip), typesEnd = static_cast<uint32_t>(offset + pos);
    if (skip >= 2 && !pagemodel::LostLeadFits(bytes, offset, types, typesEnd)) {
        ownEnd = pagemodel::BlockOverLead(bytes, usable, offset, types, typesEnd);
        if (ownEnd == UINT32_MAX) return Refuse(false, ERefusal::ReadAskew, page, offset, types);
        if (ownEnd >= offset + used) ownEnd = UINT32_MAX;
    }
    // A header naming a next block SQLite never writes (and no stale cell pointers) is a stale
    // value's bytes in front of the row, not its block's: where a header SQLite wrote lies among
    // the lost bytes over the row's lead, the row's bytes were that block's, and a cell freed
    // later from its end ends where that block ends, not where this reading's size reaches.
    const uint32_t next = BigEndian16(PageBuffer.data() + offset);
    if (skip >= 4 && next != 0 && (next < offset + blockSize || next + 4 > PageSize))
        leadBlockEnd = pagemodel::BlockOverLead(bytes, usable, offset, types, typesEnd);
    return true;
}

SCarvedRow* CCarver::BuildFreeBlockRow(uint64_t page, uint32_t offset, uint32_t skip, uint64_t pos, uint64_t used,
                                       uint64_t blockSize, int present, SLaterEvidence& later, bool query)
{
    const uint8_t* p = PageBuffer.data() + offset;
    const auto first = static_cast<uint32_t>(offset + 4 + skip),
               end = static_cast<uint32_t>(offset + (query ? pos : used));
    const auto values = static_cast<uint32_t>(offset + pos);
    later = {};
    if (!View.WrittenOver(first, end)) {
        SCarvedRow* row = BuildRecord(page, p + pos, blockSize, present);
        if (row || query || !LooksForLaterBlockHeaders(Options.LaterWrite)) return row;
        // A value a rule refuses may be a later cell's: one freed after this row's own left its
        // block header among the values (as AcceptFreeBlockRow looks for in a row it took), and the
        // columns stored before that header are the row's. (The search keeps this row's serial
        // types in the scratch.)
        later = {PageView(page).LaterBlockHeaderAt(values, static_cast<uint32_t>(offset + used),
                                                   static_cast<uint32_t>(offset + blockSize)),
                 pagemodel::EEvidence::BlockHeader};
        if (!later) return nullptr;
    } else {
        if (!query)
            later = {View.FirstReferencedByte(first, values, end, Options.LaterWrite),
                     pagemodel::EEvidence::Referenced};
        if (!later) return Refuse(nullptr, ERefusal::WrittenOver, page, offset, first);
    }
    return BuildRecordBefore(page, p + pos, blockSize, present, later.At - values);
}

const uint64_t* CCarver::ShrunkBlockEnds(uint64_t page)
{
    // The places the page view lists as block ends, without their order: read here, as most pages
    // that ask for the bits never need the view's sorted lists.
    if (ShrunkBitsPage == page) return ShrunkBits.data();
    ShrunkBitsPage = page;
    for (const uint32_t e : ShrunkBitsSet) ShrunkBits[e >> 6] = 0;
    ShrunkBitsSet.clear();
    ShrunkBits.resize(PageSize / 64 + 1);
    const auto usable = static_cast<uint32_t>(PageSize - ReservedBytes);
    auto set = [&](uint32_t e) {
        if (e >= usable) return;
        ShrunkBits[e >> 6] |= uint64_t(1) << (e & 63);
        ShrunkBitsSet.push_back(e);
    };
    if (PageBuffer.size() < PageSize) return ShrunkBits.data();
    pagemodel::ShrunkBlockEnds({PageBuffer.data(), PageSize}, page == 1 ? 1 : 0, usable, set);
    return ShrunkBits.data();
}

void CCarver::ShrunkFreeBlockRow(uint64_t page, uint32_t offset, uint64_t blockSize, uint32_t skips)
{
    if (ColumnCount < 2 || PageBuffer.size() != PageSize || offset + static_cast<uint64_t>(ColumnCount) + 3 > PageSize)
        return;
    const uint8_t* p = PageBuffer.data() + offset;
    const uint64_t avail = PageSize - offset;
    const pagemodel::SRecordShape shape = RecordShape();
    for (; skips != 0; skips &= skips - 1) {
        const auto skip = static_cast<uint32_t>(__builtin_ctz(skips));
        if (4 + skip >= blockSize) break;
        if (skip < StalePointerSkip(page, offset)) {
            Refuse(0, ERefusal::StalePointersOverLead, page, offset, offset + 4);
            continue;
        }
        // Which bytes are the row's is the page model's: its serial types within the block, its
        // values past the block's end, its own up to the block's end or a later cell's lead.
        const pagemodel::SPastBlockEnd reading = pagemodel::ReadingPastBlockEnd(
            ModelBytes(), shape, View.CellsReadOn(page), offset, static_cast<uint32_t>(blockSize), skip);
        if (!reading) {
            Refuse(0, ERefusal::ChainRefused, page, offset, offset + 4 + skip);
            continue;
        }
        if (View.WrittenOver(reading.Types, static_cast<uint32_t>(offset + blockSize))) {
            Refuse(0, ERefusal::WrittenOver, page, offset, reading.Types);
            continue;
        }
        // The decoders read the same serial types into the scratch (and tell why where they refuse).
        uint64_t pos = 4 + skip, content = 0;
        if (!ReadSerialTypes(p, avail, 1, pos, content, blockSize, avail, avail, true)) continue;
        ColumnKinds[0] = KIND_NONE;
        ColumnSizes[0] = 0;
        SCarvedRow* row = BuildRecordBefore(page, p + pos, avail - pos, ColumnCount - 1, reading.Own - reading.Values);
        if (!row) continue;
        const SLaterEvidence own = {reading.Own, reading.Own == offset + blockSize ? pagemodel::EEvidence::BlockEnd
                                                                                   : pagemodel::EEvidence::LaterCell};
        // (It answers CARVE_MORE_SKIP where it refused the row, one that keeps no stored value
        // too, and leaves the offset as it is.)
        if (AcceptFreeBlockRow(nullptr, page, offset, row,
                               {offset, blockSize, reading.End - offset, nullptr, reading.Values, own}) !=
            CARVE_MORE_SKIP)
            return;
    }
}

int CCarver::AcceptFreeBlockRow(SFreedRowQuery* query, uint64_t page, uint32_t& offset, SCarvedRow* row,
                                pagemodel::SFreeBlockReading r)
{
    const uint64_t blockSize = r.BlockSize, used = r.Used, contents = r.Contents;
    if (query) {
        delete row;
        *query = {true, used, contents};
        return CARVE_NEXT;
    }
    auto refuse = [&](SLaterEvidence e, ELaterOutcome o) {
        Refuse(0, ERefusal::LaterWrite, page, offset, e.At);
        ExplainLater(page, offset, e, o, contents, offset + used);
        delete row;
        return used == blockSize ? int(CARVE_NEXT) : int(CARVE_MORE_SKIP);
    };
    // A row built before bytes the page wrote later that keeps none of its stored values (a later
    // cell took them from the first on) is no record.
    if (r.Built && !KeepsAStoredValue(*row)) return refuse(r.Built, ELaterOutcome::FromFirstValue);
    SViewReadings readings(*this, page);
    r.Row = row;
    const pagemodel::SForeignBytes w = PageView(page).FirstForeignByte(r, Options.LaterWrite, readings);
    // A later block header: its cell's bytes began there, so a header over the row's lost lead
    // bytes or serial types leaves no record, and one among its values ends the columns it keeps,
    // whatever the policy. (A header among the serial types of a row read within its block is the
    // start of another reading of these bytes, which the driver comes to: the view does not
    // look there.)
    if (w.OverTypes) return refuse(w.Header, ELaterOutcome::OverTypes);
    if (w.Header) {
        SCarvedRow* kept = ColumnsBefore(*row, contents, w.KeepBefore);
        if (!kept) return refuse(w.Header, ELaterOutcome::NothingBefore);
        delete row;
        row = kept;
    }
    // A later write among the columns left: refused as a written-over row is, its last text cut
    // there, or its columns before it kept, as the family's policy says (PartBeforeLaterRow).
    bool keptBefore = false;
    if (w.Cell) {
        SCarvedRow* cut = PartBeforeLaterRow(*row, offset, offset + used, contents, w.Cell.At);
        if (!cut) return refuse(w.Cell, ELaterOutcome::NothingBefore);
        keptBefore = KeepsColumnsBefore(Options.LaterWrite) && contents != 0;
        delete row;
        row = cut;
    }
    // A row that fills its block holds every byte of it, unless later cells took some: a text cut
    // short by a NUL within its stored size was written over there, and the rows of those cells
    // (freed since, under headers of their own) are looked for behind its start (from the first
    // such header where one was found among its values).
    bool cut = false;
    for (int i = 0; i < ColumnCount && !cut && used == blockSize; ++i)
        cut = row->Kind(i) == KIND_TEXT && !row->Whole(i);
    SCarvedCell cell{1, static_cast<uint32_t>(page), offset, static_cast<uint32_t>(offset + blockSize)};
    const SLaterEvidence first = w.First();
    if (first) ExplainLater(page, offset, first, ELaterOutcome::Cut, contents, offset + used);
    else Explain(page, offset, ECarveDecision::Kept, "whole", contents, offset + used);
    TakeRow(row, cell);
    // The next offset: a later row is read from there; a block off the chain (a stale header before
    // the cells, or one a merge left inside a block) does not keep its bytes from later writes.
    if (used < blockSize || (cut && !w.Header) || keptBefore || r.Built || !w.OnChain) return CARVE_NEXT;
    // The block's bytes from a later cell's header on are that cell's: it is read next.
    offset = w.Header ? w.Header.At : static_cast<uint32_t>(offset + used);
    return CARVE_MOVED;
}

// The lost bytes held only the payload length and the rowid, so the header length and every
// serial type follow them (form 0); or the header length was lost too and every serial type
// follows (form 1). CARVE_MORE_SKIP when neither gives a row.
int CCarver::ParseWholeFreeBlock(uint64_t page, uint32_t& offset, uint32_t skip, uint64_t blockSize,
                                 SFreedRowQuery* query)
{
    const uint8_t* p = PageBuffer.data() + offset;
    const uint64_t avail = PageSize - offset;
    for (int form = 0; form <= 1; ++form) {
        uint64_t pos = 4 + static_cast<uint64_t>(skip);
        const auto at = static_cast<uint32_t>(offset + pos);
        uint64_t headerEnd = 0;
        if (form == 0) {
            uint64_t headerLength = 0;
            const int h = pos >= avail ? -1 : GetVarint(p + pos, static_cast<int>(avail - pos), headerLength);
            if (h < 0 || headerLength > blockSize) {
                Refuse(0, ERefusal::HeaderUnreadable, page, offset, at);
                continue;
            }
            headerEnd = pos + headerLength;
            pos += static_cast<uint64_t>(h);
        }
        uint64_t content = 0;
        if (!ReadSerialTypes(p, avail, 0, pos, content, UINT64_MAX, blockSize, blockSize, true) ||
            (form == 0 && pos != headerEnd)) {
            Refuse(0, ERefusal::ChainRefused, page, offset, at);
            continue;
        }
        const uint64_t used = pos + content;
        if (used > blockSize) {
            Refuse(0, ERefusal::PastBlock, page, offset, static_cast<uint32_t>(offset + blockSize));
            continue;
        }
        SLaterEvidence later;
        SCarvedRow* row = BuildFreeBlockRow(page, offset, skip, pos, used, blockSize, ColumnCount, later, query);
        if (row)
            return AcceptFreeBlockRow(query, page, offset, row,
                                      {offset, blockSize, used, nullptr, offset + pos, later});
    }
    return CARVE_MORE_SKIP;
}

int CCarver::WholeReadingAfter(uint64_t page, uint32_t& offset, uint32_t skip, uint64_t blockSize,
                               SFreedRowQuery* query)
{
    // A reading that lost column 0's serial type may fill the block by chance (a rowid's last byte
    // read as column 1's type, ...); one that kept column 0's type and the header length checks both.
    const pagemodel::SRecordShape shape = RecordShape();
    const auto size = static_cast<uint32_t>(blockSize);
    for (uint32_t later = pagemodel::WholeReadingAfter(ModelBytes(), shape, offset, size, skip);
         later != pagemodel::kNone; later = pagemodel::WholeReadingAfter(ModelBytes(), shape, offset, size, later)) {
        const int r = ParseWholeFreeBlock(page, offset, later, blockSize, query);
        if (r != CARVE_MORE_SKIP) return r;
    }
    return CARVE_MORE_SKIP;
}

bool CCarver::WholeFreeBlockFits(uint64_t offset, uint64_t at, uint64_t blockSize) const
{
    if (at > PageSize) return false;
    const auto n = static_cast<uint32_t>(ColumnCount);
    const SChainEnd whole = ChainAt(static_cast<size_t>(at), n);
    if (whole.Ok && whole.End - offset + whole.Sum <= blockSize && KindsFit(at, 0)) return true;
    uint64_t headerLength = 0;
    if (at >= PageSize) return false;
    const int h = GetVarint(PageBuffer.data() + at, static_cast<int>(PageSize - at), headerLength);
    if (h < 0) return false;
    const uint64_t types = at + static_cast<uint64_t>(h);
    const SChainEnd e = ChainAt(static_cast<size_t>(types), n);
    return e.Ok && e.End == at + headerLength && e.End - offset + e.Sum <= blockSize && KindsFit(types, 0);
}
