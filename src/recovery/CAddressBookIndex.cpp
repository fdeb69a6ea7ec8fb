// CAddressBook's reading of the person table's free blocks and of its indexes (the GUID index
// and the full-text search terms): the row ids and names of deleted persons.

#include "CAddressBook.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string_view>
#include <system_error>
#include <tuple>
#include <type_traits>
#include <vector>

#include "CAddressBookNames.h"
#include "LiveValues.h"
#include "backup/CHelpers.h"
#include "backup/PageDecoding.h"

namespace {

// An entry of the person table's guid index: payload length, header length 3, the guid's serial
// type (a text of 36 bytes), the row id's serial type, the guid, the row id.
constexpr uint8_t kGuidSerialType = 13 + 2 * 36;
constexpr int kGuidEntryPayload = 3 + 36;  // the payload but the row id's bytes

// The bytes a row id of that serial type takes: 1, 2, 3, 4, 6 or 8 for the integers, 0 for the
// constant 1; -1 for any other serial type (no row id of a person is 0).
int RowIdWidth(uint8_t serialType)
{
    EValueKind kind = KIND_NONE;
    const uint64_t size = rawbytes::SerialTypeSize(serialType, kind);
    return kind == KIND_ONE ? 0 : kind >= KIND_INT8 && kind <= KIND_INT64 ? static_cast<int>(size) : -1;
}

// The integer stored big-endian in width bytes at p; 1 for width 0 (the constant).
int64_t StoredInteger(const uint8_t* p, int width)
{
    return width == 0 ? 1 : btreepage::SignedBigEndian(p, static_cast<uint64_t>(width));
}

// Whether a row id read from width bytes is stored as SQLite stores it: an integer in the fewest
// bytes that hold it, 1 as a constant of no bytes. Row ids of persons start at 1.
bool NarrowestRowId(int64_t id, int width)
{
    if (width == 0) return id == 1;
    return id >= 2 && rawbytes::NarrowestIntegerSize(static_cast<uint64_t>(id), static_cast<uint64_t>(width));
}

using rawbytes::PutSqliteVarint;

size_t VarintSize(uint64_t v)
{
    uint8_t bytes[9];
    return PutSqliteVarint(v, bytes);
}

// The serial type a decoded column was stored with; false for a column not decoded.
bool SerialTypeOf(EValueKind kind, uint32_t size, uint64_t& type)
{
    static constexpr uint64_t kTypes[] = {0, 0, 8, 9, 1, 2, 3, 4, 5, 6, 7};
    if (kind == KIND_TEXT) type = 13 + 2 * uint64_t(size);
    else if (kind == KIND_BLOB) type = 12 + 2 * uint64_t(size);
    else if (kind >= KIND_NULL && kind <= KIND_REAL) type = kTypes[kind];
    else return false;
    return true;
}

// Calls found(at) for every guid (CAddressBook::IsGuidText) that begins at `at` among the bytes.
template <typename F>
void ForEachGuid(const uint8_t* bytes, uint32_t size, F found)
{
    for (uint32_t at = 0; at + 36 <= size; ++at) {
        if (bytes[at + 8] != '-' || bytes[at + 13] != '-' || bytes[at + 18] != '-' || bytes[at + 23] != '-') continue;
        if (CAddressBook::IsGuidText(std::string_view(reinterpret_cast<const char*>(bytes + at), 36))) found(at);
    }
}

// A varint of the search index's segments (the least significant seven bits first, as protobuf
// writes them) at p, which moves past it; false when it does not end before end.
bool GetIndexVarint(const uint8_t*& p, const uint8_t* end, uint64_t& value)
{
    const size_t used = rawbytes::ProtobufVarint(p, static_cast<size_t>(end - p), value);
    p += used;
    return used > 0;
}

// Calls term(text) for every term of a leaf node of the index's segments, then found(docid,
// column, position) for each position of it in its doclist. A leaf is a height of 0, then the
// terms in order, each but the first sharing a prefix with the one before (its length, then the
// suffix's length and bytes), each followed by its doclist's length and bytes. A doclist holds
// per document the docid (a difference to the one before) and its positions: position + 2 as a
// difference within a column, 1 and a column number where the next column begins, 0 at the end
// (a deleted document's entry has none). False when the node is no leaf or is not whole.
template <typename T, typename F>
bool ForEachLeafTerm(std::string_view node, T term, F found)
{
    const auto* p = reinterpret_cast<const uint8_t*>(node.data());
    const uint8_t* end = p + node.size();
    uint64_t height = 0;
    if (!GetIndexVarint(p, end, height) || height != 0) return false;
    std::string text;
    for (bool first = true; p < end; first = false) {
        uint64_t prefix = 0, suffix = 0, length = 0;
        if (!first && !GetIndexVarint(p, end, prefix)) return false;
        if (!GetIndexVarint(p, end, suffix) || prefix > text.size() || suffix > uint64_t(end - p)) return false;
        text.resize(prefix);
        text.append(reinterpret_cast<const char*>(p), suffix);
        p += suffix;
        if (!GetIndexVarint(p, end, length) || length > uint64_t(end - p)) return false;
        const uint8_t* list = p;
        const uint8_t* listEnd = p + length;
        p = listEnd;
        if (!term(text)) continue;
        uint64_t docid = 0;
        while (list < listEnd) {
            uint64_t delta = 0, column = 0, position = 0, v = 0;
            if (!GetIndexVarint(list, listEnd, delta)) return false;
            docid += delta;
            for (;;) {
                if (!GetIndexVarint(list, listEnd, v)) return false;
                if (v == 0) break;
                if (v == 1) {
                    if (!GetIndexVarint(list, listEnd, column)) return false;
                    position = 0;
                    continue;
                }
                position += v - 2;
                found(static_cast<int64_t>(docid), column, position);
            }
        }
    }
    return true;
}

// Calls f(code point) for each code point of the text, which is valid UTF-8, while f returns true;
// false when f ended it.
template <typename F>
bool WhileCodePoints(std::string_view text, F f)
{
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    for (size_t i = 0; i < text.size();) {
        const uint8_t c = s[i];
        if (c < 0x80) {
            if (!f(uint32_t(c))) return false;
            ++i;
            continue;
        }
        const size_t len = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        uint32_t cp = len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
        for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
        if (!f(cp)) return false;
        i += len;
    }
    return true;
}

// Calls f(code point) for each code point of the text; false, without a call, when the text is
// no valid UTF-8.
template <typename F>
bool ForEachCodePoint(std::string_view text, F f)
{
    if (!IsValidUtf8(text)) return false;
    WhileCodePoints(text, [&](uint32_t cp) {
        f(cp);
        return true;
    });
    return true;
}

// The lower case of a capital letter of the Latin, Greek and Cyrillic alphabets; any other code
// point as it is.
uint32_t FoldCase(uint32_t c)
{
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) || (c >= 0x410 && c <= 0x42F))
        return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c | 1;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
    return c;
}

