// The carving engine's page drivers: the bytes a page wrote later, the serial-type chain tables
// built once per page, and the loops that try every offset of a page as a cell and as a free block.

#include "CarvingInline.h"
#include "PageModel.h"
#include "backup/PageDecoding.h"

pagemodel::SSpan CCarver::StaleWordsOf(uint64_t page) const
{
    const std::span<const uint8_t> bytes = ModelBytes();
    if (bytes.empty() || PageSize <= ReservedBytes) return {};
    const auto usable = static_cast<uint32_t>(PageSize - ReservedBytes);
    return pagemodel::StalePointers(bytes, pagemodel::ReadPageLayout(bytes, page == 1 ? 1 : 2, usable)).Bytes;
}

uint32_t CCarver::StalePointerSkip(uint64_t page, uint32_t offset)
{
    if (StaleWordsPage != page) {
        StaleWordsPage = page;
        const pagemodel::SSpan words = StaleWordsOf(page);
        StaleWordsBegin = words.Begin;
        StaleWordsEnd = words.End;
    }
    return pagemodel::StalePointersBehind(ModelBytes(), {StaleWordsBegin, StaleWordsEnd}, offset);
}

void CCarver::MarkLaterBytes(uint64_t page)
{
    ShrunkBitsPage = UINT64_MAX;
    StaleWordsPage = UINT64_MAX;
    PageView(page).TakeReferenced([&](std::vector<std::pair<uint32_t, uint32_t>>& cells) {
        return GetLiveCellExtents(page, cells, nullptr, PageBuffer.data());
    });
}

bool CCarver::StepAt(size_t p, uint32_t& end, uint64_t& size, uint8_t& kind) const
{
    kind = KIND_NONE;
    if (p < ChainFrom || p >= PageSize) return false;
    uint64_t serial = 0;
    const int len = GetVarint(PageBuffer.data() + p, static_cast<int>(PageSize - p), serial);
    if (len <= 0) return false;
    EValueKind k = KIND_NONE;
    size = GetSerialTypeSize(serial, k);
    kind = static_cast<uint8_t>(k);
    end = static_cast<uint32_t>(p + static_cast<size_t>(len));
    return serial != 10 && serial != 11 && size <= PageSize;
}

CCarver::SChainEnd CCarver::ChainWalk(size_t at, uint32_t m) const
{
    SChainEnd out;
    uint64_t sum = 0;
    size_t p = at;
    for (uint32_t i = 0; i < m; ++i) {
        uint32_t end = 0;
        uint64_t size = 0;
        uint8_t kind;
        if (!StepAt(p, end, size, kind)) return out;
        sum += size;
        p = end;
    }
    const uint64_t cap = PageSize + 1;
    out.Ok = true;
    out.End = static_cast<uint32_t>(p);
    out.Sum = static_cast<uint32_t>(sum < cap ? sum : cap);
    return out;
}

CCarver::SChainEnd CCarver::ChainAt(size_t at, uint32_t m) const
{
    SChainEnd out;
    return IndexedChain(at, m, out) ? out : ChainWalk(at, m);
}

void CCarver::ChainStretchesOf(uint64_t pageNo, size_t reach)
{
    // No range that may be tried begins in the known bytes.
    const bool known = KnownPage == pageNo && !Known.empty();
    ChainFrom = known && Known[0].first == 0 ? std::min<size_t>(Known[0].second, PageSize) : 0;
    constexpr size_t kJoin = 16;  // ranges whose stretches come closer are indexed as one
    std::vector<std::pair<size_t, size_t>>& stretches = ChainStretches;
    stretches.clear();
    auto stretch = [&](size_t first, size_t untried) {
        const size_t end = std::min<size_t>(PageSize, untried + reach);
        if (!stretches.empty() && first <= stretches.back().second + kJoin)
            stretches.back().second = std::max(stretches.back().second, end);
        else stretches.emplace_back(first, end);
    };
    // Where both drivers pass the written-over runs (OverwrittenRunsFor), no offset in one is
    // tried: a range of bytes that may be tried ends at the next run. The free-block driver still
    // reads rows from the first and the last 13 positions of a run (a block whose header lies at
    // a run's edge): the first lie in the reach of the range before, the last are indexed with
    // the range behind. Runs too short to leave a gap between the stretches are not looked at.
    constexpr size_t kRunTail = 13;
    thread_local std::vector<std::pair<uint32_t, uint32_t>> runs;
    runs.clear();
    if (View.HoldsReferenced() && Options.KnownBytes == EKnownBytes::ReadAgain &&
        View.OverwrittenRunsFor(pageNo).first != UINT32_MAX) {
        const size_t least = reach + kJoin + kRunTail;
        for (const auto& run : View.WrittenOverRuns())
            if (run.second - run.first > least) runs.push_back(run);
    }
    size_t nextRun = 0;
    auto tried = [&](size_t first, size_t untried) {
        size_t from = first;
        for (; nextRun < runs.size() && first < untried; ++nextRun) {
            const auto [runFirst, runEnd] = runs[nextRun];
            if (runEnd <= first) continue;
            if (runFirst >= untried) break;
            if (runFirst > first) stretch(from, runFirst);
            first = std::max<size_t>(first, runEnd);
            from = std::max<size_t>({from, runFirst, first - std::min(first, kRunTail)});
            if (runEnd > untried) break;  // it goes on into the next range
        }
        if (first < untried) stretch(from, untried);
    };
    size_t at = ChainFrom;
    if (known) {
        for (const auto& [first, end] : Known) {
            if (first > at) tried(at, first);
            at = std::max<size_t>(at, end);
        }
    }
    if (at < PageSize) tried(at, PageSize);
}

namespace {

// Writes the chain tables (CCarver::SSerialIndex) of one page, stretch by stretch: the rank of
// each position, the position, kind and totals before each terminator.
struct SChainIndexWriter {
    using SSerialIndex = CCarver::SSerialIndex;
    const uint8_t* Page;
    uint64_t PageSize;
    uint32_t* Rank;
    uint32_t* Term;
    uint8_t* Kinds;
    uint64_t* Cum;
    uint32_t K = 0;
    uint64_t Totals = 0;
    size_t StretchEnd = 0;

