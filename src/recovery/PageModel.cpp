#include "PageModel.h"

#include <algorithm>
#include <climits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "backup/ByteDecoding.h"
#include "backup/PageDecoding.h"

namespace pagemodel {

namespace {

uint32_t Be16(std::span<const uint8_t> b, uint32_t at) { return (uint32_t(b[at]) << 8) | b[at + 1]; }

// A varint at `at` that ends before limit: its bytes, or 0.
[[gnu::always_inline]] inline int VarintAt(std::span<const uint8_t> b, uint32_t at, uint32_t limit, uint64_t& v)
{
    if (at >= limit || limit > b.size()) return 0;
    if (b[at] < 0x80) {  // (one byte, most of them)
        v = b[at];
        return 1;
    }
    const int n = rawbytes::SqliteVarint(b.data() + at, static_cast<int>(limit - at), v);
    return n > 0 ? n : 0;
}

// A cell's lead at `at`: its payload length varint, then its rowid varint, then (where `header`)
// its record header's length varint, each ending by limit. False where one does not decode.
struct SLead {
    uint64_t Payload = 0, RowId = 0, HeaderLength = 0;
    uint32_t RowIdAt = 0, Header = 0, Types = 0;  // where the rowid, the record header and its serial types begin
};
[[gnu::always_inline]] inline bool LeadAt(std::span<const uint8_t> b, uint32_t at, uint32_t limit, bool header,
                                          SLead& lead)
{
    const int p = VarintAt(b, at, limit, lead.Payload);
    const int r = p == 0 ? 0 : VarintAt(b, at + p, limit, lead.RowId);
    if (r == 0) return false;
    lead.RowIdAt = at + static_cast<uint32_t>(p);
    lead.Header = lead.RowIdAt + static_cast<uint32_t>(r);
    if (!header) return true;
    const int h = VarintAt(b, lead.Header, limit, lead.HeaderLength);
    lead.Types = lead.Header + static_cast<uint32_t>(h);
    return h != 0;
}

uint64_t SizeOf(uint64_t serialType)
{
    EValueKind kind;
    return rawbytes::SerialTypeSize(serialType, kind);
}

// The serial types from pos on, one per column from `column` up to `columns`, each a varint ending
// by limit (within the page), read until one does not; each is handed to take(column, serialType,
// its end), which may refuse it. The column the walk stopped at (pos behind the last type read), or
// -1 where take refused one.
template <class Take>
[[gnu::always_inline]] inline int SerialTypesAt(std::span<const uint8_t> b, int column, int columns, uint64_t& pos,
                                                uint64_t limit, Take take)
{
    for (; column < columns && pos < limit; ++column) {
        uint64_t serial = 0;
        const int m = rawbytes::SqliteVarint(b.data() + pos, static_cast<int>(limit - pos), serial);
        if (m < 0) break;
        pos += static_cast<uint64_t>(m);
        if (!take(column, serial, pos)) return -1;
    }
    return column;
}

// Whether the record header at h (h + 1 within the page) has a length of one byte, then column 0's
// serial type of one byte, then those of columns 1.. (each one take accepts) ending at that length.
template <class Take>
[[gnu::always_inline]] inline bool ShortHeaderAt(std::span<const uint8_t> b, uint64_t h, int columns, Take take)
{
    const uint32_t length = b[h];
    if (length >= 0x80 || h + length > b.size() || b[h + 1] >= 0x80) return false;
    uint64_t pos = h + 2;
    return SerialTypesAt(b, 1, columns, pos, h + length, take) >= columns && pos == h + length;
}

// The serial types of columns first.. of the shape read from pos on, each of a kind the shape
// takes, ending by maxPos, and their values ending by maxTotal: where the types end (pos) and what
// the values take (content); false where one does not decode or fit.
bool ShapeTypesAt(std::span<const uint8_t> b, const SRecordShape& shape, int first, uint64_t& pos, uint64_t& content,
                  uint64_t maxPos, uint64_t maxTotal)
{
    return SerialTypesAt(b, first, shape.Columns, pos, b.size(), [&](int column, uint64_t serial, uint64_t end) {
               const uint64_t size = SizeOf(serial);
               if (!shape.Takes(column, serial) || end > maxPos || size > maxTotal || content + size > maxTotal ||
                   end + content + size > maxTotal)
                   return false;
               content += size;
               return true;
           }) >= shape.Columns;
}

// Whether visit holds for an offset where a cell the pointer array names or a chain block begins on
// the b-tree page whose header is at `header` (the chain as far as its offsets rise), asked in turn.
template <class Visit>
bool AnyCellOrBlock(std::span<const uint8_t> page, uint32_t header, Visit visit)
{
    const uint32_t pointers = header + (page[header] < 10 ? 12 : 8), cells = Be16(page, header + 3);
    for (uint32_t i = 0; i < cells && pointers + 2 * i + 2 <= page.size(); ++i)
        if (visit(Be16(page, pointers + 2 * i))) return true;
    for (uint32_t block = Be16(page, header + 1), last = 0; block > last && block + 4 <= page.size();
         last = block, block = Be16(page, block))
        if (visit(block)) return true;
    return false;
}

// ReadRecordAt's reading (one serial type at least where columns <= 0), each serial type and its
// value's bytes handed to take(column, serialType, value), which may refuse it: where the serial
// types end (the values at valuesEnd), or 0.
template <class Take>
uint64_t RecordAt(std::span<const uint8_t> page, uint32_t at, uint32_t limit, int columns, uint64_t& valuesEnd,
                  Take take)
{
    limit = std::min<uint32_t>(limit, static_cast<uint32_t>(page.size()));
    uint64_t headerLength = 0;
    const int n = VarintAt(page, at, limit, headerLength);
    if (n == 0 || headerLength < 2 || headerLength > limit - at || headerLength <= uint64_t(n)) return 0;
    const uint64_t typesEnd = at + headerLength;
    uint64_t pos = at + static_cast<uint32_t>(n);
    valuesEnd = typesEnd;
    const int read = SerialTypesAt(page, 0, INT_MAX, pos, typesEnd, [&](int column, uint64_t t, uint64_t) {
        const uint64_t size = SizeOf(t);
        if (t == 10 || t == 11 || (columns > 0 && column >= columns) || size > limit - valuesEnd) return false;
        const SSpan value{static_cast<uint32_t>(valuesEnd), static_cast<uint32_t>(valuesEnd + size)};
        valuesEnd += size;
        return take(column, t, value);
    });
    return read > 0 && pos == typesEnd && (columns <= 0 || read == columns) ? typesEnd : 0;
}

}  // namespace

SSpan CellExtent(std::span<const uint8_t> page, uint8_t type, uint32_t usable, uint32_t at)
{
    const uint32_t limit = std::min<uint32_t>(usable, static_cast<uint32_t>(page.size()));
    uint64_t payload = 0, rowid = 0;
    uint32_t pos = at;
    if (type == 2 || type == 5) pos += 4;  // the left child
    if (type == 5) {
        const int n = VarintAt(page, pos, limit, rowid);
        return n == 0 ? SSpan{} : SSpan{at, pos + n};
    }
    const int p = VarintAt(page, pos, limit, payload);
    if (p == 0) return {};
    pos += static_cast<uint32_t>(p);
    if (type == 13) {
        const int r = VarintAt(page, pos, limit, rowid);
        if (r == 0) return {};
        pos += static_cast<uint32_t>(r);
    }
    const btreepage::SPayloadSplit split(usable, type == 13);
    const uint64_t end = pos + split.Local(payload) + (payload > split.MaxLocal ? 4 : 0);
    const uint64_t last = std::max(end, uint64_t(at) + 4);  // SQLite never makes a cell smaller
    return last > limit ? SSpan{} : SSpan{at, static_cast<uint32_t>(last)};
}

SPageNow ReadPageLayout(std::span<const uint8_t> page, uint32_t pageNo, uint32_t usable)
{
    SPageNow now;
    now.HeaderAt = pageNo == 1 ? 100 : 0;
    now.Usable = std::min<uint32_t>(usable, static_cast<uint32_t>(page.size()));
    const uint32_t h = now.HeaderAt;
    if (h + 12 > now.Usable) return now;
    now.Type = page[h];
    if (now.Type != 2 && now.Type != 5 && now.Type != 10 && now.Type != 13) return now;
    const uint32_t headerLength = now.Type < 10 ? 12 : 8;
    now.CellCount = Be16(page, h + 3);
    const uint32_t content = Be16(page, h + 5);
    now.ContentStart = content == 0 ? 65536 : content;
    now.Header = {h, h + headerLength};
    now.Pointers = {h + headerLength, h + headerLength + 2 * now.CellCount};
    if (now.Pointers.End > now.Usable) return now;
    now.Gap = {now.Pointers.End, std::max(now.Pointers.End, std::min(now.ContentStart, now.Usable))};
    now.Valid = true;
    return now;
}

SPageNow ReadPageNow(std::span<const uint8_t> page, uint32_t pageNo, uint32_t usable)
{
    SPageNow now = ReadPageLayout(page, pageNo, usable);
    if (!now.Valid) return now;
    const uint32_t h = now.HeaderAt;
    for (uint32_t i = 0; i < now.CellCount; ++i) {
        const uint32_t at = Be16(page, now.Pointers.Begin + 2 * i);
        if (at < now.Pointers.End || at >= now.Usable) continue;
        const SSpan cell = CellExtent(page, now.Type, now.Usable, at);
        if (cell.End != 0) now.Cells.push_back(cell);
    }
    // The chain: ascending, each block inside the page behind the one before.
    uint32_t prevEnd = now.Pointers.End;
    for (uint32_t at = Be16(page, h + 1); at != 0; at = Be16(page, at)) {
        const uint32_t size = at + 4 <= now.Usable ? Be16(page, at + 2) : 0;
        if (at < prevEnd || size < 4 || at + size > now.Usable) {
            now.ChainBroken = true;
            break;
        }
        now.Blocks.push_back({at, at + size});
        prevEnd = at + size;
    }
    // The fragments: the cell area's bytes no cell or block covers.
    std::vector<SSpan> used(now.Cells);
    used.insert(used.end(), now.Blocks.begin(), now.Blocks.end());
    std::sort(used.begin(), used.end(), [](const SSpan& a, const SSpan& b) { return a.Begin < b.Begin; });
    uint32_t at = now.Gap.End;
    for (const SSpan& s : used) {
        if (s.Begin > at) now.FragmentSpans.push_back({at, s.Begin});
        at = std::max(at, s.End);
    }
    if (at < now.Usable) now.FragmentSpans.push_back({at, now.Usable});
    return now;
}

bool ReadRecordAt(std::span<const uint8_t> page, uint32_t at, uint32_t limit, int columns, SCandidate& out)
{
    out.Types.clear();
    out.Values.clear();
    uint64_t valuesEnd = 0;
    const uint64_t typesEnd = RecordAt(page, at, limit, columns, valuesEnd, [&](int, uint64_t t, SSpan value) {
        out.Types.push_back(t);
        out.Values.push_back(value);
        return true;
    });
    out.Header = {at, static_cast<uint32_t>(typesEnd)};
    return typesEnd != 0;
}

SBlockBounds BlockBoundsOf(const SPageNow& now, uint32_t size, std::vector<uint32_t>& ends,
                           std::vector<std::pair<uint32_t, uint32_t>>& chain)
{
    ends.clear();
    chain.clear();
    for (const SSpan& c : now.Cells) ends.push_back(c.Begin);
    for (const SSpan& b : now.Blocks) {
        ends.push_back(b.Begin);
        chain.emplace_back(b.Begin, b.End);
    }
    ends.push_back(now.ContentStart);
    ends.push_back(now.Usable);
    std::sort(ends.begin(), ends.end());
    return {size, now.Usable, now.Gap.Begin, now.ContentStart, ends, chain};
}

bool NamesHeldBlock(std::span<const uint8_t> page, const SBlockBounds& bounds, uint32_t at)
{
    if (uint64_t(at) + 4 > page.size()) return false;
    const uint32_t next = Be16(page, at);
    if (next == 0 || (next < kTextByteOffset && Be16(page, at + 2) < kTextByteOffset)) return true;
    return std::binary_search(bounds.Ends.begin(), bounds.Ends.end(), next);
}

bool BlockHeaderMayCount(std::span<const uint8_t> page, const SBlockBounds& bounds, uint32_t at, uint32_t ownEnd)
{
    const uint32_t size = std::min<uint32_t>(bounds.Size, static_cast<uint32_t>(page.size()));
    const uint32_t usable = std::min(bounds.Usable, size);
    const uint32_t next = Be16(page, at), stop = at + Be16(page, at + 2);
    if (stop > usable || (next != 0 && next + 4 > usable)) return false;
    if (stop == ownEnd || (at >= bounds.GapBegin && at + 4 <= bounds.GapEnd)) return true;
    return std::binary_search(bounds.Ends.begin(), bounds.Ends.end(), stop) && NamesHeldBlock(page, bounds, at);
}

void BlockHeadersIn(std::span<const uint8_t> page, const SBlockBounds& bounds, const SRecordShape& shape, uint32_t from,
                    uint32_t to, std::vector<SBlockHeader>& out)
{
    const uint8_t* b = page.data();
    const uint32_t size = std::min<uint32_t>(bounds.Size, static_cast<uint32_t>(page.size()));
    const uint32_t usable = std::min(bounds.Usable, size);
    const uint32_t least = LeastBlockSize(shape.Columns);
    const auto& chain = bounds.Chain;
    const auto byStart = [](const auto& x, const auto& y) { return x.first < y.first; };
    // (Asked where BlockHeaderFitsAt holds: most positions fail it, and are told in line.)
    for (uint32_t s = NextBlockHeaderFit(b, size, least, from, to); s < to;
         s = NextBlockHeaderFit(b, size, least, s + 1, to)) {
        const uint32_t next = Be16(page, s), stop = s + Be16(page, s + 2);
        SBlockHeader h;
        h.At = s;
        h.Stop = stop;
        h.Usable = stop <= usable && (next == 0 || next + 4 <= usable);
        h.InGap = s >= bounds.GapBegin && s + 4 <= bounds.GapEnd;
        h.AtEnd = std::binary_search(bounds.Ends.begin(), bounds.Ends.end(), stop);
        h.EndsChainBlock = std::any_of(chain.begin(), chain.end(), [stop](const auto& c) { return c.second == stop; });
        h.NamesChainBlock = next != 0 && std::binary_search(chain.begin(), chain.end(), std::pair(next, 0u), byStart);
        h.NamesHeld = NamesHeldBlock(page, bounds, s);
        if (h.InGap && !(h.AtEnd && h.NamesHeld) && !h.NamesChainBlock) {
            // Its values before whatever begins behind it.
            const auto behind = std::upper_bound(bounds.Ends.begin(), bounds.Ends.end(), s);
            const uint32_t limit = std::min({stop, usable, behind == bounds.Ends.end() ? usable : *behind});
            h.WholeBehind = WholeRecordBehindHeader(page.first(size), s, stop, limit, shape);
        }
        out.push_back(h);
    }
}

uint32_t NextBlockHeaderFit(const uint8_t* b, uint32_t size, uint32_t least, uint32_t from, uint32_t to)
{
    uint32_t s = from;
#if defined(__SSE2__)
    // Neither the next block's offset nor the size has a high byte above the page's last offset's,
    // and a size below 256 holds a cell of the table: sixteen positions at a time, only those where
    // all pass (few; most text fails) are looked at.
    const __m128i top = _mm_set1_epi8(static_cast<char>((size - 1) >> 8));
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_set1_epi8(static_cast<char>(std::min<uint32_t>(least, 255)));
    auto below = [&](uint32_t at) {
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at));
        const __m128i sized = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at + 2));
        return _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(next, top), top),
                             _mm_cmpeq_epi8(_mm_max_epu8(sized, top), top));
    };
    auto holds = [&](uint32_t at) {
        const __m128i sized = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at + 2));
        const __m128i sizeLow = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at + 3));
        return _mm_or_si128(_mm_xor_si128(_mm_cmpeq_epi8(sized, zero), _mm_set1_epi8(-1)),
                            _mm_cmpeq_epi8(_mm_max_epu8(sizeLow, low), sizeLow));
    };
    // (The last positions short of sixteen too, where the page holds the bytes read.)
    // (Sums in 64 bits: an offset near the top of its type must not wrap to one inside the page.)
    for (; s < to && uint64_t{s} + 20 <= size; s += 16) {
        while (uint64_t{s} + 32 <= to && uint64_t{s} + 36 <= size &&
               _mm_movemask_epi8(_mm_or_si128(below(s), below(s + 16))) == 0)
            s += 32;
        if (s >= to || uint64_t{s} + 20 > size) break;
        auto bits = static_cast<uint32_t>(_mm_movemask_epi8(below(s)));
        if (bits != 0) bits &= static_cast<uint32_t>(_mm_movemask_epi8(holds(s)));
        if (to - s < 16) bits &= (1u << (to - s)) - 1;
        for (; bits != 0; bits &= bits - 1)
            if (const uint32_t at = s + static_cast<uint32_t>(__builtin_ctz(bits));
                BlockHeaderFitsAt(b, size, at, least))
                return at;
    }
