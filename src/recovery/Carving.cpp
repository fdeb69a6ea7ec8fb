// The carving engine of CCommonInterFace: the pass, the page drivers, the cell and free-block
// decoders and the row builder that every parser shares (see CCommonInterFace.h).

#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "CCommonInterFace.h"
#include "backup/ByteDecoding.h"

namespace {

using rawbytes::BigEndian16;

// The stop flag is asked at the first try of a page and then every this many tries.
constexpr unsigned kStopPollMask = 255;

// What a serial type of one byte (below 128) adds to the chain tables' totals: its content size,
// or one broken run (1 << brokenShift) for 10 and 11; and its kind. (The largest such content, 57
// bytes, fits in any page.)
struct SOneByteTotals {
    uint64_t Of[128] = {};
    uint8_t Kind[128] = {};
    constexpr explicit SOneByteTotals(unsigned brokenShift)
    {
        constexpr uint64_t kLow[12] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, 0, 0};
        constexpr EValueKind kLowKind[12] = {KIND_NULL,  KIND_INT8, KIND_INT16, KIND_INT24, KIND_INT32, KIND_INT48,
                                             KIND_INT64, KIND_REAL, KIND_ZERO,  KIND_ONE,   KIND_NONE,  KIND_NONE};
        for (uint64_t b = 0; b < 128; ++b) {
            Of[b] = b == 10 || b == 11 ? uint64_t(1) << brokenShift : b < 12 ? kLow[b] : (b - 12) / 2;
            Kind[b] = static_cast<uint8_t>(b < 12 ? kLowKind[b] : (b & 1) ? KIND_TEXT : KIND_BLOB);
        }
    }
};
// The one table of a broken-run shift, shared by the chain tables, the free-block driver and the
// cell decoder.
template <unsigned kBrokenShift>
constexpr SOneByteTotals kOneByteTotals{kBrokenShift};

// A varint of two bytes: the first with its top bit, the second without.
inline uint64_t TwoByteVarint(const uint8_t* p) { return (static_cast<uint64_t>(p[0] & 0x7F) << 7) | p[1]; }

int64_t RealToInteger(const uint8_t* p)
{
    uint64_t bits = rawbytes::BigEndian(p, 8);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    // Doubles without a 64-bit integer equivalent (NaN included) give -2^63. Others are rounded
    // down: a time 0.25 s into a second before 2001 (a negative count) lies in that second.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return INT64_MIN;
    return static_cast<int64_t>(std::floor(d));
}

// Sorts extents by offset. A page's cells are most often named from the highest offset down,
// behind its header: such a list is put in order by one reversal. Many extents whose starts lie
// within the page and differ are put in order through a bitmap of their starts; others by
// std::sort (the same order either way).
void SortExtents(std::vector<std::pair<uint32_t, uint32_t>>& extents, uint64_t pageSize)
{
    const size_t n = extents.size();
    if (n < 2) return;
    std::pair<uint32_t, uint32_t>* const e = extents.data();
    // One pass: whether the list rises, and whether it falls behind its first entry.
    bool rises = true, falls = n > 2;
    for (size_t i = 1; i < n && (rises || falls); ++i) {
        if (e[i] < e[i - 1]) rises = false;
        if (i >= 2 && e[i - 1] < e[i]) falls = false;
    }
    if (rises) return;
    if (falls) {
        std::reverse(e + 1, e + n);
        if (!(e[1] < e[0])) return;
    }
    if (n >= 16 && pageSize <= 65536 && n * 64 >= pageSize / 16) {
        thread_local std::vector<uint64_t> starts;
        thread_local std::vector<uint32_t> slot;
        thread_local std::vector<std::pair<uint32_t, uint32_t>> sorted;
        const size_t words = static_cast<size_t>((pageSize + 63) / 64);
        starts.assign(words, 0);
        if (slot.size() < pageSize) slot.resize(pageSize);
        uint64_t* const bits = starts.data();
        uint32_t* const where = slot.data();
        bool distinct = true;
        for (size_t i = 0; i < n; ++i) {
            const uint32_t first = e[i].first;
            const uint64_t bit = uint64_t(1) << (first % 64);
            if (first >= pageSize || (bits[first / 64] & bit) != 0) {
                distinct = false;
                break;
            }
            bits[first / 64] |= bit;
            where[first] = static_cast<uint32_t>(i);
        }
        if (distinct) {
            sorted.resize(n);
            std::pair<uint32_t, uint32_t>* out = sorted.data();
            for (size_t w = 0; w < words; ++w)
                for (uint64_t b = bits[w]; b != 0; b &= b - 1)
                    *out++ = e[where[w * 64 + static_cast<size_t>(__builtin_ctzll(b))]];
            extents.swap(sorted);
            return;
        }
    }
    std::sort(extents.begin(), extents.end());
}


#if defined(__SSE2__)
// The page drivers' byte loops pass over offsets sixteen at a time: each mask below has bit i set
// for the offset p + i that the loop must look at one by one (every other one it would pass).

// The high bits of the 64 bytes from p (bit j: p[j] has its top bit).
uint64_t HighBits64(const uint8_t* p)
{
    uint64_t bits = 0;
    for (int i = 0; i < 4; ++i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        bits |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(v))) << (16 * i);
    }
    return bits;
}

// Bit i set when one of bits [i, i + width) of bits is set (width >= 1; bits above 63 read as 0).
uint64_t AnyInWindow(uint64_t bits, unsigned width)
{
    unsigned span = 1;
    while (span * 2 <= width) {
        bits |= bits >> span;
        span *= 2;
    }
    if (span < width) bits |= bits >> (width - span);
    return bits;
}

// The cell driver's tests of a lead of one-byte varints (payload length b0, rowid b1, header length
// b2) for the 16 offsets from p (64 bytes readable from p). An offset is passed when b0 < least;
// with one-byte leads, when b0, b1, b2 have no top bit and b2 > b0 or b2 < headerLeast; and, with
// `exact` (the serial-type index covers the header of every one of them and n + 3 <= 48), when the
// n + 3 bytes from it have no top bit (the n serial types from p + 3 are then one byte each and the
// header ends behind them) and b2 != n + 1.
struct SCellLeadMask {
    __m128i Least, HeaderLeast, HeaderExact;
    bool OneByteLeads = false;
    unsigned Window = 0;  // n + 3; 0: no window test

    SCellLeadMask(uint64_t n, bool oneByteLeads)
    {
        Least = _mm_set1_epi8(static_cast<char>(std::min<uint64_t>(n + 2, 128)));
        HeaderLeast = _mm_set1_epi8(static_cast<char>(std::min<uint64_t>(n + 1, 128)));
        HeaderExact = _mm_set1_epi8(static_cast<char>(std::min<uint64_t>(n + 1, 255)));
        OneByteLeads = oneByteLeads;
        Window = n + 3 <= 48 ? static_cast<unsigned>(n + 3) : 0;
    }
    // oneByte receives the offsets whose three lead bytes have no top bit (none without one-byte
    // leads): at those the mask passed every test of such a lead but the payload's room.
    uint32_t Look(const uint8_t* p, bool exact, uint32_t& oneByte) const
    {
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
        const __m128i b2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
        // b0 < least: max(b0, least) differs from b0.
        const uint32_t low = ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(b0, Least), b0))) & 0xFFFF;
        oneByte = 0;
        if (!OneByteLeads) return ~low & 0xFFFF;
        const uint32_t top = static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(b0, b1), b2)));
        oneByte = ~top & 0xFFFF;
        // Below 128 all three: the signed comparison is the unsigned one.
        const __m128i headerAbove = _mm_cmpgt_epi8(b2, b0);
        const __m128i headerShort =
            _mm_xor_si128(_mm_cmpeq_epi8(_mm_max_epu8(b2, HeaderLeast), b2), _mm_set1_epi8(-1));
        const uint32_t refused = static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(headerAbove, headerShort)));
        uint32_t passed = low | (refused & ~top);
        if (exact && Window) {
            const uint32_t clean = ~static_cast<uint32_t>(AnyInWindow(HighBits64(p), Window)) & 0xFFFF;
            const uint32_t other = ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(b2, HeaderExact))) & 0xFFFF;
            passed |= clean & other;
        }
        return ~passed & 0xFFFF;
    }
};

// The free-block driver's test of the block size (big-endian at p + 2) for the 16 offsets from p
// (19 bytes readable from p), the first `room` bytes before the page's end (room >= 16): an offset
// is passed when its size is below least or past the page's end. Where room is above 16 bits, the
// sizes past the page's end are not all passed (Exact): the caller tests the offsets kept again.
struct SBlockSizeMask {
    __m128i Least;
    explicit SBlockSizeMask(uint64_t least)
    {
        Least = _mm_set1_epi16(static_cast<short>(std::min<uint64_t>(least, 0xFFFF)));
    }
    static bool Exact(uint64_t room) { return room <= 0xFFFF; }
    uint32_t Look(const uint8_t* p, uint64_t room) const
    {
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3));
        // Offset i takes sizes up to room - i; where room is above 16 bits (the first offsets of a
        // page of 65536 bytes), every size passes this test and the caller's own test reads them.
        const __m128i most = _mm_set1_epi16(static_cast<short>(std::min<uint64_t>(room, 0xFFFF)));
        __m128i firstMost = most, secondMost = most;
        if (Exact(room)) {
            firstMost = _mm_sub_epi16(most, _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
            secondMost = _mm_sub_epi16(most, _mm_setr_epi16(8, 9, 10, 11, 12, 13, 14, 15));
        }
        const __m128i zero = _mm_setzero_si128();
        // Saturating differences: zero where size <= most and least <= size.
        auto fits = [&](__m128i size, __m128i mostOf) {
            return _mm_cmpeq_epi16(_mm_or_si128(_mm_subs_epu16(size, mostOf), _mm_subs_epu16(Least, size)), zero);
        };
        const __m128i first = fits(_mm_unpacklo_epi8(low, high), firstMost);
        const __m128i second = fits(_mm_unpackhi_epi8(low, high), secondMost);
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(first, second)));
    }
};

// The free-block driver's test of the first serial types behind a candidate's lost bytes, those of
// columns 1, 2 and 3 (as far as rules refuse some kind there): for the 16 positions from p (19
// bytes readable), those from which they may read with kinds the rules accept. A byte below 128
// is a whole serial type, its kind fixed by it; one with its top bit begins a longer varint that
// hides the kind and where the next one begins, so it passes its column and every later one.
struct SLeadKindsMask {
    struct SColumn {
        __m128i Low[12];
        int LowCount = 0;  // how many of Low to test; -1: every byte below 12 passes
        bool Text = true, Blob = true;
    };
    SColumn Columns[3];
    int Count = 0;
    SLeadKindsMask(const uint32_t* masks, int lastKindColumn)
    {
        Count = std::min(lastKindColumn, 3);
        for (int c = 0; c < Count; ++c) {
            const uint32_t mask = masks[1 + c];
            SColumn& col = Columns[c];
            uint32_t low = 0;
            for (uint64_t b = 0; b < 12; ++b) {
                EValueKind kind;
                CCommonInterFace::GetSerialTypeSize(b, kind);
                if ((mask >> kind) & 1u) {
                    low |= 1u << b;
                    col.Low[col.LowCount++] = _mm_set1_epi8(static_cast<char>(b));
                }
            }
            if (low == 0xFFFu) col.LowCount = -1;
            col.Text = ((mask >> KIND_TEXT) & 1u) != 0;
            col.Blob = ((mask >> KIND_BLOB) & 1u) != 0;
        }
    }
    // Per byte of v: it passes column c (bytes from 128 on compare as negative).
    static __m128i Passes(const SColumn& col, __m128i v)
    {
        __m128i pass = col.LowCount < 0 ? _mm_cmplt_epi8(v, _mm_set1_epi8(12)) : _mm_cmplt_epi8(v, _mm_setzero_si128());
        for (int i = 0; i < col.LowCount; ++i) pass = _mm_or_si128(pass, _mm_cmpeq_epi8(v, col.Low[i]));
        if (col.Text || col.Blob) {
            const __m128i from12 = _mm_cmpgt_epi8(v, _mm_set1_epi8(11));
            const __m128i odd = _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(1)), _mm_set1_epi8(1));
            __m128i kinds = from12;
            if (!col.Blob) kinds = _mm_and_si128(kinds, odd);
            if (!col.Text) kinds = _mm_andnot_si128(odd, kinds);
            pass = _mm_or_si128(pass, kinds);
        }
        return pass;
    }
    uint32_t Look(const uint8_t* p) const
    {
        // From the last column back: position i passes columns c.. when its byte c passes column c
        // and, unless that byte has its top bit, byte c + 1 passes columns c + 1...
        __m128i pass = _mm_set1_epi8(-1);
        for (int c = Count - 1; c >= 0; --c) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + c));
            pass = _mm_and_si128(Passes(Columns[c], v), _mm_or_si128(_mm_cmplt_epi8(v, _mm_setzero_si128()), pass));
        }
        return static_cast<uint32_t>(_mm_movemask_epi8(pass));
    }
};
#endif

// Of the 14 reach values from r (16 readable), those that fit a free block ending at limit, as a
// mask: at most limit, or (exact) equal to it. kNoReach fits none.
uint32_t ReachFitMask(const uint32_t* r, uint32_t limit, bool exact)
{
#if defined(__SSE2__)
    const __m128i bound = _mm_set1_epi32(static_cast<int>(limit));
    const __m128i flip = _mm_set1_epi32(INT32_MIN);  // unsigned order through the signed compare
    const __m128i flippedBound = _mm_xor_si128(bound, flip);
    uint32_t mask = 0;
    for (int i = 0; i < 4; ++i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + 4 * i));
        const __m128i fit = exact ? _mm_cmpeq_epi32(v, bound)
                                  : _mm_xor_si128(_mm_cmpgt_epi32(_mm_xor_si128(v, flip), flippedBound),
                                                  _mm_set1_epi32(-1));
        mask |= static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(fit))) << (4 * i);
    }
    return mask & 0x3FFFu;
#else
    uint32_t mask = 0;
    for (int i = 0; i < 14; ++i)
        if (exact ? r[i] == limit : r[i] <= limit) mask |= 1u << i;
    return mask;
#endif
}

// A row read from a position inside the bytes the page wrote later (extents: sorted and merged),
// other than the start of one of its cells (sorted), is written over: WrittenOver refuses it
// whatever it reads. The runs [first, second) of such positions, in order, into runs: one linear
// walk over both lists. Two runs never meet (one ends at an extent's end or at a cell's start).
// The page drivers pass the offsets whose rows could only start in such a run.
void FindWrittenOverRuns(const std::vector<std::pair<uint32_t, uint32_t>>& extents,
                         const std::vector<std::pair<uint32_t, uint32_t>>& cells,
                         std::vector<std::pair<uint32_t, uint32_t>>& runs)
{
    runs.clear();
    auto c = cells.begin();
    for (const auto& [first, end] : extents) {
        for (uint32_t from = first; from < end;) {
            while (c != cells.end() && c->first < from) ++c;
            if (c != cells.end() && c->first == from) {
                ++from;  // a cell starts here: its own row is read from it
                continue;
            }
            const uint32_t to = c == cells.end() ? end : std::min(end, c->first);
            runs.emplace_back(from, to);
            from = to;
        }
    }
}

// In spans (sorted, their ends rising with their starts), the index of the first ending after at
// (spans.size(): none). cursor holds the answer before: rising positions go on from it a step at a
// time, a position below it is searched for. The answer is left in cursor.
inline __attribute__((always_inline)) size_t FirstSpanEndingAfter(const std::vector<std::pair<uint32_t, uint32_t>>& spans,
                                                                  size_t& cursor, uint32_t at)
{
    if (cursor > spans.size() || (cursor > 0 && spans[cursor - 1].second > at))
        cursor = static_cast<size_t>(
            std::partition_point(spans.begin(), spans.end(),
                                 [at](const std::pair<uint32_t, uint32_t>& r) { return r.second <= at; }) -
            spans.begin());
    while (cursor < spans.size() && spans[cursor].second <= at) ++cursor;
    return cursor;
}

// A copy of the row with the columns own(i) names, each text or blob as copyOf(i) gives it; the
// others are left KIND_NONE, 0 (every column keeps its size).
template <typename Own, typename CopyOf>
SCarvedRow* CopyOwnColumns(const SCarvedRow& row, Own own, CopyOf copyOf)
{
    const int n = row.ColumnCount;
    size_t bytes = 0;
    for (int i = 0; i < n; ++i)
        if (own(i) && IsTextKind(row.Kind(i))) bytes += copyOf(i).size() + 1;
    SCarvedRow::SArrays a;
    SCarvedRow* copy = SCarvedRow::Create(n, bytes, a);
    copy->Valid = row.Valid;
    copy->Live = row.Live;
    copy->PageNo = row.PageNo;
    size_t b = 0;
    for (int i = 0; i < n; ++i) {
        a.Sizes[i] = row.Sizes[i];
        if (!own(i)) continue;  // KIND_NONE, 0
        a.Types[i] = row.Types[i];
        if (!IsTextKind(row.Kind(i))) {
            a.Values[i] = row.Values[i];
            continue;
        }
        const std::string_view text = copyOf(i);
        a.Values[i] = static_cast<int64_t>(b);
        if (!text.empty()) std::memcpy(a.Bytes + b, text.data(), text.size());
        b += text.size();
        a.Bytes[b++] = '\0';
    }
    return copy;
}

// The end of the bytes of a row read from the free block at `block`, whose contents end at `end`,
// that hold its serial types or a text or blob value: `end` for a row whose contents go on to
// overflow pages (the block holds less of them than their sizes add up to).
uint64_t TextBytesEnd(const SCarvedRow& row, int columns, uint64_t block, uint64_t end)
{
    uint64_t at = end;
    for (int i = 0; i < columns; ++i) {
        if (row.Sizes[i] > at) return end;
        at -= row.Sizes[i];
    }
    // The block header and at least one serial type lie before the contents of a row kept whole.
    if (at < block + 5) return end;
    uint64_t textEnd = at;
    for (int i = 0; i < columns; ++i) {
        at += row.Sizes[i];
        if (row.Sizes[i] > 0 && IsTextKind(row.Kind(i))) textEnd = at;
    }
    return textEnd;
}

// Whether a free-block reading that lost `skip` bytes behind the block header (at block) may be
// one: the last byte hidden, when the header did not cover them all, ended column 0's serial
// type, and the last byte of a varint has its top bit clear. One with it set would have the serial
// types begin inside another's (a reading of a cell's own header one byte too late, say, which
// gives its first text as a few bytes and shifts every value behind it).
inline bool LostLeadEndsWhole(const uint8_t* block, uint64_t skip)
{
    return skip == 0 || block[3 + skip] < 0x80;
}

// The bytes behind a free-block header at offset that a reading of its row must leave: none where
// the header names a next block as SQLite writes it (none, or one behind its own block's end within
// the page: the chain runs up the page). Where it names one SQLite never writes, the four bytes may
// be stale cell pointers: deleting a cell moves the array's tail down a word and leaves the last
// pointer behind it, so the array's end is followed by copies of one offset, which read as a block
// naming an offset it holds. The words behind them that repeat the header's are such pointers too,
// not the row's lead or serial types: a reading taking a pointer's byte for a serial type shifts
// every value behind it. (Counted up to the 14 bytes a reading may leave at most.)
uint32_t StalePointerBytes(const uint8_t* page, uint64_t pageSize, uint32_t offset)
{
    const uint8_t* p = page + offset;
    const uint32_t next = BigEndian16(p), size = BigEndian16(p + 2);
    if (next == 0 || (next >= uint64_t(offset) + size && next + 4 <= pageSize)) return 0;
    uint32_t run = 0;
    for (uint64_t at = uint64_t(offset) + 4; run < 14 && at + 2 <= pageSize; at += 2, run += 2) {
        const uint32_t word = BigEndian16(page + at);
        if (word != next && word != size) break;
    }
    return run;
}

// Whether a reading of the free block at offset that lost more than `skip` bytes keeps its header
// length (skip counts from 2 on): that byte and column 0's serial type (a byte each) stand before
// the serial types of columns 1.., and it names their end exactly. A reading of fewer lost bytes
// that fills the block exactly but is refused is then a reading begun too early (a byte of the
// header read as a serial type) whose sizes added up to the block by chance, not the block's own.
bool HeaderKeptBehind(const uint8_t* page, uint64_t pageSize, int columns, uint32_t offset, uint32_t skip)
{
    for (uint32_t s = std::max<uint32_t>(skip + 1, 2); s < 14; ++s) {
        const uint64_t h = uint64_t(offset) + 2 + s;
        if (h + 2 >= pageSize || page[h] >= 0x80 || page[h + 1] >= 0x80) continue;
        uint64_t pos = h + 2;
        bool read = true;
        for (int i = 1; i < columns && read; ++i) {
            uint64_t serial = 0;
            const int k = pos < pageSize ? rawbytes::SqliteVarint(page + pos, static_cast<int>(pageSize - pos), serial) : -1;
            read = k > 0;
            if (read) pos += static_cast<uint64_t>(k);
        }
        if (read && pos == h + page[h]) return true;
    }
    return false;
}

// Whether a reading of the free block at offset that lost `skip` bytes, refused though it fills
// the block exactly, ends the block's readings: it is a reading (its last lost byte, which ended
// column 0's serial type, has its top bit clear, and its serial types lie behind any stale cell
// pointers the header begins, as FreeBlockForms asks), and none of more lost bytes keeps its
// header length.
__attribute__((noinline)) bool RefusedFitEnds(const uint8_t* page, uint64_t pageSize, int columns, uint32_t offset,
                                              uint32_t skip)
{
    if (!LostLeadEndsWhole(page + offset, skip) || skip < StalePointerBytes(page, pageSize, offset)) return false;
    return !HeaderKeptBehind(page, pageSize, columns, offset, skip);
}

// Whether a row keeps a value it stored (of one byte or more): one that keeps only what its serial
// types alone hold (NULL, 0, 1, an empty text) is no record.
bool KeepsAStoredValue(const SCarvedRow& row)
{
    for (int i = 0; i < row.ColumnCount; ++i)
        if (row.Sizes[i] > 0 && row.Kind(i) != KIND_NONE) return true;
    return false;
}

// Whether the last value a row stores (of one byte or more) is a text.
bool EndsInText(const SCarvedRow& row)
{
    for (int i = row.ColumnCount; i-- > 0;)
        if (row.Sizes[i] > 0) return row.Kind(i) == KIND_TEXT;
    return false;
}

// Where a row whose contents begin at `start` on the page keeps its columns before a later
// block header at `at`: the start of the integer stored right in front of the header where its
// bytes are not as SQLite writes its value (in more bytes than it needs, or a one-byte 0 or 1 in a
// record that stores a 0 or 1 as a constant), else `at`. Such a byte is an earlier write's that
// the later header did not cover (the first byte of a block header written there before it), not
// the row's own value.
uint64_t StrayIntegerBefore(const SCarvedRow& row, const uint8_t* page, uint64_t start, uint64_t at)
{
    bool constants = false;
    for (int i = 0; i < row.ColumnCount && !constants; ++i)
        constants = row.Kind(i) == KIND_ZERO || row.Kind(i) == KIND_ONE;
    uint64_t pos = start;
    for (int i = 0; i < row.ColumnCount && pos < at; pos += row.Sizes[i++]) {
        const uint64_t size = row.Sizes[i];
        if (pos + size != at || row.Kind(i) < KIND_INT8 || row.Kind(i) > KIND_INT64) continue;
        const uint64_t u = rawbytes::BigEndian(page + pos, size);
        if (!rawbytes::NarrowestIntegerSize(u, size) || (constants && size == 1 && u <= 1)) return pos;
    }
    return at;
}

