#pragma once
// What the carving engine's files share: the small functions over a page's bytes, the masks of
// the page drivers' byte loops, and the members the drivers take in line.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Carver.h"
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
template <unsigned kBrokenShift>
constexpr SOneByteTotals kOneByteTotals{kBrokenShift};

// A varint of two bytes: the first with its top bit, the second without.
inline uint64_t TwoByteVarint(const uint8_t* p) { return (static_cast<uint64_t>(p[0] & 0x7F) << 7) | p[1]; }

[[maybe_unused]] int64_t RealToInteger(const uint8_t* p)
{
    uint64_t bits = rawbytes::BigEndian(p, 8);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    // Doubles without a 64-bit integer equivalent (NaN included) give -2^63. Others are rounded
    // down: a time 0.25 s into a second before 2001 (a negative count) lies in that second.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return INT64_MIN;
    return static_cast<int64_t>(std::floor(d));
}

// Sorts extents by offset. Cells most often come from the highest offset down (one reversal);
// many distinct starts within the page go through a bitmap of them; others through std::sort.
[[maybe_unused]] void SortExtents(std::vector<std::pair<uint32_t, uint32_t>>& extents, uint64_t pageSize)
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
[[maybe_unused]] uint64_t HighBits64(const uint8_t* p)
{
    uint64_t bits = 0;
    for (int i = 0; i < 4; ++i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        bits |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(v))) << (16 * i);
    }
    return bits;
}

// Bit i set when one of bits [i, i + width) of bits is set (width >= 1; bits above 63 read as 0).
[[maybe_unused]] uint64_t AnyInWindow(uint64_t bits, unsigned width)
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
// b2) for the 16 offsets from p (64 bytes readable from p). An offset is passed when b0 < least
// (n + 1, at most 128); with one-byte leads, when b0, b1, b2 have no top bit and b2 > b0 or
// b2 < least; and, with `exact` (the serial-type index covers the header of every one of them and
// n + 3 <= 48), when the n + 3 bytes from it have no top bit (the n serial types from p + 3 are
// then one byte each and the header ends behind them) and b2 != n + 1.
struct SCellLeadMask {
    __m128i Least, HeaderExact;
    bool OneByteLeads = false;
    unsigned Window = 0;  // n + 3; 0: no window test

    SCellLeadMask(uint64_t n, bool oneByteLeads)
    {
        Least = _mm_set1_epi8(static_cast<char>(std::min<uint64_t>(n + 1, 128)));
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
        const uint32_t low =
            ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(b0, Least), b0))) & 0xFFFF;
        oneByte = 0;
        if (!OneByteLeads) return ~low & 0xFFFF;
        const uint32_t top = static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(b0, b1), b2)));
        oneByte = ~top & 0xFFFF;
        // Below 128 all three: the signed comparison is the unsigned one.
        const __m128i headerAbove = _mm_cmpgt_epi8(b2, b0);
        const __m128i headerShort = _mm_xor_si128(_mm_cmpeq_epi8(_mm_max_epu8(b2, Least), b2), _mm_set1_epi8(-1));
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
                CCarver::GetSerialTypeSize(b, kind);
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
// mask: at most limit. kNoReach fits none.
[[maybe_unused]] uint32_t ReachFitMask(const uint32_t* r, uint32_t limit)
{
#if defined(__SSE2__)
    const __m128i bound = _mm_set1_epi32(static_cast<int>(limit));
    const __m128i flip = _mm_set1_epi32(INT32_MIN);  // unsigned order through the signed compare
    const __m128i flippedBound = _mm_xor_si128(bound, flip);
    uint32_t mask = 0;
    for (int i = 0; i < 4; ++i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + 4 * i));
        const __m128i fit = _mm_xor_si128(_mm_cmpgt_epi32(_mm_xor_si128(v, flip), flippedBound), _mm_set1_epi32(-1));
        mask |= static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(fit))) << (4 * i);
    }
    return mask & 0x3FFFu;
#else
    uint32_t mask = 0;
    for (int i = 0; i < 14; ++i)
        if (r[i] <= limit) mask |= 1u << i;
    return mask;
#endif
}

// In spans (sorted, their ends rising with their starts), the index of the first ending after at
// (spans.size(): none). cursor holds the answer before: rising positions go on from it a step at a
// time, a position below it is searched for. The answer is left in cursor.
inline __attribute__((always_inline)) size_t
FirstSpanEndingAfter(const std::vector<std::pair<uint32_t, uint32_t>>& spans, size_t& cursor, uint32_t at)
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

