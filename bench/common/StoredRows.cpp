/*
 * Reads the rows of a SQLite table straight from the pages of the database file and tests whether
 * their bytes occur in a file. ReadStoredRows loads the file into memory, and CTreeReader descends
 * from the root page, turning each intact leaf cell and its overflow chain into an SStoredRow.
 * CFileBytes loads and indexes a file once in its constructor; Holds and HoldsWithHeader then put
 * their questions to Contains. The two halves share only ReadAll and SStoredRow.
 */
#include "StoredRows.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

namespace {

// The file format is big-endian, so numbers are put together byte by byte. The caller checks the
// bounds.
uint32_t Be16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }
uint32_t Be32(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// A SQLite varint within [p, end); its length, 0 when it runs past end.
int Varint(const uint8_t* p, const uint8_t* end, uint64_t& v)
{
    v = 0;
    for (int i = 0; i < 9; ++i) {
        if (p + i >= end) return 0;
        // The ninth byte gives all eight bits: 8 * 7 + 8 = 64. A short case: 0x81 0x00 gives (1 <<
        // 7) | 0 = 128, length 2.
        if (i == 8) {
            v = (v << 8) | p[i];
            return 9;
        }
        v = (v << 7) | (p[i] & 0x7F);
        if (!(p[i] & 0x80)) return i + 1;
    }
    return 0;
}

std::string ReadAll(const std::string& path)
{
    // A file that cannot be opened gives an empty string, which both callers take as no data.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class CTreeReader {
public:
    explicit CTreeReader(std::string file) : File(std::move(file))
    {
        // On this return, or with a page size below 512, PageCount stays 0 and Walk turns down
        // every page.
        if (File.size() < 100) return;
        const auto* h = reinterpret_cast<const uint8_t*>(File.data());
        PageSize = Be16(h + 16);
        // 65536 does not fit the two-byte field, so the format stores it as 1.
        if (PageSize == 1) PageSize = 65536;
        Usable = PageSize > h[20] ? PageSize - h[20] : 0;
        // The division drops an incomplete last page, so pages 1 to PageCount lie wholly inside
        // File.
        if (PageSize >= 512) PageCount = static_cast<uint32_t>(File.size() / PageSize);
    }

    void Walk(uint32_t page, std::map<int64_t, SStoredRow>& rows)
    {
        // Marking the page before descending stops loops between damaged pages. The lower bound on
        // Usable keeps the unsigned subtractions in ReadCell from wrapping.
        if (page == 0 || page > PageCount || !Visited.insert(page).second || Usable < 480) return;
        const uint8_t* p = Page(page);
        const uint32_t header = page == 1 ? 100 : 0;
        const uint8_t type = p[header];
        const uint32_t cells = Be16(p + header + 3);
        // An interior page's header is four bytes longer, for the right-most child read after the
        // loop.
        const uint32_t pointers = header + (type == 5 ? 12 : 8);
        if (type != 5 && type != 13) return;
        if (pointers + 2 * cells > PageSize) return;
        for (uint32_t i = 0; i < cells; ++i) {
            // Cell offsets count from the start of the page, on page 1 too, so header is not added
            // to them.
            const uint32_t offset = Be16(p + pointers + 2 * i);
            if (offset >= PageSize) continue;
            if (type == 5) {
                if (offset + 4 <= PageSize) Walk(Be32(p + offset), rows);
            } else {
                ReadCell(page, p + offset, p + PageSize, rows);
            }
        }
        if (type == 5) Walk(Be32(p + header + 8), rows);  // the right-most child
    }

private:
    const uint8_t* Page(uint32_t n) const
    {
        return reinterpret_cast<const uint8_t*>(File.data()) + static_cast<size_t>(n - 1) * PageSize;
    }

    // Stores a row only when it could be read completely; a bad varint, length or overflow link
    // returns before the map is touched.
    void ReadCell(uint32_t page, const uint8_t* cell, const uint8_t* end, std::map<int64_t, SStoredRow>& rows)
    {
        uint64_t payload = 0, rowid = 0;
        const int a = Varint(cell, end, payload);
        if (!a) return;
        const int b = Varint(cell + a, end, rowid);
        if (!b) return;
        const uint8_t* data = cell + a + b;
        // How much of the payload the cell keeps (the file format's rule for table leaves).
        const uint64_t x = Usable - 35;
        uint64_t local = payload;
        // With Usable 4096, x is 4061 and m is 489. A payload of 5000 gives k = 489 + 4511 % 4092
        // = 908, which the cell keeps, leaving 4092 for one full overflow page. A payload of 4500
        // gives k = 4500, above x, so only 489 stay.
        if (payload > x) {
            const uint64_t m = (Usable - 12) * 32 / 255 - 23;
            const uint64_t k = m + (payload - m) % (Usable - 4);
            local = k <= x ? k : m;
        }
        if (data + local + (local < payload ? 4 : 0) > end) return;
        uint64_t headerLen = 0;
        // A record header that runs on into an overflow page is not followed; such a row is left
        // out.
        if (!Varint(data, data + local, headerLen) || headerLen > local) return;

        SStoredRow row;
        row.LeafPage = page;
        uint64_t firstType = 0;
        const int h = Varint(data, data + headerLen, firstType);  // headerLen's own varint
        const int t = h ? Varint(data + h, data + headerLen, firstType) : 0;
        if (t) row.TypesAfterFirst.assign(reinterpret_cast<const char*>(data + h + t), headerLen - h - t);
        row.Pieces.emplace_back(reinterpret_cast<const char*>(data + headerLen), local - headerLen);
        uint64_t left = payload - local;
        uint32_t next = local < payload ? Be32(data + local) : 0;
        std::set<uint32_t> chain;
        while (left > 0) {
            // The set ends a chain that loops back on itself.
            if (next == 0 || next > PageCount || !chain.insert(next).second) return;
            const uint8_t* o = Page(next);
            // Each overflow page starts with the four-byte number of the next one, so it carries
            // at most Usable - 4 bytes.
            const uint64_t n = std::min<uint64_t>(left, Usable - 4);
            row.Pieces.emplace_back(reinterpret_cast<const char*>(o + 4), n);
            left -= n;
            next = Be32(o);
        }
        rows[static_cast<int64_t>(rowid)] = std::move(row);
    }

    std::string File;
    uint32_t PageSize = 0;
    uint32_t Usable = 0;
    uint32_t PageCount = 0;
    std::set<uint32_t> Visited;
};

}  // namespace