// Calls f(start, size) for each free block along the chain named by the page header at `header`:
// offsets grow along a sound chain, so the walk ends at the first that does not (or that leaves
// the page).
template <typename F>
void WalkFreeChain(const uint8_t* page, uint64_t pageSize, uint32_t header, F f)
{
    uint64_t block = BigEndian16(page + header + 1);
    for (uint64_t last = 0; block > last && block + 4 <= pageSize; block = BigEndian16(page + block)) {
        f(static_cast<uint32_t>(block), static_cast<uint32_t>(BigEndian16(page + block + 2)));
        last = block;
    }
}

// From `at` on, the first run of written-over positions: the part from `at` of the first run of
// runs ending after it; none: both UINT32_MAX. cursor as FirstSpanEndingAfter's.
inline __attribute__((always_inline)) std::pair<uint32_t, uint32_t>
WrittenOverRunFrom(const std::vector<std::pair<uint32_t, uint32_t>>& runs, size_t& cursor, uint32_t at)
{
    const size_t r = FirstSpanEndingAfter(runs, cursor, at);
    if (r == runs.size()) return {UINT32_MAX, UINT32_MAX};
    return {std::max(at, runs[r].first), runs[r].second};
}
}  // namespace

void CCommonInterFace::SetColumnRules(const std::string& table, std::vector<SColumnRule> rules)
{
    RulesByTable[table] = std::move(rules);
}

void CCommonInterFace::PrepareColumns(const SCarveOptions& options)
{
    Options = options;
    ColumnCount = Columns.Count;
    ColumnKinds.assign(static_cast<size_t>(ColumnCount), KIND_NONE);
    ColumnSizes.assign(static_cast<size_t>(ColumnCount), 0);
    if (ColumnByIndex.size() != static_cast<size_t>(ColumnCount)) {
        ColumnByIndex.clear();
        for (const SColumnDef* c = Columns.GetHead(); c; c = c->Next) ColumnByIndex.push_back(c);
    }
    RuleByIndex.assign(static_cast<size_t>(ColumnCount), nullptr);
    KindMasks.assign(static_cast<size_t>(ColumnCount), ~0u);
    ColumnPlans.assign(static_cast<size_t>(ColumnCount), SColumnPlan());
    // BuildRecord's scratch: an entry per column.
    ValueScratch.resize(static_cast<size_t>(ColumnCount));
    TextAt.resize(static_cast<size_t>(ColumnCount));
    TextOf.resize(static_cast<size_t>(ColumnCount));
    LastKindColumn = -1;
    auto it = RulesByTable.find(TableName);
    TableHasRules = it != RulesByTable.end();
    if (!TableHasRules) return;
    for (int i = 0; i < ColumnCount; ++i) {
        for (const SColumnRule& rule : it->second) {
            if (rule.Column == ColumnByIndex[i]->Name) {
                RuleByIndex[i] = &rule;
                KindMasks[i] = rule.Kinds;
                SColumnPlan& plan = ColumnPlans[static_cast<size_t>(i)];
                plan.Rule = &rule;
                plan.Kinds = rule.Kinds & kEveryKind;
                if (RuleRewritesText(rule)) plan.Judge = JUDGE_REWRITE;
                else if (rule.Tests == TEST_NONE) plan.Judge = JUDGE_KINDS;
                else if (rule.Tests == TEST_NOT_ZERO) plan.Judge = JUDGE_NOT_ZERO;
                else if (rule.Tests == (TEST_NOT_EMPTY | TEST_UTF8)) plan.Judge = JUDGE_PLAIN_TEXT;
                else plan.Judge = JUDGE_RULE;
                break;
            }
        }
        if ((KindMasks[i] & kEveryKind) != kEveryKind) LastKindColumn = i;
    }
}

bool CCommonInterFace::BeginCarve(const std::string& table, const SCarveOptions& options)
{
    Reset();
    TableName = table;
    Options = options;
    if (!OpenFile(DbPath)) return false;
    ReportProgress(options.ProgressStep, 0, static_cast<int32_t>(PageCount), false);
    if (GetTableColumns(DbPath, table) <= 0) {
        CloseFile();
        return false;
    }
    PrepareColumns(options);
    FindLiveCells();
    return true;
}

bool CCommonInterFace::ParseDeleted(const std::string& table, const SCarveOptions& options)
{
    if (!CarveTable(table, options)) return false;
    CloseFile();
    return true;
}

// BeginCarve and every page, then AddDeletedRecords unless stopped or beforeConversion answers
// false; the file stays open. False when BeginCarve fails.
bool CCommonInterFace::CarveTable(const std::string& table, const SCarveOptions& options,
                                  const std::function<bool()>& beforeConversion)
{
    if (!BeginCarve(table, options)) return false;
    const SFileMap* map = MapOfFile();
    MapInUse = map;
    ChainMap = map ? &map->Map : nullptr;
    CarvedRoot = map ? map->RootOf(table) : 0;
    // A table whose tree holds no cell is read to no rows: its pass is then carved as after such a
    // read (which marks nothing), so that it stands when the read does find nothing.
    AssumedNoRows = AssumeReadLive && CarvedRoot != 0 && !UnreadTables.count({DbPath, table}) &&
                    TableTreeHoldsNoCell(CarvedRoot);
    CarvedReadLive = (AssumeReadLive && !AssumedNoRows) || TablesReadLive.count(table) > 0;
    CarveLiveCellsFirst();
    const int threads = WorkThreads();
    // Passes whose parser skips cells as it takes them must see each page's rows taken at once.
    const bool serial =
        options.SkipKnownCells || options.SkipKnownBlocks || threads <= 1 || PageCount < kPagesPerChunk * 2;
    const bool complete = serial ? CarveEveryPage() : CarvePagesThreaded(threads);
    MapInUse = nullptr;
    ChainMap = nullptr;
    if (complete && (!beforeConversion || beforeConversion())) AddDeletedRecords();
    return true;
}

namespace {
thread_local CCommonInterFace::SReadBeside* ThisThreadReadsBeside = nullptr;
}  // namespace

CCommonInterFace::SReadBeside* CCommonInterFace::ReadBeside() { return ThisThreadReadsBeside; }

void CCommonInterFace::MarkTableReadLive(const std::string& table)
{
    if (SReadBeside* beside = ReadBeside()) beside->ReadLive.push_back(table);
    else TablesReadLive.insert(table);
}

void CCommonInterFace::MarkTableUnread(const std::string& path, const std::string& table)
{
    if (SReadBeside* beside = ReadBeside()) beside->Unread.emplace_back(path, table);
    else UnreadTables.emplace(path, table);
}

bool CCommonInterFace::ParseDeletedBeside(const std::string& table, const SCarveOptions& options,
                                          const std::function<void()>& read)
{
    SReadBeside beside;
    std::exception_ptr failure;
    std::thread reader([&] {
        ThisThreadReadsBeside = &beside;
        try {
            read();
        } catch (...) {
            failure = std::current_exception();
        }
        ThisThreadReadsBeside = nullptr;
    });
    // The read ends before the conversion, which needs its rows, or with the pass however it ends.
    bool joined = false;
    auto join = [&] {
        if (joined) return;
        joined = true;
        reader.join();
        for (const SReadBeside::SProgress& p : beside.Progress) ReportProgress(p.Step, p.Current, p.Total, p.Done);
        for (const std::string& t : beside.ReadLive) TablesReadLive.insert(t);
        for (const auto& t : beside.Unread) UnreadTables.insert(t);
        if (failure) std::rethrow_exception(failure);
    };
    struct SJoin {
        std::thread& Reader;
        ~SJoin()
        {
            if (Reader.joinable()) Reader.join();
        }
    } joinOnUnwind{reader};
    // The pass was carved as after a read that reached the end of the table, or (AssumedNoRows)
    // as after one that marked nothing.
    const bool readLiveBefore = TablesReadLive.count(table) > 0;
    auto readAsAssumed = [&] {
        if (UnreadTables.count({DbPath, table})) return false;
        return AssumedNoRows ? (TablesReadLive.count(table) > 0) == readLiveBefore : TablesReadLive.count(table) > 0;
    };
    struct SAssume {
        bool& Flag;
        explicit SAssume(bool& flag) : Flag(flag) { Flag = true; }
        ~SAssume() { Flag = false; }
    };
    bool began;
    bool complete = false;  // the pass carved every page
    {
        AssumedNoRows = false;
        SAssume assume(AssumeReadLive);
        began = CarveTable(table, options, [&] {
            complete = true;
            PassCarvedBesideRead();
            join();
            return readAsAssumed();
        });
    }
    join();
    const bool kept = readAsAssumed();
    AssumedNoRows = false;
    if (!kept) {
        // The read did not end as the pass assumed (its live cells may hold rows no read gave).
        // An early end: the pass stands but for the pages that read asks to carve otherwise.
        if (began && complete && UnreadTables.count({DbPath, table}) &&
            CarveAfterEarlyEnd(table, options, CarvedReadLive)) {
            CloseFile();
            return true;
        }
        // Else carved again, as after that read.
        Reset();
        DropCarvedRows();
        return ParseDeleted(table, options);
    }
    if (!began) return false;
    CloseFile();
    return true;
}

bool CCommonInterFace::CarvePass(const SPagePass& pass)
{
    PassInUse = &pass;
    const int threads = WorkThreads();
    const bool serial =
        Options.SkipKnownCells || Options.SkipKnownBlocks || threads <= 1 || PageCount < kPagesPerChunk * 2;
    const bool complete = serial ? CarveEveryPage() : CarvePagesThreaded(threads);
    PassInUse = nullptr;
    return complete;
}

int CCommonInterFace::DefaultCarveThreads()
{
    if (const char* env = std::getenv("IOSR_CARVE_THREADS")) {
        const int n = std::atoi(env);
        if (n >= 1 && n <= 64) return n;
    }
    int n = 0;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
    if (n <= 0) n = static_cast<int>(std::thread::hardware_concurrency());
    // From four processors up one is left to the scan's own thread, which takes every pass's rows
    // as the workers hand them over and makes the records: with a worker on every processor it
    // waits for one while the rows pile up (8 processors, 7 workers against 8: the bookmarks
    // database 0.36 -> 0.29 s, the notes 0.16 -> 0.13 s by medians, no slower elsewhere).
    if (n >= 4) --n;
    return std::clamp(n, 1, 8);
}

const CCommonInterFace::SFileMap* CCommonInterFace::MapOfFile()
{
    if (FileMap && FileMap->Path == DbPath && FileMap->Pages == PageCount) return FileMap.get();
    FileMap.reset();
    auto made = std::make_unique<SFileMap>();
    made->Path = DbPath;
    made->Pages = PageCount;
    std::vector<uint64_t> roots;
    {
        CRecordList<STableInfo> tables;
        if (GetTableList(DbPath, tables, &roots) < 0) return nullptr;
        for (const STableInfo* t = tables.GetHead(); t; t = t->Next)
            if (t->RootPage > 0) made->Roots.emplace(t->Name, static_cast<uint64_t>(t->RootPage));
    }
    if (!MapPages(roots, made->Map)) return nullptr;
    FileMap = std::move(made);
    return FileMap.get();
}

bool CCommonInterFace::TableTreeHoldsNoCell(uint64_t root)
{
    uint8_t header[8];
    if (root == 0 || root > PageCount) return false;
    const uint64_t at = (root - 1) * PageSize + (root == 1 ? 100 : 0);
    return ReadAt(at, header, sizeof header) && header[0] == 13 && BigEndian16(header + 3) == 0;
}

bool CCommonInterFace::LiveBytesOf(uint64_t page, const uint8_t* bytes,
                                   std::vector<std::pair<uint32_t, uint32_t>>& ranges)
{
    ranges.clear();
    const SFileMap* file = MapInUse;
    if (!file || !file->Map.Sound || page >= file->Map.Use.size()) return false;
    // The carved table's own live cells hold rows only the live read delivers: when that read did
    // not run to the end, they are carved like any other bytes.
    const uint32_t root = file->Map.Root[page];
    if (root != 0 && root == CarvedRoot && !CarvedReadLive) return false;
    if (file->Map.Use[page] == SPageMap::TREE) {
        if (GetLiveCellExtents(page, ranges, nullptr, bytes)) return true;
        ranges.clear();
    } else if (file->Map.Use[page] == SPageMap::OVERFLOW) {
        ranges.emplace_back(0, static_cast<uint32_t>(std::min<uint64_t>(file->Map.OverflowUsed[page], PageSize)));
    }
    return false;
}

uint64_t CCommonInterFace::SetKnownBytes(uint64_t page, std::vector<std::pair<uint32_t, uint32_t>>& ranges)
{
    KnownPage = page;
    const auto size = static_cast<uint32_t>(std::min<uint64_t>(PageSize, PageBuffer.size()));
    Known.clear();
    KnownCursor = 0;
    KnownNext = 0;
    for (auto& [first, end] : ranges) end = std::min(end, size);
    SortExtents(ranges, size);
    auto add = [this](uint32_t first, uint32_t end) {
        if (first >= end) return;
        if (!Known.empty() && first <= Known.back().second) Known.back().second = std::max(Known.back().second, end);
        else Known.emplace_back(first, end);
    };
    // Between the given ranges: offsets where neither a cell (its length byte) nor a free block
    // (its size) can start, because those bytes are 0.
    const uint8_t* b = PageBuffer.data();
    auto zeroRuns = [&](uint32_t from, uint32_t to) {
        uint32_t run = to;  // where the open run began (to: none open)
        uint32_t i = from;
#if defined(__SSE2__)
        // Sixteen offsets at a time (each with its bytes 2 and 3 on the page): a mask of the zero
        // ones, then its runs. Offsets from `to` on read as not zero: a run open there ends at to.
        const __m128i none = _mm_setzero_si128();
        for (; i < to && i + 19 <= size; i += 16) {
            const __m128i any = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)),
                                             _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i + 2)),
                                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i + 3))));
            const uint32_t within = to - i >= 16 ? 0xFFFFu : (1u << (to - i)) - 1;
            const auto zeros = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(any, none))) & within;
            if (zeros == (run == to ? 0u : 0xFFFFu)) continue;  // no run begins or ends here
            for (uint32_t j = 0; j < 16;) {
                // The next offset that begins a run (none open) or ends the open one.
                const uint32_t ahead = (run == to ? zeros : ~zeros & 0xFFFFu) & (0xFFFFu << j);
                if (ahead == 0) break;
                j = static_cast<uint32_t>(__builtin_ctz(ahead));
                if (run == to) {
                    run = i + j;
                } else {
                    add(run, i + j);
                    run = to;
                }
            }
        }
#endif
        for (; i < to; ++i) {
            const bool zero = b[i] == 0 && (i + 3 >= size || (b[i + 2] | b[i + 3]) == 0);
            if (zero && run == to) run = i;
            if (!zero && run != to) {
                add(run, i);
                run = to;
            }
        }
        if (run != to) add(run, to);
    };
    uint32_t at = 0;
    for (const auto& [first, end] : ranges) {
        if (first > at) zeroRuns(at, std::min(first, size));  // (a range may begin past the page)
        add(first, end);
        at = std::max(at, end);
    }
    if (at < size) zeroRuns(at, size);
    uint64_t known = 0;
    for (const auto& [first, end] : Known) known += end - first;
    return size - known;
}

uint32_t CCommonInterFace::SkipKnown(uint32_t offset)
{
    // Asked with rising offsets within each pass over the page, whenever one reaches KnownNext.
    const size_t n = Known.size();
    while (KnownCursor < n && Known[KnownCursor].second <= offset) ++KnownCursor;
    if (KnownCursor < n && Known[KnownCursor].first <= offset) offset = Known[KnownCursor++].second;
    KnownNext = KnownCursor < n ? Known[KnownCursor].first : UINT32_MAX;
    return offset;
}

void CCommonInterFace::CarveMappedPage(uint64_t page, std::vector<std::pair<uint32_t, uint32_t>>& ranges)
{
    const SPageMap* passMap = PassInUse ? PassInUse->Map : nullptr;
    const bool mapped = passMap && page < passMap->Use.size();
    if (PassInUse) {
        if ((PassInUse->Skip && PassInUse->Skip->count(page)) || (PassInUse->Only && !PassInUse->Only->count(page)))
            return;
        if (mapped && passMap->Use[page] == SPageMap::OVERFLOW && passMap->OverflowUsed[page] >= PageSize)
            return;  // all in use
    }
    if (PageInHole(page) || !ReadPage(page)) return;  // (a page of zeros holds no row)
    // A page of GapOnly: the room between its cell pointers and its cell content; nothing to carve
    // where that room is empty or all zero. Its bytes from the content start on are known too,
    // though not as cells.
    uint32_t gapEnd = 0;
    if (PassInUse && PassInUse->GapOnly && mapped && passMap->Use[page] == SPageMap::TREE &&
        PassInUse->GapOnly->count(page) && !(PassInUse->Whole && PassInUse->Whole->count(page))) {
        const uint8_t* b = PageBuffer.data();
        const uint32_t at = page == 1 ? 100 : 0;
        const uint32_t start = (static_cast<uint32_t>(b[at + 5]) << 8) | b[at + 6];
        const uint32_t count = (static_cast<uint32_t>(b[at + 3]) << 8) | b[at + 4];
        const uint32_t pointers = at + (b[at] == 10 || b[at] == 13 ? 8 : 12) + 2 * count;
        gapEnd = static_cast<uint32_t>(std::min<uint64_t>(start == 0 ? 65536 : start, PageSize));
        if (pointers >= gapEnd || std::all_of(b + pointers, b + gapEnd, [](uint8_t v) { return v == 0; })) return;
    }
    bool cells = false;  // the ranges are the page's header and cells
    if (PassInUse) {
        ranges.clear();
        const bool whole = PassInUse->Whole && PassInUse->Whole->count(page);
        if (mapped && passMap->Use[page] == SPageMap::TREE && !whole)
            cells = GetLiveCellExtents(page, ranges, nullptr, PageBuffer.data());
        else if (mapped && passMap->Use[page] == SPageMap::OVERFLOW)
            ranges.emplace_back(0, passMap->OverflowUsed[page]);
    } else {
        cells = LiveBytesOf(page, PageBuffer.data(), ranges);
    }
    const std::pair<uint32_t, uint32_t> header = cells ? ranges[0] : std::pair<uint32_t, uint32_t>();
    const bool gapOnly = cells && gapEnd != 0;
    const std::pair<uint32_t, uint32_t> content(gapEnd, static_cast<uint32_t>(PageSize));
    if (gapOnly) ranges.push_back(content);
    const uint64_t unknown = SetKnownBytes(page, ranges);
    if (unknown == 0) {
        Known.clear();
        return;
    }
    // SetKnownBytes sorted them (within the page, they kept their ends): MarkLaterBytes takes them.
    if (gapOnly) {
        const auto at = std::find(ranges.begin(), ranges.end(), content);
        if (at != ranges.end()) ranges.erase(at);
    }
    if (cells) {
        LaterCells.swap(ranges);
        SortedCellsHeader = header;
        SortedCellsPage = page;
    }
    // Deciding a few offsets one by one is cheaper than the per-page tables (same rows either way),
    // but for the room of a GapOnly page, which ends at the cell content.
    const bool tables = UseChainTables;
    UseChainTables = tables && (unknown > PageSize / 16 || gapOnly);
    CarveReadPage(page);
    UseChainTables = tables;
    SortedCellsPage = 0;
}

bool CCommonInterFace::CarveEveryPage()
{
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    for (uint64_t page = 1; page <= PageCount; ++page) {
        if (StopRequested()) return false;
        ReportProgress(Options.ProgressStep, static_cast<int64_t>(page), static_cast<int64_t>(PageCount), false);
        CarveMappedPage(page, ranges);
    }
    return !StopRequested();  // a stop within the last page
}

// A helper of one ParseDeleted pass: the parser's table, columns, rules and options, a file handle
// of its own; its rows are collected for the parser to take in page order.
class CCarveWorker final : public CCommonInterFace {
public:
    CCarveWorker(CCommonInterFace& parser, const std::atomic<bool>& stop) : Stop(stop)
    {
        RuleSource = &parser;
        DbPath = parser.DbPath;
        TableName = parser.TableName;
        UseChainTables = parser.UseChainTables;
        for (const SColumnDef* c = parser.Columns.GetHead(); c; c = c->Next) {
            auto* def = Columns.AddTail(new SColumnDef());
            def->Name = c->Name;
            def->Type = c->Type;
        }
        auto rules = parser.RulesByTable.find(parser.TableName);
        if (rules != parser.RulesByTable.end()) RulesByTable[TableName] = rules->second;
        OwnTextTest = parser.OwnTextTest;
        Ready = OpenFile(DbPath) && PageSize == parser.PageSize && PageCount == parser.PageCount;
        PrepareColumns(parser.Options);
        CarvedRoot = parser.CarvedRoot;
        CarvedReadLive = parser.CarvedReadLive;
        MapInUse = parser.MapInUse;  // the parser's, read-only while the pass runs
        PassInUse = parser.PassInUse;
        ChainMap = parser.ChainMap;
        Sift = parser.LiveCells.empty();  // JudgeLiveBytes may drop any row: none can be judged ahead
    }
    SParseReport Parse() override { return {}; }
    bool StopRequested() const override { return Stop.load(std::memory_order_relaxed); }
    // Carves pages [first, last] into rows.
    void Carve(uint64_t first, uint64_t last, std::vector<SCollected>& rows)
    {
        Collect = &rows;
        std::vector<std::pair<uint32_t, uint32_t>> ranges;
        for (uint64_t page = first; page <= last && !StopRequested(); ++page) CarveMappedPage(page, ranges);
        Collect = nullptr;
        if (Sift && !rows.empty()) SiftRun(rows);
    }
    bool Ready = false;

private:
    // The rows the parser's SiftCarvedRun sets aside are freed here, on the thread that made them.
    void SiftRun(std::vector<SCollected>& rows)
    {
        std::vector<const SCarvedRow*> view(rows.size());
        for (size_t i = 0; i < rows.size(); ++i) view[i] = rows[i].Row;
        RuleSource->SiftCarvedRun(view);
        size_t kept = 0;
        for (size_t i = 0; i < rows.size(); ++i) {
            if (view[i]) {
                if (kept != i) rows[kept] = std::move(rows[i]);
                ++kept;
            } else {
                delete rows[i].Row;
            }
        }
        rows.resize(kept);
    }
    const std::atomic<bool>& Stop;
    bool Sift = false;
};