// The sizes of a row's first `columns` columns added up.
[[maybe_unused]] uint64_t StoredBytes(const SCarvedRow& row, int columns)
{
    // (A sum of at most 2^31 columns of 32-bit sizes; four at a time, a row has many.)
    uint64_t sum[4] = {0, 0, 0, 0};
    int i = 0;
    for (; i + 4 <= columns; i += 4)
        for (int k = 0; k < 4; ++k) sum[k] += row.Sizes[i + k];
    for (; i < columns; ++i) sum[0] += row.Sizes[i];
    return sum[0] + sum[1] + sum[2] + sum[3];
}

// The end of the bytes of a row read from the free block at `block`, contents ending at `end`,
// that hold its serial types or a text or blob value (`end` where its contents go on to overflow
// pages); with own, of the columns it names alone. stored: StoredBytes of the row.
[[maybe_unused]] uint64_t TextBytesEnd(const SCarvedRow& row, int columns, uint64_t stored, uint64_t block,
                                       uint64_t end, const std::vector<bool>* own = nullptr)
{
    // The block header and at least one serial type lie before the contents of a row kept whole.
    if (stored > end || end - stored < block + 5) return end;
    // From the last column back to the last text with bytes (the contents' start where none): the
    // columns behind it hold the rest of the stored bytes. (Their kinds sixteen at a time: most
    // columns hold none.)
    auto textWithBytes = [&](int i) {
        return IsTextKind(row.Types[i]) && row.Sizes[i] > 0 && (!own || (*own)[static_cast<size_t>(i)]);
    };
    int last = std::min(columns, row.ColumnCount) - 1;
    while (last >= 0 && !textWithBytes(last)) {
#if defined(__SSE2__)
        if (last < 16) {
            --last;
            continue;
        }
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row.Types + last - 16));
        auto texts = static_cast<uint32_t>(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(KIND_TEXT)), _mm_cmpeq_epi8(v, _mm_set1_epi8(KIND_BLOB)))));
        // (The highest of them that holds bytes, or the sixteen passed.)
        int found = -1;
        for (; texts != 0 && found < 0; texts &= ~(1u << (31 - std::countl_zero(texts))))
            if (const int i = last - 16 + 31 - std::countl_zero(texts); textWithBytes(i)) found = i;
        last = found >= 0 ? found : last - 17;
#else
        --last;
#endif
    }
    // The stored bytes behind it, added up from the nearer end.
    uint64_t behind = 0;
    if (columns - 1 - last <= last + 1)
        for (int i = last + 1; i < columns; ++i) behind += row.Sizes[i];
    else {
        uint64_t upTo = 0;
        for (int i = 0; i <= last; ++i) upTo += row.Sizes[i];
        behind = stored - upTo;
    }
    return end - behind;
}

// Whether a free-block reading that lost `skip` bytes behind the block header may be one: the last
// lost byte ended column 0's serial type, so its top bit is clear (else the serial types would
// begin inside another's).
inline bool LostLeadEndsWhole(const uint8_t* block, uint64_t skip) { return skip == 0 || block[3 + skip] < 0x80; }

// Whether a reading of the free block at offset that lost `skip` bytes, refused though it fills
// the block exactly, ends the block's readings: it is a reading (LostLeadEndsWhole, its serial
// types behind the `stale` bytes StalePointerSkip gives, as FreeBlockForms asks), and none of more
// lost bytes keeps its header length (pagemodel::HeaderKeptBehind).
[[maybe_unused]] __attribute__((noinline)) bool RefusedFitEnds(const uint8_t* page, uint64_t pageSize, int columns,
                                                               uint32_t offset, uint32_t skip, uint32_t stale)
{
    if (!LostLeadEndsWhole(page + offset, skip) || skip < stale) return false;
    return !pagemodel::HeaderKeptBehind({page, static_cast<size_t>(pageSize)}, columns, offset, skip);
}

// Whether a row keeps a value it stored (of one byte or more): one that keeps only what its serial
// types alone hold (NULL, 0, 1, an empty text) is no record. With own, of the columns it names.
[[maybe_unused]] bool KeepsAStoredValue(const SCarvedRow& row, const std::vector<bool>* own = nullptr)
{
    for (int i = 0; i < row.ColumnCount; ++i)
        if (row.Sizes[i] > 0 && row.Kind(i) != KIND_NONE && (!own || (*own)[static_cast<size_t>(i)])) return true;
    return false;
}