    // Bytes without a top bit from a run's start are one-byte serial types each (the common case):
    // c of them from position p, terminators K.. on.
    void OneByteRuns(size_t p, size_t c) __attribute__((always_inline))
    {
        const uint64_t* oneByte = kOneByteTotals<SSerialIndex::kBrokenShift>.Of;
        const uint8_t* oneByteKind = kOneByteTotals<SSerialIndex::kBrokenShift>.Kind;
        size_t i = 0;
#if defined(__SSE2__)
        const __m128i step = _mm_setr_epi32(0, 1, 2, 3);
        const __m128i four = _mm_set1_epi32(4);
        __m128i ranks = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(K)), step);
        __m128i terms = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(p)), step);
        // Four at a time, the last four past c where the stretch goes on that far: the positions and
        // terminators behind the run are written again as the walk comes to them (Term holds four
        // more than any page's terminators).
        for (; i < c && p + i + 4 <= StretchEnd; i += 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(Rank + p + i), ranks);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(Term + K + i), terms);
            ranks = _mm_add_epi32(ranks, four);
            terms = _mm_add_epi32(terms, four);
        }
#endif
        for (; i < c; ++i) {
            Rank[p + i] = static_cast<uint32_t>(K + i);
            Term[K + i] = static_cast<uint32_t>(p + i);
        }
        const uint8_t* b = Page + p;
        uint64_t* c0 = Cum + K;
        uint8_t* k0 = Kinds + K;
        i = 0;
#if defined(__SSE2__)
        i = SixteenOneByteTypes(b, c, c0, k0);
#endif
        for (; i < c; ++i) {
            c0[i] = Totals;
            k0[i] = oneByteKind[b[i]];
            Totals += oneByte[b[i]];
        }
        K += static_cast<uint32_t>(c);
    }
#if defined(__SSE2__)
    // Sixteen at a time: their kinds and content sizes by byte, then the totals before each
    // (serial types 10 and 11, which break a run, are left to the caller's loop). The count done.
    size_t SixteenOneByteTypes(const uint8_t* b, size_t c, uint64_t* c0, uint8_t* k0) __attribute__((always_inline))
    {
        size_t i = 0;
        const __m128i zero = _mm_setzero_si128();
        for (; i + 16 <= c; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
            const __m128i reserved =
                _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(10)), _mm_cmpeq_epi8(v, _mm_set1_epi8(11)));
            if (_mm_movemask_epi8(reserved) != 0) break;
            // (All below 128: the signed comparisons are the unsigned ones.)
            const __m128i ge12 = _mm_cmpgt_epi8(v, _mm_set1_epi8(11));
            const __m128i constant = _mm_andnot_si128(ge12, _mm_cmpgt_epi8(v, _mm_set1_epi8(7)));  // 8, 9
            // Kinds: 1..7 give b + 3; 0 gives KIND_NULL, 8 and 9 KIND_ZERO and KIND_ONE; from 12 on,
            // KIND_BLOB for even and KIND_TEXT for odd ones.
            __m128i lowKind = _mm_add_epi8(v, _mm_set1_epi8(3));
            lowKind = _mm_sub_epi8(lowKind, _mm_and_si128(_mm_cmpeq_epi8(v, zero), _mm_set1_epi8(3 - KIND_NULL)));
            lowKind = _mm_sub_epi8(lowKind, _mm_and_si128(constant, _mm_set1_epi8(8 + 3 - KIND_ZERO)));
            const __m128i highKind = _mm_add_epi8(_mm_set1_epi8(KIND_BLOB), _mm_and_si128(v, _mm_set1_epi8(1)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(k0 + i),
                             _mm_or_si128(_mm_and_si128(ge12, highKind), _mm_andnot_si128(ge12, lowKind)));
            // Sizes: 0..4 as they are, 5 -> 6, 6 and 7 -> 8, 8 and 9 -> 0; from 12 on, (b - 12) / 2.
            const __m128i six = _mm_cmpeq_epi8(v, _mm_set1_epi8(6));
            __m128i lowSize = _mm_sub_epi8(v, _mm_cmpeq_epi8(v, _mm_set1_epi8(5)));
            lowSize = _mm_sub_epi8(lowSize, _mm_add_epi8(six, six));
            lowSize = _mm_sub_epi8(lowSize, _mm_cmpeq_epi8(v, _mm_set1_epi8(7)));
            lowSize = _mm_andnot_si128(constant, lowSize);
            const __m128i highSize =
                _mm_and_si128(_mm_srli_epi16(_mm_sub_epi8(v, _mm_set1_epi8(12)), 1), _mm_set1_epi8(0x7F));
            const __m128i sizes = _mm_or_si128(_mm_and_si128(ge12, highSize), _mm_andnot_si128(ge12, lowSize));
            // Running sums in 16 bits (at most 16 * 57), then the totals before each.
            const __m128i first = _mm_unpacklo_epi8(sizes, zero), second = _mm_unpackhi_epi8(sizes, zero);
            __m128i a = _mm_add_epi16(first, _mm_slli_si128(first, 2));
            a = _mm_add_epi16(a, _mm_slli_si128(a, 4));
            a = _mm_add_epi16(a, _mm_slli_si128(a, 8));
            __m128i d = _mm_add_epi16(second, _mm_slli_si128(second, 2));
            d = _mm_add_epi16(d, _mm_slli_si128(d, 4));
            d = _mm_add_epi16(d, _mm_slli_si128(d, 8));
            d = _mm_add_epi16(d, _mm_set1_epi16(static_cast<short>(_mm_extract_epi16(a, 7))));
            const __m128i base = _mm_set1_epi64x(static_cast<long long>(Totals));
            auto put = [&](uint64_t * out, __m128i before) __attribute__((always_inline))
            {
                const __m128i low = _mm_unpacklo_epi16(before, zero), high = _mm_unpackhi_epi16(before, zero);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_add_epi64(_mm_unpacklo_epi32(low, zero), base));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2),
                                 _mm_add_epi64(_mm_unpackhi_epi32(low, zero), base));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4),
                                 _mm_add_epi64(_mm_unpacklo_epi32(high, zero), base));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 6),
                                 _mm_add_epi64(_mm_unpackhi_epi32(high, zero), base));
            };
            put(c0 + i, _mm_sub_epi16(a, first));
            put(c0 + i + 8, _mm_sub_epi16(d, second));
            Totals += static_cast<uint16_t>(_mm_extract_epi16(d, 7));
        }
        return i;
    }