bool CCommonInterFace::CarvePagesThreaded(int threads)
{
    const uint64_t chunks = (PageCount + kPagesPerChunk - 1) / kPagesPerChunk;
    struct SChunk {
        std::vector<SCollected> Rows;
        bool Done = false;
    };
    std::mutex mutex;
    std::condition_variable ready, room;
    std::atomic<bool> stop{false};
    uint64_t next = 0, taken = 0;  // under mutex
    // Workers stay within this many chunks of the one being taken, so that rows not yet taken
    // stay few; chunk k's rows wait in results[k % window].
    const uint64_t window = static_cast<uint64_t>(threads) * 4;
    std::vector<SChunk> results(static_cast<size_t>(std::min(chunks, window)));
    // Chunks that lie in a hole of the file hold nothing to carve: no worker takes them, and only
    // their progress is reported (a file of a few pages ahead of a hole of gigabytes).
    std::vector<uint8_t> hole(chunks);
    for (uint64_t k = 0; k < chunks; ++k)
        hole[k] = PageInHole(k * kPagesPerChunk + 1) && std::min(PageCount, (k + 1) * kPagesPerChunk) < HoleEnd;

    std::vector<std::unique_ptr<CCarveWorker>> workers;
    for (int i = 0; i < threads; ++i) {
        auto worker = std::make_unique<CCarveWorker>(*this, stop);
        if (!worker->Ready) break;
        workers.push_back(std::move(worker));
    }
    if (workers.empty()) return CarveEveryPage();
    PrepareWorkAhead();

    auto work = [&](CCarveWorker& worker) {
        for (;;) {
            uint64_t k;
            {
                std::unique_lock<std::mutex> lock(mutex);
                room.wait(lock, [&] {
                    while (next < chunks && hole[next]) ++next;
                    return stop.load() || next >= chunks || next < taken + window;
                });
                if (stop.load() || next >= chunks) return;
                k = next++;
            }
            std::vector<SCollected> rows;
            const uint64_t first = k * kPagesPerChunk + 1;
            worker.Carve(first, std::min(PageCount, first + kPagesPerChunk - 1), rows);
            {
                std::lock_guard<std::mutex> lock(mutex);
                results[k % window].Rows = std::move(rows);
                results[k % window].Done = true;
            }
            ready.notify_all();
        }
    };
    std::vector<std::thread> pool;
    for (auto& w : workers) pool.emplace_back(work, std::ref(*w));

    bool stopped = false;
    for (uint64_t k = 0; k < chunks && !stopped; ++k) {
        std::vector<SCollected> rows;
        if (!hole[k]) {
            std::unique_lock<std::mutex> lock(mutex);
            if (taken < k) {  // every chunk before k was taken or lay in a hole
                taken = k;
                room.notify_all();
            }
            // The stop flag is polled while the chunk is carved.
            while (!results[k % window].Done && !stopped) {
                ready.wait_for(lock, std::chrono::milliseconds(20));
                if (StopRequested()) stopped = true;
            }
            if (stopped) break;
            rows.swap(results[k % window].Rows);
            results[k % window].Done = false;
            taken = k + 1;
            lock.unlock();
            room.notify_all();
        }
        // As on one thread: progress for each page, then the rows carved from it, in order.
        size_t at = 0;
        const uint64_t first = k * kPagesPerChunk + 1, last = std::min(PageCount, first + kPagesPerChunk - 1);
        for (uint64_t page = first; page <= last; ++page) {
            if (StopRequested()) {
                stopped = true;
                break;
            }
            ReportProgress(Options.ProgressStep, static_cast<int64_t>(page), static_cast<int64_t>(PageCount), false);
            for (; at < rows.size() && rows[at].Cell.Page == page; ++at) {
                rows[at].Cell.Row = rows[at].Row;
                RowWorkAhead = rows[at].Work.get();
                TakeRow(rows[at].Row, rows[at].Cell);
                RowWorkAhead = nullptr;
                rows[at].Row = nullptr;
            }
        }
        for (SCollected& c : rows) delete c.Row;  // left by a stop
    }
    if (!stopped && StopRequested()) stopped = true;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopped) stop = true;
    }
    room.notify_all();
    for (std::thread& t : pool) t.join();
    for (SChunk& c : results)
        for (SCollected& r : c.Rows) delete r.Row;
    return !stopped;
}

bool CCommonInterFace::CarvePage(uint64_t page) { return ReadPage(page) && CarveReadPage(page); }

bool CCommonInterFace::CarveReadPage(uint64_t page)
{
    if (PageBuffer.size() != PageSize) {
        Known.clear();
        return false;
    }
    MarkLaterBytes(page);
    BuildChains(page);
    TakenPage = page;
    TakenSpans.clear();
    ParseCells(page);
    if (Options.FreeBlocks) ParseFreeBlocks(page);
    if (Options.RowsUnderCellPointers) ParseRowsUnderCellPointers(page);
    ChainsReady = false;
    Known.clear();
    LaterBytesReady = false;
    LaterRunsReady = false;
    LaterExtents.clear();
    return true;
}

void CCommonInterFace::MarkLaterBytes(uint64_t page)
{
    FreeChainPage = UINT64_MAX;
    ShrunkBitsPage = UINT64_MAX;
    LaterStartsEnd = 0;
    LaterBytesReady = true;
    LaterRunsReady = false;
    LaterAsked = CellAsked = 0;
    LaterExtents.clear();
    PointedCells.clear();
    std::vector<std::pair<uint32_t, uint32_t>>& cells = LaterCells;
    std::pair<uint32_t, uint32_t> head;
    if (SortedCellsPage == page && page != 0 && PageBuffer.size() == PageSize) {
        // Sorted already: the cells are all but (one copy of) the header, taken over whole.
        head = SortedCellsHeader;
        PointedCells.swap(cells);
        const auto at = std::lower_bound(PointedCells.begin(), PointedCells.end(), head);
        if (at != PointedCells.end()) PointedCells.erase(at);
    } else {
        if (PageBuffer.size() != PageSize || !GetLiveCellExtents(page, cells, nullptr, PageBuffer.data())) return;
        // The first extent is the page header with its pointer array; the others are cells, most
        // often named from the highest offset down.
        head = cells[0];
        PointedCells.assign(cells.begin() + 1, cells.end());
        if (!std::is_sorted(PointedCells.begin(), PointedCells.end())) {
            std::reverse(PointedCells.begin(), PointedCells.end());
            SortExtents(PointedCells, PageSize);
        }
    }
    // The free blocks' headers, along the chain.
    std::vector<std::pair<uint32_t, uint32_t>>& blocks = cells;
    blocks.clear();
    WalkFreeChain(PageBuffer.data(), PageSize, page == 1 ? 100 : 0,
                  [&](uint32_t block, uint32_t) { blocks.emplace_back(block, block + 4); });
    // All of them by start (the header starts at 0), merged where they meet or overlap: the
    // extents' ends then rise with their starts. The open extent is held aside, the closed ones
    // written in place (one entry each at most); the cells up to each block's start in a run.
    const auto pageSize = static_cast<uint32_t>(PageSize);
    const std::pair<uint32_t, uint32_t>* cell = PointedCells.data();
    const std::pair<uint32_t, uint32_t>* const cellsEnd = cell + PointedCells.size();
    LaterExtents.resize(1 + PointedCells.size() + blocks.size());
    std::pair<uint32_t, uint32_t>* out = LaterExtents.data();
    uint32_t openFirst = 0, openEnd = 0;
    bool open = false;
    auto add = [&](uint32_t first, uint32_t end) __attribute__((always_inline)) {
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
    LaterExtents.resize(static_cast<size_t>(out - LaterExtents.data()));
}

bool CCommonInterFace::WrittenOverSearch(uint32_t first, uint32_t end) const
{
    if (LaterExtents.empty() || first >= end) return false;
    if (end > PageSize) end = static_cast<uint32_t>(PageSize);
    if (first >= end) return false;
    // The first extent ending after first is the only one that may begin before end. The drivers
    // ask with rising starts: the search goes on from the answer before (both lists are sorted,
    // the extents' ends rising with their starts), and only a lower start searches again.
    const size_t e = FirstSpanEndingAfter(LaterExtents, LaterAsked, first);
    if (e == LaterExtents.size() || LaterExtents[e].first >= end) return false;
    const size_t cells = PointedCells.size();
    size_t c = CellAsked;
    if (c > cells || (c > 0 && PointedCells[c - 1].first >= first))
        c = static_cast<size_t>(std::lower_bound(PointedCells.begin(), PointedCells.end(),
                                                 std::make_pair(first, uint32_t(0))) -
                                PointedCells.begin());
    while (c < cells && PointedCells[c].first < first) ++c;
    CellAsked = c;
    return c == cells || PointedCells[c].first != first || PointedCells[c].second != end;
}

bool CCommonInterFace::InWrittenOverRun(uint32_t at)
{
    if (!LaterBytesReady) return false;
    const auto& runs = WrittenOverRuns();
    const auto after = std::upper_bound(runs.begin(), runs.end(), std::make_pair(at, UINT32_MAX));
    return after != runs.begin() && std::prev(after)->second > at;
}

const std::vector<std::pair<uint32_t, uint32_t>>& CCommonInterFace::WrittenOverRuns()
{
    if (!LaterRunsReady) {
        FindWrittenOverRuns(LaterExtents, PointedCells, LaterRuns);
        LaterRunsReady = true;
    }
    return LaterRuns;
}

// WrittenOver's view of the page for one driver run: made here unless CarvePage made it for both.
struct CCommonInterFace::LaterBytesFor {
    LaterBytesFor(CCommonInterFace& self, uint64_t page) : Self(self), Own(!self.LaterBytesReady)
    {
        if (Own) Self.MarkLaterBytes(page);
    }
    ~LaterBytesFor()
    {
        if (Own) {
            Self.LaterBytesReady = false;
            Self.LaterRunsReady = false;
            Self.LaterExtents.clear();
        }
    }
    CCommonInterFace& Self;
    bool Own;
};

bool CCommonInterFace::StepAt(size_t p, uint32_t& end, uint64_t& size, uint8_t& kind) const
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

CCommonInterFace::SChainEnd CCommonInterFace::ChainWalk(size_t at, uint32_t m) const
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

[[gnu::always_inline]] inline bool CCommonInterFace::IndexedChain(size_t at, uint32_t m, SChainEnd& out) const
{
    const SSerialIndex& x = Index;
    if (at < x.From || at >= x.To) return false;
    const uint32_t r = x.Rank[at];
    const size_t last = static_cast<size_t>(r) + m - 1;
    if (last >= x.Terms) return false;  // a varint runs past the indexed bytes
    const uint32_t t = x.Term[r];
    if (t - at >= 9) return false;  // a first varint of nine bytes
    // The first varint ends at the first terminator; it may begin within that run.
    uint64_t serial = PageBuffer[at];
    if (t != at) GetVarint(PageBuffer.data() + at, static_cast<int>(t - at + 1), serial);
    const uint64_t totals = x.Cum[last + 1] - x.Cum[r + 1];
    if (totals >> SSerialIndex::kLongShift) return false;  // a run of more than nine bytes
    EValueKind kind;
    const uint64_t size = GetSerialTypeSize(serial, kind);
    out = SChainEnd();
    if (serial == 10 || serial == 11 || size > PageSize || (totals >> SSerialIndex::kBrokenShift) != 0) return true;
    const uint64_t sum = size + (totals & SSerialIndex::kSizeBits);
    const uint64_t cap = PageSize + 1;
    out.Ok = true;
    out.End = x.Term[last] + 1;
    out.Sum = static_cast<uint32_t>(sum < cap ? sum : cap);
    return true;
}

bool CCommonInterFace::IndexedTypesEnd(size_t at, uint32_t m, size_t& end) const
{
    const SSerialIndex& x = Index;
    if (at < x.From || at >= x.To) return false;
    const uint32_t r = x.Rank[at];
    const size_t last = static_cast<size_t>(r) + m - 1;
    if (last >= x.Terms || x.Term[r] - at >= 9) return false;
    if ((x.Cum[last + 1] - x.Cum[r + 1]) >> SSerialIndex::kLongShift) return false;
    end = static_cast<size_t>(x.Term[last]) + 1;
    return true;
}

CCommonInterFace::SChainEnd CCommonInterFace::ChainAt(size_t at, uint32_t m) const
{
    SChainEnd out;
    // Outside the index, ChainWalk reads the varints (and answers no chain before ChainFrom or past
    // the page).
    return IndexedChain(at, m, out) ? out : ChainWalk(at, m);
}

void CCommonInterFace::BuildChains(uint64_t pageNo)
{
    ChainsReady = false;
    // (The packed totals of the index hold for pages up to 65536 bytes, SQLite's largest.)
    if (!UseChainTables || ColumnCount <= 0 || PageSize == 0 || PageSize > 65536 || PageBuffer.size() != PageSize)
        return;
    const uint8_t* page = PageBuffer.data();
    // No candidate starts in the known bytes, and serial types are read forward only: the index
    // holds each range of bytes that may be tried and the bytes behind it that a chain that holds
    // reads from there (its lead, then n serial types of at most three bytes each: a longer one
    // gives a content past any page). Queries reaching past a stretch are read by ChainWalk, with
    // the same answer. Ranges whose stretches come closer than kJoin are indexed as one.
    const bool known = KnownPage == pageNo && !Known.empty();
    ChainFrom = known && Known[0].first == 0 ? std::min<size_t>(Known[0].second, PageSize) : 0;
    constexpr size_t kJoin = 16;
    const size_t reach = 32 + 3 * static_cast<size_t>(ColumnCount);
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
    if (LaterBytesReady && !Options.SkipKnownCells && !Options.SkipKnownBlocks &&
        OverwrittenRunsFor(pageNo).first != UINT32_MAX) {
        const size_t least = reach + kJoin + kRunTail;
        for (const auto& run : WrittenOverRuns())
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
            if (first > at) {
                if (runs.empty()) stretch(at, first);
                else tried(at, first);
            }
            at = std::max<size_t>(at, end);
        }
    }
    if (at < PageSize) tried(at, PageSize);
    SSerialIndex& x = Index;
    x.From = stretches.empty() ? ChainFrom : stretches.front().first;
    x.To = stretches.empty() ? x.From : stretches.back().second;
    if (x.Rank.size() < PageSize + 1) {
        x.Rank.resize(PageSize + 1, SSerialIndex::kNoRank);
        x.Term.resize(PageSize + 5);
        x.Kind.resize(PageSize + 1);
        x.Cum.resize(PageSize + 2);
    }
    // What a run adds to the totals: its content size, or one broken run.
    const uint64_t broken = uint64_t(1) << SSerialIndex::kBrokenShift;
    const uint64_t longRun = uint64_t(1) << SSerialIndex::kLongShift;
    auto totalOf = [&](uint64_t serial, uint64_t size) {
        return serial == 10 || serial == 11 || size > PageSize ? broken : size;
    };
    // One-byte serial types (the common case) from a table; longer runs decoded.
    const uint64_t* oneByte = kOneByteTotals<SSerialIndex::kBrokenShift>.Of;
    const uint8_t* oneByteKind = kOneByteTotals<SSerialIndex::kBrokenShift>.Kind;
    uint32_t* rank = x.Rank.data();
    // Positions between the stretches must hold kNoRank: of those the last build wrote, the ones
    // these stretches do not write again are set back (the gaps, most of a page of many cells, are
    // not filled whole each time).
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
    uint32_t* term = x.Term.data();
    uint8_t* kinds = x.Kind.data();
    uint64_t* cum = x.Cum.data();
    uint32_t k = 0;
    uint64_t totals = 0;
    // Bytes without a top bit from a run's start are one-byte serial types each (the common case):
    // c of them from position p, terminators k.. on.
    size_t stretchEnd = 0;
    auto oneByteRuns = [&](size_t p, size_t c) {
        size_t i = 0;
#if defined(__SSE2__)
        const __m128i step = _mm_setr_epi32(0, 1, 2, 3);
        const __m128i four = _mm_set1_epi32(4);
        __m128i ranks = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(k)), step);
        __m128i terms = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(p)), step);
        // Four at a time, the last four past c where the stretch goes on that far: the positions and
        // terminators behind the run are written again as the walk comes to them (Term holds four
        // more than any page's terminators).
        for (; i < c && p + i + 4 <= stretchEnd; i += 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(rank + p + i), ranks);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(term + k + i), terms);
            ranks = _mm_add_epi32(ranks, four);
            terms = _mm_add_epi32(terms, four);
        }
#endif
        for (; i < c; ++i) {
            rank[p + i] = static_cast<uint32_t>(k + i);
            term[k + i] = static_cast<uint32_t>(p + i);
        }
        const uint8_t* b = page + p;
        uint64_t* c0 = cum + k;
        uint8_t* k0 = kinds + k;
        i = 0;
#if defined(__SSE2__)
        // Sixteen at a time: their kinds and content sizes by byte, then the totals before each
        // (serial types 10 and 11, which break a run, are left to the loop below).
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
            const __m128i base = _mm_set1_epi64x(static_cast<long long>(totals));
            auto put = [&](uint64_t* out, __m128i before) __attribute__((always_inline)) {
                const __m128i low = _mm_unpacklo_epi16(before, zero), high = _mm_unpackhi_epi16(before, zero);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_add_epi64(_mm_unpacklo_epi32(low, zero), base));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2), _mm_add_epi64(_mm_unpackhi_epi32(low, zero), base));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_add_epi64(_mm_unpacklo_epi32(high, zero), base));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 6), _mm_add_epi64(_mm_unpackhi_epi32(high, zero), base));
            };
            put(c0 + i, _mm_sub_epi16(a, first));
            put(c0 + i + 8, _mm_sub_epi16(d, second));
            totals += static_cast<uint16_t>(_mm_extract_epi16(d, 7));
        }
#endif
        for (; i < c; ++i) {
            c0[i] = totals;
            k0[i] = oneByteKind[b[i]];
            totals += oneByte[b[i]];
        }
        k += static_cast<uint32_t>(c);
    };
    for (size_t s = 0; s < stretches.size(); ++s) {
        const size_t from = stretches[s].first, to = stretches[s].second;
        stretchEnd = to;
        size_t runStart = from;
        for (size_t p = from; p < to;) {
            if (p == runStart) {
                size_t c = 0;
                for (;;) {
                    if (p + c + 8 <= to) {
                        uint64_t eight;
                        std::memcpy(&eight, page + p + c, sizeof eight);
                        const uint64_t tops = eight & 0x8080808080808080u;
                        if (tops == 0) {
                            c += 8;
                            continue;
                        }
                        // (the first top bit in memory order)
                        if constexpr (std::endian::native == std::endian::little)
                            c += static_cast<size_t>(__builtin_ctzll(tops)) / 8;
                        else
                            c += static_cast<size_t>(__builtin_clzll(tops)) / 8;
                    } else {
                        while (p + c < to && (page[p + c] & 0x80) == 0) ++c;
                    }
                    break;
                }
                oneByteRuns(p, c);
                p += c;
                runStart = p;
                if (p >= to) break;
            }
            // The bytes with their top bit, then the last byte of the run they began.
            while (p < to && (page[p] & 0x80) != 0) rank[p++] = k;
            if (p >= to) break;
            rank[p] = k;
            cum[k] = totals;
            term[k] = static_cast<uint32_t>(p);
            if (p - runStart < 9) {
                // (A run of two bytes, the most common of the longer ones, read in line.)
                uint64_t serial = 0;
                if (p - runStart == 1) serial = TwoByteVarint(page + runStart);
                else GetVarint(page + runStart, static_cast<int>(p - runStart + 1), serial);
                EValueKind kind;
                const uint64_t size = GetSerialTypeSize(serial, kind);
                kinds[k] = static_cast<uint8_t>(kind);
                totals += totalOf(serial, size);
            } else {
                kinds[k] = KIND_NONE;
                totals += longRun;  // more than nine bytes: the walk splits it
            }
            ++k;
            runStart = ++p;
        }
        if (s + 1 == stretches.size()) break;
        // The closing terminator, then the gap up to the next stretch.
        cum[k] = totals;
        term[k] = SSerialIndex::kNoTerm;
        kinds[k] = KIND_NONE;
        totals += longRun;
        ++k;
    }
    rank[x.To] = k;
    cum[k] = totals;
    x.Terms = k;
    ChainsReady = true;
}

[[gnu::always_inline]] inline bool CCommonInterFace::KindsFitInLine(size_t at, int first) const
{
    // Columns after the last one whose rule refuses some kind cannot refuse the candidate.
    const int count = LastKindColumn - first + 1;
    if (count <= 0) return true;
    const uint32_t* masks = KindMasks.data();
    const SSerialIndex& x = Index;
    if (at >= x.From && at < x.To) {
        const uint32_t r = x.Rank[at];
        const size_t last = static_cast<size_t>(r) + static_cast<size_t>(count) - 1;
        if (last < x.Terms && x.Term[r] - at < 9 &&
            ((x.Cum[last + 1] - x.Cum[r + 1]) >> SSerialIndex::kBrokenShift) == 0) {
            // The first kind from the first varint, the others from the runs behind it.
            uint64_t serial = PageBuffer[at];
            if (x.Term[r] != at) GetVarint(PageBuffer.data() + at, static_cast<int>(x.Term[r] - at + 1), serial);
            EValueKind kind;
            const uint64_t size = GetSerialTypeSize(serial, kind);
            if (serial != 10 && serial != 11 && size <= PageSize) {
                if (!((masks[first] >> kind) & 1u)) return false;
                const uint8_t* kinds = x.Kind.data() + r;
                for (int i = 1; i < count; ++i)
                    if (!((masks[first + i] >> kinds[i]) & 1u)) return false;
                return true;
            }
        }
    }
    // Varint by varint: a serial type that does not decode ends the walk at the page's end.
    size_t p = at;
    for (int i = first; i <= LastKindColumn; ++i) {
        uint32_t end = 0;
        uint64_t size = 0;
        uint8_t kind = KIND_NONE;
        const bool ok = StepAt(p, end, size, kind);
        if (p < ChainFrom || p >= PageSize) kind = KIND_NONE;
        if (!((masks[i] >> kind) & 1u)) return false;
        p = ok ? end : PageSize;
    }
    return true;
}

bool CCommonInterFace::KindsFit(size_t at, int first) const { return KindsFitInLine(at, first); }

// The chain tables of the page in PageBuffer for one driver run: built here unless CarvePage
// built them for both drivers.
struct CCommonInterFace::ChainsFor {
    ChainsFor(CCommonInterFace& self, uint64_t page) : Self(self), Own(!self.ChainsReady)
    {
        if (Own) Self.BuildChains(page);
    }
    ~ChainsFor()
    {
        if (Own) Self.ChainsReady = false;
    }
    CCommonInterFace& Self;
    bool Own;
};

bool CCommonInterFace::CarveLeafPages(const std::string& table, int step, const std::function<void(uint64_t)>& carve,
                                      bool& stopped)
{
    stopped = false;
    const int64_t root = GetTableRootPage(DbPath, table);
    if (root <= 0) return false;
    std::vector<uint64_t> leaves;
    GetLeafPages(static_cast<uint64_t>(root), leaves);
    const auto total = static_cast<int64_t>(leaves.size());
    int64_t k = 0;
    for (uint64_t page : leaves) {
        if (StopRequested()) {
            stopped = true;
            return true;
        }
        ReportProgress(step, ++k, total, false);
        if (ReadPage(page)) carve(page);
    }
    return true;
}