// Whether the last value a row stores (of one byte or more) is a text (with own, one of the
// columns it names).
[[maybe_unused]] bool EndsInText(const SCarvedRow& row, const std::vector<bool>* own = nullptr)
{
    for (int i = row.ColumnCount; i-- > 0;)
        if (row.Sizes[i] > 0) return row.Kind(i) == KIND_TEXT && (!own || (*own)[static_cast<size_t>(i)]);
    return false;
}

// The columns of a row whose contents begin at `start` that stay its own where a later write took
// its bytes from `at` on (own, a flag each): those stored wholly before `at` and those their serial
// type alone holds (NULL, 0, 1, an empty text); with blobHead also a BLOB `at` lies inside, whose
// bytes before `at` are kept (cut: its column, head: their number; -1 and 0 where there is none).
[[maybe_unused]] void OwnColumnsBefore(const SCarvedRow& row, uint64_t start, uint64_t at, bool blobHead,
                                       std::vector<bool>& own, int& cut, size_t& head)
{
    const int n = row.ColumnCount;
    own.assign(static_cast<size_t>(n), false);
    cut = -1;
    head = 0;
    for (uint64_t i = 0, pos = start; i < static_cast<uint64_t>(n); pos += row.Sizes[i++]) {
        own[i] = row.Sizes[i] == 0 || pos + row.Sizes[i] <= at;
        if (!own[i] && blobHead && pos < at && row.Kind(static_cast<int>(i)) == KIND_BLOB) {
            own[i] = true;
            cut = static_cast<int>(i);
            head = static_cast<size_t>(at - pos);
        }
    }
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

// The chain tables' runs of m serial types read from `at`; false where the tables do not tell (`at`
// outside them, a varint past the indexed bytes, a first varint of nine bytes).
struct SIndexedRuns {
    uint32_t First, FirstEnd;  // the rank of the first run's terminator, and its position
    size_t Last;               // the rank of the last one's
    uint64_t Behind;           // the totals of the runs behind the first
};
[[gnu::always_inline]] inline bool IndexedRunsAt(const CCarver::SSerialIndex& x, size_t at, size_t m, SIndexedRuns& out)
{
    if (at < x.From || at >= x.To) return false;
    out.First = x.Rank[at];
    out.Last = static_cast<size_t>(out.First) + m - 1;
    if (out.Last >= x.Terms) return false;
    out.FirstEnd = x.Term[out.First];
    if (out.FirstEnd - at >= 9) return false;
    out.Behind = x.Cum[out.Last + 1] - x.Cum[out.First + 1];
    return true;
}
}  // namespace

// For one driver run: the view's referenced bytes and, with chains, the page's chain tables, each
// taken here (and dropped on leaving) unless CarvePage took it for both drivers.
struct CCarver::LaterBytesFor {
    LaterBytesFor(CCarver& self, uint64_t page, bool chains = false)
        : Self(self), OwnBytes(!self.View.HoldsReferenced()), OwnChains(chains && !self.ChainsReady)
    {
        if (OwnBytes) Self.MarkLaterBytes(page);
        if (OwnChains) Self.BuildChains(page);  // (it leaves out the runs MarkLaterBytes marked)
    }
    ~LaterBytesFor()
    {
        if (OwnChains) Self.ChainsReady = false;
        if (OwnBytes) Self.View.DropReferenced();
    }
    CCarver& Self;
    bool OwnBytes, OwnChains;
};

[[gnu::always_inline]] inline bool CCarver::IndexedChain(size_t at, uint32_t m, SChainEnd& out) const
{
    SIndexedRuns runs;
    if (!IndexedRunsAt(Index, at, m, runs) || (runs.Behind >> SSerialIndex::kLongShift)) return false;
    // The first varint ends at the first terminator; it may begin within that run.
    const uint8_t b = PageBuffer[at];
    uint64_t first;
    if (b < 0x80) {
        first = kOneByteTotals<SSerialIndex::kBrokenShift>.Of[b];
    } else {
        uint64_t serial = 0;
        if (runs.FirstEnd == at + 1) serial = TwoByteVarint(PageBuffer.data() + at);
        else GetVarint(PageBuffer.data() + at, static_cast<int>(runs.FirstEnd - at + 1), serial);
        EValueKind kind;
        const uint64_t size = GetSerialTypeSize(serial, kind);
        first = serial == 10 || serial == 11 || size > PageSize ? uint64_t(1) << SSerialIndex::kBrokenShift : size;
    }
    out = SChainEnd();
    const uint64_t all = first + runs.Behind;
    if ((all >> SSerialIndex::kBrokenShift) != 0) return true;
    const uint64_t cap = PageSize + 1;
    out.Ok = true;
    out.End = Index.Term[runs.Last] + 1;
    out.Sum = static_cast<uint32_t>(all < cap ? all : cap);
    return true;
}