#endif
    for (; s < to && uint64_t{s} + 4 <= size; ++s)
        if (BlockHeaderFitsAt(b, size, s, least)) return s;
    return to;
}

bool FreedCellBehind(std::span<const uint8_t> page, uint32_t at, uint32_t stop, uint32_t typesEnd,
                     const SRecordShape& shape)
{
    if (shape.Columns < 2) return true;
    stop = std::min<uint32_t>(stop, static_cast<uint32_t>(page.size()));
    for (uint32_t skip = 0; skip < 14; ++skip) {
        uint64_t pos = uint64_t(at) + 4 + skip, values = 0;
        if (ShapeTypesAt(page.first(stop), shape, 1, pos, values, UINT64_MAX, stop) && pos <= typesEnd) return true;
    }
    return false;
}

bool WholeLeadWithin(std::span<const uint8_t> b, uint32_t usable, uint32_t at, int columns)
{
    // A table leaf's cell at s: its payload length (one the page keeps whole) is its record's.
    const uint64_t maxLocal = btreepage::SPayloadSplit(usable, true).MaxLocal;
    for (uint32_t s = at + 1; s < at + 4; ++s) {
        SLead lead;
        if (!LeadAt(b, s, usable, false, lead) || lead.Payload < 2 || lead.Payload > maxLocal ||
            lead.Header + lead.Payload > usable)
            continue;
        const uint64_t end = lead.Header + lead.Payload;
        uint64_t valuesEnd = 0;
        if (RecordAt(b, lead.Header, static_cast<uint32_t>(end), columns, valuesEnd,
                     [](int, uint64_t, SSpan) { return true; }) != 0 &&
            valuesEnd == end)
            return true;
    }
    return false;
}