std::pair<uint32_t, uint32_t> CCommonInterFace::OverwrittenRunsFor(uint64_t page) const
{
    // (0, 0): the first run is read at the first offset tried; UINT32_MAX: never.
    return SortedCellsPage == page && page != 0 ? std::pair<uint32_t, uint32_t>(UINT32_MAX, UINT32_MAX)
                                                : std::pair<uint32_t, uint32_t>(0, 0);
}

bool CCommonInterFace::ParseCells(uint64_t page)
{
    CellsRead.clear();
    CellsReadPage = page;
    LaterBytesFor later(*this, page);  // (BuildChains leaves out the runs it marks)
    ChainsFor scope(*this, page);
    uint32_t offset = 0;
    const uint64_t n = static_cast<uint64_t>(ColumnCount);
    const uint8_t* buf = PageBuffer.data();
    const bool quick = PageBuffer.size() == PageSize && ColumnCount > 0;
    const bool known = KnownPage == page && !Known.empty();
    KnownCursor = 0;
    KnownNext = 0;
    const auto leastFirstByte = static_cast<uint8_t>(std::min<uint64_t>(n + 2, 128));
    // Payloads above this size keep only a part on the page (DecodeCell).
    const uint64_t overflowAbove = ReservedBytes + 35 < PageSize ? PageSize - ReservedBytes - 35 : UINT64_MAX;
    // The least part of such a payload its page keeps (OverflowFrame refuses all where no
    // payload runs over overflow pages).
    const uint64_t usable = PageSize - ReservedBytes;
    const uint64_t leastLocal =
        overflowAbove != UINT64_MAX && usable >= 480 ? ((usable - 12) * 32 / 255) - 23 : UINT64_MAX / 2;
    // One-byte payloads (below 128) never run over overflow pages here.
    const bool oneByteLeads = ChainsReady && overflowAbove >= 127;
    const SSerialIndex& x = Index;
    // The tests of DecodeCell before a row is built, in line: true for a candidate they refuse,
    // which answers CARVE_NEXT there.
    auto refused = [&](uint32_t at0) __attribute__((always_inline)) {
        const uint8_t* p = buf + at0;
        const int avail = static_cast<int>(PageSize - at0);
        uint64_t payload = 0, rowId = 0;
        const int a = GetVarint(p, avail, payload);
        const int b = a < 0 ? -1 : GetVarint(p + a, avail - a, rowId);
        if (b < 0) return true;
        const uint64_t lead = static_cast<uint64_t>(a + b);
        if (payload > overflowAbove) {
            // A payload that runs over overflow pages, whose chain DecodeCell follows once the
            // frame holds and the serial types read from the local part fill the header and,
            // with the contents, the payload (the chain tables read them where each content
            // lies within a page). Its local part and next page number lie in the page.
            if (payload > kMaxOverflowPayload || lead + leastLocal + 4 > static_cast<uint64_t>(avail)) return true;
            if (ChainsReady) {
                // Where the header's n serial types end, before the frame's divisions: every
                // reading refuses the candidate unless its header length names that end. (The local
                // part holds at least nine bytes, leastLocal, so the header length reads as the
                // frame reads it; a run counted in the index is one varint of at most nine bytes,
                // whatever its value.)
                uint64_t headerLen = 0;
                const int c = GetVarint(p + lead, rawbytes::kSqliteVarintMaxBytes, headerLen);
                const size_t at = at0 + lead + static_cast<size_t>(c);
                if (at >= x.From && at < x.To) {
                    const uint32_t r = x.Rank[at];
                    const size_t last = static_cast<size_t>(r) + n - 1;
                    if (last < x.Terms && x.Term[r] - at < 9 && ((x.Cum[last + 1] - x.Cum[r + 1]) >> SSerialIndex::kLongShift) == 0 &&
                        x.Term[last] + 1 - (at0 + lead) != headerLen)
                        return true;
                }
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
        if (payload == 0 || payload > static_cast<uint64_t>(avail) - lead || payload < lead + n) return true;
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
    };
#if defined(__SSE2__)
    // The offsets of [blockFirst, blockEnd) the byte loop must look at, as a mask from blockFirst.
    const SCellLeadMask leadMask(n, oneByteLeads);
    uint32_t blockFirst = 0, blockEnd = 0, blockLook = 0, blockOneByte = 0;
#endif
    // The run of offsets from which a row would be written over, from the last offset asked (none
    // looked for where the page's cells are known bytes, passed already).
    std::pair<uint32_t, uint32_t> overwritten = OverwrittenRunsFor(page);
    size_t runCursor = 0;
    for (unsigned tries = 0;; ++tries) {
        if ((tries & kStopPollMask) == 0 && StopRequested()) break;
        if (Options.SkipKnownCells) offset = SkipKnownCells(page, offset);
        if (known && offset >= KnownNext) offset = SkipKnown(offset);
        if (quick) {
            if (offset + n > PageSize) break;
            if (Options.SkipKnownCells) {
                if (refused(offset)) {
                    ++offset;
                    continue;
                }
            } else {
                if (offset >= overwritten.first) {
                    if (offset >= overwritten.second)
                        overwritten = WrittenOverRunFrom(WrittenOverRuns(), runCursor, offset);
                    if (offset >= overwritten.first) {
                        offset = overwritten.second;
                        continue;
                    }
                }
                // Offsets are passed in a run up to the next candidate the tests take (or up to
                // the next written-over run).
                const uint32_t limit = std::min<uint32_t>(
                    {static_cast<uint32_t>(PageSize - n + 1), known ? KnownNext : UINT32_MAX, overwritten.first});
                while (offset < limit) {
                    int masked = -1;  // within a block: whether the lead is of one-byte varints
#if defined(__SSE2__)
                    // Sixteen offsets at a time where the tests below pass them all.
                    if (offset >= blockEnd && offset + 16 <= limit && offset + 64 <= PageSize) {
                        const bool exact = ChainsReady && offset >= x.From && offset + n + 18 <= x.To;
                        blockLook = leadMask.Look(buf + offset, exact, blockOneByte);
                        blockFirst = offset;
                        blockEnd = offset + 16;
                    }
                    if (offset < blockEnd) {
                        const uint32_t look = blockLook >> (offset - blockFirst);
                        if (look == 0) {
                            offset = blockEnd;
                            continue;
                        }
                        offset += static_cast<uint32_t>(__builtin_ctz(look));
                        masked = static_cast<int>((blockOneByte >> (offset - blockFirst)) & 1u);
                    }
#endif
                    // A payload length of one byte below n + 2 is shorter than its cell's lead (the
                    // length and the rowid) and one byte per column (the mask passed those).
                    const uint8_t b0 = buf[offset];
                    if (masked < 0 && b0 < leastFirstByte) {
                        ++offset;
                        continue;
                    }
                    // A payload length, rowid and header length of one byte each (the common
                    // reading of text): the tests up to the chain's end first (the mask made all
                    // but the first).
                    if (masked >= 0 ? masked == 1
                                    : oneByteLeads && offset + 3 < PageSize &&
                                          ((b0 | buf[offset + 1] | buf[offset + 2]) & 0x80) == 0) {
                        const uint8_t b2 = buf[offset + 2];
                        if (b0 > PageSize - offset - 2 || (masked < 0 && (b0 < n + 2 || b2 > b0 || b2 < n + 1))) {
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
                    if (!refused(offset)) break;
                    ++offset;
                }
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

void CCommonInterFace::TakeHeldCells(uint64_t page)
{
    for (auto& [row, cell] : HeldCells) {
        // A row written later begins among its values: they are that row's from there on, as
        // for a free-block row. Not asked of a payload that goes on to overflow pages (its values
        // do not all lie here). (A live cell's row was taken before the pass: this reading of it
        // is dropped as taken.)
        const uint64_t end = static_cast<uint64_t>(cell.EndOffset) + 1;
        const uint32_t values = RecordHeaderEnd(cell.Offset);
        uint64_t stored = values;
        for (int i = 0; i < ColumnCount; ++i) stored += row->Sizes[i];
        if (stored == end) {
            const uint64_t textEnd = TextBytesEnd(*row, ColumnCount, cell.Offset, end);
            const uint32_t at = LaterRowOver(page, values, static_cast<uint32_t>(textEnd), end);
            if (at != UINT32_MAX) {
                SCarvedRow* cut = PartBeforeLaterRow(*row, cell.Offset, end, values, at);
                delete row;
                if (!cut) continue;
                row = cut;
            }
        }
        TakeRow(row, cell);
    }
    HeldCells.clear();
}

bool CCommonInterFace::ParseFreeBlocks(uint64_t page)
{
    LaterBytesFor later(*this, page);  // (BuildChains leaves out the runs it marks)
    ChainsFor scope(*this, page);
    uint32_t offset = 0;
    uint32_t skip = 0;
    const uint64_t n = static_cast<uint64_t>(ColumnCount);
    const uint8_t* buf = PageBuffer.data();
    // Members read in the loop are held here: the stores to the byte tables below would make the
    // compiler read them again each time.
    const uint64_t pageSize = PageSize;
    const bool skipKnownBlocks = Options.SkipKnownBlocks;
    // The size loop's bounds: offsets below lastFrom, block sizes from least.
    const auto lastFrom = static_cast<uint32_t>(pageSize - n - 2);
    const auto least = static_cast<uint32_t>(n + 3);
    const bool quick = PageBuffer.size() == pageSize && ColumnCount > 0;
    const bool firstColumn = Options.FirstColumnInFreeBlocks;
    const uint64_t minOverflowBlock = MinOverflowFreeBlock();
    const bool known = KnownPage == page && !Known.empty();
    KnownCursor = 0;
    KnownNext = 0;
    const bool exactFit = Options.ExactFitOnly;
    const bool reach = ChainsReady && ColumnCount > 1;
    RefusedFillEnded = false;
    // Blocks whose tail a later cell took (ShrunkFreeBlockRow).
    const bool shrunk = Options.ColumnsBeforeLaterBytes && !ProbingRows && !exactFit;
    if (reach && ReachValue.size() < pageSize + kReachTail) {
        ReachValue.resize(pageSize + kReachTail);
        KindsFitAfterColumn0.resize(pageSize + kReachTail);
    }
    // Positions past the page reach nowhere (read 16 at a time from offset + 4).
    if (reach) std::fill(ReachValue.begin() + static_cast<ptrdiff_t>(pageSize + 1), ReachValue.end(), kNoReach);
    // Per position: where the serial types of columns 1.. read from there reach (the end of the
    // last one plus their content sizes; kNoReach when they do not decode); and 0 not judged yet,
    // 1 / 2 whether their kinds fit. Both are read for the 14 positions behind each offset tried,
    // which only grows: they hold the positions [reachFrom, reachTo), each read once.
    uint32_t* reachValue = ReachValue.data();
    uint8_t* kindsFit = KindsFitAfterColumn0.data();
    size_t reachFrom = 0, reachTo = 0;
    const auto m = static_cast<uint32_t>(n - 1);
    const SSerialIndex& x = Index;
    const uint32_t* masks = KindMasks.data();
    const int kindCount = LastKindColumn;  // columns 1..LastKindColumn
    // Positions from which the first serial types cannot read with kinds the rules accept are
    // refused by their kinds before their reach is read: kUnread stands for it (above any block's
    // end, so no block fits it) until it may matter, a refused position that fills the block ahead
    // of one that fits. The test is read for 16 positions at a time.
    constexpr uint32_t kUnread = kNoReach - 1;
#if defined(__SSE2__)
    const bool leadKindsTest = reach && !firstColumn && kindCount >= 1;
    const SLeadKindsMask leadKinds(masks, leadKindsTest ? kindCount : 0);
#endif
    // Where the serial types of columns 1.. read from at reach: ChainAt, with IndexedChain in line
    // and its totals taken with the first varint's (a first serial type of one byte, as every
    // byte below 128 of a stretch ends a run of its own rank, from a table).
    auto reachAt = [&](size_t at) __attribute__((always_inline)) {
        if (at >= x.From && at < x.To) {
            const uint32_t r = x.Rank[at];
            const size_t last = static_cast<size_t>(r) + m - 1;
            const uint8_t b = buf[at];
            if (last < x.Terms && (b < 0x80 || x.Term[r] - at < 9)) {
                uint64_t first;
                if (b < 0x80) {
                    first = kOneByteTotals<SSerialIndex::kBrokenShift>.Of[b];
                } else {
                    uint64_t serial = 0;
                    if (x.Term[r] == at + 1) serial = TwoByteVarint(buf + at);
                    else GetVarint(buf + at, static_cast<int>(x.Term[r] - at + 1), serial);
                    EValueKind kind;
                    const uint64_t size = GetSerialTypeSize(serial, kind);
                    first = serial == 10 || serial == 11 || size > pageSize ? uint64_t(1) << SSerialIndex::kBrokenShift
                                                                            : size;
                }
                const uint64_t totals = first + (x.Cum[last + 1] - x.Cum[r + 1]);
                if ((totals >> SSerialIndex::kLongShift) == 0)
                    return (totals >> SSerialIndex::kBrokenShift) != 0
                               ? kNoReach
                               : x.Term[last] + 1 + static_cast<uint32_t>(std::min<uint64_t>(totals, pageSize + 1));
            }
        }
        const SChainEnd e = ChainWalk(at, m);
        return e.Ok ? e.End + e.Sum : kNoReach;
    };
#if defined(__SSE2__)
    // A row read from a written-over run is refused whatever it reads (WrittenOver), as one whose
    // kinds a rule refuses would be: its position is marked so, its reach left unread.
    const bool runsRefused = reach && !firstColumn && OverwrittenRunsFor(page).first != UINT32_MAX;
    std::pair<uint32_t, uint32_t> readRun(0, 0);  // WrittenOverRunFrom readRunFrom
    size_t readRunFrom = 0, readRunCursor = 0;
#endif
    auto fillReach = [&](size_t from, size_t to) {
        if (from < reachFrom || from > reachTo) reachFrom = reachTo = from;
#if defined(__SSE2__)
        // Sixteen positions at a time (or up to the page's end): the refused ones marked by whole
        // stores, the reach read for the others alone.
        while (reachTo < to) {
            const size_t first = reachTo;
            const size_t end = std::min<size_t>(first + 16, pageSize + 1);
            const auto count = static_cast<uint32_t>(end - first);
            uint32_t pass = count == 16 ? 0xFFFFu : (1u << count) - 1;
            if (leadKindsTest && first + 18 <= pageSize) pass &= leadKinds.Look(buf + first);
            for (size_t at = first; runsRefused && at < end;) {
                if (at < readRunFrom || at >= readRun.second) {
                    readRun = WrittenOverRunFrom(WrittenOverRuns(), readRunCursor, static_cast<uint32_t>(at));
                    readRunFrom = at;
                }
                if (readRun.first >= end) break;
                const size_t runFirst = std::max<size_t>(at, readRun.first);
                const size_t runEnd = std::min<size_t>(end, readRun.second);
                pass &= ~(((1u << (runEnd - runFirst)) - 1) << (runFirst - first));
                at = runEnd;
            }
            if (count == 16) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(kindsFit + first), _mm_set1_epi8(1));
                const __m128i unread = _mm_set1_epi32(static_cast<int>(kUnread));
                for (int i = 0; i < 4; ++i)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(reachValue + first + 4 * i), unread);
            } else {
                std::fill(kindsFit + first, kindsFit + end, uint8_t(1));
                std::fill(reachValue + first, reachValue + end, kUnread);
            }
            for (; pass != 0; pass &= pass - 1) {
                const size_t at = first + static_cast<size_t>(__builtin_ctz(pass));
                kindsFit[at] = 0;
                reachValue[at] = reachAt(at);
            }
            reachTo = end;
        }
#else
        for (size_t at = reachTo; at < to; ++at) {
            kindsFit[at] = 0;
            reachValue[at] = reachAt(at);
        }
        reachTo = std::max(reachTo, to);
#endif
    };
    // (Most calls find the table read already.)
    // (from lies within the page: a table that ends before it ends before to.)
    auto readReach = [&](size_t from) __attribute__((always_inline)) {
        const size_t to = std::min<size_t>(from + 14, pageSize + 1);
        if (from < reachFrom || to > reachTo) fillReach(from, to);
    };
    auto reachOf = [&](size_t at) { return at > pageSize ? kNoReach : reachValue[at]; };
    // KindsFit(at, 1), in line where the first serial type is one byte of the index: its kind, then
    // the kinds of the runs behind it.
    auto fitsAfterColumn0 = [&](size_t at) __attribute__((always_inline)) {
        if (kindCount <= 0) return true;
        if (at >= x.From && at < x.To) {
            const uint32_t r = x.Rank[at];
            const size_t last = static_cast<size_t>(r) + static_cast<size_t>(kindCount) - 1;
            const uint8_t b = buf[at];
            if (last < x.Terms && x.Term[r] == at && b != 10 && b != 11 &&
                ((x.Cum[last + 1] - x.Cum[r + 1]) >> SSerialIndex::kBrokenShift) == 0) {
                EValueKind kind;
                GetSerialTypeSize(b, kind);
                if (!((masks[1] >> kind) & 1u)) return false;
                const uint8_t* kinds = x.Kind.data() + r;
                for (int i = 1; i < kindCount; ++i)
                    if (!((masks[1 + i] >> kinds[i]) & 1u)) return false;
                return true;
            }
        }
        return KindsFitInLine(at, 1);
    };
    // The first skip count from `skip` whose serial types fit the block at offset (14: none); the
    // ones before it would each answer CARVE_MORE_SKIP (those whose serial types reach beyond the
    // block, or do not fill it under ExactFitOnly). A candidate whose kinds a rule refuses answers
    // as the refused row would: the next skip count, or the next offset when it filled the block
    // exactly. (The reach table holds the 14 positions from offset + 4.)
    auto firstFit = [&](uint32_t offset, uint64_t blockSize, uint32_t skip) __attribute__((always_inline)) {
        const auto limit = static_cast<uint32_t>(offset + blockSize);
        const uint32_t fit = ReachFitMask(reachValue + offset + 4, limit, exactFit) >> skip << skip;
        // The positions whose kinds were refused before are passed here: one of them matters only
        // where it fills the block ahead of one whose kinds fit.
        uint32_t refused = 0;
#if defined(__SSE2__)
        const __m128i judged = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kindsFit + offset + 4));
        refused = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(judged, _mm_set1_epi8(1))));
        refused = refused >> skip << skip;
#endif
        for (uint32_t open = fit & ~refused; open != 0; open &= open - 1) {
            const auto s = static_cast<uint32_t>(__builtin_ctz(open));
            const uint32_t at = offset + 4 + s;
            uint8_t& fits = kindsFit[at];
            if (!fits) fits = fitsAfterColumn0(at) ? 2 : 1;
            if (fits == 2) {
                for (uint32_t before = refused & ((1u << s) - 1); before != 0; before &= before - 1) {
                    const auto r = static_cast<uint32_t>(__builtin_ctz(before));
                    const size_t q = offset + 4 + r;
                    uint32_t& to = reachValue[q];
                    if (to == kUnread) to = reachAt(q);
                    // One whose kinds fit was refused as written over: FreeBlockForms judges it, as
                    // without the reach table (its lead may not be the row's, which does not end
                    // the block's readings).
                    if (to == limit && RefusedFitEnds(buf, pageSize, ColumnCount, offset, r))
                        return KindsFit(q, 1) ? r : uint32_t(14);
                }
                return s;
            }
            // It filled the block: the next offset, unless it is no reading or a later reading keeps
            // its header length.
            if (reachValue[at] == limit && RefusedFitEnds(buf, pageSize, ColumnCount, offset, s)) break;
        }
        return uint32_t(14);
    };
    // Where no reading that fits the block at offset was taken: the skip counts whose serial types
    // reach past the block's end within the page (ShrunkFreeBlockRow tries them where a cell or a
    // block begins at that end). (The reach table holds the 14 positions from offset + 4.)
    const uint64_t* blockEndBits = shrunk ? ShrunkBlockEnds(page) : nullptr;  // (a bit up to the page's end)
    auto readPastBlock = [&](uint32_t offset, uint64_t blockSize) {
        const auto limit = static_cast<uint32_t>(offset + blockSize);
        if (((blockEndBits[limit >> 6] >> (limit & 63)) & 1u) == 0) return;
        const uint32_t* r = reachValue + offset + 4;
        const uint32_t skips = ReachFitMask(r, static_cast<uint32_t>(pageSize), false) & ~ReachFitMask(r, limit, false);
        if (skips != 0) ShrunkFreeBlockRow(page, offset, blockSize, skips);
    };
    // The same, where the reach table was not read: every skip count.
    auto readPastAny = [&](uint32_t offset) {
        const uint32_t size = BigEndian16(buf + offset + 2);
        const uint32_t limit = offset + size;
        if (size >= least && limit <= pageSize && ((blockEndBits[limit >> 6] >> (limit & 63)) & 1u) != 0)
            ShrunkFreeBlockRow(page, offset, size, 0x3FFFu);
    };
    // The header's next-block offset: 0, or a block behind this one within the page, where the
    // block may hold a cell with overflow pages (most candidates fail here, so it is tested before
    // the call).
    auto overflowReading = [&](uint32_t offset, uint64_t blockSize) __attribute__((always_inline)) {
        if (blockSize < minOverflowBlock) return false;
        const uint32_t nextBlock = BigEndian16(buf + offset);
        return nextBlock == 0 || (nextBlock >= offset + blockSize && nextBlock + 4 <= pageSize);
    };
#if defined(__SSE2__)
    // The offsets of [blockFirst, blockEnd) the size loop must look at, as a mask from blockFirst.
    const SBlockSizeMask sizeMask(n + 3);
    uint32_t blockFirst = 0, blockEnd = 0, blockLook = 0;
    bool blockExact = false;
#endif
    // The run of positions from which a row would be written over, from the last position asked
    // (none looked for where the page's cells are known bytes, passed already).
    std::pair<uint32_t, uint32_t> overwritten = OverwrittenRunsFor(page);
    size_t runCursor = 0;
    for (unsigned tries = 0;; ++tries) {
        if ((tries & kStopPollMask) == 0 && StopRequested()) break;
        bool fitJudged = false;  // FreeBlockForms' fitJudged
        bool refusedFit = false;  // a reading refused at skip filled the block exactly
        bool sized = false;      // the size loop found the block size fitting at offset
        if (skipKnownBlocks && skip == 0) offset = SkipKnownCells(page, offset);
        if (known && skip == 0 && offset >= KnownNext) offset = SkipKnown(offset);
        if (quick) {
            // ParseFreeBlock's tests of the block size, in line.
            if (offset + n + 3 > pageSize) break;
            if (skip == 0 && !skipKnownBlocks) {
                // Offsets whose block size is 0, smaller than n + 3 or past the page's end are
                // passed in a run, and so are those the reach table refuses at every skip count:
                // the loop stops at the first offset the reading below must see.
                const uint32_t limit = known ? std::min(lastFrom, KnownNext) : lastFrom;
                bool found = false;
                while (!found) {
                    for (; offset < limit; ++offset) {
#if defined(__SSE2__)
                        // Sixteen offsets at a time where the test below passes them all.
                        if (offset >= blockEnd && offset + 16 <= limit && offset + 19 <= pageSize) {
                            blockLook = sizeMask.Look(buf + offset, pageSize - offset);
                            blockExact = SBlockSizeMask::Exact(pageSize - offset);
                            blockFirst = offset;
                            blockEnd = offset + 16;
                        }
                        if (offset < blockEnd) {
                            const uint32_t look = blockLook >> (offset - blockFirst);
                            if (look == 0) {
                                offset = blockEnd - 1;
                                continue;
                            }
                            offset += static_cast<uint32_t>(__builtin_ctz(look));
                            if (blockExact) break;
                        }
#endif
                        // n + 3 <= size <= PageSize - offset, in one comparison (offset < limit: the
                        // right side does not wrap).
                        const uint32_t size = (static_cast<uint32_t>(buf[offset + 2]) << 8) | buf[offset + 3];
                        if (size - least <= static_cast<uint32_t>(pageSize) - offset - least) break;
                    }
                    if (offset >= limit) break;
                    // Every row of the block would start at offset + 4 + skip (skip < 14): where all
                    // of those lie in one run of written-over positions, the offsets up to the run's
                    // end give none.
                    if (offset + 4 >= overwritten.first) {
                        if (offset + 4 >= overwritten.second)
                            overwritten =
                                WrittenOverRunFrom(WrittenOverRuns(), runCursor, static_cast<uint32_t>(offset + 4));
                        if (offset + 4 >= overwritten.first && offset + 18 <= overwritten.second) {
                            offset = overwritten.second - 17;
                            continue;
                        }
                    }
                    // A block that may be a cell with overflow pages, and every block whose skip
                    // counts the reach table does not judge, are read below.
                    const uint32_t size = BigEndian16(buf + offset + 2);
                    if (!reach || firstColumn || overflowReading(offset, size)) break;
                    readReach(offset + 4);
                    skip = firstFit(offset, size, 0);
                    fitJudged = found = skip < 14;
                    if (!found) {
                        skip = 0;
                        if (shrunk) readPastBlock(offset, size);
                        ++offset;
                    }
                }
                if (offset >= limit) continue;
                sized = true;
            }
            const uint64_t blockSize = BigEndian16(buf + offset + 2);
            if (!sized && (blockSize == 0 || blockSize > pageSize - offset || blockSize < n + 3)) {
                ++offset;
                continue;
            }
            if (skip == 0 && overflowReading(offset, blockSize)) {
                // A cell with overflow pages whose chain holds is the block's reading.
                const int r = ParseOverflowFreeBlock(page, offset, blockSize);
                if (r == CARVE_NEXT) {
                    ++offset;
                    continue;
                }
                if (r == CARVE_MOVED) continue;
            }
            if (reach && !fitJudged) {
                readReach(offset + 4);
                if (!firstColumn) {
                    skip = firstFit(offset, blockSize, skip);
                    fitJudged = skip < 14;
                }
                while (firstColumn && skip < 14) {
                    const uint64_t at = offset + 4 + skip;
                    if (WholeFreeBlockFits(offset, at, blockSize)) break;
                    if (at > pageSize) {
                        ++skip;
                        continue;
                    }
                    const uint32_t to = reachOf(at);
                    if (to != kNoReach) {
                        const uint64_t used = to - offset;
                        if (used == blockSize || (used < blockSize && !exactFit)) {
                            // Up to 14 (offset, skip) pairs share one `at`: its kinds are judged once.
                            uint8_t& fits = kindsFit[at];
                            if (!fits) fits = fitsAfterColumn0(at) ? 2 : 1;
                            if (fits == 2) break;
                            // (One whose last lost byte has its top bit set, or that reads stale
                            // cell pointers as serial types, is no reading.)
                            if (used == blockSize && LostLeadEndsWhole(buf + offset, skip) &&
                                skip >= StalePointerBytes(buf, pageSize, offset)) {
                                refusedFit = true;
                                break;
                            }
                        }
                    }
                    ++skip;
                }
                if (refusedFit) {  // (as FreeBlockForms answers for it)
                    const int r = WholeReadingAfter(page, offset, skip, blockSize);
                    if (r == CARVE_MORE_SKIP) {
                        skip = 14;
                    } else if (r == CARVE_END) {
                        break;
                    } else {
                        if (r == CARVE_NEXT) ++offset;
                        skip = 0;
                        continue;
                    }
                }
                if (skip == 14) {
                    if (shrunk) readPastBlock(offset, blockSize);
                    ++offset;
                    skip = 0;
                    continue;
                }
            }
        }
        // Without the reach table every skip count was read: where none gave a row, those whose
        // values reach past the block's end are tried as above.
        if (quick && shrunk && !reach && skip == 14) readPastAny(offset);
        int r = quick ? FreeBlockForms(page, offset, skip, fitJudged) : ParseFreeBlock(page, offset, skip);
        if (r == CARVE_NEXT) {
            // A reading whose kinds were refused ended the block's readings though it filled the
            // block: the readings past its end are tried all the same (as where the reach table's
            // firstFit passes it), for a block a later cell shrank may end at that fill by chance.
            if (RefusedFillEnded) {
                RefusedFillEnded = false;
                if (quick && shrunk) readPastAny(offset);
            }
            ++offset;
            skip = 0;
        } else if (r == CARVE_MOVED) {
            skip = 0;
        } else if (r == CARVE_MORE_SKIP) {
            ++skip;
        } else {
            break;
        }
    }
    return true;
}

template <bool kCheckKinds>
__attribute__((always_inline)) inline bool CCommonInterFace::ReadJudgedTypes(const uint8_t* base, uint64_t avail,
                                                                             int first, uint64_t& pos,
                                                                             uint64_t& content, uint64_t limit)
{
    const int n = ColumnCount;
    int* kinds = ColumnKinds.data();
    uint64_t* sizes = ColumnSizes.data();
    const uint32_t* masks = KindMasks.data();
    const SOneByteTotals& oneByte = kOneByteTotals<SSerialIndex::kBrokenShift>;
    for (int i = first; i < n; ++i) {
        if (pos >= avail) return false;
        const uint8_t b = base[pos];
        int m = 1;
        int kind;
        uint64_t size;
        if (b < 0x80) {
            kind = oneByte.Kind[b];
            if (kind == KIND_NONE) return false;  // 10 and 11
            size = oneByte.Of[b];
        } else {
            uint64_t serial = 0;
            m = GetVarint(base + pos, static_cast<int>(avail - pos), serial);
            if (m < 0 || serial == 10 || serial == 11) return false;
            EValueKind k;
            size = GetSerialTypeSize(serial, k);
            kind = k;
        }
        if (size > limit) return false;
        if (kCheckKinds && !((masks[i] >> kind) & 1u)) return false;
        pos += static_cast<uint64_t>(m);
        content += size;
        kinds[i] = kind;
        sizes[i] = size;
    }
    return true;
}

int CCommonInterFace::ParseCell(uint64_t page, uint32_t& offset, bool judged)
{
    SCarvedRow* row = nullptr;
    SCarvedCell cell;
    uint32_t laterBytes = UINT32_MAX;
    int r = DecodeCell(page, offset, true, &row, cell, judged, &laterBytes);
    if (r != CARVE_MOVED) return r;
    if (!row) return CARVE_NEXT;
    if (laterBytes != UINT32_MAX) {
        // Its columns before the later bytes: the bytes from there on are another cell's, where
        // rows are still looked for.
        CellsRead.push_back(cell.Offset);
        TakeRow(row, cell);
        return CARVE_NEXT;
    }
    if (WrittenOver(cell.Offset, cell.EndOffset + 1)) {
        // Its record header off those bytes: written before them, but after any row whose values
        // lie under that header (LaterRowIn).
        if (!WrittenOver(cell.Offset, RecordHeaderEnd(cell.Offset))) CellsRead.push_back(cell.Offset);
        delete row;
        return CARVE_NEXT;
    }
    CellsRead.push_back(cell.Offset);
    if (Options.LaterRowsInAnyBlock) HeldCells.emplace_back(row, cell);
    else TakeRow(row, cell);
    if (Options.StepOverCells) {
        offset = cell.EndOffset + 1;
        return CARVE_MOVED;
    }
    return CARVE_NEXT;
}

uint32_t CCommonInterFace::RecordHeaderEnd(uint32_t offset) const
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

void CCommonInterFace::TakeRow(SCarvedRow* row, SCarvedCell& cell)
{
    cell.Row = row;
    if (cell.Page == TakenPage) TakenSpans.emplace_back(cell.Offset, cell.Flag == 0 ? cell.EndOffset : cell.Offset);
    if (Collect) {  // a worker: the parser takes it in page order
        Collect->push_back({row, cell, RuleSource ? RuleSource->WorkOnRowAhead(*row, cell) : nullptr});
        return;
    }
    if (!LiveCells.empty() && !JudgeLiveBytes(*row, cell)) {
        delete row;  // another reading of a live cell's bytes, no row of its own
        cell.Row = nullptr;
        return;
    }
    if (!KeepCarvedRow(*row, cell)) {
        delete row;
        cell.Row = nullptr;
        return;
    }
    Rows.AddTail(row);
    OnRowCarved(row, cell);
}

bool CCommonInterFace::CellLeadFitsAt(uint32_t at)
{
    if (at >= PageSize) return false;
    const uint8_t* b = PageBuffer.data();
    const auto avail = static_cast<int>(PageSize - at);
    uint64_t payload = 0, rowId = 0, headerLen = 0;
    const int a = GetVarint(b + at, avail, payload);
    const int k = a < 0 ? -1 : GetVarint(b + at + a, avail - a, rowId);
    const int h = k < 0 ? -1 : GetVarint(b + at + a + k, avail - a - k, headerLen);
    if (h < 0 || headerLen > PageSize) return false;
    const uint64_t header = at + static_cast<uint64_t>(a + k);
    uint64_t pos = header + static_cast<uint64_t>(h), content = 0;
    return ReadSerialTypes(b, PageSize, 0, pos, content, header + headerLen, PageSize, PageSize + headerLen, true) &&
           pos == header + headerLen && payload == headerLen + content;
}

bool CCommonInterFace::TrunkOfFreeList(uint64_t page)
{
    if (!TrunksRead) {
        TrunksRead = true;
        Trunks.clear();
        uint8_t word[4];
        uint64_t trunk = ReadAt(32, word, 4) ? rawbytes::BigEndian32(word) : 0;
        std::unordered_set<uint64_t> seen;
        while (trunk >= 2 && trunk <= PageCount && seen.insert(trunk).second) {
            Trunks.push_back(trunk);
            if (!ReadAt((trunk - 1) * PageSize, word, 4)) break;
            trunk = rawbytes::BigEndian32(word);
        }
        std::sort(Trunks.begin(), Trunks.end());
    }
    return std::binary_search(Trunks.begin(), Trunks.end(), page);
}

void CCommonInterFace::ParseRowsUnderCellPointers(uint64_t page)
{
    const int n = ColumnCount;
    if (n < 2 || PageBuffer.size() != PageSize || ProbingRows) return;
    const uint8_t* b = PageBuffer.data();
    const uint32_t h = page == 1 ? 100 : 0;
    const bool leaf = b[h] == 13;
    // A page of the free list's trunk was a leaf before: its list of pages (behind the next trunk
    // and their count) took the leaf's header, pointers and the first bytes of its rows.
    const uint64_t usable = PageSize - ReservedBytes;
    uint32_t room = 0, end = 0;
    if (leaf) {
        room = h + 8 + 2 * BigEndian16(b + h + 3);
        const uint32_t start = BigEndian16(b + h + 5);
        end = static_cast<uint32_t>(std::min<uint64_t>(start == 0 ? 65536 : start, usable));
    } else {
        if (page == 1 || usable < 8) return;
        const uint64_t listed = rawbytes::BigEndian32(b + 4);
        if (listed > (usable - 8) / 4 || !TrunkOfFreeList(page)) return;
        room = static_cast<uint32_t>(8 + 4 * listed);
        end = static_cast<uint32_t>(usable);
    }
    if (room + static_cast<uint32_t>(n) >= end || (leaf && b[room] == 0 && b[room + 1] == 0 && b[room + 2] == 0)) return;
    LaterBytesFor later(*this, page);
    // The array (the list) may have reached further before: the pointers (page numbers) it held
    // there are left behind it, each one within the page behind its header (within the file). The
    // row's bytes go on behind the last of them. A reading of a header length may begin behind the
    // last bytes of its lead too.
    const uint32_t stride = leaf ? 2 : 4;
    const uint32_t stale = leaf ? 64 : (end - room) / 4;
    uint32_t last = room + 1;  // the last position a reading without its header length may begin at
    for (uint32_t j = 0; j < stale && room + stride * (j + 1) <= end; ++j) {
        const uint64_t v = leaf ? BigEndian16(b + room + 2 * j) : rawbytes::BigEndian32(b + room + 4 * j);
        if (leaf ? v < h + 8 || v >= PageSize : v < 2 || v > PageCount) break;
        last = room + stride * (j + 1) + 1;
    }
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
    // Columns 1.. whose serial type their rule tells (a text or blob of one length, never NULL):
    // where the pointers took theirs too, the rest of the header still tells every value.
    int told = 1;  // columns 1..told-1 are told
    uint64_t toldSize = 0;
    for (; told < n && told < static_cast<int>(RuleByIndex.size()) && RuleByIndex[told]; ++told) {
        const SColumnRule& rule = *RuleByIndex[told];
        if (!(rule.Tests & TEST_LENGTH) || rule.Arg < 0 || (rule.Kinds & ~KINDS_TEXT_OR_BLOB) != 0 ||
            (rule.Kinds & KINDS_TEXT_OR_BLOB) == 0)
            break;
    }
    // A freed cell of the table read from its block header at `at`, as the free-block driver reads
    // one (a cell with overflow pages too).
    auto freedRowAt = [&](uint32_t at) {
        if (at + static_cast<uint64_t>(n) + 3 > PageSize) return false;
        ProbingRows = true;
        const bool freed = FreedRowAt(page, at, true);
        ProbingRows = false;
        return freed;
    };
    // One reading at `at`: the serial types of columns first.. from pos (behind a header length
    // that ends at headerEnd; 0: none; with first > 1, those of columns 1..first-1 told), the
    // values behind them. Readings that give the same values are one; two rows that differ give
    // none.
    SCarvedRow* row = nullptr;
    uint32_t values = 0, valuesEnd = 0, from = 0;
    bool twice = false;
    auto tell = [&](int first) {
        toldSize = 0;
        if (first == 0) return;
        ColumnKinds[0] = KIND_NONE;
        ColumnSizes[0] = 0;
        for (int i = 1; i < first; ++i) {
            const SColumnRule& rule = *RuleByIndex[i];
            ColumnKinds[i] = (rule.Kinds & KINDS_TEXT) ? KIND_TEXT : KIND_BLOB;
            ColumnSizes[i] = static_cast<uint64_t>(rule.Arg);
            toldSize += ColumnSizes[i];
        }
    };
    // The sizes of the told columns before each first column.
    constexpr int kMostTold = 8;
    told = std::min(told, kMostTold);
    std::array<uint64_t, kMostTold + 1> toldBefore{};
    for (int i = 2; i <= told; ++i) toldBefore[i] = toldBefore[i - 1] + static_cast<uint64_t>(RuleByIndex[i - 1]->Arg);
    const bool chains = ChainsReady;
    // Where the chain tables know where the serial types of columns first.. read from pos end,
    // what their values sum to and their kinds, most readings are refused without reading them one
    // by one: a type that does not decode, values past the gap, a header length that ends
    // elsewhere, a kind the rules refuse. (Where the tables do not tell, ReadSerialTypes does.)
    auto refused = [&](uint64_t pos, int first, uint64_t headerEnd) {
        SChainEnd chain;
        return chains && IndexedChain(pos, static_cast<uint32_t>(n - first), chain) &&
               (!chain.Ok || chain.End + chain.Sum + toldBefore[first] > end || (headerEnd && chain.End != headerEnd) ||
                !KindsFitInLine(pos, first));
    };
    auto read = [&](uint32_t at, int first, uint64_t pos, uint64_t headerEnd) {
        const uint64_t types = pos;
        uint64_t content = 0;
        if (!ReadSerialTypes(b, PageSize, first, pos, content, headerEnd ? headerEnd : end, end, end, true)) return;
        tell(first);
        content += toldSize;
        if ((headerEnd && pos != headerEnd) || pos + content > end) return;
        const auto e = static_cast<uint32_t>(pos + content);
        if (row && values == pos && valuesEnd == e) return;  // the same row
        if (WrittenOver(at, e) || taken(static_cast<uint32_t>(pos), e)) return;
        if (e != end && !cellAt(e) && !ChainBlockAt(page, e)) {
            if (!CellLeadFitsAt(e) && !freedRowAt(e)) return;
            uint64_t again = types;
            content = 0;
            ReadSerialTypes(b, PageSize, first, again, content, end, end, end, true);
            tell(first);
        }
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
    if (twice) {
        delete row;
        return;
    }
    SCarvedCell cell;
    cell.Flag = 1;
    cell.Page = static_cast<uint32_t>(page);
    cell.Offset = from;
    cell.EndOffset = valuesEnd;
    TakeRow(row, cell);
}

int CCommonInterFace::DecodeCell(uint64_t page, uint32_t offset, bool roomTest, SCarvedRow** row, SCarvedCell& cell,
                                 bool judged, uint32_t* laterBytes)
{
    *row = nullptr;
    if (laterBytes) *laterBytes = UINT32_MAX;
    const uint64_t n = static_cast<uint64_t>(ColumnCount);
    if (ColumnCount <= 0 || PageBuffer.size() != PageSize) return CARVE_END;
    if (roomTest && offset + n > PageSize) return CARVE_END;
    if (offset >= PageSize) return CARVE_NEXT;

    const uint8_t* p = PageBuffer.data() + offset;
    const uint64_t avail = PageSize - offset;
    uint64_t payload = 0, rowId = 0, headerLen = 0;
    int a = GetVarint(p, static_cast<int>(avail), payload);
    if (a < 0) return CARVE_NEXT;
    int b = GetVarint(p + a, static_cast<int>(avail - a), rowId);
    if (b < 0) return CARVE_NEXT;
    const uint64_t lead = static_cast<uint64_t>(a + b);
    // A payload larger than a cell may keep on its page continues on overflow pages.
    if (payload > PageSize - ReservedBytes - 35 && ReservedBytes + 35 < PageSize)
        return DecodeOverflowCell(page, offset, payload, lead, rowId, row, cell);
    // The payload must lie whole in the page and hold at least one byte per column.
    if (payload == 0 || payload > avail - lead || payload < lead + n) return CARVE_NEXT;

    const uint8_t* h = p + lead;
    const uint64_t hAvail = avail - lead;
    int c = GetVarint(h, static_cast<int>(hAvail), headerLen);
    if (c < 0 || headerLen > payload) return CARVE_NEXT;
    uint64_t pos = static_cast<uint64_t>(c);
    uint64_t content = 0;
    if (ChainsReady && !judged) {
        // Every failure of the column loop answers CARVE_NEXT, so the chain's outcome decides.
        const size_t at = static_cast<size_t>(h - PageBuffer.data()) + pos;
        const SChainEnd e = ChainAt(at, static_cast<uint32_t>(n));
        if (!e.Ok) return CARVE_NEXT;
        const uint64_t headerEnd = e.End - static_cast<uint64_t>(h - PageBuffer.data());
        if (headerEnd != headerLen || headerLen + e.Sum != payload) return CARVE_NEXT;
    }
    // A kind that a rule never accepts refuses the row as the builder would (ParseCells' tests
    // judged the kinds of a candidate they passed).
    if (!ChainsReady) {
        if (!ReadSerialTypes(h, hAvail, 0, pos, content, headerLen, payload - headerLen, UINT64_MAX, true))
            return CARVE_NEXT;
    } else if (judged ? !ReadJudgedTypes<false>(h, hAvail, 0, pos, content, payload - headerLen)
                      : !ReadJudgedTypes<true>(h, hAvail, 0, pos, content, payload - headerLen)) {
        return CARVE_NEXT;
    }
    // The header holds its own length and exactly one serial type per declared column, and the
    // contents fill the payload.
    if (pos != headerLen || headerLen + content != payload) return CARVE_NEXT;

    const auto end = static_cast<uint32_t>(offset + lead + payload);
    const auto values = static_cast<uint32_t>(offset + lead + headerLen);
    const uint32_t later = laterBytes && Options.ColumnsBeforeLaterBytes && WrittenOver(offset, end)
                               ? LaterByteAmongValues(offset, values, end)
                               : UINT32_MAX;
    const uint64_t length = payload - static_cast<uint64_t>(c);
    if (later == UINT32_MAX) {
        *row = BuildRecord(page, h + headerLen, length, ColumnCount);
        // (A cell whose bytes the page wrote later is refused by ParseCell whatever it reads.)
        // A stale cell among whose values a cell written and freed since left its block header
        // keeps the columns stored before it, as a free-block row does, whether or not a rule
        // refuses a value behind it.
        uint32_t header = UINT32_MAX;
        if (laterBytes && !WrittenOver(offset, end)) {
            SCarvedRow* before =
                BuildBeforeLaterHeader(page, h + headerLen, length, ColumnCount, values, end, UINT32_MAX, header);
            if (header != UINT32_MAX) {
                delete *row;
                *row = before;
                *laterBytes = header;
            }
        }
    } else {
        // A cell written and freed since may have left its block header among the values ahead of
        // the bytes written later still: the row's own end before it.
        uint32_t cut = later;
        if (Options.ColumnsBeforeLaterBlock && !ProbingRows && later > values) {
            const uint32_t header = LaterBlockHeaderAt(page, values, later, UINT32_MAX, true);
            if (header != UINT32_MAX) cut = header;
        }
        *row = BuildRecordBefore(page, h + headerLen, length, ColumnCount, cut - values);
        *laterBytes = cut;
    }
    cell.Flag = 0;
    cell.Page = static_cast<uint32_t>(page);
    cell.Offset = offset;
    cell.EndOffset = static_cast<uint32_t>(offset + lead + payload - 1);
    cell.RowId = static_cast<int32_t>(static_cast<uint32_t>(rowId));
    cell.Row = *row;
    return CARVE_MOVED;
}

uint64_t CCommonInterFace::LocalPayloadSize(uint64_t payload) const
{
    // As SQLite keeps a table leaf cell: U usable bytes, at most X on the page, at least M.
    const uint64_t u = PageSize - ReservedBytes;
    const uint64_t x = u - 35;
    if (payload <= x) return payload;
    const uint64_t m = ((u - 12) * 32 / 255) - 23;
    const uint64_t k = m + ((payload - m) % (u - 4));
    return k <= x ? k : m;
}

bool CCommonInterFace::OverflowFrame(uint32_t offset, uint64_t payload, uint64_t lead, SOverflowFrame& frame) const
{
    const uint64_t n = static_cast<uint64_t>(ColumnCount);
    const uint64_t avail = PageSize - offset;
    const uint64_t u = PageSize - ReservedBytes;
    if (u < 480 || payload > kMaxOverflowPayload) return false;  // SQLite's least usable size is 480
    frame.Local = LocalPayloadSize(payload);
    // The local part and the first overflow page number lie in the page.
    if (frame.Local < n + 1 || lead + frame.Local + 4 > avail) return false;
    // More overflow pages than the file holds: no such chain.
    frame.PagesNeeded = (payload - frame.Local + (u - 4) - 1) / (u - 4);
    if (frame.PagesNeeded == 0 || frame.PagesNeeded >= PageCount) return false;
    // The record header lies in the local part.
    frame.LengthBytes = GetVarint(PageBuffer.data() + offset + lead, static_cast<int>(frame.Local), frame.HeaderLen);
    return frame.LengthBytes >= 0 && frame.HeaderLen <= frame.Local;
}

int CCommonInterFace::DecodeOverflowCell(uint64_t page, uint32_t offset, uint64_t payload, uint64_t lead,
                                         uint64_t rowId, SCarvedRow** row, SCarvedCell& cell)
{
    SOverflowFrame frame;
    if (!OverflowFrame(offset, payload, lead, frame)) return CARVE_NEXT;
    const uint64_t local = frame.Local, pagesNeeded = frame.PagesNeeded, headerLen = frame.HeaderLen;
    const int c = frame.LengthBytes;
    const uint8_t* h = PageBuffer.data() + offset + lead;
    uint64_t pos = static_cast<uint64_t>(c);
    uint64_t content = 0;
    if (!ReadSerialTypes(h, local, 0, pos, content, headerLen, payload - headerLen, UINT64_MAX, true))
        return CARVE_NEXT;
    if (pos != headerLen || headerLen + content != payload) return CARVE_NEXT;

    if (!ReadOverflowChain(page, h, local, payload, pagesNeeded)) return CARVE_NEXT;
    const std::vector<uint8_t>& bytes = OverflowBytes;

    *row = BuildRecord(page, bytes.data() + headerLen, payload - headerLen, ColumnCount);
    cell.Flag = 0;
    cell.Page = static_cast<uint32_t>(page);
    cell.Offset = offset;
    cell.EndOffset = static_cast<uint32_t>(offset + lead + local + 4 - 1);
    cell.RowId = static_cast<int32_t>(static_cast<uint32_t>(rowId));
    cell.Row = *row;
    return CARVE_MOVED;
}

bool CCommonInterFace::ReadOverflowChain(uint64_t page, const uint8_t* local, uint64_t localSize, uint64_t payload,
                                         uint64_t pagesNeeded)
{
    // The chain: each page holds the next page number (0 on the last) and U - 4 payload bytes.
    // Any page out of range, seen twice, or a chain longer or shorter than the payload needs
    // refuses the row: its pages were reused.
    const uint64_t u = PageSize - ReservedBytes;
    std::vector<uint8_t>& bytes = OverflowBytes;
    bytes.assign(local, local + localSize);
    bytes.reserve(payload);
    uint64_t next = rawbytes::BigEndian(local + localSize, 4);
    std::unordered_set<uint64_t>& seen = OverflowSeen;
    seen.clear();
    OverflowPage.resize(PageSize);
    while (bytes.size() < payload) {
        if (next == 0 || next > PageCount || next == page || seen.size() >= pagesNeeded) return false;
        if (!seen.insert(next).second) return false;
        // With a sound map of the file: a page the live database uses now (or a trunk of its free
        // list, whose first bytes it rewrote) holds no part of a deleted payload.
        if (ChainMap && ChainMap->Sound && !ChainPageFree(*ChainMap, next, page)) return false;
        if (!ReadAt((next - 1) * PageSize, OverflowPage.data(), PageSize)) return false;
        const uint64_t take = std::min<uint64_t>(payload - bytes.size(), u - 4);
        bytes.insert(bytes.end(), OverflowPage.begin() + 4, OverflowPage.begin() + 4 + static_cast<ptrdiff_t>(take));
        next = rawbytes::BigEndian(OverflowPage.data(), 4);
    }
    return next == 0;
}

uint64_t CCommonInterFace::MinOverflowFreeBlock() const
{
    const uint64_t u = PageSize - ReservedBytes;
    if (ReservedBytes + 35 >= PageSize || u < 480) return UINT64_MAX;
    // A 2-byte payload length and 1-byte rowid, the least local part, the first overflow page.
    return 3 + (((u - 12) * 32 / 255) - 23) + 4;
}

int CCommonInterFace::ParseOverflowFreeBlock(uint64_t page, uint32_t& offset, uint64_t blockSize)
{
    if (blockSize < MinOverflowFreeBlock() || ColumnCount <= 0 || offset + blockSize > PageSize) return CARVE_MORE_SKIP;
    const uint64_t n = static_cast<uint64_t>(ColumnCount);
    const uint64_t u = PageSize - ReservedBytes;
    const uint8_t* b = PageBuffer.data();
    const uint64_t blockEnd = offset + blockSize;  // within the page (ParseFreeBlock checked)
    // The header SQLite wrote names the next free block of the page, which lies behind this one
    // (blocks closer than 4 bytes are merged), or none.
    const uint64_t next = BigEndian16(b + offset);
    if (next != 0 && (next < blockEnd || next + 4 > PageSize)) return CARVE_MORE_SKIP;
    // lead: the bytes of the payload length and rowid varints, of which the block header took the
    // first four. The payload length of a cell with overflow pages takes 2 to 4 bytes, its rowid
    // 1 to 9. The rowid bytes that survived (from offset + 4) end its varint: every one but the
    // last has its top bit. So besides 3 and 4 (no byte survived) only one lead holds: the one
    // ending at the first byte without its top bit.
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
            // Where the chain tables know the end of the n serial types, the header length they
            // give (and, when every content size is known, the payload) refuses most tries before
            // the serial types are read one by one.
            if (chains) {
                size_t end = 0;
                if (IndexedTypesEnd(static_cast<size_t>(start + pos), static_cast<uint32_t>(n), end)) {
                    const uint64_t len = end - start;
                    if (lead > 3 ? len != headerLen
                                 : (lostForm == 0 ? len > 127
                                                  : (len < 128 || len > 16383 || (len & 0x7F) != b[start + 1])))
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
            const uint64_t local = LocalPayloadSize(payload);
            if (local < headerLen || start + local + 4 > blockEnd) continue;
            const uint64_t pagesNeeded = (payload - local + (u - 4) - 1) / (u - 4);
            if (pagesNeeded == 0 || pagesNeeded >= PageCount) continue;
            if (!ReadOverflowChain(page, b + start, local, payload, pagesNeeded)) continue;
            SCarvedRow* row = BuildRecord(page, OverflowBytes.data() + headerLen, payload - headerLen, ColumnCount);
            if (!row) continue;
            if (WrittenOver(offset + 4, static_cast<uint32_t>(start + local + 4))) {
                delete row;
                continue;
            }
            return AcceptFreeBlockRow(page, offset, blockSize, lead + local + 4, row);
        }
    }
    return CARVE_MORE_SKIP;
}

bool CCommonInterFace::ReadSerialTypes(const uint8_t* base, uint64_t avail, int first, uint64_t& pos, uint64_t& content,
                                       uint64_t maxPos, uint64_t maxContent, uint64_t maxTotal, bool checkKinds)
{
    checkKinds = checkKinds && TableHasRules;
    for (int i = first; i < ColumnCount; ++i) {
        if (pos >= avail) return false;
        uint64_t serial = 0;
        int m = GetVarint(base + pos, static_cast<int>(avail - pos), serial);
        if (m < 0 || serial == 10 || serial == 11) return false;
        EValueKind kind;
        uint64_t size = GetSerialTypeSize(serial, kind);
        pos += static_cast<uint64_t>(m);
        // Each size is checked before it is summed, so the sums stay far below 2^64. Passing a
        // limit early only refuses candidates that the final comparison would refuse.
        if (pos > maxPos || size > maxContent || content + size > maxContent || pos + content + size > maxTotal)
            return false;
        if (checkKinds && !((KindMasks[i] >> kind) & 1u)) return false;
        content += size;
        ColumnKinds[i] = kind;
        ColumnSizes[i] = size;
    }
    return true;
}

int CCommonInterFace::ParseFreeBlock(uint64_t page, uint32_t& offset, uint32_t skip)
{
    const uint64_t n = static_cast<uint64_t>(ColumnCount);
    if (skip == 0 && ColumnCount > 0 && PageBuffer.size() == PageSize && offset + n + 3 <= PageSize) {
        const uint64_t blockSize = BigEndian16(PageBuffer.data() + offset + 2);
        if (blockSize <= PageSize - offset && blockSize >= MinOverflowFreeBlock()) {
            const int r = ParseOverflowFreeBlock(page, offset, blockSize);
            if (r != CARVE_MORE_SKIP) return r;
        }
    }
    return FreeBlockForms(page, offset, skip);
}

int CCommonInterFace::FreeBlockForms(uint64_t page, uint32_t& offset, uint32_t skip, bool fitJudged)
{
    const uint64_t n = static_cast<uint64_t>(ColumnCount);
    if (skip >= 14) return CARVE_NEXT;
    if (ColumnCount <= 0 || PageBuffer.size() != PageSize) return CARVE_END;
    if (offset + n + 3 > PageSize) return CARVE_END;

    const uint8_t* p = PageBuffer.data() + offset;
    const uint64_t avail = PageSize - offset;
    const uint64_t blockSize = BigEndian16(p + 2);
    if (blockSize == 0 || blockSize > avail || blockSize < n + 3) return CARVE_NEXT;
    if (skip < StalePointerBytes(PageBuffer.data(), PageSize, offset)) return CARVE_MORE_SKIP;
    // A refused reading: the next skip count, or where it filled the block exactly (the block's
    // own reading) the next offset, unless a later reading may be the block's: one that keeps
    // column 0 (WholeReadingAfter), or, for the forms that lose it, one of more lost bytes that
    // keeps its header length.
    // (One refused before its values were read, by its kinds or as written over from its first
    // byte, notes it where it ends the readings: RefusedFillEnded.)
    auto refused = [&](bool exact, bool byKinds = false) {
        if (!exact) return int(CARVE_MORE_SKIP);
        if (Options.FirstColumnInFreeBlocks) {
            const int r = WholeReadingAfter(page, offset, skip, blockSize);
            if (r != CARVE_MORE_SKIP) return r;
        } else if (HeaderKeptBehind(PageBuffer.data(), PageSize, ColumnCount, offset, skip)) {
            return int(CARVE_MORE_SKIP);
        }
        RefusedFillEnded = byKinds;
        return int(CARVE_NEXT);
    };

    // The four bytes of the free-block header and `skip` more bytes hid the payload length, the
    // rowid, the header length and column 0's serial type; the serial types of columns 1.. follow.
    // With FirstColumnInFreeBlocks the forms that kept column 0's type are tried first.
    if (Options.FirstColumnInFreeBlocks) {
        const int r = ParseWholeFreeBlock(page, offset, skip, blockSize);
        if (r != CARVE_MORE_SKIP) return r;
    }
    if (skip > 0 && (4 + static_cast<uint64_t>(skip) > avail || !LostLeadEndsWhole(p, skip))) return CARVE_MORE_SKIP;
    ColumnKinds[0] = KIND_NONE;
    ColumnSizes[0] = 0;
    uint64_t pos = 4 + static_cast<uint64_t>(skip);
    uint64_t content = 0;
    const bool chains = ChainsReady && ColumnCount > 1;
    if (chains && fitJudged) {
        if (!ReadJudgedTypes<false>(p, avail, 1, pos, content, blockSize)) return CARVE_MORE_SKIP;
    } else if (chains) {
        // Every failure of the column loop answers CARVE_MORE_SKIP, so the chain's outcome decides.
        const uint64_t at = offset + pos;
        const SChainEnd e =
            at > PageSize ? SChainEnd() : ChainAt(static_cast<size_t>(at), static_cast<uint32_t>(n - 1));
        if (!e.Ok) return CARVE_MORE_SKIP;
        const uint64_t used = e.End - offset + e.Sum;
        if (used > blockSize || (used < blockSize && Options.ExactFitOnly)) return CARVE_MORE_SKIP;
        // The candidate fits: a kind that a rule never accepts refuses it as the builder would.
        if (!ReadSerialTypes(p, avail, 1, pos, content, UINT64_MAX, blockSize, blockSize, true)) {
            if (used == blockSize)
                Explain(page, offset, ECarveDecision::Refused, "a serial type no rule accepts", 0, offset + used);
            return refused(used == blockSize, true);
        }
    } else if (!ReadSerialTypes(p, avail, 1, pos, content, UINT64_MAX, blockSize, blockSize)) {
        return CARVE_MORE_SKIP;
    }
    const uint64_t used = pos + content;
    if (used > blockSize) return CARVE_MORE_SKIP;
    if (used < blockSize && Options.ExactFitOnly) return CARVE_MORE_SKIP;
    // Without the chain tables the kinds were not judged yet: one that a rule never accepts refuses
    // the candidate as the builder would, before any value is decoded.
    if (!chains)
        for (int i = 1; i <= LastKindColumn; ++i)
            if (!((KindMasks[i] >> ColumnKinds[i]) & 1u)) {
                if (used == blockSize)
                    Explain(page, offset, ECarveDecision::Refused, "a serial type no rule accepts", 0, offset + used);
                return refused(used == blockSize, true);
            }
    // A reading that does not fill its block whose serial types hold a record header of the table
    // that keeps its length (behind their first byte) began askew, in front of that row's header:
    // stale cell pointers over its lead read as a block header, say. It took the header's length
    // and column 0's type for serial types, so its values are that row's serial types and values
    // shifted (a text of a few bytes cut from a long one). The reading from that header's serial
    // types on, of more lost bytes, is the row's.
    if (used < blockSize) {
        const uint32_t h = HeaderAmongSerialTypes(static_cast<uint32_t>(offset + 4 + skip), static_cast<uint32_t>(offset + pos));
        if (h != UINT32_MAX && h + 2 < offset + 4 + 14) return CARVE_MORE_SKIP;
    }

    // Lost bytes that survived behind the block header end in the header length: one that does not
    // fit these serial types tells a reading begun askew, in front of the block header over the
    // row's lead. The row's bytes end where that block ends (a later cell took the rest); none
    // there: no row.
    uint32_t ownEnd = UINT32_MAX;
    if (skip >= 2 && !LostLeadFits(offset, static_cast<uint32_t>(offset + 4 + skip), static_cast<uint32_t>(offset + pos))) {
        ownEnd = BlockOverLead(offset, static_cast<uint32_t>(offset + 4 + skip), static_cast<uint32_t>(offset + pos));
        if (ownEnd == UINT32_MAX) return CARVE_MORE_SKIP;
        if (ownEnd >= offset + used) ownEnd = UINT32_MAX;
    }
    // A header naming a next block SQLite never writes (and no stale cell pointers) is a stale
    // value's bytes in front of the row, not its block's: where a header SQLite wrote lies among
    // the lost bytes over the row's lead, the row's bytes were that block's, and a cell freed
    // later from its end ends where that block ends, not where this reading's size reaches.
    uint32_t leadBlockEnd = UINT32_MAX;
    const uint32_t next = BigEndian16(p);
    if (skip >= 4 && next != 0 && (next < offset + blockSize || next + 4 > PageSize))
        leadBlockEnd = BlockOverLead(offset, static_cast<uint32_t>(offset + 4 + skip), static_cast<uint32_t>(offset + pos));
    // A row read from bytes the page wrote later is refused whatever its values: that is asked
    // first, as it costs less than decoding them.
    uint32_t later = UINT32_MAX;
    SCarvedRow* row = BuildFreeBlockRow(page, offset, skip, pos, used, blockSize, ColumnCount - 1, later);
    if (!row && used == blockSize)
        Explain(page, offset, ECarveDecision::Refused, "written over, or a value no rule accepts", offset + pos,
                offset + used, later);
    if (!row)
        return refused(used == blockSize,
                       used == blockSize && InWrittenOverRun(static_cast<uint32_t>(offset + 4 + skip)));
    return AcceptFreeBlockRow(page, offset, blockSize, used, row, offset + pos, later, ownEnd, leadBlockEnd);
}

SCarvedRow* CCommonInterFace::BuildFreeBlockRow(uint64_t page, uint32_t offset, uint32_t skip, uint64_t pos,
                                                uint64_t used, uint64_t blockSize, int present, uint32_t& later)
{
    const uint8_t* p = PageBuffer.data() + offset;
    const auto first = static_cast<uint32_t>(offset + 4 + skip), end = WrittenOverEnd(offset, pos, used);
    const auto values = static_cast<uint32_t>(offset + pos);
    later = UINT32_MAX;
    const auto blockEnd = static_cast<uint32_t>(offset + blockSize);
    if (!WrittenOver(first, end)) {
        SCarvedRow* row = BuildRecord(page, p + pos, blockSize, present);
        return row ? row : BuildBeforeLaterHeader(page, p + pos, blockSize, present, values, static_cast<uint32_t>(offset + used), blockEnd, later);
    }
    later = LaterByteAmongValues(first, values, end);
    return later == UINT32_MAX ? nullptr : BuildRecordBefore(page, p + pos, blockSize, present, later - values);
}

SCarvedRow* CCommonInterFace::BuildBeforeLaterHeader(uint64_t page, const uint8_t* content, uint64_t length, int present,
                                                     uint32_t values, uint32_t end, uint32_t blockEnd, uint32_t& later)
{
    if (!Options.ColumnsBeforeLaterBlock || ProbingRows) return nullptr;
    // A value a rule refuses may be a later cell's: one freed after this row's own left its block
    // header among the values (as AcceptFreeBlockRow looks for in a row it took), and the columns
    // stored before that header are the row's.
    // (The search keeps this row's serial types in the scratch.)
    const uint32_t at = LaterBlockHeaderAt(page, values, end, blockEnd, true);
    later = at;
    if (at == UINT32_MAX) return nullptr;
    return BuildRecordBefore(page, content, length, present, at - values);
}

const uint64_t* CCommonInterFace::ShrunkBlockEnds(uint64_t page)
{
    // The places ReadFreeChain lists, without their order: read here, as most pages that ask for
    // the bits never need ReadFreeChain's sorted lists (building those for them cost 0.5 % of the
    // bookmarks scan's instructions).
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
    const uint32_t header = page == 1 ? 100 : 0;
    if (PageBuffer.size() < PageSize || header + 8 > PageSize || PageBuffer[header] != 13) return ShrunkBits.data();
    const uint8_t* b = PageBuffer.data();
    WalkFreeChain(b, PageSize, header, [&](uint32_t block, uint32_t) { set(block); });
    set(BigEndian16(b + header + 5));  // (0, for 65536, is the header's own offset: no cell begins there)
    const uint32_t cells = BigEndian16(b + header + 3);
    for (uint32_t i = 0; i < cells && header + 8 + 2 * i + 2 <= PageSize; ++i) set(BigEndian16(b + header + 8 + 2 * i));
    return ShrunkBits.data();
}

void CCommonInterFace::ShrunkFreeBlockRow(uint64_t page, uint32_t offset, uint64_t blockSize, uint32_t skips)
{
    const uint64_t n = static_cast<uint64_t>(ColumnCount);
    if (ColumnCount < 2 || PageBuffer.size() != PageSize || offset + n + 3 > PageSize) return;
    const uint8_t* p = PageBuffer.data() + offset;
    const uint64_t avail = PageSize - offset;
    for (; skips != 0; skips &= skips - 1) {
        const auto skip = static_cast<uint32_t>(__builtin_ctz(skips));
        if (4 + skip >= blockSize) break;
        if (!LostLeadEndsWhole(p, skip) || skip < StalePointerBytes(PageBuffer.data(), PageSize, offset)) continue;
        uint64_t pos = 4 + skip, content = 0;
        // Its serial types within the block, its values within the page and beyond the block's end
        // (a reading that fits the block was judged as such).
        if (!ReadSerialTypes(p, avail, 1, pos, content, blockSize, avail, avail, true) || pos + content <= blockSize)
            continue;
        const auto first = static_cast<uint32_t>(offset + 4 + skip), end = static_cast<uint32_t>(offset + blockSize);
        if (WrittenOver(first, end)) continue;
        ColumnKinds[0] = KIND_NONE;
        ColumnSizes[0] = 0;
        SCarvedRow* row = BuildRecordBefore(page, p + pos, avail - pos, ColumnCount - 1, blockSize - pos);
        if (!row) continue;
        // (It answers CARVE_MORE_SKIP where it refused the row, one that keeps no stored value
        // too, and leaves the offset as it is.)
        uint32_t at = offset;
        if (AcceptFreeBlockRow(page, at, blockSize, pos + content, row, offset + pos, end) != CARVE_MORE_SKIP) return;
    }
}

int CCommonInterFace::AcceptFreeBlockRow(uint64_t page, uint32_t& offset, uint64_t blockSize, uint64_t used,
                                         SCarvedRow* row, uint64_t contents, uint32_t laterBytes, uint32_t ownEnd,
                                         uint32_t leadBlockEnd)
{
    if (ProbingRows) {  // LaterRowIn asks only whether a row is there
        delete row;
        ProbedRow = true;
        return CARVE_NEXT;
    }
    // A row built before bytes the page wrote later that keeps none of its stored values (a later
    // cell took them from the first on) is no record.
    if (laterBytes != UINT32_MAX && !KeepsAStoredValue(*row)) {
        Explain(page, offset, ECarveDecision::Refused, "later bytes from its first stored value", contents,
                offset + used, laterBytes);
        delete row;
        return used == blockSize ? CARVE_NEXT : CARVE_MORE_SKIP;
    }
    // A cell freed after this row's own left its block header among the row's values: those
    // stored from there on are not its own. (A header among its serial types is the start of
    // another reading of these bytes, which the driver comes to.)
    uint32_t laterBlock = UINT32_MAX;
    if (Options.ColumnsBeforeLaterBlock && contents != 0) {
        const bool leadBlock = leadBlockEnd != UINT32_MAX && leadBlockEnd >= offset + used;
        laterBlock = LaterBlockHeaderAt(page, static_cast<uint32_t>(contents),
                                        std::min(static_cast<uint32_t>(offset + used), laterBytes),
                                        leadBlock ? leadBlockEnd : static_cast<uint32_t>(offset + blockSize));
        if (laterBlock != UINT32_MAX) {
            SCarvedRow* kept = ColumnsBefore(*row, contents, StrayIntegerBefore(*row, PageBuffer.data(), contents, laterBlock));
            delete row;
            if (!kept)
                Explain(page, offset, ECarveDecision::Refused, "later block header, no column before it", contents,
                        offset + used, laterBlock);
            if (!kept) return used == blockSize ? CARVE_NEXT : CARVE_MORE_SKIP;
            row = kept;
        }
    }
    // Its bytes from a later freed cell on are not its own: where they hold a text or blob value
    // (or its serial types), it is refused as a written-over row is, or, where the family takes
    // such rows, kept with its last text cut there. (Integers behind its texts that such a cell
    // took are not told from its own.) The later cells are those SQLite took from the end of its
    // block of the chain, and where the pass asks for it any later row whose serial types lie
    // among its values.
    const auto blockEnd = static_cast<uint32_t>(offset + blockSize);
    const uint32_t block = FreeBlockEndedBy(page, offset, blockEnd);
    const auto textEnd = static_cast<uint32_t>(TextBytesEnd(*row, ColumnCount, offset, offset + used));
    uint32_t later = UINT32_MAX, cutAt = UINT32_MAX;
    if (block != UINT32_MAX) {
        later = LaterFreedCellIn(page, block, blockEnd, offset + 4, textEnd);
        // The later cells run on from the lowest of them to the block's end: every byte from
        // there on is theirs, so a cut text ends there, not at the one found in its reach.
        if (later != UINT32_MAX) cutAt = std::min(LaterStarts.back(), LaterLeadStart);
    }
    if (later == UINT32_MAX && Options.LaterRowsInAnyBlock) {
        uint64_t values = offset + used;
        for (int i = 0; i < ColumnCount; ++i) values -= row->Sizes[i];
        cutAt = LaterRowOver(page, static_cast<uint32_t>(values), textEnd, offset + used);
    }
    if (cutAt == UINT32_MAX) cutAt = ownEnd;
    // A row that ends in a text, behind which a row written later begins with no lead of its own
    // between: that lead took the text's last bytes. (Where integers or a blob end the row, their
    // bytes are not told from its own, as above: a record may not show them.)
    if (cutAt == UINT32_MAX && contents != 0 && textEnd == offset + used && EndsInText(*row))
        cutAt = LaterLeadAcross(static_cast<uint32_t>(contents), textEnd, offset);
    // A family that leaves out rows lacking a column it shows keeps the columns stored before it.
    bool keptBefore = false;
    if (cutAt != UINT32_MAX) {
        SCarvedRow* cut = PartBeforeLaterRow(*row, offset, offset + used, contents, cutAt);
        keptBefore = !Options.CutTextAtLaterCell && Options.ColumnsBeforeLaterBlock && contents != 0;
        delete row;
        if (!cut)
            Explain(page, offset, ECarveDecision::Refused, "later cell over its values, nothing kept before it",
                    contents, offset + used, cutAt);
        if (!cut) return used == blockSize ? CARVE_NEXT : CARVE_MORE_SKIP;
        row = cut;
    }
    // A row that fills its block holds every byte of it, unless later cells took some: a text cut
    // short by a NUL within its stored size was written over there, and the rows of those cells
    // (freed since, under headers of their own) are looked for behind its start (from the first
    // such header where one was found among its values).
    bool cut = false;
    for (int i = 0; i < ColumnCount && !cut && used == blockSize; ++i)
        cut = row->Kind(i) == KIND_TEXT && !row->Whole(i);
    SCarvedCell cell;
    cell.Flag = 1;
    cell.Page = static_cast<uint32_t>(page);
    cell.Offset = offset;
    cell.EndOffset = static_cast<uint32_t>(offset + blockSize);
    const uint32_t laterAt = std::min({laterBlock, cutAt, laterBytes});
    Explain(page, offset, laterAt == UINT32_MAX ? ECarveDecision::Kept : ECarveDecision::Cut,
            laterAt == UINT32_MAX ? "whole" : "columns before a later write", contents, offset + used, laterAt);
    TakeRow(row, cell);
    // (The later row's bytes are read as the driver goes on from the next offset, as it does past
    // a refused row.) A block off the chain (a stale header before the cells, or one a merge left
    // inside a block) no longer keeps its bytes from later writes: cells taken and freed since may
    // lie among the row's values whatever they hold, so the driver goes on at the next offset too.
    if (used < blockSize || (cut && laterBlock == UINT32_MAX) || keptBefore || laterBytes != UINT32_MAX ||
        block == UINT32_MAX)
        return CARVE_NEXT;
    // The block's bytes from a later cell's header on are that cell's: it is read next.
    offset = laterBlock != UINT32_MAX ? laterBlock : static_cast<uint32_t>(offset + used);
    return CARVE_MOVED;
}

SCarvedRow* CCommonInterFace::CutAtLaterCell(const SCarvedRow& row, uint64_t offset, uint64_t end, uint64_t at)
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

void CCommonInterFace::ReadFreeChain(uint64_t page)
{
    if (FreeChainPage == page) return;
    FreeChainPage = page;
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

bool CCommonInterFace::StackedBlockAt(uint32_t at, uint32_t stop) const
{
    const uint8_t* b = PageBuffer.data();
    const auto usable = static_cast<uint32_t>(PageSize - ReservedBytes);
    if (at + 4 > usable) return false;
    const uint32_t next = BigEndian16(b + at), end = at + BigEndian16(b + at + 2);
    if (end < at + static_cast<uint32_t>(ColumnCount) + 3 || end > stop || (next != 0 && (next < end || next + 4 > usable)))
        return false;
    return end == stop || std::binary_search(BlockEnds.begin(), BlockEnds.end(), end);
}

bool CCommonInterFace::TypesCutAt(uint32_t s, uint32_t size, uint32_t cut, uint64_t least) const
{
    const uint8_t* b = PageBuffer.data();
    const auto n = static_cast<uint64_t>(ColumnCount);
    if (cut <= s + 4 || cut >= s + size || cut > PageSize) return false;
    // The header length and column 0's serial type (a byte each) survived behind the lost payload
    // length and rowid (two bytes at least); the header they begin reaches past the cut, and the
    // serial types of columns 1.. up to it (`least` at least, or all but one of fewer) are this
    // table's, their contents within the block.
    const uint64_t leastTypes = std::min<uint64_t>(least, n - 1);
    for (uint32_t skip = 2; skip < 14; ++skip) {
        const uint32_t header = s + 2 + skip, first = header + 2;
        if (first + leastTypes > cut) break;
        const uint8_t length = b[header];
        if ((length & 0x80) != 0 || (b[header + 1] & 0x80) != 0 || length < n + 1 || header + length <= cut) continue;
        uint64_t pos = first, content = 0;
        int column = 1;
        bool fits = true;
        for (; column < ColumnCount && fits; ++column) {
            uint64_t serial = 0;
            const int m = GetVarint(b + pos, static_cast<int>(cut - pos), serial);
            if (m < 0) break;  // the last one runs into the later bytes
            EValueKind kind;
            const uint64_t bytes = GetSerialTypeSize(serial, kind);
            content += bytes;
            fits = serial != 10 && serial != 11 && (!TableHasRules || ((KindMasks[column] >> kind) & 1u)) &&
                   header + length + content <= s + size;
            pos += static_cast<uint64_t>(m);
            if (pos >= cut) {
                ++column;
                break;
            }
        }
        if (fits && static_cast<uint64_t>(column - 1) >= leastTypes && column < ColumnCount) return true;
    }
    return false;
}

bool CCommonInterFace::TypesBeforeCellTakenFromEnd(uint32_t s, uint32_t size, uint32_t cut) const
{
    const uint8_t* b = PageBuffer.data();
    const auto n = static_cast<uint64_t>(ColumnCount);
    if (!LaterBytesReady || n < 2 || cut <= s + 4 || cut >= s + size || s + size > PageSize) return false;
    const auto cell = std::lower_bound(PointedCells.begin(), PointedCells.end(), std::make_pair(cut, uint32_t(0)));
    if (cell == PointedCells.end() || cell->first != cut || cell->second != s + size) return false;
    const uint64_t least = std::min<uint64_t>(4, n - 1);
    // Column 0's serial type behind the 0 to 13 bytes of the lead the header left (forms 0 to 13),
    // or column 1's right behind a header that took a lead of three bytes and column 0's (form 14).
    for (uint32_t form = 0; form < 15; ++form) {
        const int from = form < 14 ? 0 : 1;
        uint64_t pos = s + 4 + (form < 14 ? form : 0), content = 0;
        if (pos + least > cut) continue;
        int column = from;
        bool fits = true;
        for (; column < ColumnCount && pos < cut && fits; ++column) {
            uint64_t serial = 0;
            const int m = GetVarint(b + pos, static_cast<int>(cut - pos), serial);
            if (m < 0) break;  // the last one runs into the cell in use
            EValueKind kind;
            content += GetSerialTypeSize(serial, kind);
            pos += static_cast<uint64_t>(m);
            fits = serial != 10 && serial != 11 && (!TableHasRules || ((KindMasks[column] >> kind) & 1u)) &&
                   pos + content <= s + size;
        }
        if (fits && static_cast<uint64_t>(column - from) >= least && column < ColumnCount) return true;
    }
    return false;
}

uint32_t CCommonInterFace::FreedInteriorCellAt(uint64_t page, uint32_t first, uint32_t end) const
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

uint32_t CCommonInterFace::LaterBlockHeaderAt(uint64_t page, uint32_t first, uint32_t end, uint32_t blockEnd,
                                              bool keepScratch)
{
    ReadFreeChain(page);
    // (No chain is read but a leaf's.) A table's interior page that was a leaf keeps stale rows in
    // its gap, and its own cells, written from its end down and freed, leave their block headers
    // among their values.
    if (BlockEnds.empty()) return FreedInteriorCellAt(page, first, std::min(end, static_cast<uint32_t>(PageSize)));
    if (ColumnCount <= 0 || end > PageSize || PageBuffer.size() < PageSize) return UINT32_MAX;
    const uint8_t* b = PageBuffer.data();
    const auto usable = static_cast<uint32_t>(PageSize - ReservedBytes);
    const auto least = static_cast<uint32_t>(ColumnCount) + 3;  // a header and a serial type per column
    // The space between the cell pointers and the content area holds no cell: a header there was
    // written as the cells it lay among were freed, and the cell or block that ended its block may
    // have gone since (the content area's start moves up as its first cells are freed). Such a
    // header counts where the block it names (the chain's next one when it was written) is one the
    // chain still holds: values rarely name one by chance, as they often end nowhere.
    auto namesChainBlock = [&](uint32_t s, uint32_t next) {
        if (next == 0 || !InGapBeforeContent(page, s)) return false;
        const auto it = std::lower_bound(FreeChain.begin(), FreeChain.end(), std::make_pair(next, uint32_t(0)));
        return it != FreeChain.end() && it->first == next;
    };
    bool aside = false;
    auto heads = [&](uint32_t s) {
        const uint32_t size = BigEndian16(b + s + 2);
        const uint32_t next = BigEndian16(b + s);
        const uint32_t stop = s + size;
        // A block ends at the start of a cell or of a block behind it, at the content area or at
        // the page's end; the block it names lies behind it.
        if (size < least || stop > usable || (next != 0 && (next < stop || next + 4 > usable))) return false;
        // The serial types are read into the candidate's scratch: the caller's are kept aside
        // (only here: few places come this far).
        if (keepScratch && !aside) {
            KindsAside.assign(ColumnKinds.begin(), ColumnKinds.end());
            SizesAside.assign(ColumnSizes.begin(), ColumnSizes.end());
            aside = true;
        }
        // Or one in the gap where the cell it was keeps its whole record header behind it (the
        // chain may no longer hold the block it names: the page was rewritten since).
        if (stop != blockEnd && !std::binary_search(BlockEnds.begin(), BlockEnds.end(), stop) &&
            !namesChainBlock(s, next) && !WholeCellBehindHeader(page, s))
            return false;
        // It was the cell of a row of this table: behind the lost lead, the serial types of
        // columns 1.. whose contents fit in the block, before any cell or block that begins
        // behind the header (bytes of such a cell are no serial types of the freed one).
        const auto behind = std::upper_bound(BlockEnds.begin(), BlockEnds.end(), s);
        for (uint64_t skip = 0; skip < 14; ++skip) {
            uint64_t pos = 4 + skip, content = 0;
            if (ReadSerialTypes(b + s, size, 1, pos, content, UINT64_MAX, size, size, true) &&
                (behind == BlockEnds.end() || *behind >= s + pos))
                return true;
        }
        if (behind != BlockEnds.end() &&
            (TypesCutAt(s, size, *behind) || TypesBeforeCellTakenFromEnd(s, size, *behind)))
            return true;
        // Or its serial types run into the block header of a cell taken later still from its
        // block (whose end is the row's own: it was written there after the row was freed), and
        // freed in turn: that block ends where this one does or where a block of the page may
        // end. The serial types before it are this table's (four at least).
        if (stop != blockEnd) return false;
        const uint32_t reach = std::min({stop, s + 4 + 13 + 128, behind == BlockEnds.end() ? usable : *behind});
        for (uint32_t cut = s + 8; cut + 4 <= reach; ++cut)
            if (StackedBlockAt(cut, stop) && TypesCutAt(s, size, cut, 4)) return true;
        return false;
    };
    auto search = [&]() {
        uint32_t s = first;
#if defined(__SSE2__)
        // Both the next block's offset and the size lie below the usable end (a header lies behind
        // the page's first byte), so neither high byte exceeds the end's: sixteen positions at a
        // time, only those where both pass are looked at (few do); the last positions short of
        // sixteen too, where the page holds the bytes read.
        const __m128i top = _mm_set1_epi8(static_cast<char>((usable - 1) >> 8));
        auto within = [&](uint32_t at) {
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at));
            const __m128i size = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at + 2));
            return _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(next, top), top),
                                 _mm_cmpeq_epi8(_mm_max_epu8(size, top), top));
        };
        const uint64_t loaded = PageSize;  // the bytes a load may reach
        for (; s < end && s + 20 <= loaded; s += 16) {
            // Thirty-two positions a step while nothing passes.
            while (s + 32 <= end && s + 36 <= loaded &&
                   _mm_movemask_epi8(_mm_or_si128(within(s), within(s + 16))) == 0)
                s += 32;
            if (s >= end || s + 20 > loaded) break;
            auto look = static_cast<uint32_t>(_mm_movemask_epi8(within(s)));
            if (end - s < 16) look &= (1u << (end - s)) - 1;
            for (; look != 0; look &= look - 1) {
                const uint32_t at = s + static_cast<uint32_t>(__builtin_ctz(look));
                if (heads(at)) return at;
            }
        }