[[gnu::always_inline]] inline bool CCarver::IndexedTypesEnd(size_t at, uint32_t m, size_t& end) const
{
    SIndexedRuns runs;
    if (!IndexedRunsAt(Index, at, m, runs) || (runs.Behind >> SSerialIndex::kLongShift)) return false;
    end = static_cast<size_t>(Index.Term[runs.Last]) + 1;
    return true;
}

[[gnu::always_inline]] inline bool CCarver::KindsFitInLine(size_t at, int first) const
{
    // Columns after the last one whose rule refuses some kind cannot refuse the candidate.
    const int count = LastKindColumn - first + 1;
    if (count <= 0) return true;
    const uint32_t* masks = KindMasks.data();
    SIndexedRuns runs;
    if (IndexedRunsAt(Index, at, static_cast<size_t>(count), runs) &&
        (runs.Behind >> SSerialIndex::kBrokenShift) == 0) {
        // The first kind from the first varint, the others from the runs behind it.
        uint64_t serial = PageBuffer[at];
        if (runs.FirstEnd != at) GetVarint(PageBuffer.data() + at, static_cast<int>(runs.FirstEnd - at + 1), serial);
        EValueKind kind;
        const uint64_t size = GetSerialTypeSize(serial, kind);
        if (serial != 10 && serial != 11 && size <= PageSize) {
            if (!((masks[first] >> kind) & 1u)) return false;
            const uint8_t* kinds = Index.Kind.data() + runs.First;
            for (int i = 1; i < count; ++i)
                if (!((masks[first + i] >> kinds[i]) & 1u)) return false;
            return true;
        }
    }
    // Varint by varint: a serial type that does not decode ends the walk at the page's end.
    size_t p = at;
    for (int i = first; i <= LastKindColumn; ++i) {
        uint32_t end = 0;
        uint64_t size = 0;
        uint8_t kind = KIND_NONE;
        const bool ok = StepAt(p, end, size, kind);
        if (!((masks[i] >> kind) & 1u)) return false;
        p = ok ? end : PageSize;
    }
    return true;
}

template <bool kCheckKinds>
__attribute__((always_inline)) inline bool CCarver::ReadJudgedTypes(const uint8_t* base, uint64_t avail, int first,
                                                                    uint64_t& pos, uint64_t& content, uint64_t limit)
{
    const int n = ColumnCount;
    int* kinds = ColumnKinds.data();
    uint64_t* sizes = ColumnSizes.data();
    const uint32_t* masks = KindMasks.data();
    const SOneByteTotals& oneByte = kOneByteTotals<SSerialIndex::kBrokenShift>;
    for (int i = first; i < n; ++i) {
        if (pos >= avail) return RefuseByte(false, ERefusal::SerialTypeUnreadable, TakenPage, base + pos);
        const uint8_t b = base[pos];
        int m = 1;
        int kind;
        uint64_t size;
        if (b < 0x80) {
            kind = oneByte.Kind[b];
            if (kind == KIND_NONE) return RefuseByte(false, ERefusal::ReservedSerialType, TakenPage, base + pos);
            size = oneByte.Of[b];
        } else {
            uint64_t serial = 0;
            m = GetVarint(base + pos, static_cast<int>(avail - pos), serial);
            if (m < 0) return RefuseByte(false, ERefusal::SerialTypeUnreadable, TakenPage, base + pos);
            if (serial == 10 || serial == 11)
                return RefuseByte(false, ERefusal::ReservedSerialType, TakenPage, base + pos);
            EValueKind k;
            size = GetSerialTypeSize(serial, k);
            kind = k;
        }
        if (size > limit) return RefuseByte(false, ERefusal::ValuesPastLimit, TakenPage, base + pos);
        if (kCheckKinds && !((masks[i] >> kind) & 1u))
            return RefuseByte(false, ERefusal::KindNotTaken, TakenPage, base + pos);
        pos += static_cast<uint64_t>(m);
        content += size;
        kinds[i] = kind;
        sizes[i] = size;
    }
    return true;
}