#endif
    // The bytes without a top bit from p on within the stretch ending at `to`.
    size_t OneByteRunLength(size_t p, size_t to) const __attribute__((always_inline))
    {
        size_t c = 0;
        for (;;) {
            if (p + c + 8 <= to) {
                uint64_t eight;
                std::memcpy(&eight, Page + p + c, sizeof eight);
                const uint64_t tops = eight & 0x8080808080808080u;
                if (tops == 0) {
                    c += 8;
                    continue;
                }
                // (the first top bit in memory order)
                if constexpr (std::endian::native == std::endian::little)
                    c += static_cast<size_t>(__builtin_ctzll(tops)) / 8;
                else c += static_cast<size_t>(__builtin_clzll(tops)) / 8;
            } else {
                while (p + c < to && (Page[p + c] & 0x80) == 0) ++c;
            }
            return c;
        }
    }
    // One stretch [from, to): its runs, one terminator each.
    void Stretch(size_t from, size_t to)
    {
        StretchEnd = to;
        size_t runStart = from;
        for (size_t p = from; p < to;) {
            if (p == runStart) {
                const size_t c = OneByteRunLength(p, to);
                OneByteRuns(p, c);
                p += c;
                runStart = p;
                if (p >= to) break;
            }
            // The bytes with their top bit, then the last byte of the run they began.
            while (p < to && (Page[p] & 0x80) != 0) Rank[p++] = K;
            if (p >= to) break;
            Rank[p] = K;
            Cum[K] = Totals;
            Term[K] = static_cast<uint32_t>(p);
            if (p - runStart < 9) {
                // (A run of two bytes, the most common of the longer ones, read in line.)
                uint64_t serial = 0;
                if (p - runStart == 1) serial = TwoByteVarint(Page + runStart);
                else rawbytes::SqliteVarint(Page + runStart, static_cast<int>(p - runStart + 1), serial);
                EValueKind kind;
                const uint64_t size = rawbytes::SerialTypeSize(serial, kind);
                Kinds[K] = static_cast<uint8_t>(kind);
                // What the run adds to the totals: its content size, or one broken run.
                Totals +=
                    serial == 10 || serial == 11 || size > PageSize ? uint64_t(1) << SSerialIndex::kBrokenShift : size;
            } else {
                Kinds[K] = KIND_NONE;
                Totals += uint64_t(1) << SSerialIndex::kLongShift;  // more than nine bytes: the walk splits it
            }
            ++K;
            runStart = ++p;
        }
    }
    // The closing terminator of a stretch that another follows.
    void CloseStretch()
    {
        Cum[K] = Totals;
        Term[K] = SSerialIndex::kNoTerm;
        Kinds[K] = KIND_NONE;
        Totals += uint64_t(1) << SSerialIndex::kLongShift;
        ++K;
    }
};

}  // namespace

void CCarver::ResetRanksOutside(const std::vector<std::pair<size_t, size_t>>& stretches)
{
    // (The gaps, most of a page of many cells, are not filled whole each time.)
    SSerialIndex& x = Index;
    uint32_t* rank = x.Rank.data();
    size_t next = 0;
    for (const auto& [first, end] : x.RankWritten) {
        for (size_t at = first; at < end;) {
            while (next < stretches.size() && stretches[next].second <= at) ++next;
            if (next == stretches.size() || stretches[next].first >= end) {
                std::fill(rank + at, rank + end, SSerialIndex::kNoRank);
                break;
            }
            if (stretches[next].first > at) std::fill(rank + at, rank + stretches[next].first, SSerialIndex::kNoRank);
            at = stretches[next].second;
        }
    }
    x.RankWritten.assign(stretches.begin(), stretches.end());
    x.RankWritten.emplace_back(x.To, x.To + 1);
}

void CCarver::BuildChains(uint64_t pageNo)
{
    ChainsReady = false;
    if (!UseChainTables || ColumnCount <= 0 || PageSize == 0 || PageSize > 65536 || PageBuffer.size() != PageSize)
        return;
    // A chain read from a position reaches over a lead, then n serial types of three bytes at most (a
    // longer one gives a content past any page).
    ChainStretchesOf(pageNo, 32 + 3 * static_cast<size_t>(ColumnCount));
    const std::vector<std::pair<size_t, size_t>>& stretches = ChainStretches;
    SSerialIndex& x = Index;
    x.From = stretches.empty() ? ChainFrom : stretches.front().first;
    x.To = stretches.empty() ? x.From : stretches.back().second;
    if (x.Rank.size() < PageSize + 1) {
        x.Rank.resize(PageSize + 1, SSerialIndex::kNoRank);
        x.Term.resize(PageSize + 5);
        x.Kind.resize(PageSize + 1);
        x.Cum.resize(PageSize + 2);
    }
    ResetRanksOutside(stretches);
    SChainIndexWriter w{PageBuffer.data(), PageSize, x.Rank.data(), x.Term.data(), x.Kind.data(), x.Cum.data()};
    for (size_t s = 0; s < stretches.size(); ++s) {
        w.Stretch(stretches[s].first, stretches[s].second);
        if (s + 1 < stretches.size()) w.CloseStretch();  // then the gap up to the next stretch
    }
    x.Rank[x.To] = w.K;
    x.Cum[w.K] = w.Totals;
    x.Terms = w.K;
    ChainsReady = true;
}

bool CCarver::KindsFit(size_t at, int first) const { return KindsFitInLine(at, first); }

// ParseCells' view of one page: the bounds its tests read, and the sixteen offsets the lead mask
// judged last.
struct CCarver::SCellScan {
    SCellScan(const CCarver& c)
        : N(static_cast<uint64_t>(c.ColumnCount)),
          // Payloads above this size keep only a part on the page (DecodeCell).
          OverflowAbove(c.ReservedBytes + 35 < c.PageSize ? c.PageSize - c.ReservedBytes - 35 : UINT64_MAX),
          // The least part of such a payload its page keeps (OverflowFrame refuses all where no
          // payload runs over overflow pages).
          LeastLocal(OverflowAbove != UINT64_MAX && c.PageSize - c.ReservedBytes >= 480
                         ? btreepage::SPayloadSplit(c.PageSize - c.ReservedBytes, true).MinLocal
                         : UINT64_MAX / 2),
          // One-byte payloads (below 128) never run over overflow pages here.
          OneByteLeads(c.ChainsReady && OverflowAbove >= 127),
          LeastFirstByte(static_cast<uint8_t>(std::min<uint64_t>(N + 1, 128)))
#if defined(__SSE2__)
          ,
          LeadMask(N, OneByteLeads)
#endif
    {
    }
    uint64_t N;
    uint64_t OverflowAbove;
    uint64_t LeastLocal;
    bool OneByteLeads;
    uint8_t LeastFirstByte;
#if defined(__SSE2__)
    // The offsets of [BlockFirst, BlockEnd) the byte loop must look at, as a mask from BlockFirst.
    SCellLeadMask LeadMask;
    uint32_t BlockFirst = 0, BlockEnd = 0, BlockLook = 0, BlockOneByte = 0;
#endif
};