#endif
        for (; s < end && s + 4 <= PageSize; ++s)
            if (heads(s)) return s;
        return UINT32_MAX;
    };
    const uint32_t at = search();
    if (aside) {
        std::copy(KindsAside.begin(), KindsAside.end(), ColumnKinds.begin());
        std::copy(SizesAside.begin(), SizesAside.end(), ColumnSizes.begin());
    }
    return at;
}

SCarvedRow* CCommonInterFace::PartBeforeLaterRow(const SCarvedRow& row, uint64_t offset, uint64_t end, uint64_t contents,
                                                 uint64_t at)
{
    if (Options.CutTextAtLaterCell) return CutAtLaterCell(row, offset, end, at);
    if (Options.ColumnsBeforeLaterBlock && contents != 0) return ColumnsBefore(row, contents, at);
    return nullptr;
}

SCarvedRow* CCommonInterFace::ColumnsBefore(const SCarvedRow& row, uint64_t start, uint64_t at)
{
    const int n = row.ColumnCount;
    // Serial types written over, or contents that go on to overflow pages (start 0).
    if (start == 0 || at < start) return nullptr;
    // A value held by its serial type alone (NULL, 0, 1, an empty text) stays the row's own; so
    // does the head of a blob `at` lies inside, where the pass asks for it.
    const bool blobHead = Options.BlobHeadBeforeLaterBlock;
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

uint32_t CCommonInterFace::FreeBlockEndedBy(uint64_t page, uint32_t offset, uint32_t end)
{
    ReadFreeChain(page);
    // The last block starting at or before offset.
    const auto after = std::upper_bound(FreeChain.begin(), FreeChain.end(), std::make_pair(offset, UINT32_MAX));
    return after != FreeChain.begin() && std::prev(after)->second == end ? std::prev(after)->first : UINT32_MAX;
}

uint32_t CCommonInterFace::LaterFreedCellIn(uint64_t page, uint32_t block, uint32_t blockEnd, uint32_t first,
                                            uint32_t below)
{
    if (blockEnd > PageSize || block + 4 >= blockEnd || PageBuffer.size() < PageSize || PageSize <= ReservedBytes + 35)
        return UINT32_MAX;
    const uint8_t* b = PageBuffer.data();
    const auto n = static_cast<uint64_t>(ColumnCount);
    if (LaterStartsEnd != blockEnd) {
        LaterStartsEnd = blockEnd;
        LaterStarts.clear();
        const uint64_t whole = PageSize - ReservedBytes - 35;  // the largest payload a page keeps whole
        uint32_t end = blockEnd;  // where the run of such cells found so far begins
        // From the end down: the cell at s must fill [s, end) with its payload length, rowid (1 to
        // 9 bytes) and payload, so its payload length alone tells whether it may; few positions
        // pass that. Its serial types must then end at its header's length and their contents
        // fill its payload (all of it is judged below for a cell a row reaches into).
        const uint32_t lowest = block + 4;
        for (uint32_t s = end - 1; s-- > lowest;) {
#if defined(__SSE2__)
            // Sixteen positions at a time, from s down: a payload length of two bytes or more
            // begins with a top bit; one of one byte fits where it and its position add up to
            // end - 10 .. end - 2 (a rowid of 1 to 9 bytes between). The highest position that
            // may is looked at; none: all sixteen are passed.
            if (s >= lowest + 16) {
                const uint32_t base = s - 15;
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + base));
                auto look = static_cast<uint32_t>(_mm_movemask_epi8(v));
                const uint32_t lo = end - base - 10, hi = std::min<uint32_t>(end - base - 2, 255);
                if (lo <= 127 + 15) {
                    const __m128i w =
                        _mm_add_epi8(v, _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
                    const __m128i atLeast = _mm_cmpeq_epi8(_mm_max_epu8(w, _mm_set1_epi8(static_cast<char>(lo))), w);
                    const __m128i atMost = _mm_cmpeq_epi8(_mm_min_epu8(w, _mm_set1_epi8(static_cast<char>(hi))), w);
                    look |= static_cast<uint32_t>(_mm_movemask_epi8(_mm_and_si128(atLeast, atMost)));
                }
                if (look == 0) {
                    s = base;
                    continue;
                }
                s = base + static_cast<uint32_t>(31 - __builtin_clz(look));
            }
#endif
            uint64_t payload = b[s];
            int lengthBytes = 1;
            if (payload >= 0x80) {
                lengthBytes = GetVarint(b + s, static_cast<int>(end - s), payload);
                if (lengthBytes < 0) continue;
            }
            if (payload > whole) continue;
            const uint64_t rest = end - s - static_cast<uint64_t>(lengthBytes);
            if (payload >= rest || rest - payload > 9) continue;
            const auto lead = static_cast<uint32_t>(rest - payload) + static_cast<uint32_t>(lengthBytes);
            uint64_t rowId = 0, headerLen = 0;
            if (GetVarint(b + s + lengthBytes, static_cast<int>(rest - payload), rowId) != static_cast<int>(rest - payload))
                continue;
            const int h = GetVarint(b + s + lead, static_cast<int>(end - s - lead), headerLen);
            if (h < 0 || headerLen > payload || headerLen < n + 1) continue;
            if (ChainsReady) {
                const SChainEnd e = ChainAt(s + lead + static_cast<size_t>(h), static_cast<uint32_t>(n));
                if (!e.Ok || e.End != s + lead + headerLen || headerLen + e.Sum != payload) continue;
            }
            LaterStarts.push_back(s);
            end = s;
        }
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
        const bool whole = DecodeCell(page, LaterStarts[i], false, &row, cell) == CARVE_MOVED && row && cell.EndOffset + 1 == end;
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

uint32_t CCommonInterFace::LeadLeftBefore(uint32_t cell, uint32_t cellEnd, uint32_t lowest) const
{
    if (PageBuffer.size() < PageSize || cellEnd > PageSize || cell >= cellEnd) return UINT32_MAX;
    const uint8_t* b = PageBuffer.data();
    const uint64_t whole = PageSize - ReservedBytes - 35;  // the largest payload a page keeps whole
    const auto n = static_cast<uint64_t>(ColumnCount);
    uint64_t payload = 0, rowId = 0;
    const int a = GetVarint(b + cell, static_cast<int>(cellEnd - cell), payload);
    const int r = a > 0 ? GetVarint(b + cell + a, static_cast<int>(cellEnd - cell - static_cast<uint32_t>(a)), rowId) : -1;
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

uint32_t CCommonInterFace::CellLeftBefore(uint32_t cell, uint32_t cellEnd, uint32_t lowest) const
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

bool CCommonInterFace::ChainBlockAt(uint64_t page, uint32_t at)
{
    ReadFreeChain(page);
    const auto it = std::lower_bound(FreeChain.begin(), FreeChain.end(), std::make_pair(at, uint32_t(0)));
    return it != FreeChain.end() && it->first == at;
}

bool CCommonInterFace::BlockBoundary(uint64_t page, uint32_t at)
{
    ReadFreeChain(page);
    if (std::binary_search(BlockEnds.begin(), BlockEnds.end(), at)) return true;
    for (const auto& [start, end] : FreeChain)
        if (end == at) return true;
    return false;
}

uint32_t CCommonInterFace::LaterRowIn(uint64_t page, uint32_t first, uint32_t below)
{
    if (PageBuffer.size() < PageSize || below > PageSize || ProbingRows) return UINT32_MAX;
    const uint8_t* b = PageBuffer.data();
    const auto n = static_cast<uint64_t>(ColumnCount);
    uint32_t found = UINT32_MAX;
    ProbingRows = true;
    // A cell whose own payload length, rowid and header hold, not on bytes the page wrote later
    // still: one the cell driver read (it runs first). SQLite writes no varint with a leading
    // 0x80 (a zero group): a cell read from there is the one behind those bytes, read askew.
    if (CellsReadPage == page) {
        for (auto cell = std::lower_bound(CellsRead.begin(), CellsRead.end(), first);
             cell != CellsRead.end() && *cell < below; ++cell) {
            const uint8_t* lead = b + *cell;
            uint64_t payload = 0;
            const int a = GetVarint(lead, static_cast<int>(PageSize - *cell), payload);
            if (lead[0] == 0x80 || a <= 0 || *cell + static_cast<uint32_t>(a) >= PageSize || lead[a] == 0x80) continue;
            found = *cell;
            break;
        }
    }
    // A block's size fits the page: its high byte is at most that of the page's last offset.
    const auto sizeHigh = static_cast<uint8_t>(std::min<uint64_t>((PageSize - 1) >> 8, 255));
    for (uint32_t s = first; s < below && s < found; ++s) {
        if (s + n + 3 > PageSize) break;
#if defined(__SSE2__)
        // Sixteen positions at a time where every size's high byte is too large (most text).
        if (s + 18 + 16 <= PageSize && s + 16 <= below && sizeHigh < 255) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + s + 2));
            const __m128i fits = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(static_cast<char>(sizeHigh))), v);
            const auto look = static_cast<uint32_t>(_mm_movemask_epi8(fits));
            if (look == 0) {
                s += 15;
                continue;
            }
            s += static_cast<uint32_t>(__builtin_ctz(look));
            if (s >= below || s >= found) break;
        }