namespace {

// Whether the serial types of columns `from`.. read from pos up to `cut` are of kinds the shape
// takes, `least` of them at least but not all, their values (from valuesAt, or behind the types
// read where that is nearer) ending by stop.
bool SomeTypesBefore(std::span<const uint8_t> page, const SRecordShape& shape, int from, uint64_t pos, uint32_t cut,
                     uint64_t least, uint64_t valuesAt, uint32_t stop)
{
    uint64_t values = 0;
    const int column = SerialTypesAt(page, from, shape.Columns, pos, cut, [&](int c, uint64_t t, uint64_t end) {
        values += SizeOf(t);
        return shape.Takes(c, t) && std::max(valuesAt, end) + values <= stop;
    });
    return column >= from + static_cast<int>(least) && column < shape.Columns;
}

// Whether the freed cell of the block header at `at` (its block ending at stop) lost its record
// header from `cut` on: its length and column 0's serial type survived behind 2..13 more lost bytes,
// the header reaching past the cut, `least` serial types of the shape before it (or all but one of
// fewer), their values within the block.
bool TypesCutAt(std::span<const uint8_t> page, uint32_t at, uint32_t stop, uint32_t cut, const SRecordShape& shape,
                uint64_t least = 8)
{
    const auto n = static_cast<uint64_t>(shape.Columns);
    if (cut <= at + 4 || cut >= stop || cut > page.size()) return false;
    const uint64_t leastTypes = std::min<uint64_t>(least, n - 1);
    for (uint32_t skip = 2; skip < 14; ++skip) {
        const uint32_t header = at + 2 + skip, first = header + 2;
        if (first + leastTypes > cut) break;
        const uint8_t length = page[header];
        if ((length & 0x80) != 0 || (page[header + 1] & 0x80) != 0 || length < n + 1 || header + length <= cut)
            continue;
        if (SomeTypesBefore(page, shape, 1, first, cut, leastTypes, header + length, stop)) return true;
    }
    return false;
}

}  // namespace

bool FreedCellCutAt(std::span<const uint8_t> page, uint32_t at, uint32_t stop, uint32_t cut, uint32_t cellEnd,
                    const SRecordShape& shape)
{
    if (TypesCutAt(page, at, stop, cut, shape)) return true;
    // Or the header length lay under the block header too: the cell in use at `cut` ends where the
    // block ends (taken from its end, so the header was there first), and four serial types at least
    // lie between: column 0's behind 0 to 13 lost lead bytes (forms 0 to 13), or column 1's right
    // behind a header that took a lead of three bytes and column 0's (form 14).
    const auto n = static_cast<uint64_t>(shape.Columns);
    if (n < 2 || cellEnd != stop || cut <= at + 4 || cut >= stop || stop > page.size()) return false;
    const uint64_t least = std::min<uint64_t>(4, n - 1);
    for (uint32_t form = 0; form < 15; ++form) {
        const uint64_t pos = at + 4 + (form < 14 ? form : 0);
        if (pos + least <= cut && SomeTypesBefore(page, shape, form < 14 ? 0 : 1, pos, cut, least, 0, stop))
            return true;
    }
    return false;
}