// The text case folded, code point by code point; false when it is no valid UTF-8.
bool FoldedText(std::string_view text, std::string& out)
{
    out.clear();
    return ForEachCodePoint(text, [&](uint32_t cp) { rawbytes::AppendUtf8(out, FoldCase(cp)); });
}

// Separate the terms of one column, and the two name columns, in a key of SearchKeys.
constexpr char kTermSeparator = '\x1F';
constexpr char kColumnSeparator = '\x1E';

// The unique index of the person table's guid alone; "" when there is none.
std::string GuidIndexName(const CReadOnlyDb& db)
{
    std::vector<std::string> unique;
    {
        CStatement list(db, "PRAGMA index_list(" + QuoteIdentifier(kPersonTable) + ")");
        const int name = list.ColumnIndex("name"), isUnique = list.ColumnIndex("unique");
        while (name >= 0 && isUnique >= 0 && list.Step())
            if (sqlite3_column_int(list.Handle(), isUnique) != 0 &&
                sqlite3_column_type(list.Handle(), name) == SQLITE_TEXT)
                unique.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list.Handle(), name)));
    }
    for (const std::string& candidate : unique) {
        CStatement info(db, "PRAGMA index_info(" + QuoteIdentifier(candidate) + ")");
        const int name = info.ColumnIndex("name");
        std::vector<std::string> columns;
        while (name >= 0 && info.Step()) {
            const unsigned char* text = sqlite3_column_text(info.Handle(), name);
            columns.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
        }
        if (columns.size() == 1 && columns[0] == "guid") return candidate;
    }
    return std::string();
}

// The numbers of the search index's columns of the first and last names: its content table
// declares column n as "c<n><name>". False when it declares either not.
bool NameColumnNumbers(const CReadOnlyDb& db, uint64_t& firstColumn, uint64_t& lastColumn)
{
    firstColumn = lastColumn = UINT64_MAX;
    CStatement info(db, "PRAGMA table_info(" + QuoteIdentifier(kSearchTable) + ")");
    const int name = info.ColumnIndex("name");
    while (name >= 0 && info.Step()) {
        const unsigned char* text = sqlite3_column_text(info.Handle(), name);
        const std::string_view column = text ? reinterpret_cast<const char*>(text) : "";
        size_t digits = 1;
        while (digits < column.size() && digits < 5 && column[digits] >= '0' && column[digits] <= '9') ++digits;
        if (column.empty() || column[0] != 'c' || digits == 1) continue;
        const uint64_t number = std::stoull(std::string(column.substr(1, digits - 1)));
        if (column.substr(digits) == "First") firstColumn = number;
        else if (column.substr(digits) == "Last") lastColumn = number;
    }
    return firstColumn != UINT64_MAX && lastColumn != UINT64_MAX;
}

// One segment of the search index of whole words: its root, a leaf itself when the segment has no
// blocks, else the blocks from its first to its last leaf.
struct SSegment {
    int64_t FirstLeaf, LastLeaf;
    std::string Root;
};