#endif
        if (FreedRowAt(page, s, false)) found = s;
    }
    ProbingRows = false;
    return found;
}

bool CCommonInterFace::FreedRowAt(uint64_t page, uint32_t s, bool overflow)
{
    const uint8_t* b = PageBuffer.data();
    const auto n = static_cast<uint64_t>(ColumnCount);
    // A freed cell whose first bytes its free-block header took: the header names a block that
    // lies in the page, and a next block behind it or none, as SQLite writes them. The block
    // ended where the page's bytes in use began when it was written; one that ends where some
    // still begin (a cell, the cell area, a block of the chain, or the chain's block that its
    // header names next) is told from bytes that only look like a header; so is one in the gap
    // before the content area that heads a cell whose whole record header lies behind it.
    const uint32_t size = BigEndian16(b + s + 2), next = BigEndian16(b + s);
    if (size < n + 3 || s + size > PageSize || (next != 0 && (next < s + size || next + 4 > PageSize))) return false;
    // (The serial types read below take the scratch anyway.)
    if (!BlockBoundary(page, s + size) && !(next != 0 && ChainBlockAt(page, next)) && !WholeCellBehindHeader(page, s))
        return false;
    ProbedRow = false;
    for (uint32_t skip = 0; skip < 14 && !ProbedRow; ++skip) {
        uint32_t at = s;
        if ((overflow ? ParseFreeBlock(page, at, skip) : FreeBlockForms(page, at, skip)) != CARVE_MORE_SKIP) break;
    }
    return ProbedRow;
}