std::map<int64_t, SStoredRow> ReadStoredRows(const std::string& path, uint32_t rootPage)
{
    std::map<int64_t, SStoredRow> rows;
    CTreeReader reader(ReadAll(path));
    reader.Walk(rootPage, rows);
    return rows;
}

CFileBytes::CFileBytes(const std::string& path) : Bytes(ReadAll(path))
{
    if (Bytes.size() < 8) return;
    Grams.reserve(Bytes.size() / kStride + 1);
    for (size_t at = 0; at + 8 <= Bytes.size(); at += kStride) {
        // Grams are copied in the machine's byte order, here and in Contains alike, so equal bytes
        // give equal numbers.
        uint64_t gram;
        std::memcpy(&gram, Bytes.data() + at, 8);
        Grams.push_back({gram, at});
    }
    std::sort(Grams.begin(), Grams.end());
}

bool CFileBytes::Contains(std::string_view piece) const
{
    if (piece.empty()) return true;
    if (piece.size() < kIndexedLength) {
        const std::boyer_moore_horspool_searcher searcher(piece.begin(), piece.end());
        return std::search(Bytes.begin(), Bytes.end(), searcher) != Bytes.end();
    }
    // An occurrence at q holds indexed positions q + o for o = i, i + kStride, ... (one i below the
    // stride) with their 8 bytes inside the piece. For each i the rarest of those grams is looked
    // up, and each of its places compared in full.
    auto range = [&](size_t o) {
        uint64_t gram;
        std::memcpy(&gram, piece.data() + o, 8);
        return std::equal_range(Grams.begin(), Grams.end(), SGram{gram, 0},
                                [](const SGram& a, const SGram& b) { return a.Bytes < b.Bytes; });
    };
    // With a stride of 16, an occurrence at 37 meets the indexed position 48, so i = 11 finds it.
    // The minimum length of 23 keeps even the gram at i = 15 inside the piece.
    for (size_t i = 0; i < kStride; ++i) {
        auto best = range(i);
        size_t bestOffset = i;
        // A gram found nowhere rules out this i, so the loop stops at an empty range.
        for (size_t o = i + kStride; o + 8 <= piece.size() && best.first != best.second; o += kStride) {
            const auto r = range(o);
            if (r.second - r.first < best.second - best.first) best = r, bestOffset = o;
        }
        for (auto it = best.first; it != best.second; ++it) {
            // The piece would begin before the file, and the unsigned subtraction would wrap.
            if (it->At < bestOffset) continue;
            const size_t q = it->At - bestOffset;
            if (q + piece.size() <= Bytes.size() && std::memcmp(Bytes.data() + q, piece.data(), piece.size()) == 0)
                return true;
        }
    }
    return false;
}

// Pieces are looked up separately and may lie anywhere in relation to each other. A row without
// pieces counts as held.
bool CFileBytes::Holds(const SStoredRow& row) const
{
    return std::all_of(row.Pieces.begin(), row.Pieces.end(), [this](const std::string& p) { return Contains(p); });
}

bool CFileBytes::HoldsWithHeader(const SStoredRow& row) const
{
    // The joined string must occur unbroken, as the record header runs directly into the values.
    // The empty test comes first because Pieces[0] needs an element.
    return !row.Pieces.empty() && Contains(row.TypesAfterFirst + row.Pieces[0]) && Holds(row);
}