// DecodeCell's tests before a row is built, in line (one they refuse answers CARVE_NEXT there).
inline __attribute__((always_inline)) bool CCarver::CellRefused(uint32_t at0, const SCellScan& s)
{
    const uint8_t* p = PageBuffer.data() + at0;
    const uint64_t n = s.N;
    const int avail = static_cast<int>(PageSize - at0);
    uint64_t payload = 0, rowId = 0;
    const int a = GetVarint(p, avail, payload);
    const int b = a < 0 ? -1 : GetVarint(p + a, avail - a, rowId);
    if (b < 0) return true;
    const uint64_t lead = static_cast<uint64_t>(a + b);
    if (payload > s.OverflowAbove) {
        // A payload over overflow pages (DecodeCell follows the chain): its local part and
        // next page number lie in the page.
        if (payload > kMaxOverflowPayload || lead + s.LeastLocal + 4 > static_cast<uint64_t>(avail)) return true;
        if (ChainsReady) {
            // Every reading refuses the candidate unless its header length names where its n
            // serial types end (the local part holds nine bytes at least, so the length reads
            // whole; an indexed run is one varint of at most nine bytes).
            uint64_t headerLen = 0;
            const int c = GetVarint(p + lead, rawbytes::kSqliteVarintMaxBytes, headerLen);
            size_t end = 0;
            if (IndexedTypesEnd(at0 + lead + static_cast<size_t>(c), static_cast<uint32_t>(n), end) &&
                end - (at0 + lead) != headerLen)
                return true;
        }
        SOverflowFrame frame;
        if (!OverflowFrame(at0, payload, lead, frame)) return true;
        if (ChainsReady) {
            const SChainEnd e = ChainAt(at0 + lead + static_cast<size_t>(frame.LengthBytes), static_cast<uint32_t>(n));
            if (e.Ok)
                return e.End - (at0 + lead) != frame.HeaderLen ||
                       (e.Sum <= PageSize && frame.HeaderLen + e.Sum != payload);
        }
        uint64_t pos = static_cast<uint64_t>(frame.LengthBytes), content = 0;
        return !ReadSerialTypes(p + lead, frame.Local, 0, pos, content, frame.HeaderLen, payload - frame.HeaderLen,
                                UINT64_MAX, true) ||
               pos != frame.HeaderLen || frame.HeaderLen + content != payload;
    }
    if (payload == 0 || payload > static_cast<uint64_t>(avail) - lead || payload < n + 1) return true;
    // The header length (one byte at least per column), then the header and payload sums
    // from the chain.
    uint64_t headerLen = 0;
    const int c = GetVarint(p + lead, avail - static_cast<int>(lead), headerLen);
    if (c < 0 || headerLen > payload || headerLen < static_cast<uint64_t>(c) + n) return true;
    if (!ChainsReady) return false;
    const size_t at = at0 + lead + static_cast<size_t>(c);
    SChainEnd e;  // (ChainAt, the index read in line)
    if (!IndexedChain(at, static_cast<uint32_t>(n), e)) e = ChainWalk(at, static_cast<uint32_t>(n));
    // Not a cell of this table, or one whose row a rule refuses by its kinds.
    return !e.Ok || e.End - (at0 + lead) != headerLen || headerLen + e.Sum != payload || !KindsFitInLine(at, 0);
}

[[gnu::always_inline]] inline uint32_t CCarver::NextCellCandidate(uint32_t offset, uint32_t limit, SCellScan& s)
{
    const uint8_t* buf = PageBuffer.data();
    const uint64_t n = s.N;
    const SSerialIndex& x = Index;
    while (offset < limit) {
        int masked = -1;  // within a block: whether the lead is of one-byte varints
#if defined(__SSE2__)
        // Sixteen offsets at a time where the tests below pass them all.
        if (offset >= s.BlockEnd && offset + 16 <= limit && offset + 64 <= PageSize) {
            const bool exact = ChainsReady && offset >= x.From && offset + n + 18 <= x.To;
            s.BlockLook = s.LeadMask.Look(buf + offset, exact, s.BlockOneByte);
            s.BlockFirst = offset;
            s.BlockEnd = offset + 16;
        }
        if (offset < s.BlockEnd) {
            const uint32_t look = s.BlockLook >> (offset - s.BlockFirst);
            if (look == 0) {
                offset = s.BlockEnd;
                continue;
            }
            offset += static_cast<uint32_t>(__builtin_ctz(look));
            masked = static_cast<int>((s.BlockOneByte >> (offset - s.BlockFirst)) & 1u);
        }
#endif
        // A payload length of one byte below n + 1 is shorter than its record's header
        // (its length and one serial type per column; the mask passed those).
        const uint8_t b0 = buf[offset];
        if (masked < 0 && b0 < s.LeastFirstByte) {
            ++offset;
            continue;
        }
        // A payload length, rowid and header length of one byte each (the common
        // reading of text): the tests up to the chain's end first (the mask made all
        // but the first).
        if (masked >= 0
                ? masked == 1
                : s.OneByteLeads && offset + 3 < PageSize && ((b0 | buf[offset + 1] | buf[offset + 2]) & 0x80) == 0) {
            const uint8_t b2 = buf[offset + 2];
            if (b0 > PageSize - offset - 2 || (masked < 0 && (b0 < n + 1 || b2 > b0 || b2 < n + 1))) {
                ++offset;
                continue;
            }
            // The header ends behind the n-th terminator from its first serial type, or
            // the chain does not hold: a varint of four bytes or more (nine, where a run
            // of more than nine is split) gives a content size past any page.
            const size_t at = offset + 3;
            if (at >= x.From && at < x.To) {
                const size_t last = static_cast<size_t>(x.Rank[at]) + n - 1;
                if (last < x.Terms && x.Term[last] + 1 != offset + 2 + b2) {
                    ++offset;
                    continue;
                }
            }
            SChainEnd e;
            if (IndexedChain(at, static_cast<uint32_t>(n), e) &&
                (!e.Ok || e.End != offset + 2 + b2 || b2 + e.Sum != b0)) {
                ++offset;
                continue;
            }
        }
        if (!CellRefused(offset, s)) break;
        ++offset;
    }
    return offset;
}