bool CCommonInterFace::InGapBeforeContent(uint64_t page, uint32_t s) const
{
    const uint32_t header = page == 1 ? 100 : 0;
    if (PageBuffer.size() < PageSize || header + 12 > PageSize) return false;
    const uint8_t* b = PageBuffer.data();
    // A leaf's page header takes eight bytes, an interior page's twelve (the right child).
    const uint32_t headerLength = b[header] == 0x02 || b[header] == 0x05 ? 12 : 8;
    const uint32_t content = BigEndian16(b + header + 5);
    return s >= header + headerLength + 2 * BigEndian16(b + header + 3) && s + 4 <= (content == 0 ? 65536 : content);
}

bool CCommonInterFace::WholeCellBehindHeader(uint64_t page, uint32_t s)
{
    ReadFreeChain(page);
    if (ColumnCount <= 0 || BlockEnds.empty() || s + 4 > PageSize || !InGapBeforeContent(page, s)) return false;
    const uint8_t* b = PageBuffer.data();
    const auto usable = static_cast<uint32_t>(PageSize - ReservedBytes);
    const uint32_t stop = s + BigEndian16(b + s + 2);
    const auto behind = std::upper_bound(BlockEnds.begin(), BlockEnds.end(), s);
    const uint32_t limit = std::min({stop, usable, behind == BlockEnds.end() ? usable : *behind});
    const uint32_t longest = (stop - s < 16384 ? 2 : 3) + 8;
    for (uint32_t lead = 4; lead <= longest && s + lead < limit; ++lead) {
        // Every byte of the rowid but its last goes on to the next.
        if (lead > 5 && (b[s + lead - 2] & 0x80) == 0) break;
        if (lead > 4 && (b[s + lead - 1] & 0x80) != 0) continue;
        const uint32_t h = s + lead;
        uint64_t headerLen = 0;
        const int m = GetVarint(b + h, static_cast<int>(limit - h), headerLen);
        if (m < 0 || headerLen < static_cast<uint64_t>(ColumnCount) + 1 || h + headerLen > limit) continue;
        uint64_t pos = h + static_cast<uint64_t>(m), content = 0;
        if (ReadSerialTypes(b, limit, 0, pos, content, h + headerLen, limit, limit, true) && pos == h + headerLen &&
            pos + content <= limit)
            return true;
    }
    return false;
}