// The segments of the index of whole words (levels below 1024; an index of prefixes, or one of
// another language, numbers its levels from 1024 on), the newest first: a merge moves segments a
// level up, and of one level the later has the higher index. False when they cannot be read.
bool ReadSegments(const CReadOnlyDb& db, std::vector<SSegment>& segments)
{
    CStatement dir(db, "SELECT start_block, leaves_end_block, root FROM " + QuoteIdentifier(kSearchSegmentDir) +
                           " WHERE level < 1024 ORDER BY level ASC, idx DESC");
    while (dir.Step()) {
        const void* root = sqlite3_column_blob(dir.Handle(), 2);
        const int size = sqlite3_column_bytes(dir.Handle(), 2);
        segments.push_back({sqlite3_column_int64(dir.Handle(), 0), sqlite3_column_int64(dir.Handle(), 1),
                            root && size > 0 ? std::string(static_cast<const char*>(root), size) : std::string()});
    }
    return dir.Done();
}

// A name term found in a segment: its column, its position there and the term's number.
struct STermAt {
    uint64_t Column, Position;
    uint32_t Term;
};
constexpr uint32_t kUnreadTerm = UINT32_MAX;  // a name term not read (its docid gets no key)

}  // namespace

bool CAddressBook::ParsePersonFreeBlocks()
{
    // The row id is an alias of the first column, stored as NULL: its serial type often outlives
    // the block header, and a reading that took it for the next column's would shift them all (a
    // person's columns are mostly texts or NULL, which such a shifted reading passes).
    SCarveOptions options;
    options.Column0 = EColumn0::ReadFirst;
    PersonRowIds.clear();  // rows of the cell pass, gone with it
    if (!BeginCarve(kPersonTable, options)) return false;
    // The leaf pages of the person table, the pages of the free list (a leaf all of whose persons
    // were deleted, freed whole with their rows), and the overflow pages a chain does not fill
    // (such a page taken from the free list keeps the leaf's bytes behind the chain's end), that
    // hold a guid the index gives row ids: no other page can give such a row; every one of them
    // when persons are left to name by the search index's terms. On them the bytes of the live
    // cells, and those an overflow chain uses, are left out.
    std::vector<uint64_t> leaves;
    if (PersonRoot > 0) GetLeafPages(static_cast<uint64_t>(PersonRoot), leaves);
    SPageMap map;
    const bool mapped = !SchemaRoots.empty() && MapPages(SchemaRoots, map);
    for (uint64_t page = mapped ? map.Use.NextInRun(1) : map.Use.size(); page < map.Use.size();
         page = map.Use.NextInRun(page + 1))
        if (map.Use[page] == SPageMap::FREE ||
            (map.Use[page] == SPageMap::OVERFLOW && map.OverflowUsed[page] < PageSize))
            leaves.push_back(page);
    std::unordered_set<uint64_t> wanted;
    for (const uint64_t leaf : leaves) {
        if (KeepNamedBlockRows) {
            wanted.insert(leaf);
            continue;
        }
        if (!ReadPage(leaf)) continue;
        const std::vector<uint8_t>& bytes = PageBytes();
        bool named = false;
        ForEachGuid(bytes.data(), static_cast<uint32_t>(bytes.size()), [&](uint32_t at) {
            if (named) return;
            auto r = GuidReadings.find(std::string(reinterpret_cast<const char*>(bytes.data() + at), 36));
            named = r != GuidReadings.end() && !r->second.empty();
        });
        if (named) wanted.insert(leaf);
    }
    if (wanted.empty()) {
        CloseFile();
        return false;
    }
    SPagePass pass;
    pass.Map = mapped ? &map : nullptr;
    pass.Only = &wanted;
    ChainMap = mapped && map.Sound ? &map : nullptr;
    PersonGuidColumn = -2;
    BlockRowCells.clear();
    const bool complete = CarvePass(pass) && !StopRequested();
    if (complete) {
        NarrowByBlockRows();
        ResolveGuidRowIds();
        AddDeletedPersons();
    }
    BlockRowCells.clear();
    PersonGuidColumn = -1;
    ChainMap = nullptr;
    CloseFile();
    return complete;
}