namespace {

// Whether a block header at `at` heads a cell taken from the block ending at stop after the cell
// whose header begins it, and freed since: a block holding a cell of the shape, naming none or one
// behind its own, ending at stop or where a block of the page may end (bounds.Ends).
bool StackedBlockAt(std::span<const uint8_t> page, const SBlockBounds& bounds, const SRecordShape& shape, uint32_t at,
                    uint32_t stop)
{
    const uint32_t usable = std::min<uint32_t>(bounds.Usable, static_cast<uint32_t>(page.size()));
    if (at + 4 > usable) return false;
    const uint32_t next = Be16(page, at), end = at + Be16(page, at + 2);
    if (end < at + static_cast<uint32_t>(shape.Columns) + 3 || end > stop ||
        (next != 0 && (next < end || next + 4 > usable)))
        return false;
    return end == stop || std::binary_search(bounds.Ends.begin(), bounds.Ends.end(), end);
}

}  // namespace

bool FreedCellUnderStackedBlock(std::span<const uint8_t> page, const SBlockBounds& bounds, const SRecordShape& shape,
                                uint32_t at, uint32_t stop)
{
    const auto behind = std::upper_bound(bounds.Ends.begin(), bounds.Ends.end(), at);
    const uint32_t reach = std::min({stop, at + 4 + 13 + 128, behind == bounds.Ends.end() ? bounds.Usable : *behind});
    for (uint32_t cut = at + 8; cut + 4 <= reach; ++cut)
        if (StackedBlockAt(page, bounds, shape, cut, stop) && TypesCutAt(page, at, stop, cut, shape, 4)) return true;
    return false;
}

bool SRecordShape::Takes(int column, uint64_t serialType) const
{
    if (serialType == 10 || serialType == 11) return false;
    if (KindMasks.empty()) return true;
    EValueKind kind;
    rawbytes::SerialTypeSize(serialType, kind);
    return column >= 0 && static_cast<size_t>(column) < KindMasks.size() && ((KindMasks[column] >> kind) & 1u) != 0;
}

bool HeaderKeptBehind(std::span<const uint8_t> page, int columns, uint32_t at, uint32_t skip)
{
    for (uint32_t s = std::max<uint32_t>(skip + 1, 2); s < 14; ++s) {
        const uint64_t h = uint64_t(at) + 2 + s;  // the header length: s lost bytes less it and column 0's type
        if (h + 2 < page.size() && ShortHeaderAt(page, h, columns, [](int, uint64_t, uint64_t) { return true; }))
            return true;
    }
    return false;
}

uint32_t HeaderAmongSerialTypes(std::span<const uint8_t> page, const SRecordShape& shape, uint32_t types,
                                uint32_t typesEnd)
{
    const uint64_t size = page.size();
    if (typesEnd > size || shape.Columns <= 0) return kNone;
    const uint8_t* b = page.data();
    const auto least = static_cast<uint32_t>(shape.Columns) + 1;  // a byte per serial type and the length's
    if (least >= 0x80) return kNone;                              // (no length of one byte holds them)
    for (uint64_t h = uint64_t(types) + 1; h < typesEnd; ++h) {
#if defined(__SSE2__)
        // A length of one byte, at least `least`, and a first serial type of one byte: sixteen
        // positions at a time where none is (most).
        if (h + 16 <= typesEnd && h + 17 <= size) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + h));
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + h + 1));
            const __m128i lengths = _mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(least - 1)));
            const auto look = static_cast<uint32_t>(_mm_movemask_epi8(lengths)) &
                              ~static_cast<uint32_t>(_mm_movemask_epi8(w)) & 0xFFFF;
            if (look == 0) {
                h += 15;
                continue;
            }
            h += static_cast<uint64_t>(__builtin_ctz(look));
        }
#endif
        if (b[h] >= least && ShortHeaderAt(page, h, shape.Columns, [&](int i, uint64_t serial, uint64_t) {
                return shape.Takes(i, serial) && SizeOf(serial) <= size;
            }))
            return static_cast<uint32_t>(h);
    }
    return kNone;
}

uint32_t WholeReadingAfter(std::span<const uint8_t> page, const SRecordShape& shape, uint32_t at, uint32_t blockSize,
                           uint32_t skip)
{
    if (at >= page.size() || shape.Columns <= 0) return kNone;
    const auto block = page.subspan(at);  // (positions from at)
    for (uint32_t lost = skip + 1; lost < 14; ++lost) {
        for (const bool withLength : {true, false}) {
            // The serial types, one per column, their values within the block.
            uint64_t pos = 4 + uint64_t(lost), headerEnd = 0, content = 0;
            if (withLength) {
                uint64_t length = 0;
                const int h = VarintAt(block, static_cast<uint32_t>(pos), static_cast<uint32_t>(block.size()), length);
                if (h == 0 || length > blockSize) continue;
                headerEnd = pos + length;
                pos += static_cast<uint64_t>(h);
            }
            if (ShapeTypesAt(block, shape, 0, pos, content, blockSize, blockSize) && (!withLength || pos == headerEnd))
                return lost;
        }
    }
    return kNone;
}

bool WholeRecordBehindHeader(std::span<const uint8_t> page, uint32_t at, uint32_t stop, uint32_t limit,
                             const SRecordShape& shape)
{
    limit = std::min<uint32_t>(limit, static_cast<uint32_t>(page.size()));
    if (shape.Columns <= 0 || stop <= at || at + 4 > limit) return false;
    const uint32_t longest = (stop - at < 16384 ? 2 : 3) + 8;
    for (uint32_t lead = 4; lead <= longest && at + lead < limit; ++lead) {
        // Every byte of the rowid but its last goes on to the next.
        if (lead > 5 && (page[at + lead - 2] & 0x80) == 0) break;
        if (lead > 4 && (page[at + lead - 1] & 0x80) != 0) continue;
        const uint32_t h = at + lead;
        uint64_t headerLength = 0;
        const int n = VarintAt(page, h, limit, headerLength);
        if (n == 0 || headerLength < static_cast<uint64_t>(shape.Columns) + 1 || h + headerLength > limit) continue;
        const uint64_t typesEnd = h + headerLength;
        uint64_t pos = h + static_cast<uint64_t>(n), values = 0;
        if (ShapeTypesAt(page.first(limit), shape, 0, pos, values, typesEnd, limit) && pos == typesEnd) return true;
    }
    return false;
}