uint32_t CCommonInterFace::LaterRowOver(uint64_t page, uint32_t first, uint32_t below, uint64_t end)
{
    const uint32_t at = LaterRowIn(page, first, below);
    // A freed row's block header over no more of the row than zero bytes at its end (the "no next
    // block" half, where the row ends with an empty field's length, say): they read the same
    // whichever came first, and the row is taken as read.
    if (at != UINT32_MAX && end <= PageBuffer.size() &&
        std::all_of(PageBuffer.data() + at, PageBuffer.data() + end, [](uint8_t v) { return v == 0; }))
        return UINT32_MAX;
    return at;
}

bool CCommonInterFace::LostLeadFits(uint32_t offset, uint32_t types, uint32_t typesEnd) const
{
    const uint32_t seen = offset + 4;  // the first byte the block header left
    if (PageBuffer.size() < PageSize || typesEnd > PageSize || types > typesEnd || types <= seen) return true;
    const uint8_t* b = PageBuffer.data();
    // Column 0's serial type ends the lost bytes: the bytes of a varint but its last have their top
    // bit, so it begins behind the first byte before without it. The header length ends there;
    // lost with the block header, it tells nothing.
    uint32_t at = types - 1;
    while (at > seen && (b[at - 1] & 0x80)) --at;
    if (at <= seen) return true;
    const uint32_t last = at - 1;
    // It takes one to three bytes (a header within a page) behind a payload length and a rowid of
    // a byte each at least, and holds the distance from its first byte to the end of the serial
    // types: some length must give the bytes that survived.
    for (uint32_t len = 1; len <= 3 && last + 1 >= offset + 2 + len; ++len) {
        const uint32_t start = last + 1 - len;
        const uint64_t value = typesEnd - start;
        if ((value < 0x80 ? 1u : value < 0x4000 ? 2u : 3u) != len) continue;
        bool fits = true;
        for (uint32_t k = 0; k < len && fits; ++k) {
            if (start + k < seen) continue;
            const auto group = static_cast<uint8_t>((value >> (7 * (len - 1 - k))) & 0x7F);
            fits = b[start + k] == (k + 1 < len ? (group | 0x80) : group);
        }
        if (fits) return true;
    }
    return false;
}

uint32_t CCommonInterFace::HeaderAmongSerialTypes(uint32_t types, uint32_t typesEnd) const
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

uint32_t CCommonInterFace::BlockOverLead(uint32_t offset, uint32_t types, uint32_t typesEnd) const
{
    if (PageBuffer.size() < PageSize || types < offset + 4) return UINT32_MAX;
    const uint8_t* b = PageBuffer.data();
    const auto usable = static_cast<uint32_t>(PageSize - ReservedBytes);
    // Nearest the serial types first: a header SQLite wrote names a next block behind its own, or
    // none, and holds the lead's first four bytes.
    for (uint32_t at = types - 4; at > offset; --at) {
        const uint32_t next = BigEndian16(b + at), size = BigEndian16(b + at + 2);
        if (size < 4 || at + size > usable || at + size <= types) continue;
        if (next != 0 && (next < at + size || next + 4 > usable)) continue;
        if (LostLeadFits(at, types, typesEnd)) return at + size;
    }
    return UINT32_MAX;
}

uint32_t CCommonInterFace::CutHeaderLead(uint32_t first, uint64_t h, uint32_t block) const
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
    // The blocks whose header lies over the row's lead, in front of its values (as BlockOverLead
    // finds them), each as far as it reaches behind h.
    for (uint32_t at = block; at + 4 <= first; ++at) {
        const uint32_t next = BigEndian16(b + at), size = BigEndian16(b + at + 2);
        if (size < 4 || at + size > usable || at + size <= h + headerLen) continue;
        if (next != 0 && (next < at + size || next + 4 > usable)) continue;
        const uint64_t payload = at + size - h;  // the header and contents the lead names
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

uint32_t CCommonInterFace::LaterLeadAcross(uint32_t first, uint32_t end, uint32_t block)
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
        const int id = l > 0 ? GetVarint(b + c + l, static_cast<int>(usable - c - static_cast<uint64_t>(l)), rowId) : -1;
        if (id < 2 || payload > whole || c + static_cast<uint64_t>(l + id) + payload > usable ||
            payloadAt(c + static_cast<uint64_t>(l + id)) != payload)
            continue;
        const uint32_t s = LeadLeftBefore(static_cast<uint32_t>(c), static_cast<uint32_t>(c + static_cast<uint64_t>(l + id) + payload), first);
        if (s < end) return s;
    }
    return UINT32_MAX;
}

// The lost bytes held only the payload length and the rowid, so the header length and every
// serial type follow them (form 0); or the header length was lost too and every serial type
// follows (form 1). CARVE_MORE_SKIP when neither gives a row.
int CCommonInterFace::ParseWholeFreeBlock(uint64_t page, uint32_t& offset, uint32_t skip, uint64_t blockSize)
{
    const uint8_t* p = PageBuffer.data() + offset;
    const uint64_t avail = PageSize - offset;
    if (skip < StalePointerBytes(PageBuffer.data(), PageSize, offset)) return CARVE_MORE_SKIP;
    for (int form = 0; form <= 1; ++form) {
        uint64_t pos = 4 + static_cast<uint64_t>(skip);
        uint64_t headerEnd = 0;
        if (form == 0) {
            uint64_t headerLength = 0;
            if (pos >= avail) continue;
            const int h = GetVarint(p + pos, static_cast<int>(avail - pos), headerLength);
            if (h < 0 || headerLength > blockSize) continue;
            headerEnd = pos + headerLength;
            pos += static_cast<uint64_t>(h);
        }
        uint64_t content = 0;
        if (!ReadSerialTypes(p, avail, 0, pos, content, UINT64_MAX, blockSize, blockSize, true)) continue;
        if (form == 0 && pos != headerEnd) continue;
        const uint64_t used = pos + content;
        if (used > blockSize || (used < blockSize && Options.ExactFitOnly)) continue;
        uint32_t later = UINT32_MAX;
        SCarvedRow* row = BuildFreeBlockRow(page, offset, skip, pos, used, blockSize, ColumnCount, later);
        if (row) return AcceptFreeBlockRow(page, offset, blockSize, used, row, offset + pos, later);
    }
    return CARVE_MORE_SKIP;
}

int CCommonInterFace::WholeReadingAfter(uint64_t page, uint32_t& offset, uint32_t skip, uint64_t blockSize)
{
    // A reading that lost column 0's serial type checks nothing before the serial types it reads
    // from behind the lost bytes: that those fill the block exactly may be chance (the last byte
    // of a three-byte rowid read as column 1's type, the header length as column 2's, ...). A
    // reading that kept column 0's type, and the header length, checks both; where one fits the
    // block further on, it is the block's row.
    if (!Options.FirstColumnInFreeBlocks) return CARVE_MORE_SKIP;
    for (uint32_t later = skip + 1; later < 14; ++later) {
        if (ChainsReady && !WholeFreeBlockFits(offset, offset + 4 + later, blockSize)) continue;
        const int r = ParseWholeFreeBlock(page, offset, later, blockSize);
        if (r != CARVE_MORE_SKIP) return r;
    }
    return CARVE_MORE_SKIP;
}

bool CCommonInterFace::WholeFreeBlockFits(uint64_t offset, uint64_t at, uint64_t blockSize) const
{
    auto fits = [&](uint64_t used) { return used == blockSize || (used < blockSize && !Options.ExactFitOnly); };
    if (at > PageSize) return false;
    const auto n = static_cast<uint32_t>(ColumnCount);
    const SChainEnd whole = ChainAt(static_cast<size_t>(at), n);
    if (whole.Ok && fits(whole.End - offset + whole.Sum) && KindsFit(at, 0)) return true;
    uint64_t headerLength = 0;
    if (at >= PageSize) return false;
    const int h = GetVarint(PageBuffer.data() + at, static_cast<int>(PageSize - at), headerLength);
    if (h < 0) return false;
    const uint64_t types = at + static_cast<uint64_t>(h);
    if (types > PageSize) return false;
    const SChainEnd e = ChainAt(static_cast<size_t>(types), n);
    return e.Ok && e.End == at + headerLength && fits(e.End - offset + e.Sum) && KindsFit(types, 0);
}

SCarvedRow* CCommonInterFace::BuildRecord(uint64_t page, const uint8_t* content, uint64_t length, int present)
{
    const int n = ColumnCount;
    // PrepareColumns made a plan and a scratch entry per column (the serial type readers' kinds
    // and sizes among them), for ColumnCount columns.
    if (n <= 0 || ColumnPlans.size() != static_cast<size_t>(n)) return nullptr;
    if (present < 0) present = 0;
    if (present > n) present = n;
    const int first = n - present;

    // Every column is decoded and judged first: a row is made only once all pass. A text stays
    // where it was read (TextOf) unless its rule rewrote it; then it waits in RowBytes (at TextAt,
    // its length in ValueScratch) until RowBytes grows no more.
    // (Each column's entry is written below before the row reads it: they only need the room.)
    const SColumnPlan* plans = ColumnPlans.data();
    const int* kinds = ColumnKinds.data();
    const uint64_t* sizes = ColumnSizes.data();
    int64_t* values = ValueScratch.data();
    std::string_view* texts = TextOf.data();
    std::string& rewritten = RowBytes;
    const bool signExtend = Options.SignExtend, wholeBlobs = Options.WholeBlobs, narrowest = Options.NarrowestIntegers;
    bool rewrote = false;
    size_t textBytes = 0;
    const uint8_t* q = content;
    uint64_t left = length;
    // A record that stores 0 or 1 as a constant somewhere stores every 0 and 1 so (its encoder
    // wrote the record format that has them): a one-byte 0 or 1 beside such a constant was not
    // written with it. (A record without one may be of the oldest format, which has none.)
    bool constants = false;
    for (int i = first; narrowest && i < n && !constants; ++i)
        constants = kinds[i] == KIND_ZERO || kinds[i] == KIND_ONE;
    for (int i = first; i < n; ++i) {
        const auto kind = static_cast<EValueKind>(kinds[i]);
        const uint64_t size = sizes[i];
        if (size > left) return nullptr;  // never beyond the candidate
        int64_t value = 0;
        std::string_view text;
        switch (kind) {
        case KIND_INT8:
        case KIND_INT16:
        case KIND_INT24:
        case KIND_INT32:
        case KIND_INT48:
        case KIND_INT64: {
            // The sizes of one and two bytes (most row ids, counts and indexes) in line.
            const uint64_t u = size == 1   ? q[0]
                               : size == 2 ? rawbytes::BigEndian16(q)
                                           : rawbytes::BigEndian(q, size);
            if (narrowest && (!rawbytes::NarrowestIntegerSize(u, size) || (constants && size == 1 && u <= 1)))
                return nullptr;
            if (signExtend && size < 8) {
                const unsigned shift = static_cast<unsigned>(64 - 8 * size);
                value = static_cast<int64_t>(u << shift) >> shift;
            } else {
                value = static_cast<int64_t>(u);
            }
            break;
        }
        case KIND_REAL: value = RealToInteger(q); break;
        case KIND_ONE: value = 1; break;
        case KIND_TEXT:
            text = {reinterpret_cast<const char*>(q), strnlen(reinterpret_cast<const char*>(q), size)};
            break;
        case KIND_BLOB:
            if (wholeBlobs) text = {reinterpret_cast<const char*>(q), size};
            else text = {reinterpret_cast<const char*>(q), strnlen(reinterpret_cast<const char*>(q), size)};
            break;
        default: break;  // NULL, ZERO: 0
        }
        q += size;
        left -= size;
        // The column test as CheckColumnValue runs it, which a rule that may rewrite the text
        // runs on a copy; the others judge the text where it lies.
        const SColumnPlan& plan = plans[i];
        switch (plan.Judge) {
        case JUDGE_KINDS:
            if (static_cast<uint32_t>(kind) > KIND_TEXT || !((plan.Kinds >> kind) & 1u)) return nullptr;
            break;
        case JUDGE_NOT_ZERO:
            if (static_cast<uint32_t>(kind) > KIND_TEXT || !((plan.Kinds >> kind) & 1u) || IsTextKind(kind) ||
                value == 0)
                return nullptr;
            break;
        case JUDGE_PLAIN_TEXT:
            // JudgeColumnValue with RuleText's tests.
            if (static_cast<uint32_t>(kind) > KIND_TEXT || !((plan.Kinds >> kind) & 1u) || !IsTextKind(kind) || text.empty() || text[0] == '\0' ||
                (kind == KIND_TEXT && !IsValidUtf8(text)))
                return nullptr;
            break;
        case JUDGE_RULE:
            if (!JudgeColumnValue(*plan.Rule, plan.Rule->Tests, kind, value, text)) return nullptr;
            break;
        case JUDGE_REWRITE:
            if (!rewrote) rewritten.clear();
            rewrote = true;
            if (!RewriteColumn(i, kind, value, text, size, textBytes)) return nullptr;
            continue;
        default: break;
        }
        if (IsTextKind(kind)) {
            if (OwnTextTest && !OwnTextTest(i, kind, text, static_cast<uint32_t>(size))) return nullptr;
            texts[i] = text;
            textBytes += text.size() + 1;
        } else {
            values[i] = value;
        }
    }
    if (rewrote && !rewritten.empty())
        for (int i = first; i < n; ++i)
            if (IsTextKind(kinds[i]) && plans[i].Judge == JUDGE_REWRITE)
                texts[i] = std::string_view(rewritten).substr(TextAt[i], static_cast<size_t>(values[i]));

    // Each text followed by a NUL, in column order; its value is where it begins.
    SCarvedRow::SArrays a;
    SCarvedRow* row = SCarvedRow::Create(n, textBytes, a, first);  // every column from first on is written below
    row->Valid = 1;
    row->PageNo = static_cast<uint32_t>(page);
    size_t at = 0;
    for (int i = first; i < n; ++i) {
        const int kind = kinds[i];
        a.Types[i] = static_cast<uint8_t>(kind);
        a.Sizes[i] = static_cast<uint32_t>(sizes[i]);
        if (!IsTextKind(kind)) {
            a.Values[i] = values[i];
            continue;
        }
        const std::string_view text = texts[i];
        a.Values[i] = static_cast<int64_t>(at);
        if (!text.empty()) std::memcpy(a.Bytes + at, text.data(), text.size());
        at += text.size();
        a.Bytes[at++] = '\0';
    }
    return row;
}

SCarvedRow* CCommonInterFace::BuildRecordBefore(uint64_t page, const uint8_t* content, uint64_t length, int present,
                                               uint64_t at)
{
    const int n = ColumnCount;
    if (n <= 0 || ColumnPlans.size() != static_cast<size_t>(n) || present < 0 || present > n) return nullptr;
    // The columns with stored bytes from `at` on are read as not decoded, their plans set aside
    // for the call (a value its serial type holds alone stays the row's).
    std::vector<std::pair<int, EColumnJudge>> aside;
    uint64_t pos = 0;
    for (int i = n - present; i < n; ++i) {
        const uint64_t size = ColumnSizes[static_cast<size_t>(i)];
        if (size > 0 && pos + size > at) {
            SColumnPlan& plan = ColumnPlans[static_cast<size_t>(i)];
            aside.emplace_back(i, plan.Judge);
            plan.Judge = JUDGE_NONE;
            ColumnKinds[static_cast<size_t>(i)] = KIND_NONE;
        }
        pos += size;
    }
    SCarvedRow* row = BuildRecord(page, content, length, present);
    for (const auto& [i, judge] : aside) ColumnPlans[static_cast<size_t>(i)].Judge = judge;
    return row;
}

uint32_t CCommonInterFace::LaterByteAmongValues(uint32_t first, uint32_t values, uint32_t end) const
{
    if (!Options.ColumnsBeforeLaterBytes || ProbingRows || LaterExtents.empty()) return UINT32_MAX;
    end = std::min(end, static_cast<uint32_t>(PageSize));
    if (values >= end || WrittenOver(first, values)) return UINT32_MAX;
    const auto e = std::partition_point(LaterExtents.begin(), LaterExtents.end(),
                                        [values](const std::pair<uint32_t, uint32_t>& x) { return x.second <= values; });
    if (e == LaterExtents.end() || e->first >= end) return UINT32_MAX;
    return std::max(values, e->first);
}

bool CCommonInterFace::RewriteColumn(int i, EValueKind kind, int64_t value, std::string_view text, uint64_t size,
                                     size_t& textBytes)
{
    Scratch.assign(text);
    if (!CheckColumnValue(i, kind, value, Scratch, static_cast<uint32_t>(size))) return false;
    if (IsTextKind(kind)) {
        TextAt[i] = static_cast<uint32_t>(RowBytes.size());
        RowBytes.append(Scratch);
        text = {};
        value = static_cast<int64_t>(Scratch.size());
        textBytes += Scratch.size() + 1;
    }
    TextOf[i] = text;
    ValueScratch[i] = value;
    return true;
}

bool CCommonInterFace::CheckColumnValue(int column, EValueKind kind, int64_t& value, std::string& text, uint32_t size)
{
    if (column < 0 || static_cast<size_t>(column) >= ColumnByIndex.size()) return false;
    if (OwnTextTest && IsTextKind(kind) && !OwnTextTest(column, kind, text, size)) return false;
    if (!TableHasRules) return true;
    const SColumnRule* rule = static_cast<size_t>(column) < RuleByIndex.size() ? RuleByIndex[column] : nullptr;
    return !rule || ApplyColumnRule(*rule, kind, value, text);
}

// ---------------------------------------------------------------------------------------------
// Carved rows: one block each, [row][Values][Sizes][Types][Bytes]
// ---------------------------------------------------------------------------------------------

static_assert(sizeof(SCarvedRow) % alignof(int64_t) == 0 && alignof(SCarvedRow) >= alignof(int64_t),
              "the arrays behind a row start aligned");

void* SCarvedRow::operator new(std::size_t size) { return ::operator new(size); }
void* SCarvedRow::operator new(std::size_t size, STail tail) { return ::operator new(size + tail.Bytes); }
void SCarvedRow::operator delete(void* p) noexcept { ::operator delete(p); }
void SCarvedRow::operator delete(void* p, STail) noexcept { ::operator delete(p); }

SCarvedRow* SCarvedRow::Create(int columns, size_t bytes, SArrays& arrays, int filledFrom)
{
    const size_t n = columns > 0 ? static_cast<size_t>(columns) : 0;
    const size_t tail = n * (sizeof(int64_t) + sizeof(uint32_t) + sizeof(uint8_t)) + bytes;
    auto* row = new (STail{tail}) SCarvedRow();
    auto* base = reinterpret_cast<unsigned char*>(row + 1);
    arrays.Values = reinterpret_cast<int64_t*>(base);
    arrays.Sizes = reinterpret_cast<uint32_t*>(base + n * sizeof(int64_t));
    arrays.Types = base + n * (sizeof(int64_t) + sizeof(uint32_t));
    arrays.Bytes = reinterpret_cast<char*>(arrays.Types + n);
    if (filledFrom >= columns) {
        std::memset(base, 0, tail - bytes);
    } else {
        for (int i = 0; i < filledFrom; ++i) {
            arrays.Values[i] = 0;
            arrays.Sizes[i] = 0;
            arrays.Types[i] = KIND_NONE;
        }
    }
    row->ColumnCount = static_cast<int>(n);
    row->Values = arrays.Values;
    row->Sizes = arrays.Sizes;
    row->Types = arrays.Types;
    row->Bytes = std::string_view(arrays.Bytes, bytes);
    return row;
}

const char* SCarvedRow::Text(int i) const
{
    if (!InRange(i) || !IsTextKind(Types[i])) return "";
    auto at = static_cast<size_t>(Values[i]);
    return at < Bytes.size() ? Bytes.data() + at : "";
}

std::string_view SCarvedRow::Blob(int i) const
{
    if (!InRange(i) || !IsTextKind(Types[i])) return {};
    auto at = static_cast<size_t>(Values[i]);
    if (at >= Bytes.size()) return {};
    size_t end = Bytes.size();
    // The copy ends at the NUL the builder put after it: the next copy starts behind that NUL.
    for (int j = i + 1; j < ColumnCount; ++j) {
        if (IsTextKind(Types[j])) {
            end = static_cast<size_t>(Values[j]);
            break;
        }
    }
    return Bytes.substr(at, end - at - 1);
}