void CAddressBook::NarrowByBlockRows()
{
    // By page, so each is read once.
    std::map<uint32_t, std::vector<std::pair<const SCarvedRow*, const SCarvedCell*>>> byPage;
    for (const SCarvedRow* row = Rows.GetHead(); row; row = row->Next)
        if (auto c = BlockRowCells.find(row); c != BlockRowCells.end())
            byPage[c->second.Page].emplace_back(row, &c->second);
    const int guidColumn = GetColumnIndex("guid");
    if (byPage.empty() || !ReadPage(1) || PageBytes().size() < 100) return;
    const uint32_t usable = static_cast<uint32_t>(PageSize - PageBytes()[20]);
    SBlockRowLead lead;
    for (const auto& [page, rows] : byPage) {
        if (StopRequested() || !ReadPage(page) || PageBytes().size() < usable) continue;
        const std::vector<uint8_t>& bytes = PageBytes();
        // The blocks of the page's chain: each begins where a freed cell began (the block takes
        // the neighbours freed after it, and new cells are taken from its end). A reading from
        // any other offset may begin among a cell's lead, which would misplace it; unless the
        // four bytes there are a block header as SQLite wrote it when that cell was freed (a
        // block since taken into one before it): its size that of the cell the lead makes, and
        // its next block behind it or none.
        for (const auto& [row, cell] : rows) {
            if (!BlockRowLead(bytes.data(), usable, cell->Offset, cell->EndOffset, *row, guidColumn, lead)) continue;
            if (!ChainBlockAt(page, cell->Offset)) {
                const uint32_t next = rawbytes::BigEndian16(bytes.data() + cell->Offset);
                const uint32_t size = rawbytes::BigEndian16(bytes.data() + cell->Offset + 2);
                if (size != lead.Length + lead.Payload ||
                    (next != 0 && (next < cell->Offset + size + 4 || next + 4 > usable)))
                    continue;
            }
            auto r = GuidReadings.find(row->Text(guidColumn));
            if (r == GuidReadings.end()) continue;
            std::vector<int64_t>& ids = r->second;
            ids.erase(std::remove_if(ids.begin(), ids.end(), [&](int64_t id) { return !LeadAllows(lead, id); }),
                      ids.end());
        }
    }
}

bool CAddressBook::BlockRowLead(const uint8_t* page, uint32_t usable, uint32_t blockStart, uint32_t blockEnd,
                                const SCarvedRow& row, int guidColumn, SBlockRowLead& lead)
{
    const int n = row.ColumnCount;
    if (guidColumn <= 0 || guidColumn >= n || blockEnd > usable || blockStart + 4 + 36 > blockEnd) return false;
    if (row.Kind(guidColumn) != KIND_TEXT || row.Sizes[guidColumn] != 36 || !row.Whole(guidColumn)) return false;
    const std::string_view guid = row.Blob(guidColumn);
    const uint8_t* from = page + blockStart + 4;
    const uint8_t* to = page + blockEnd;
    const uint8_t* found = std::search(from, to, guid.begin(), guid.end());
    if (found == to || std::search(found + 1, to, guid.begin(), guid.end()) != to) return false;
    // The serial types the columns were written with; the sizes of the values before and after
    // the guid.
    std::vector<uint8_t> header(9);
    uint64_t before = 0, after = 0;
    for (int i = 0; i < n; ++i) {
        EValueKind kind = row.Kind(i);
        if (i == 0 && kind == KIND_NONE) kind = KIND_NULL;  // its serial type under the block's header
        if (i == 0 && kind != KIND_NULL) return false;
        uint64_t type = 0;
        if (!SerialTypeOf(kind, row.Sizes[i], type)) return false;
        uint8_t b[9];
        header.insert(header.end(), b, b + PutSqliteVarint(type, b));
        if (i < guidColumn) before += row.Sizes[i];
        else if (i > guidColumn) after += row.Sizes[i];
    }
    const uint64_t types = header.size() - 9;
    uint64_t headerSize = 0;
    for (uint64_t h = 1; h <= 9 && headerSize == 0; ++h)
        if (VarintSize(h + types) == h) headerSize = h + types;
    if (headerSize == 0) return false;
    const size_t h = PutSqliteVarint(headerSize, header.data() + 9 - (headerSize - types));
    const uint8_t* expected = header.data() + 9 - h;  // the header length's varint, then the types
    const auto guidAt = static_cast<uint64_t>(found - page);
    if (guidAt < before + headerSize + blockStart + 2) return false;
    const uint64_t values = guidAt - before, end = guidAt + 36 + after;
    const uint64_t headerAt = values - headerSize;
    if (end > blockEnd || headerAt - blockStart > 18) return false;
    for (uint64_t q = std::max<uint64_t>(headerAt, blockStart + 4); q < values; ++q)
        if (page[q] != expected[q - headerAt]) return false;
    lead.Payload = headerSize + (end - values);
    lead.Length = static_cast<uint32_t>(headerAt - blockStart);
    // A payload the page could not hold whole went partly to overflow pages: its size is unknown.
    if (usable < 35 || lead.Payload > btreepage::SPayloadSplit(usable, true).MaxLocal ||
        VarintSize(lead.Payload) >= lead.Length)
        return false;
    lead.Bytes.assign(lead.Length, -1);
    for (uint32_t i = 4; i < lead.Length; ++i) lead.Bytes[i] = page[blockStart + i];
    return true;
}