uint32_t FreedInteriorCellAt(std::span<const uint8_t> page, uint32_t pageNo, uint32_t usable, uint32_t first,
                             uint32_t end)
{
    const SPageNow now = ReadPageLayout(page, pageNo, usable);
    if (usable > page.size() || !now.Valid || now.Type != 5) return kNone;
    // A freed cell's block: the rowid's varint from behind the header to the block's end, naming a
    // block behind it.
    auto freedCell = [&](uint32_t s, uint32_t& next) {
        if (s + 5 > usable) return false;
        const uint32_t size = Be16(page, s + 2);
        if (size < 5 || size > 13 || s + size > usable) return false;
        for (uint32_t i = s + 4; i + 1 < s + size; ++i)
            if ((page[i] & 0x80) == 0) return false;
        if (size < 13 && (page[s + size - 1] & 0x80) != 0) return false;
        next = Be16(page, s);
        return next >= s + size && next + 4 <= usable;
    };
    // What the named block became: a cell of the page, or a block of its chain.
    auto known = [&](uint32_t at) { return AnyCellOrBlock(page, now.HeaderAt, [at](uint32_t o) { return o == at; }); };
    for (uint32_t s = first; s < end && s + 4 <= usable; ++s) {
        uint32_t next = 0;
        if (!freedCell(s, next)) continue;
        for (int hops = 0; hops < 16; ++hops) {
            if (known(next)) return s;
            if (!freedCell(next, next)) break;
        }
    }
    return kNone;
}

uint32_t StrayIntegerBefore(std::span<const uint8_t> page, std::span<const uint8_t> kinds,
                            std::span<const uint32_t> sizes, uint32_t values, uint32_t at)
{
    if (at > page.size()) return at;
    const size_t columns = std::min(kinds.size(), sizes.size());
    bool constants = false;
    for (size_t i = 0; i < columns && !constants; ++i) constants = kinds[i] == KIND_ZERO || kinds[i] == KIND_ONE;
    uint64_t pos = values;
    for (size_t i = 0; i < columns && pos < at; pos += sizes[i++]) {
        const uint64_t size = sizes[i];
        if (pos + size != at || kinds[i] < KIND_INT8 || kinds[i] > KIND_INT64) continue;
        const uint64_t u = rawbytes::BigEndian(page.data() + pos, size);
        if (!rawbytes::NarrowestIntegerSize(u, size) || (constants && size == 1 && u <= 1))
            return static_cast<uint32_t>(pos);
    }
    return at;
}

SNewer StalePointers(std::span<const uint8_t> page, const SPageNow& now)
{
    SNewer out{EEvidence::PointerArray, {now.Pointers.End, now.Pointers.End}};
    if (!now.Valid) return out;
    // A dropped cell's pointer still points behind itself, into the page (into the gap too, where
    // freeing the cell moved the content start up past it); the gap SQLite never wrote is zero.
    for (uint32_t at = now.Pointers.End; at + 2 <= now.Gap.End; at += 2) {
        const uint32_t to = Be16(page, at);
        if (to <= at || to >= now.Usable) break;
        out.Bytes.End = at + 2;
    }
    return out;
}

uint32_t StalePointersBehind(std::span<const uint8_t> page, SSpan stale, uint32_t at)
{
    if (uint64_t(at) + 4 >= stale.End || at + 4 < stale.Begin) return 0;
    const uint32_t next = Be16(page, at), size = Be16(page, at + 2);
    if (next == 0 || (next >= uint64_t(at) + size && next + 4 <= page.size())) return 0;
    uint32_t run = 0;
    for (uint32_t w = at + 4; run < 14 && w + 2 <= stale.End; w += 2, run += 2)
        if (Be16(page, w) != next && Be16(page, w) != size) break;
    return run;
}

STrunkPage ReadTrunkPage(std::span<const uint8_t> page, uint32_t usable, uint64_t pageCount)
{
    STrunkPage out;
    if (usable < 8 || page.size() < usable) return out;
    // No more leaves than the usable bytes hold behind the eight: a larger count is a damaged list,
    // which allocateBtreePage refuses.
    const uint32_t leaves = rawbytes::BigEndian32(page.data() + 4);
    if (leaves > (usable - 8) / 4) return out;
    out.Valid = true;
    out.Leaves = leaves;
    out.List = {0, 8 + 4 * leaves};
    out.StaleLeaves = {out.List.End, out.List.End};
    for (uint32_t at = out.List.End; at + 4 <= usable; at += 4) {
        const uint32_t leaf = rawbytes::BigEndian32(page.data() + at);
        if (leaf < 2 || leaf > pageCount) break;
        out.StaleLeaves.End = at + 4;
    }
    return out;
}

bool CellLeadAt(std::span<const uint8_t> page, uint32_t at, const SRecordShape& shape)
{
    const auto size = static_cast<uint32_t>(page.size());
    SLead lead;
    if (!LeadAt(page, at, size, true, lead) || lead.HeaderLength > size) return false;
    const uint64_t typesEnd = lead.Header + lead.HeaderLength;
    uint64_t pos = lead.Types, values = 0;
    const int column = SerialTypesAt(page, 0, shape.Columns, pos, size, [&](int c, uint64_t t, uint64_t end) {
        const uint64_t bytes = SizeOf(t);
        if (!shape.Takes(c, t) || end > typesEnd || bytes > size || values + bytes > size ||
            end + values + bytes > size + lead.HeaderLength)
            return false;
        values += bytes;
        return true;
    });
    return column >= shape.Columns && pos == typesEnd && lead.Payload == lead.HeaderLength + values;
}

uint32_t ChainBlockEndedBy(std::span<const std::pair<uint32_t, uint32_t>> chain, uint32_t at, uint32_t end)
{
    // The last block beginning at or before `at`.
    const auto after = std::upper_bound(chain.begin(), chain.end(), std::make_pair(at, UINT32_MAX));
    return after != chain.begin() && std::prev(after)->second == end ? std::prev(after)->first : kNone;
}

bool LostLeadFits(std::span<const uint8_t> page, uint32_t at, uint32_t types, uint32_t typesEnd)
{
    const uint32_t seen = at + 4;  // the first byte the block header left
    if (typesEnd > page.size() || types > typesEnd || types <= seen) return true;
    // Column 0's serial type ends the lost bytes: the bytes of a varint but its last have their top
    // bit, so it begins behind the first byte before without it. The header length ends there;
    // lost with the block header, it tells nothing.
    uint32_t type0 = types - 1;
    while (type0 > seen && (page[type0 - 1] & 0x80)) --type0;
    if (type0 <= seen) return true;
    const uint32_t last = type0 - 1;
    // It takes one to three bytes (a header within a page) behind a payload length and a rowid of
    // a byte each at least, and holds the distance from its first byte to the end of the serial
    // types: some length must give the bytes that survived.
    for (uint32_t len = 1; len <= 3 && last + 1 >= at + 2 + len; ++len) {
        const uint32_t start = last + 1 - len;
        const uint64_t value = typesEnd - start;
        if ((value < 0x80 ? 1u : value < 0x4000 ? 2u : 3u) != len) continue;
        bool fits = true;
        for (uint32_t k = 0; k < len && fits; ++k) {
            if (start + k < seen) continue;
            const auto group = static_cast<uint8_t>((value >> (7 * (len - 1 - k))) & 0x7F);
            fits = page[start + k] == (k + 1 < len ? (group | 0x80) : group);
        }
        if (fits) return true;
    }
    return false;
}