bool CCarver::ParseCells(uint64_t page)
{
    View.StartCellsRead(page);
    LaterBytesFor later(*this, page, true);
    uint32_t offset = 0;
    const uint64_t n = static_cast<uint64_t>(ColumnCount);
    const bool quick = PageBuffer.size() == PageSize && ColumnCount > 0;
    const bool known = KnownPage == page && !Known.empty();
    KnownCursor = 0;
    KnownNext = 0;
    SCellScan scan(*this);
    // The run of offsets from which a row would be written over, from the last offset asked (none
    // looked for where the page's cells are known bytes, passed already).
    std::pair<uint32_t, uint32_t> overwritten = View.OverwrittenRunsFor(page);
    const bool skipKnown = Options.KnownBytes == EKnownBytes::Skipped;
    size_t runCursor = 0;
    for (unsigned tries = 0;; ++tries) {
        if ((tries & kStopPollMask) == 0 && Sink.StopRequested()) break;
        if (skipKnown) offset = Sink.SkipKnownCells(page, offset);
        if (known && offset >= KnownNext) offset = SkipKnown(offset);
        if (quick) {
            if (offset + n > PageSize) break;
            if (skipKnown) {
                if (CellRefused(offset, scan)) {
                    ++offset;
                    continue;
                }
            } else {
                if (offset >= overwritten.first) {
                    if (offset >= overwritten.second)
                        overwritten = WrittenOverRunFrom(View.WrittenOverRuns(), runCursor, offset);
                    if (offset >= overwritten.first) {
                        offset = overwritten.second;
                        continue;
                    }
                }
                const uint32_t limit = std::min<uint32_t>(
                    {static_cast<uint32_t>(PageSize - n + 1), known ? KnownNext : UINT32_MAX, overwritten.first});
                offset = NextCellCandidate(offset, limit, scan);
                if (offset >= limit) continue;
            }
        }
        int r = ParseCell(page, offset, quick);  // quick: the tests above passed it
        if (r == CARVE_NEXT) ++offset;
        else if (r != CARVE_MOVED) break;
    }
    TakeHeldCells(page);
    return true;
}

void CCarver::TakeHeldCells(uint64_t page)
{
    for (auto& [row, cell] : HeldCells) {
        // (Not asked where the payload goes on to overflow pages. A live cell's reading is dropped
        // as taken: its row was taken before the pass.)
        const uint64_t end = static_cast<uint64_t>(cell.EndOffset) + 1;
        const uint32_t values = RecordHeaderEnd(cell.Offset);
        const uint64_t stored = StoredBytes(*row, ColumnCount);
        uint32_t at = UINT32_MAX;
        if (values + stored == end) {
            const uint64_t textEnd = TextBytesEnd(*row, ColumnCount, stored, cell.Offset, end);
            at = LaterRowAt(page, values, static_cast<uint32_t>(textEnd), end);
            if (at != UINT32_MAX) {
                SCarvedRow* cut = PartBeforeLaterRow(*row, cell.Offset, end, values, at);
                delete row;
                if (!cut) {
                    Refuse(0, ERefusal::LaterWrite, page, cell.Offset, at);
                    ExplainCell(cell, ECarveDecision::Refused, "later row among its values, nothing kept", at);
                    continue;
                }
                row = cut;
            }
        }
        if (at == UINT32_MAX) ExplainCell(cell, ECarveDecision::Kept, "whole");
        else ExplainCell(cell, ECarveDecision::Cut, "columns before a later row among its values", at);
        TakeRow(row, cell);
    }
    HeldCells.clear();
}

// ParseFreeBlocks' view of one page: its bounds, and the reach table of the positions it read
// (per position: where the serial types of columns 1.. read from there reach, the end of the
// last one plus their content sizes, kNoReach when they do not decode; and 0 not judged yet,
// 1 / 2 whether their kinds fit). Both are read for the 14 positions behind each offset tried,
// which only grows: they hold the positions [ReachFrom, ReachTo), each read once.
struct CCarver::SFreeBlockScan {
    // Positions from which the first serial types cannot read with kinds the rules accept are
    // refused by their kinds before their reach is read: kUnread stands for it (above any block's
    // end, so no block fits it) until it may matter, a refused position that fills the block ahead
    // of one that fits. The test is read for 16 positions at a time.
    static constexpr uint32_t kUnread = kNoReach - 1;

    SFreeBlockScan(CCarver& c, uint64_t page)
        : C(c),
          Page(page),
          N(static_cast<uint64_t>(c.ColumnCount)),
          Buf(c.PageBuffer.data()),
          PageSize(c.PageSize),
          SkipKnownBlocks(c.Options.KnownBytes == EKnownBytes::Skipped),
          LastFrom(static_cast<uint32_t>(PageSize - N - 2)),
          Least(static_cast<uint32_t>(N + 3)),
          Quick(c.PageBuffer.size() == PageSize && c.ColumnCount > 0),
          FirstColumn(c.Options.Column0 == EColumn0::ReadFirst),
          MinOverflowBlock(c.MinOverflowFreeBlock()),
          Known(c.KnownPage == page && !c.Known.empty()),
          Reach(c.ChainsReady && c.ColumnCount > 1),
          Shrunk(KeepsColumnsBeforeReferencedBytes(c.Options.LaterWrite)),
          M(static_cast<uint32_t>(N - 1))
#if defined(__SSE2__)
          ,
          LeadKindsTest(Reach && !FirstColumn && c.LastKindColumn >= 1),
          LeadKinds(c.KindMasks.data(), LeadKindsTest ? c.LastKindColumn : 0),
          RunsRefused(Reach && !FirstColumn && c.View.OverwrittenRunsFor(page).first != UINT32_MAX),
          SizeMask(N + 3)
#endif
    {
        if (Reach && C.ReachValue.size() < PageSize + kReachTail) {
            C.ReachValue.resize(PageSize + kReachTail);
            C.KindsFitAfterColumn0.resize(PageSize + kReachTail);
        }
        // Positions past the page reach nowhere (read 16 at a time from offset + 4).
        if (Reach) std::fill(C.ReachValue.begin() + static_cast<ptrdiff_t>(PageSize + 1), C.ReachValue.end(), kNoReach);
        ReachValue = C.ReachValue.data();
        KindsFit = C.KindsFitAfterColumn0.data();
        // Blocks whose tail a later cell took (ShrunkFreeBlockRow): a bit up to the page's end.
        BlockEndBits = Shrunk ? C.ShrunkBlockEnds(page) : nullptr;
    }

    CCarver& C;
    // (Members read in the loop are held here: the stores to the byte tables would make the
    // compiler read the carver's again each time.)
    const uint64_t Page;
    const uint64_t N;
    const uint8_t* const Buf;
    const uint64_t PageSize;
    const bool SkipKnownBlocks;
    // The size loop's bounds: offsets below LastFrom, block sizes from Least.
    const uint32_t LastFrom;
    const uint32_t Least;
    const bool Quick;
    const bool FirstColumn;
    const uint64_t MinOverflowBlock;
    const bool Known;
    const bool Reach;
    const bool Shrunk;
    const uint32_t M;
    uint32_t* ReachValue = nullptr;
    uint8_t* KindsFit = nullptr;
    size_t ReachFrom = 0, ReachTo = 0;
    const uint64_t* BlockEndBits = nullptr;
#if defined(__SSE2__)
    const bool LeadKindsTest;
    const SLeadKindsMask LeadKinds;
    // A row read from a written-over run is refused whatever it reads (WrittenOver), as one whose
    // kinds a rule refuses would be: its position is marked so, its reach left unread.
    const bool RunsRefused;
    std::pair<uint32_t, uint32_t> ReadRun{0, 0};  // WrittenOverRunFrom ReadRunFrom
    size_t ReadRunFrom = 0, ReadRunCursor = 0;
    // The offsets of [BlockFirst, BlockEnd) the size loop must look at, as a mask from BlockFirst.
    const SBlockSizeMask SizeMask;
    uint32_t BlockFirst = 0, BlockEnd = 0, BlockLook = 0;
    bool BlockExact = false;
#endif
    // The run of positions from which a row would be written over (as ParseCells' overwritten).
    std::pair<uint32_t, uint32_t> Overwritten{0, 0};
    size_t RunCursor = 0;