bool CAddressBook::LeadAllows(const SBlockRowLead& lead, int64_t id)
{
    uint8_t bytes[18];
    size_t n = PutSqliteVarint(lead.Payload, bytes);
    n += PutSqliteVarint(static_cast<uint64_t>(id), bytes + n);
    if (n != lead.Length || lead.Bytes.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (lead.Bytes[i] >= 0 && lead.Bytes[i] != bytes[i]) return false;
    return true;
}

bool CAddressBook::IsGuidText(std::string_view text)
{
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

bool CAddressBook::IndexEntryRowIds(const uint8_t* page, uint32_t usable, const std::vector<uint8_t>& live, uint32_t at,
                                    int64_t lastRowId, std::vector<int64_t>& ids) const
{
    ids.clear();
    if (at < 4 || at + 36 > usable || live.size() < usable) return false;
    // The widths of a row id and the least row id each holds (SQLite stores an integer in the
    // fewest bytes that hold it); the widest a row id up to lastRowId may have.
    static constexpr int kWidths[] = {0, 1, 2, 3, 4, 6, 8};
    static constexpr int64_t kLeast[] = {1, 2, 0x80, 0x8000, 0x800000, 0x80000000, 0x800000000000};
    int widest = 0;
    for (int k = 0; k < 7; ++k)
        if (kLeast[k] <= lastRowId) widest = kWidths[k];
    const uint8_t* lead = page + at - 4;
    const uint32_t stored = at + 36;  // where the row id begins
    const uint32_t start = at - 4;
    // The entry's own header, still whole (a cell freed onto the end of a free block before it,
    // or left below the content area), says the width. Else a free block's header took those
    // four bytes (the next block, the block's size): SQLite takes new cells from a block's end
    // and leaves the block the rest, so the bytes behind the block's end may be a later cell's.
    // Bytes that hold neither header were written over by something else.
    const int whole = RowIdWidth(lead[3]);
    const bool wholeHeader =
        lead[1] == 3 && lead[2] == kGuidSerialType && whole >= 0 && lead[0] == kGuidEntryPayload + whole;
    uint32_t cut = UINT32_MAX;  // the entry's bytes end before this
    if (!wholeHeader) {
        const uint32_t next = rawbytes::BigEndian16(lead), size = rawbytes::BigEndian16(lead + 2);
        const bool block = size >= kGuidEntryPayload + 1 && start + size <= usable &&
                           (next == 0 || (next >= start + size + 4 && next + 4 <= usable));
        if (!block) return false;
        cut = start + size;
    }
    // A cell that begins among the row id's bytes (its whole lead, or a guid behind its four lead
    // bytes; or a live cell) was written later and took them from there on.
    for (uint32_t q = stored; q < stored + static_cast<uint32_t>(widest) && q < cut; ++q) {
        if (q + 4 > usable) break;
        const int width = RowIdWidth(page[q + 3]);
        if (live[q] ||
            (page[q + 1] == 3 && page[q + 2] == kGuidSerialType && width >= 0 &&
             page[q] == kGuidEntryPayload + width) ||
            (q + 40 <= usable && IsGuidText(std::string_view(reinterpret_cast<const char*>(page + q + 4), 36)))) {
            cut = q;
            break;
        }
    }
    for (int k = 0; k < 7; ++k) {
        const int width = kWidths[k];
        if ((wholeHeader && width != whole) || width > widest || stored + width > usable) continue;
        const uint32_t end = stored + static_cast<uint32_t>(width);
        if (end <= cut) {
            const int64_t id = StoredInteger(page + stored, width);
            if (!NarrowestRowId(id, width) || id > lastRowId || LivePersonIds.count(id)) continue;
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
            continue;
        }
        // The row id of this width ran past the entry's bytes: those left begin it. When some row
        // id this width holds begins so, that row id is lost, and with it what the entry says.
        const uint32_t known = cut > stored ? cut - stored : 0;
        if (known > 0 && (page[stored] & 0x80) != 0) continue;  // a negative number
        uint64_t prefix = 0;
        for (uint32_t i = 0; i < known; ++i) prefix = (prefix << 8) | page[stored + i];
        const uint32_t unknownBits = 8 * (static_cast<uint32_t>(width) - known);
        // (The shift is taken only below 48 bits: a row id of eight unknown bytes would shift by 64.)
        if (unknownBits >= 48 || static_cast<int64_t>(prefix << unknownBits) <= lastRowId) {
            ids.clear();
            return false;
        }
    }
    return true;
}

bool CAddressBook::ReadGuidIndex(const CReadOnlyDb& db)
{
    GuidReadings.clear();
    SchemaRoots.clear();
    PersonRoot = 0;
    int64_t lastRowId = INT64_MAX;
    int64_t root = 0;
    bool sequenceRead = false;
    {
        if (!db.IsOpen()) return false;
        const std::string index = GuidIndexName(db);
        // The roots of every tree, for the map of the file's pages the free-block pass leaves the
        // live bytes out by.
        CRecordList<STableInfo> tables;
        if (GetTableList(db, tables, &SchemaRoots) < 0) SchemaRoots.clear();
        for (const STableInfo* t = tables.GetHead(); t; t = t->Next)
            if (t->Name == kPersonTable) PersonRoot = t->RootPage;
        if (index.empty()) return false;
        CStatement rootOf(db, "SELECT rootpage FROM sqlite_master WHERE type='index' AND name=?1");
        if (!rootOf.IsReady()) return false;
        sqlite3_bind_text(rootOf.Handle(), 1, index.data(), static_cast<int>(index.size()), SQLITE_TRANSIENT);
        if (rootOf.Step() && sqlite3_column_type(rootOf.Handle(), 0) == SQLITE_INTEGER)
            root = sqlite3_column_int64(rootOf.Handle(), 0);
        // Every live person's guid: a stale entry of one names no deleted person. When SQL cannot
        // read the table, those of its live cells.
        if (!LiveGuidsRead) {
            CStatement guids(db, "SELECT guid FROM " + QuoteIdentifier(kPersonTable));
            while (guids.Step())
                if (sqlite3_column_type(guids.Handle(), 0) == SQLITE_TEXT)
                    LiveGuids.emplace(reinterpret_cast<const char*>(sqlite3_column_text(guids.Handle(), 0)));
            if (!guids.Done()) return false;
            LiveGuidsRead = true;
        }
        // The largest row id the table ever gave (AUTOINCREMENT keeps it).
        CStatement sequence(db, "SELECT seq FROM sqlite_sequence WHERE name=?1");
        if (sequence.IsReady()) {
            sqlite3_bind_text(sequence.Handle(), 1, kPersonTable, -1, SQLITE_STATIC);
            if (sequence.Step()) {
                if (sqlite3_column_type(sequence.Handle(), 0) == SQLITE_INTEGER)
                    lastRowId = sqlite3_column_int64(sequence.Handle(), 0);
                sequenceRead = true;
            } else {
                sequenceRead = sequence.Done();
            }
        }
    }
    if (!sequenceRead) {
        // SQL could not read the sequences: the live cells of their table.
        UnreadTables.emplace(DbPath, kSequenceTable);
        ReadLiveCells(kSequenceTable, [&](const SCarvedRow& r, const SCarvedCell&) {
            const CCellValues row(r, {GetColumnIndex("name"), GetColumnIndex("seq")});
            std::string name;
            int64_t seq = 0;
            if (row.Text(0, name) && name == kPersonTable && row.Integer(1, seq))
                lastRowId = lastRowId == INT64_MAX ? seq : std::max(lastRowId, seq);
        });
    }
    Reset();
    if (root <= 0 || !OpenFile(DbPath) || !ReadPage(1)) {
        Reset();
        return false;
    }
    const uint32_t usable = static_cast<uint32_t>(PageSize - PageBytes()[20]);
    std::vector<uint64_t> leaves;
    GetLeafPages(static_cast<uint64_t>(root), leaves);
    // Per guid the row ids every entry of it leaves possible.
    std::unordered_map<std::string, std::vector<int64_t>> readings;
    std::vector<std::pair<uint32_t, uint32_t>> cells;
    std::vector<uint8_t> live;
    std::vector<int64_t> ids;
    for (const uint64_t leaf : leaves) {
        if (StopRequested()) break;
        if (leaf == 1 || !ReadPage(leaf)) continue;
        const uint8_t* page = PageBytes().data();
        if (page[0] != btreepage::LEAF_INDEX || !GetLiveCellExtents(leaf, cells, nullptr, page)) continue;
        live.assign(usable + 1, 0);
        for (const auto& [first, end] : cells)
            for (uint32_t b = first; b < end && b < usable; ++b) live[b] = 1;
        ForEachGuid(page, usable, [&](uint32_t at) {
            if (at < 4 || std::any_of(live.begin() + (at - 4), live.begin() + (at + 36), [](uint8_t b) { return b; }))
                return;
            std::string guid(reinterpret_cast<const char*>(page + at), 36);
            if (LiveGuids.count(guid)) return;
            // An entry whose row id a later cell took says nothing.
            if (!IndexEntryRowIds(page, usable, live, at, lastRowId, ids)) return;
            auto [it, added] = readings.emplace(std::move(guid), ids);
            if (!added) {
                std::vector<int64_t>& both = it->second;
                both.erase(
                    std::remove_if(both.begin(), both.end(),
                                   [&](int64_t id) { return std::find(ids.begin(), ids.end(), id) == ids.end(); }),
                    both.end());
            }
        });
    }
    Reset();
    GuidReadings = std::move(readings);
    return true;
}

void CAddressBook::ResolveGuidRowIds()
{
    GuidRowIds.clear();
    // A row id belongs to one guid. The cells of deleted persons that kept their row ids say
    // whose (two cells of one row id or one guid that disagree say nothing of either).
    std::unordered_map<int64_t, std::string> owner;
    std::unordered_map<std::string, int64_t> rowIdOf;
    std::unordered_set<int64_t> disputed;
    std::unordered_set<std::string> doubtful;
    for (const auto& [id, guid] : CellGuids) {
        auto [o, newId] = owner.emplace(id, guid);
        if (!newId && o->second != guid) disputed.insert(id);
        auto [r, newGuid] = rowIdOf.emplace(guid, id);
        if (!newGuid && r->second != id) doubtful.insert(guid);
    }
    for (const int64_t id : disputed) owner.erase(id);
    for (const std::string& guid : doubtful) rowIdOf.erase(guid);
    // An entry's reading of a row id whose cell names another guid is not this guid's; a guid
    // whose cell names its row id keeps that reading alone (none when the index does not allow
    // it). Then, round by round, a guid left with one row id owns it, and that row id is no other
    // guid's; two guids left with the same one only own it neither.
    std::unordered_map<std::string, std::vector<int64_t>> readings = GuidReadings;
    for (auto& [guid, ids] : readings) {
        if (doubtful.count(guid)) {
            ids.clear();
            continue;
        }
        if (auto r = rowIdOf.find(guid); r != rowIdOf.end()) {
            const bool allowed = std::find(ids.begin(), ids.end(), r->second) != ids.end();
            ids.assign(allowed ? 1 : 0, r->second);
        }
    }
    const std::unordered_map<std::string, std::vector<int64_t>> first = readings;
    for (bool changed = true; changed;) {
        changed = false;
        std::unordered_map<int64_t, int> sole;
        for (const auto& [guid, ids] : readings)
            if (ids.size() == 1) ++sole[ids[0]];
        for (const auto& [id, count] : sole) {
            if (count > 1) changed = disputed.insert(id).second || changed;
        }
        for (const auto& [guid, ids] : readings)
            if (ids.size() == 1 && sole[ids[0]] == 1) changed = owner.emplace(ids[0], guid).second || changed;
        for (auto& [guid, ids] : readings) {
            const size_t before = ids.size();
            ids.erase(std::remove_if(ids.begin(), ids.end(),
                                     [&, &own = guid](int64_t id) {
                                         auto o = owner.find(id);
                                         return (o != owner.end() && o->second != own) || disputed.count(id);
                                     }),
                      ids.end());
            changed = changed || ids.size() != before;
        }
    }
    // A guid that had readings and lost them all contradicts the guids that took them: none of
    // those is trusted.
    std::unordered_set<std::string> contradicted;
    for (const auto& [guid, ids] : readings) {
        if (!ids.empty()) continue;
        for (const int64_t id : first.at(guid))
            if (auto o = owner.find(id); o != owner.end()) contradicted.insert(o->second);
    }
    for (const auto& [guid, ids] : readings) {
        if (ids.size() != 1 || contradicted.count(guid)) continue;
        if (auto o = owner.find(ids[0]); o != owner.end() && o->second == guid) GuidRowIds.emplace(guid, ids[0]);
    }
}

bool CAddressBook::ReadSearchTerms(const CReadOnlyDb& db)
{
    SearchKeys.clear();
    NamesByKey.clear();
    TermChars.clear();
    if (!db.IsOpen() || !db.HasTable(kSearchSegmentDir) || !db.HasTable(kSearchSegments)) return false;
    uint64_t firstColumn = 0, lastColumn = 0;
    std::vector<SSegment> segments;
    if (!NameColumnNumbers(db, firstColumn, lastColumn) || !ReadSegments(db, segments)) return false;
    // The name columns' terms of the docids of no live person, by docid and segment.
    std::vector<std::string> terms;  // case folded
    std::unordered_map<int64_t, std::map<size_t, std::vector<STermAt>>> found;
    TermChars.assign(0x110000 / 8, 0);
    // The longest term read, in bytes; a name term not read leaves its docid without a key.
    constexpr size_t kLongestTerm = 256;
    std::string folded;
    const std::string* termText = nullptr;
    int64_t term = -1;
    int64_t lastDocid = 0;
    bool lastLive = true;
    size_t segment = 0;
    auto readLeaf = [&](std::string_view node) {
        ForEachLeafTerm(
            node,
            [&](const std::string& text) {
                // A term longer than any word of a name is passed over: terms that share a long
                // prefix would cost its length each.
                termText = &text;
                term = text.size() <= kLongestTerm && ForEachCodePoint(text,
                                                                       [&](uint32_t cp) {
                                                                           cp = FoldCase(cp);
                                                                           TermChars[cp >> 3] |=
                                                                               static_cast<uint8_t>(1 << (cp & 7));
                                                                       })
                           ? int64_t(-1)
                           : int64_t(kUnreadTerm);
                return true;
            },
            [&](int64_t docid, uint64_t column, uint64_t position) {
                if (docid != lastDocid) {
                    lastDocid = docid;
                    lastLive = docid <= 0 || LivePersonIds.count(docid);
                }
                if (lastLive) return;
                // A segment holding the docid without a name holds no name of it.
                if (column != firstColumn && column != lastColumn) {
                    found[docid][segment];
                    return;
                }
                if (term == -1) {
                    FoldedText(*termText, folded);
                    term = static_cast<int64_t>(terms.size());
                    terms.push_back(folded);
                }
                found[docid][segment].push_back({column, position, static_cast<uint32_t>(term)});
            });
    };
    CStatement blocks(db, "SELECT block FROM " + QuoteIdentifier(kSearchSegments) + " WHERE blockid BETWEEN ?1 AND ?2");
    for (; segment < segments.size(); ++segment) {
        if (StopRequested()) return false;
        const SSegment& s = segments[segment];
        if (s.FirstLeaf == 0) {
            readLeaf(s.Root);
            continue;
        }
        if (!blocks.IsReady() || s.LastLeaf < s.FirstLeaf) continue;
        sqlite3_reset(blocks.Handle());
        sqlite3_bind_int64(blocks.Handle(), 1, s.FirstLeaf);
        sqlite3_bind_int64(blocks.Handle(), 2, s.LastLeaf);
        while (blocks.Step()) {
            const void* node = sqlite3_column_blob(blocks.Handle(), 0);
            const int size = sqlite3_column_bytes(blocks.Handle(), 0);
            if (node && size > 0) readLeaf(std::string_view(static_cast<const char*>(node), size));
        }
        if (!blocks.Done()) return false;
    }
    // The separators of a key are in no term.
    for (uint32_t c = 0; c < 0x20; ++c) TermChars[c >> 3] &= static_cast<uint8_t>(~(1 << (c & 7)));
    // A docid's key: the first name's terms, then the last name's, each in position order from
    // 0 on, as the newest segment that holds the docid gives them (a person renamed before being
    // deleted has the older name in older segments). None for a docid of no name.
    std::string key;
    for (auto& [docid, bySegment] : found) {
        std::vector<STermAt>& list = bySegment.begin()->second;
        std::sort(list.begin(), list.end(), [&](const STermAt& a, const STermAt& b) {
            return std::make_tuple(a.Column != firstColumn, a.Position) <
                   std::make_tuple(b.Column != firstColumn, b.Position);
        });
        key.clear();
        uint64_t expected = 0;
        bool inFirst = true, gapless = true;
        for (const STermAt& t : list) {
            if (inFirst && t.Column != firstColumn) {
                inFirst = false;
                expected = 0;
                key += kColumnSeparator;
            }
            if (t.Position != expected++ || t.Term == kUnreadTerm) {
                gapless = false;
                break;
            }
            if (expected > 1) key += kTermSeparator;
            key += terms[t.Term];
        }
        if (inFirst) key += kColumnSeparator;
        if (gapless && key.size() > 1) SearchKeys.emplace(docid, key);
    }
    return true;
}

bool CAddressBook::SearchKeyOf(std::string_view first, std::string_view last, std::string& key) const
{
    key.clear();
    if (TermChars.empty()) return false;
    for (int column = 0; column < 2; ++column) {
        bool inTerm = false;
        int count = 0;
        const bool valid = ForEachCodePoint(column == 0 ? first : last, [&](uint32_t cp) {
            cp = FoldCase(cp);
            if (!((TermChars[cp >> 3] >> (cp & 7)) & 1)) {
                inTerm = false;
                return;
            }
            if (!inTerm && count++ > 0) key += kTermSeparator;
            inTerm = true;
            rawbytes::AppendUtf8(key, cp);
        });
        if (!valid) return false;
        if (column == 0) key += kColumnSeparator;
    }
    // A name of no term has no key.
    return key.size() > 1;
}

bool CAddressBook::SearchTermsUnnamed() const
{
    return std::any_of(SearchKeys.begin(), SearchKeys.end(),
                       [&](const auto& k) { return !DeletedNames.count(k.first); });
}

void CAddressBook::NameBySearchTerms()
{
    for (const auto& [docid, key] : SearchKeys) {
        if (DeletedNames.count(docid)) continue;
        auto name = NamesByKey.find(key);
        if (name != NamesByKey.end() && !name->second.empty()) DeletedNames.emplace(docid, name->second);
    }
}

bool CAddressBook::HoldsCjk(std::string_view text)
{
    // The code points of the text's valid beginning.
    return !WhileCodePoints(text.substr(0, ValidUtf8Length(text)), [](uint32_t cp) {
        const bool cjk = (cp >= 0x1100 && cp <= 0x11FF) ||  // Hangul jamo
                         (cp >= 0x2E80 && cp <= 0x2FDF) ||  // CJK and Kangxi radicals
                         (cp >= 0x3040 && cp <= 0x31FF) ||  // kana, bopomofo, Hangul compatibility jamo
                         (cp >= 0x3400 && cp <= 0x4DBF) ||  // CJK extension A
                         (cp >= 0x4E00 && cp <= 0x9FFF) ||  // CJK unified ideographs
                         (cp >= 0xA960 && cp <= 0xA97F) ||  // Hangul jamo extended A
                         (cp >= 0xAC00 && cp <= 0xD7FF) ||  // Hangul syllables and jamo extended B
                         (cp >= 0xF900 && cp <= 0xFAFF) ||  // CJK compatibility ideographs
                         (cp >= 0xFF65 && cp <= 0xFFDC) ||  // halfwidth katakana and Hangul
                         (cp >= 0x20000 && cp <= 0x3134F);  // CJK extensions B to G
        return !cjk;
    });
}