uint32_t BlockOverLead(std::span<const uint8_t> page, uint32_t usable, uint32_t offset, uint32_t types,
                       uint32_t typesEnd)
{
    if (types > page.size() || types < offset + 4) return kNone;
    // Nearest the serial types first: a header SQLite wrote names a next block behind its own, or
    // none, and holds the lead's first four bytes.
    for (uint32_t at = types - 4; at > offset; --at) {
        const uint32_t size = Be16(page, at + 2);
        if (!BlockHeaderFitsAt(page.data(), usable, at, 4) || at + size <= types) continue;
        if (LostLeadFits(page, at, types, typesEnd)) return at + size;
    }
    return kNone;
}

void CellsTakenFromBlockEnd(std::span<const uint8_t> page, uint32_t usable, uint32_t block, uint32_t blockEnd,
                            const SRecordShape& shape, std::vector<uint32_t>& out)
{
    if (blockEnd > page.size() || block + 4 >= blockEnd || usable <= 35 || shape.Columns <= 0) return;
    [[maybe_unused]] const uint8_t* b = page.data();
    const uint64_t whole = usable - 35;  // the largest payload a page keeps whole
    uint32_t end = blockEnd;             // where the run of such cells found so far begins
    // From the end down: the cell at s fills [s, end) with its payload length, a rowid of 1 to 9
    // bytes and its payload (the length alone rules most positions out), its record filling it.
    const uint32_t lowest = block + 4;
    for (uint32_t s = end - 1; s-- > lowest;) {
#if defined(__SSE2__)
        // Sixteen positions at a time, from s down: a payload length of two bytes or more begins
        // with a top bit; one of one byte fits where it and its position add up to end - 10 ..
        // end - 2 (a rowid of 1 to 9 bytes between). The highest position that may is looked at;
        // none: all sixteen are passed.
        if (s >= lowest + 16) {
            const uint32_t base = s - 15;
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + base));
            auto look = static_cast<uint32_t>(_mm_movemask_epi8(v));
            if (whole < 16384 && look != 0) {
                // A two-byte length (up to 16383; a longer one, no zero group first, exceeds what a page keeps whole):
                // its first byte's low seven bits are the top ones of a payload of end - s - 11 .. end - s - 3.
                const uint32_t top = (end - base - 3) >> 7, bottom = end - base >= 26 ? (end - base - 26) >> 7 : 0;
                const __m128i bits = _mm_and_si128(v, _mm_set1_epi8(0x7F));
                const __m128i fits =
                    _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(bits, _mm_set1_epi8(static_cast<char>(bottom))), bits),
                                  _mm_cmpeq_epi8(_mm_min_epu8(bits, _mm_set1_epi8(static_cast<char>(top))), bits));
                look &= static_cast<uint32_t>(
                    _mm_movemask_epi8(_mm_or_si128(fits, _mm_cmpeq_epi8(bits, _mm_setzero_si128()))));
            }
            const uint32_t lo = end - base - 10, hi = std::min<uint32_t>(end - base - 2, 255);
            if (lo <= 127 + 15) {
                const __m128i w = _mm_add_epi8(v, _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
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
        uint64_t payload = 0, rowId = 0;
        const int lengthBytes = VarintAt(page, s, end, payload);
        if (lengthBytes == 0 || payload > whole) continue;
        const uint64_t rest = end - s - static_cast<uint64_t>(lengthBytes);
        if (payload >= rest || rest - payload > 9) continue;
        const auto header = static_cast<uint32_t>(end - payload);
        if (VarintAt(page, s + static_cast<uint32_t>(lengthBytes), header, rowId) !=
            static_cast<int>(header - s - static_cast<uint32_t>(lengthBytes)))
            continue;
        uint64_t valuesEnd = 0;
        if (RecordAt(page, header, end, shape.Columns, valuesEnd,
                     [&](int column, uint64_t t, SSpan) { return shape.Takes(column, t); }) == 0 ||
            valuesEnd != end)
            continue;
        out.push_back(s);
        end = s;
    }
}

void ShrunkBlockEnds(std::span<const uint8_t> page, uint32_t pageNo, uint32_t usable,
                     const std::function<void(uint32_t)>& mark)
{
    const uint32_t header = pageNo == 1 ? 100 : 0;
    if (header + 8 > page.size() || page[header] != 13) return;
    const auto at = [&](uint32_t e) {
        if (e < usable) mark(e);
        return false;
    };
    AnyCellOrBlock(page, header, at);
    at(Be16(page, header + 5));  // (0, for 65536, is the header's own offset: no cell begins there)
}

bool LeadAsWritten(std::span<const uint8_t> page, uint32_t at)
{
    if (at >= page.size()) return false;
    const uint8_t* lead = page.data() + at;
    uint64_t payload = 0;
    const int a = rawbytes::SqliteVarint(lead, static_cast<int>(page.size() - at), payload);
    return lead[0] != 0x80 && a > 0 && at + static_cast<uint32_t>(a) < page.size() && lead[a] != 0x80;
}

namespace {

// The first of the cells read whole off the bytes the page wrote later (`cells`: offsets, rising)
// in [first, below) whose lead SQLite writes (LeadAsWritten), kNone: none. One among a record's
// values was written after it.
uint32_t LaterCellIn(std::span<const uint8_t> page, std::span<const uint32_t> cells, uint32_t first, uint32_t below)
{
    for (auto cell = std::lower_bound(cells.begin(), cells.end(), first); cell != cells.end() && *cell < below; ++cell)
        if (LeadAsWritten(page, *cell)) return *cell;
    return kNone;
}

}  // namespace

SPastBlockEnd ReadingPastBlockEnd(std::span<const uint8_t> page, const SRecordShape& shape,
                                  std::span<const uint32_t> cells, uint32_t at, uint32_t blockSize, uint32_t skip)
{
    SPastBlockEnd out;
    const uint64_t size = page.size();
    if (shape.Columns < 2 || uint64_t(at) + uint64_t(shape.Columns) + 3 > size || 4 + uint64_t(skip) >= blockSize)
        return out;
    if (skip != 0 && page[at + 3 + skip] >= 0x80) return out;  // the lost lead does not end a varint there
    // The serial types of columns 1.. within the block, their values within the page and past the
    // block's end (a reading that fits the block is no such reading).
    uint64_t pos = 4 + uint64_t(skip), content = 0;
    if (!ShapeTypesAt(page.subspan(at), shape, 1, pos, content, blockSize, size - at) || pos + content <= blockSize)
        return out;
    const auto blockEnd = static_cast<uint32_t>(at + blockSize);
    out.Types = at + 4 + skip;
    out.Values = static_cast<uint32_t>(at + pos);
    out.End = static_cast<uint32_t>(at + pos + content);
    out.Own = std::min(LaterCellIn(page, cells, out.Values, blockEnd), blockEnd);
    return out;
}