    // The reach of position at (ChainAt, in line).
    uint32_t ReachAt(size_t at) const __attribute__((always_inline))
    {
        SChainEnd e;
        if (!C.IndexedChain(at, M, e)) e = C.ChainWalk(at, M);
        return e.Ok ? e.End + e.Sum : kNoReach;
    }
    void FillReach(size_t from, size_t to)
    {
        if (from < ReachFrom || from > ReachTo) ReachFrom = ReachTo = from;
#if defined(__SSE2__)
        // Sixteen positions at a time (or up to the page's end): the refused ones marked by whole
        // stores, the reach read for the others alone.
        while (ReachTo < to) {
            const size_t first = ReachTo;
            const size_t end = std::min<size_t>(first + 16, PageSize + 1);
            const auto count = static_cast<uint32_t>(end - first);
            uint32_t pass = count == 16 ? 0xFFFFu : (1u << count) - 1;
            if (LeadKindsTest && first + 18 <= PageSize) pass &= LeadKinds.Look(Buf + first);
            for (size_t at = first; RunsRefused && at < end;) {
                if (at < ReadRunFrom || at >= ReadRun.second) {
                    ReadRun = WrittenOverRunFrom(C.View.WrittenOverRuns(), ReadRunCursor, static_cast<uint32_t>(at));
                    ReadRunFrom = at;
                }
                if (ReadRun.first >= end) break;
                const size_t runFirst = std::max<size_t>(at, ReadRun.first);
                const size_t runEnd = std::min<size_t>(end, ReadRun.second);
                pass &= ~(((1u << (runEnd - runFirst)) - 1) << (runFirst - first));
                at = runEnd;
            }
            if (count == 16) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(KindsFit + first), _mm_set1_epi8(1));
                const __m128i unread = _mm_set1_epi32(static_cast<int>(kUnread));
                for (int i = 0; i < 4; ++i)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(ReachValue + first + 4 * i), unread);
            } else {
                std::fill(KindsFit + first, KindsFit + end, uint8_t(1));
                std::fill(ReachValue + first, ReachValue + end, kUnread);
            }
            for (; pass != 0; pass &= pass - 1) {
                const size_t at = first + static_cast<size_t>(__builtin_ctz(pass));
                KindsFit[at] = 0;
                ReachValue[at] = ReachAt(at);
            }
            ReachTo = end;
        }
#else
        for (size_t at = ReachTo; at < to; ++at) {
            KindsFit[at] = 0;
            ReachValue[at] = ReachAt(at);
        }
        ReachTo = std::max(ReachTo, to);
#endif
    }
    // (Most calls find the table read already. from lies within the page: a table that ends before
    // it ends before to.)
    void ReadReach(size_t from) __attribute__((always_inline))
    {
        const size_t to = std::min<size_t>(from + 14, PageSize + 1);
        if (from < ReachFrom || to > ReachTo) FillReach(from, to);
    }
    // The first skip count from `skip` whose serial types fit the block at offset (14: none); the
    // ones before it would each answer CARVE_MORE_SKIP (those whose serial types reach beyond the
    // block). A candidate whose kinds a rule refuses answers as the refused row would: the next
    // skip count, or the next offset when it filled the block exactly.
    uint32_t FirstFit(uint32_t offset, uint64_t blockSize, uint32_t skip) __attribute__((always_inline))
    {
        const auto limit = static_cast<uint32_t>(offset + blockSize);
        const uint32_t fit = ReachFitMask(ReachValue + offset + 4, limit) >> skip << skip;
        // The positions whose kinds were refused before are passed here: one of them matters only
        // where it fills the block ahead of one whose kinds fit.
        uint32_t refused = 0;
#if defined(__SSE2__)
        const __m128i judged = _mm_loadu_si128(reinterpret_cast<const __m128i*>(KindsFit + offset + 4));
        refused = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(judged, _mm_set1_epi8(1))));
        refused = refused >> skip << skip;
#endif
        for (uint32_t open = fit & ~refused; open != 0; open &= open - 1) {
            const auto s = static_cast<uint32_t>(__builtin_ctz(open));
            const uint32_t at = offset + 4 + s;
            uint8_t& fits = KindsFit[at];
            if (!fits) fits = C.KindsFitInLine(at, 1) ? 2 : 1;
            if (fits == 2) {
                for (uint32_t before = refused & ((1u << s) - 1); before != 0; before &= before - 1) {
                    const auto r = static_cast<uint32_t>(__builtin_ctz(before));
                    const size_t q = offset + 4 + r;
                    uint32_t& to = ReachValue[q];
                    if (to == kUnread) to = ReachAt(q);
                    // One whose kinds fit was refused as written over: FreeBlockForms judges it, as
                    // without the reach table (its lead may not be the row's, which does not end
                    // the block's readings).
                    if (to == limit &&
                        RefusedFitEnds(Buf, PageSize, C.ColumnCount, offset, r, C.StalePointerSkip(Page, offset)))
                        return C.KindsFit(q, 1) ? r : uint32_t(14);
                }
                return s;
            }
            // It filled the block: the next offset, unless it is no reading or a later reading keeps
            // its header length.
            if (ReachValue[at] == limit &&
                RefusedFitEnds(Buf, PageSize, C.ColumnCount, offset, s, C.StalePointerSkip(Page, offset)))
                break;
        }
        return uint32_t(14);
    }
    // Where no reading that fits the block at offset was taken: the skip counts whose serial types
    // reach past the block's end within the page, or every one (where the reach table was not read
    // and the block's size not tested yet); ShrunkFreeBlockRow tries them where a cell or a block
    // begins at that end.
    void ReadPastBlock(uint32_t offset, uint64_t blockSize, bool every)
    {
        const auto limit = static_cast<uint32_t>(offset + blockSize);
        if (every && (blockSize < Least || limit > PageSize)) return;
        if (((BlockEndBits[limit >> 6] >> (limit & 63)) & 1u) == 0) return;
        uint32_t skips = 0x3FFFu;
        if (!every) {  // (no reach table was read for the other form)
            const uint32_t* r = ReachValue + offset + 4;
            skips = ReachFitMask(r, static_cast<uint32_t>(PageSize)) & ~ReachFitMask(r, limit);
        }
        if (skips != 0) C.ShrunkFreeBlockRow(Page, offset, blockSize, skips);
    }
    // Whether the block may hold a cell with overflow pages: its next-block offset 0 or behind it
    // within the page (tested before the call: most candidates fail here).
    bool OverflowReading(uint32_t offset, uint64_t blockSize) const __attribute__((always_inline))
    {
        if (blockSize < MinOverflowBlock) return false;
        const uint32_t nextBlock = BigEndian16(Buf + offset);
        return nextBlock == 0 || (nextBlock >= offset + blockSize && nextBlock + 4 <= PageSize);
    }
    // The size loop: offsets whose block size is 0, smaller than n + 3 or past the page's end are
    // passed in a run, and so are those the reach table refuses at every skip count; it stops at
    // the first offset the reading must see (false: none below its limit), skip set to the first
    // that fits where the reach table judged it (fitJudged).
    bool NextSizedOffset(uint32_t& offset, uint32_t& skip, bool& fitJudged);
    // With EColumn0::ReadFirst, the skip counts of the block at offset, from skip on: the first
    // that fits the block, or one refused that fills it (refusedFit).
    void FirstColumnSkip(uint32_t offset, uint64_t blockSize, uint32_t& skip, bool& refusedFit);
    // One step of the driver at (offset, skip): where to go next; false: the page is done.
    bool Step(uint32_t& offset, uint32_t& skip);
};

bool CCarver::SFreeBlockScan::NextSizedOffset(uint32_t& offset, uint32_t& skip, bool& fitJudged)
{
    const uint32_t limit = Known ? std::min(LastFrom, C.KnownNext) : LastFrom;
    for (;;) {
        for (; offset < limit; ++offset) {
#if defined(__SSE2__)
            // Sixteen offsets at a time where the test below passes them all.
            if (offset >= BlockEnd && offset + 16 <= limit && offset + 19 <= PageSize) {
                BlockLook = SizeMask.Look(Buf + offset, PageSize - offset);
                BlockExact = SBlockSizeMask::Exact(PageSize - offset);
                BlockFirst = offset;
                BlockEnd = offset + 16;
            }
            if (offset < BlockEnd) {
                const uint32_t look = BlockLook >> (offset - BlockFirst);
                if (look == 0) {
                    offset = BlockEnd - 1;
                    continue;
                }
                offset += static_cast<uint32_t>(__builtin_ctz(look));
                if (BlockExact) break;
            }
#endif
            // n + 3 <= size <= PageSize - offset, in one comparison (offset < limit: the
            // right side does not wrap).
            const uint32_t size = (static_cast<uint32_t>(Buf[offset + 2]) << 8) | Buf[offset + 3];
            if (size - Least <= static_cast<uint32_t>(PageSize) - offset - Least) break;
        }
        if (offset >= limit) return false;
        // Every row of the block would start at offset + 4 + skip (skip < 14): where all
        // of those lie in one run of written-over positions, the offsets up to the run's
        // end give none.
        if (offset + 4 >= Overwritten.first) {
            if (offset + 4 >= Overwritten.second)
                Overwritten =
                    WrittenOverRunFrom(C.View.WrittenOverRuns(), RunCursor, static_cast<uint32_t>(offset + 4));
            if (offset + 4 >= Overwritten.first && offset + 18 <= Overwritten.second) {
                offset = Overwritten.second - 17;
                continue;
            }
        }
        // A block that may be a cell with overflow pages, and every block whose skip
        // counts the reach table does not judge, are read by the caller.
        const uint32_t size = BigEndian16(Buf + offset + 2);
        if (!Reach || FirstColumn || OverflowReading(offset, size)) return true;
        ReadReach(offset + 4);
        skip = FirstFit(offset, size, 0);
        fitJudged = skip < 14;
        if (fitJudged) return true;
        skip = 0;
        if (Shrunk) ReadPastBlock(offset, size, false);
        ++offset;
    }
}

void CCarver::SFreeBlockScan::FirstColumnSkip(uint32_t offset, uint64_t blockSize, uint32_t& skip, bool& refusedFit)
{
    for (; skip < 14; ++skip) {
        const uint64_t at = offset + 4 + skip;
        if (C.WholeFreeBlockFits(offset, at, blockSize)) return;
        if (at > PageSize) continue;
        const uint32_t to = ReachValue[at];
        if (to == kNoReach) continue;
        const uint64_t used = to - offset;
        if (used > blockSize) continue;
        // Up to 14 (offset, skip) pairs share one `at`: its kinds are judged once.
        uint8_t& fits = KindsFit[at];
        if (!fits) fits = C.KindsFitInLine(at, 1) ? 2 : 1;
        if (fits == 2) return;
        if (used == blockSize && LostLeadEndsWhole(Buf + offset, skip) && skip >= C.StalePointerSkip(Page, offset)) {
            refusedFit = true;
            return;
        }
    }
}

bool CCarver::SFreeBlockScan::Step(uint32_t& offset, uint32_t& skip)
{
    bool fitJudged = false;   // FreeBlockForms' fitJudged
    bool refusedFit = false;  // a reading refused at skip filled the block exactly
    bool sized = false;       // the size loop found the block size fitting at offset
    if (SkipKnownBlocks && skip == 0) offset = C.Sink.SkipKnownCells(Page, offset);
    if (Known && skip == 0 && offset >= C.KnownNext) offset = C.SkipKnown(offset);
    if (Quick) {
        // ParseFreeBlock's tests of the block size, in line.
        if (offset + N + 3 > PageSize) return false;
        if (skip == 0 && !SkipKnownBlocks) {
            if (!NextSizedOffset(offset, skip, fitJudged)) return true;
            sized = true;
        }
        const uint64_t blockSize = BigEndian16(Buf + offset + 2);
        if (!sized && (blockSize == 0 || blockSize > PageSize - offset || blockSize < N + 3)) {
            ++offset;
            return true;
        }
        if (skip == 0 && OverflowReading(offset, blockSize)) {
            // A cell with overflow pages whose chain holds is the block's reading.
            const int r = C.ParseOverflowFreeBlock(Page, offset, blockSize);
            if (r == CARVE_NEXT) {
                ++offset;
                return true;
            }
            if (r == CARVE_MOVED) return true;
        }
        if (Reach && !fitJudged) {
            ReadReach(offset + 4);
            if (!FirstColumn) {
                skip = FirstFit(offset, blockSize, skip);
                fitJudged = skip < 14;
            } else {
                FirstColumnSkip(offset, blockSize, skip, refusedFit);
            }
            if (refusedFit) {  // (as FreeBlockForms answers for it)
                const int r = C.WholeReadingAfter(Page, offset, skip, blockSize);
                if (r == CARVE_MORE_SKIP) {
                    skip = 14;
                } else if (r == CARVE_END) {
                    return false;
                } else {
                    if (r == CARVE_NEXT) ++offset;
                    skip = 0;
                    return true;
                }
            }
            if (skip == 14) {
                if (Shrunk) ReadPastBlock(offset, blockSize, false);
                ++offset;
                skip = 0;
                return true;
            }
        }
    }
    // Without the reach table every skip count was read and none gave a row.
    if (Quick && Shrunk && !Reach && skip == 14) ReadPastBlock(offset, BigEndian16(Buf + offset + 2), true);
    const int r = Quick ? C.FreeBlockForms(Page, offset, skip, fitJudged) : C.ParseFreeBlock(Page, offset, skip);
    if (r == CARVE_NEXT) {
        // The readings past the block's end are tried all the same (as where FirstFit passes it):
        // a block a later cell shrank may end at that refused fill by chance.
        if (C.RefusedFillEnded) {
            C.RefusedFillEnded = false;
            if (Quick && Shrunk) ReadPastBlock(offset, BigEndian16(Buf + offset + 2), true);
        }
        ++offset;
        skip = 0;
    } else if (r == CARVE_MOVED) {
        skip = 0;
    } else if (r == CARVE_MORE_SKIP) {
        ++skip;
    } else {
        return false;
    }
    return true;
}