uint32_t LaterRowIn(std::span<const uint8_t> page, std::span<const uint32_t> cells, int columns, uint32_t first,
                    uint32_t below, const std::function<bool(uint32_t)>& freedRow)
{
    const auto size = static_cast<uint32_t>(page.size());
    if (below > size) return kNone;
    const uint8_t* b = page.data();
    const auto n = static_cast<uint64_t>(columns);
    const uint32_t found = LaterCellIn(page, cells, first, below), to = std::min(below, found);
    // A block's size and the offset of the block it names fit the page: their high bytes are at
    // most that of the page's last offset.
    const auto sizeHigh = static_cast<uint8_t>(std::min<uint64_t>((size - 1) >> 8, 255));
    uint32_t s = first;
#if defined(__SSE2__)
    // Sixteen positions at a time (thirty-two while none fits: most text), those that fit asked in
    // turn.
    const __m128i high = _mm_set1_epi8(static_cast<char>(sizeHigh));
    auto fit = [&](uint32_t at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at + 2));
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at));
        return _mm_and_si128(_mm_cmpeq_epi8(_mm_min_epu8(v, high), v), _mm_cmpeq_epi8(_mm_min_epu8(w, high), w));
    };
    // (Sums in 64 bits: a first offset near the top of its type must not wrap to one inside the page.)
    for (; sizeHigh < 255 && uint64_t{s} + 18 + 16 <= size && uint64_t{s} + 16 <= to; s += 16) {
        while (uint64_t{s} + 18 + 32 <= size && uint64_t{s} + 32 <= to &&
               _mm_movemask_epi8(_mm_or_si128(fit(s), fit(s + 16))) == 0)
            s += 32;
        if (uint64_t{s} + 18 + 16 > size || uint64_t{s} + 16 > to) break;
        for (auto look = static_cast<uint32_t>(_mm_movemask_epi8(fit(s))); look != 0; look &= look - 1) {
            const uint32_t at = s + static_cast<uint32_t>(__builtin_ctz(look));
            if (at + n + 3 > size) return found;
            if (freedRow(at)) return at;
        }
    }
#endif
    for (; s < to; ++s) {
        if (s + n + 3 > size) break;
        if (b[s] <= sizeHigh && b[s + 2] <= sizeHigh && freedRow(s)) return s;
    }
    return found;
}

uint32_t LaterRowOver(std::span<const uint8_t> page, std::span<const uint32_t> cells, int columns, uint32_t first,
                      uint32_t below, uint64_t end, const std::function<bool(uint32_t)>& freedRow)
{
    const uint32_t at = LaterRowIn(page, cells, columns, first, below, freedRow);
    if (at != kNone && at <= end && end <= page.size() &&
        std::all_of(page.data() + at, page.data() + end, [](uint8_t v) { return v == 0; }))
        return kNone;
    return at;
}

namespace {

// Whether the lead of a larger cell of the shape begins at s, in front of `cell`: a payload (one a
// page keeps whole, up to `whole`) reaching cellEnd exactly, serial types of kinds the shape takes,
// their values within it. headerWhole: the whole header lies in front of `cell`, its values filling
// the payload; else it runs on past `cell`, `least` serial types at least in front of it.
bool LargerLeadAt(std::span<const uint8_t> page, const SRecordShape& shape, uint32_t s, uint32_t cell, uint32_t cellEnd,
                  uint64_t whole, bool headerWhole, uint64_t least)
{
    const auto n = static_cast<uint64_t>(shape.Columns);
    if (page[s] == 0x80 || (page[s] < 0x80 && page[s] < n + 1)) return false;  // (most positions end here)
    SLead lead;
    if (!LeadAt(page, s, cell, true, lead) || lead.Payload > whole || lead.Payload < n + 1 ||
        lead.Header + lead.Payload != cellEnd || lead.HeaderLength < n + 1 || lead.HeaderLength > lead.Payload)
        return false;
    const uint64_t typesEnd = lead.Header + lead.HeaderLength;
    if ((typesEnd <= cell) != headerWhole) return false;
    uint64_t pos = lead.Types, content = 0;
    const int column = SerialTypesAt(page, 0, shape.Columns, pos, std::min<uint64_t>(typesEnd, cell),
                                     [&](int c, uint64_t serial, uint64_t) {
                                         content += SizeOf(serial);
                                         return shape.Takes(c, serial) && lead.HeaderLength + content <= lead.Payload;
                                     });
    if (!headerWhole) return column >= 0 && static_cast<uint64_t>(column) >= least;
    return column == shape.Columns && pos == typesEnd && lead.HeaderLength + content == lead.Payload;
}

}  // namespace

uint32_t LeadLeftBefore(std::span<const uint8_t> page, uint32_t usable, const SRecordShape& shape, uint32_t cell,
                        uint32_t cellEnd, uint32_t lowest)
{
    usable = std::min<uint32_t>(usable, static_cast<uint32_t>(page.size()));
    if (cellEnd > page.size() || cell >= cellEnd || usable <= 35 || shape.Columns < 1) return kNone;
    const uint8_t* b = page.data();
    const uint64_t whole = usable - 35;  // the largest payload a page keeps whole
    const auto n = static_cast<uint64_t>(shape.Columns);
    SLead later;
    // Only a rowid of two bytes or more has a first byte to compare.
    if (!LeadAt(page, cell, cellEnd, false, later) || later.Header - later.RowIdAt < 2) return kNone;
    const uint32_t rowIdBytes = later.Header - later.RowIdAt;
    const uint8_t* rowIdAt = b + later.RowIdAt;
    // A payload length of up to three bytes (one a page keeps whole), then one byte of the rowid
    // at least, up to all of them.
    uint32_t found = kNone;
    for (uint32_t s = cell; s-- > lowest && cell - s <= 3 + rowIdBytes;) {
        if (b[s] == 0x80) continue;  // SQLite writes no varint with a zero group first
        uint64_t length = 0;
        const int l = VarintAt(page, s, cell, length);
        if (l == 0 || s + static_cast<uint32_t>(l) >= cell) continue;
        const uint32_t seen = cell - s - static_cast<uint32_t>(l);  // rowid bytes in front of the cell
        if (seen > rowIdBytes || length > whole || length < n + 1) continue;
        const uint8_t* id = b + s + l;
        if (!std::equal(id, id + std::min(seen, rowIdBytes - 1), rowIdAt)) continue;
        if (seen == rowIdBytes && (id[seen - 1] & 0x80) != 0) continue;
        if (s + static_cast<uint64_t>(l) + rowIdBytes + length == cellEnd) found = s;
    }
    if (found != kNone) return found;
    // Or its whole lead and the first bytes of its header, the later cell having taken the rest.
    const uint64_t least = std::min<uint64_t>(4, n - 1);
    for (uint32_t s = cell; s-- > lowest && cell - s <= 15 + 9 * n;)
        if (LargerLeadAt(page, shape, s, cell, cellEnd, whole, false, least)) found = s;
    return found;
}

uint32_t CellLeftBefore(std::span<const uint8_t> page, uint32_t usable, const SRecordShape& shape, uint32_t cell,
                        uint32_t cellEnd, uint32_t lowest)
{
    usable = std::min<uint32_t>(usable, static_cast<uint32_t>(page.size()));
    if (cellEnd > page.size() || cell >= cellEnd || usable <= 35 || shape.Columns < 1) return kNone;
    // The nearest in front of the cell (the later cell may have taken some of its values, or all).
    for (uint32_t s = cell; s-- > lowest;)
        if (LargerLeadAt(page, shape, s, cell, cellEnd, usable - 35, true, 0)) return s;
    return kNone;
}