bool CCarver::ParseFreeBlocks(uint64_t page)
{
    LaterBytesFor later(*this, page, true);
    KnownCursor = 0;
    KnownNext = 0;
    RefusedFillEnded = false;
    SFreeBlockScan scan(*this, page);
    scan.Overwritten = View.OverwrittenRunsFor(page);
    uint32_t offset = 0, skip = 0;
    for (unsigned tries = 0;; ++tries) {
        if ((tries & kStopPollMask) == 0 && Sink.StopRequested()) break;
        if (!scan.Step(offset, skip)) break;
    }
    return true;
}

int CCarver::ParseCell(uint64_t page, uint32_t& offset, bool judged)
{
    SCarvedRow* row = nullptr;
    SCarvedCell cell;
    SLaterEvidence later;
    int r = DecodeCell(page, offset, true, &row, cell, judged, &later);
    if (r != CARVE_MOVED) return r;
    if (later) {
        // Its columns before the later write: the bytes from there on are another cell's, where
        // rows are still looked for. One that keeps none of its stored values is no record.
        if (row) View.CellRead(cell.Offset);
        const bool keeps = row && KeepsAStoredValue(*row);
        const ELaterOutcome o = keeps ? ELaterOutcome::Cut
                                : row ? ELaterOutcome::FromFirstValue
                                      : ELaterOutcome::NothingBefore;
        if (!keeps) Refuse(0, ERefusal::LaterWrite, page, cell.Offset, later.At);
        ExplainCell(cell, keeps ? ECarveDecision::Cut : ECarveDecision::Refused, LaterWriteReason(later.Kind, o),
                    later.At);
        if (keeps) TakeRow(row, cell);
        else delete row;
        return CARVE_NEXT;
    }
    if (!row) {
        ExplainCell(cell, ECarveDecision::Refused, "a value no rule accepts");  // (the value's reason told)
        return CARVE_NEXT;
    }
    if (View.WrittenOver(cell.Offset, cell.EndOffset + 1)) {
        // Its record header off those bytes: written before them, but after any row whose values
        // lie under that header (LaterRowOver).
        if (!View.WrittenOver(cell.Offset, RecordHeaderEnd(cell.Offset))) View.CellRead(cell.Offset);
        Refuse(0, ERefusal::WrittenOver, page, cell.Offset);
        ExplainCell(cell, ECarveDecision::Refused, "on bytes the page wrote later");
        delete row;
        return CARVE_NEXT;
    }
    View.CellRead(cell.Offset);
    if (LooksForLaterRowsInAnyBlock(Options.LaterWrite)) {
        HeldCells.emplace_back(row, cell);  // (told when taken)
    } else {
        ExplainCell(cell, ECarveDecision::Kept, "whole");
        TakeRow(row, cell);
    }
    return CARVE_NEXT;
}

uint32_t CCarver::RecordHeaderEnd(uint32_t offset) const
{
    if (offset >= PageSize || PageBuffer.size() < PageSize) return static_cast<uint32_t>(PageSize);
    const uint8_t* p = PageBuffer.data() + offset;
    const auto avail = static_cast<int>(PageSize - offset);
    uint64_t payload = 0, rowId = 0, headerLen = 0;
    const int a = GetVarint(p, avail, payload);
    const int b = a < 0 ? -1 : GetVarint(p + a, avail - a, rowId);
    if (b < 0 || GetVarint(p + a + b, avail - a - b, headerLen) < 0) return static_cast<uint32_t>(PageSize);
    return static_cast<uint32_t>(std::min<uint64_t>(offset + static_cast<uint64_t>(a + b) + headerLen, PageSize));
}

void CCarver::TakeRow(SCarvedRow* row, SCarvedCell& cell)
{
    cell.Row = row;
    if (cell.Page == TakenPage) TakenSpans.emplace_back(cell.Offset, cell.Flag == 0 ? cell.EndOffset : cell.Offset);
    if (!LiveCells.empty() && !JudgeLiveBytes(*row, cell)) {
        delete row;  // another reading of a live cell's bytes, no row of its own
        cell.Row = nullptr;
        // (A reading under the cell pointers is told as a free block's: both are cells of flag 1.)
        Refuse(0, ERefusal::LiveCellBytes, cell.Page, cell.Offset);
        Explain(cell.Page, cell.Offset, ECarveDecision::Refused, "another reading of a live cell's bytes", 0,
                cell.EndOffset + (cell.Flag == 0 ? 1 : 0), UINT32_MAX,
                cell.Flag == 0 ? ECarveReading::Cell : ECarveReading::FreeBlock);
        return;
    }
    Sink.TakeCarvedRow(row, cell);
}

void CCarver::ReportCell(const SCarvedCell& cell, ECarveDecision d, const char* why, uint32_t at, uint32_t values) const
{
    const bool cellRead = cell.Flag == 0;
    Explain(cell.Page, cell.Offset, d, why, cellRead ? RecordHeaderEnd(cell.Offset) : values,
            cellRead ? uint64_t(cell.EndOffset) + 1 : cell.EndOffset, at,
            cellRead ? ECarveReading::Cell : ECarveReading::UnderCellPointers);
}