uint32_t CutHeaderLead(std::span<const uint8_t> page, uint32_t usable, const SRecordShape& shape,
                       std::span<const std::pair<uint32_t, uint32_t>> referenced, uint32_t first, uint32_t h,
                       uint32_t block)
{
    usable = std::min<uint32_t>(usable, static_cast<uint32_t>(page.size()));
    const auto n = static_cast<uint64_t>(std::max(shape.Columns, 0));
    if (block == kNone || block >= first || shape.Columns < 2 || referenced.empty() || usable <= 35 ||
        h + n + 1 > usable)
        return kNone;
    const uint8_t* b = page.data();
    if (b[h] == 0x80) return kNone;  // SQLite writes no varint with a zero group first
    uint64_t headerLen = 0;
    const int c = VarintAt(page, h, usable, headerLen);
    if (c == 0 || headerLen < n + static_cast<uint64_t>(c) || h + headerLen > usable) return kNone;
    // The first byte of the header written later: behind column 0's serial type at least.
    const auto e = std::partition_point(referenced.begin(), referenced.end(),
                                        [h](const std::pair<uint32_t, uint32_t>& x) { return x.second <= h; });
    if (e == referenced.end() || e->first >= h + headerLen || e->first <= h + static_cast<uint64_t>(c)) return kNone;
    const uint32_t later = e->first;
    uint64_t pos = h + static_cast<uint32_t>(c);
    const int read = SerialTypesAt(page, 0, shape.Columns, pos, later,
                                   [&](int column, uint64_t serial, uint64_t) { return shape.Takes(column, serial); });
    if (read <= 0 || read == shape.Columns) return kNone;  // (a whole header is another reading's)
    // The blocks whose header lies over the record's lead, in front of its values (as BlockOverLead
    // finds them), each as far as it reaches behind h.
    for (uint32_t at = block; at + 4 <= first; ++at) {
        const uint32_t size = Be16(page, at + 2);
        if (!BlockHeaderFitsAt(b, usable, at, 4) || at + size <= h + headerLen) continue;
        const uint64_t payload = at + size - h;                      // the header and values the lead names
        if (payload > usable - 35 || headerLen > payload) continue;  // (no overflow: the cell ends on the page)
        // The payload length as SQLite writes it, then a rowid ending at h.
        uint8_t length[rawbytes::kSqliteVarintMaxBytes];
        const auto a = static_cast<uint32_t>(rawbytes::PutSqliteVarint(payload, length));
        for (uint32_t r = 9; r >= 1; --r) {  // the longest rowid first: the lowest start
            if (uint64_t(h) < uint64_t(first) + r + a) continue;
            const uint32_t s = h - r - a;
            if (!std::equal(length, length + a, b + s) || b[s + a] == 0x80) continue;
            uint64_t rowId = 0;
            if (VarintAt(page, s + a, s + a + r, rowId) == static_cast<int>(r) && rowId != 0) return s;
        }
    }
    return kNone;
}

namespace {

// The payload (record header and values) a record header of the shape at h names, within the
// usable bytes, or 0: its length as long as its serial types need, one serial type per column of
// kinds the shape takes ending exactly there.
uint64_t PayloadOfHeaderAt(std::span<const uint8_t> page, uint32_t usable, const SRecordShape& shape, uint64_t h)
{
    const auto n = static_cast<uint64_t>(shape.Columns);
    if (h + n + 1 > usable || page[h] == 0x80) return 0;  // SQLite writes no varint with a zero group first
    const auto at = static_cast<uint32_t>(h);
    uint64_t headerLen = 0;
    const int c = VarintAt(page, at, usable, headerLen);
    if (c == 0 || headerLen < n + static_cast<uint64_t>(c) || h + headerLen > usable) return 0;
    const auto typesEnd = static_cast<uint32_t>(h + headerLen);
    const uint64_t most = uint64_t(page.size()) * 4096;  // no value past what any file's pages hold
    uint64_t pos = at + static_cast<uint32_t>(c), content = 0;
    const int column = SerialTypesAt(page, 0, shape.Columns, pos, typesEnd, [&](int i, uint64_t serial, uint64_t) {
        const uint64_t size = SizeOf(serial);
        if (size > most || content + size > most || !shape.Takes(i, serial)) return false;
        content += size;
        return true;
    });
    return column == shape.Columns && pos == typesEnd ? headerLen + content : 0;
}

}  // namespace

uint32_t LaterLeadAcross(std::span<const uint8_t> page, uint32_t usable, const SRecordShape& shape,
                         std::span<const std::pair<uint32_t, uint32_t>> referenced, uint32_t first, uint32_t end,
                         uint32_t block)
{
    usable = std::min<uint32_t>(usable, static_cast<uint32_t>(page.size()));
    if (shape.Columns <= 0 || first >= end || usable <= 35 || uint64_t(end) + 4 > usable) return kNone;
    // The cell behind the record may have been freed since: the block header SQLite wrote over its
    // lead takes the four bytes from end, and the last of them may read as a header length.
    if (BlockHeaderFitsAt(page.data(), usable, end, 4)) return kNone;
    // The cell behind the record, whole: its payload length and rowid from end, then its header
    // (whose first bytes may read as another header too).
    SLead lead;
    if (LeadAt(page, end, usable, false, lead) && lead.Payload != 0 &&
        PayloadOfHeaderAt(page, usable, shape, lead.Header) == lead.Payload)
        return kNone;
    // A header within three bytes behind end leaves no room for a lead of its own (a payload
    // length and a rowid) there: its lead began on the record's bytes, as far before it as its
    // payload length and a rowid of nine bytes reach.
    for (uint32_t h = end; h < end + 4; ++h) {
        const uint64_t headerPayload = PayloadOfHeaderAt(page, usable, shape, h);
        // Unless a lead of its own fits between end and the header, behind a byte or two that no
        // record holds (a freed cell's leftover): that cell took none of the record's bytes.
        for (uint32_t s = end + 1; headerPayload != 0 && s + 2 <= h; ++s) {
            if (LeadAt(page, s, usable, false, lead) && lead.Header == h && lead.Payload == headerPayload) return kNone;
        }
        uint64_t lead = 9;
        for (uint64_t p = headerPayload; p != 0 && lead < 18; p >>= 7) ++lead;
        if (lead > 9) return static_cast<uint32_t>(std::max<uint64_t>(first, h > lead ? h - lead : 0));
        const uint32_t s = CutHeaderLead(page, usable, shape, referenced, first, h, block);
        if (s < end) return s;
    }
    // A cell whole by its own header a few bytes behind end, in front of which a larger cell taken
    // from the end of one block before it left its lead over the record's last bytes.
    const uint64_t whole = usable - 35;
    for (uint32_t c = end + 1; c <= end + 12 && c + 2 < usable; ++c) {
        if (!LeadAt(page, c, usable, false, lead) || lead.Header - lead.RowIdAt < 2 || lead.Payload > whole ||
            lead.Header + lead.Payload > usable || PayloadOfHeaderAt(page, usable, shape, lead.Header) != lead.Payload)
            continue;
        const auto cellEnd = static_cast<uint32_t>(lead.Header + lead.Payload);
        const uint32_t s = LeadLeftBefore(page, usable, shape, c, cellEnd, first);
        if (s < end) return s;
    }
    return kNone;
}

}  // namespace pagemodel
