// The shared reading of b-tree pages (PageDecoding.h): a file SQLite wrote reads back through it
// as SQL reads it (every row once, in order, its payload split and its values as stored), and the
// readers keep within the bytes given and end on trees that point anywhere.
#include "PageDecoding.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "DbBuilder.h"
#include "ReadOnlyDb.h"

namespace {

namespace fs = std::filesystem;
using namespace btreepage;

struct SRow {
    int64_t N = 0;
    std::string V;
};

// A row of t(id INTEGER PRIMARY KEY, n INTEGER, v TEXT) read from a leaf cell's payload; false when
// the record does not decode. Only a payload the page keeps whole gives its text.
bool DecodeRow(const uint8_t* page, const SCell& cell, SRow& row)
{
    uint64_t headerLength = 0;
    const int m = rawbytes::SqliteVarint(page + cell.PayloadAt, static_cast<int>(cell.Local), headerLength);
    EValueKind kinds[3];
    uint64_t sizes[3], total = 0;
    const uint64_t end = cell.PayloadAt + headerLength;
    if (m <= 0 || ReadSerialTypes(page, end, cell.PayloadAt + m, 3, kinds, sizes, total) != end) return false;
    if (kinds[0] != KIND_NULL || kinds[2] != KIND_TEXT || headerLength + total != cell.Payload) return false;
    row.N = IntegerValue(kinds[1], page + end, sizes[1]);
    if (!cell.Spills) row.V.assign(reinterpret_cast<const char*>(page + end + sizes[1]), sizes[2]);
    return true;
}

TEST(PageDecoding, ReadsEveryRowAndIndexEntryOfATreeSqliteWrote)
{
    const fs::path dir = fs::path(testing::TempDir()) / ("iosr_page_decoding_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "t.db").string();
    // 512-byte pages: three levels; values of every integer width and sign; texts that spill.
    DbBuilder db = DbBuilder::FromSql(
        path, "CREATE TABLE t(id INTEGER PRIMARY KEY, n INTEGER, v TEXT); CREATE INDEX tv ON t(v);", {.pageSize = 512});
    db.Exec("WITH RECURSIVE x(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM x LIMIT 1500) "
            "INSERT INTO t(n, v) SELECT CASE i % 6 WHEN 0 THEN -i WHEN 1 THEN i * 1000003 WHEN 2 THEN -(i << 40) "
            "WHEN 3 THEN i % 2 WHEN 4 THEN 127 ELSE -129 END, "
            "CASE WHEN i % 97 = 0 THEN printf('%.900c', 'x') || i ELSE 'value ' || i END FROM x");
    const uint32_t root = db.RootPage("t"), indexRoot = db.RootPage("tv");
    db.Close();
    std::map<int64_t, SRow> expected;
    {
        CReadOnlyDb sql(path);
        ASSERT_TRUE(sql.IsOpen());
        CStatement rows(sql, "SELECT id, n, v FROM t ORDER BY id");
        while (rows.Step())
            expected[sqlite3_column_int64(rows.Handle(), 0)] = {
                sqlite3_column_int64(rows.Handle(), 1),
                reinterpret_cast<const char*>(sqlite3_column_text(rows.Handle(), 2))};
    }
    const Blob file = dbfile::ReadFile(path);
    const uint32_t size = 512, pages = static_cast<uint32_t>(file.size() / size);
    const SPayloadSplit tableSplit(size, true), indexSplit(size, false);
    CPageSet seen;

    std::vector<int64_t> ids;
    int spilled = 0, depth = 0;
    ASSERT_TRUE(WalkTree(
        root, pages, seen,
        [&](uint64_t page, int level, std::vector<uint64_t>& children) {
            const uint8_t* p = file.data() + (page - 1) * size;
            SPageHeader h;
            EXPECT_TRUE(ReadHeader(p, size, HeaderOffset(page), h) && h.PointersFit);
            depth = std::max(depth, level);
            if (h.Interior()) {
                AppendChildren(p, size, h, children);
                return true;
            }
            for (uint32_t i = 0; i < h.Cells; ++i) {
                SCell cell;
                SRow row;
                EXPECT_TRUE(ReadCell<LEAF_TABLE>(p, size, tableSplit, CellPointer(p, h, i), cell));
                EXPECT_LE(cell.End, size);
                EXPECT_TRUE(DecodeRow(p, cell, row)) << "row " << cell.RowId;
                const SRow& want = expected[static_cast<int64_t>(cell.RowId)];
                EXPECT_EQ(row.N, want.N) << "row " << cell.RowId;
                EXPECT_EQ(cell.Spills, want.V.size() > 500) << "row " << cell.RowId;
                if (!cell.Spills) {
                    EXPECT_EQ(row.V, want.V);
                }
                spilled += cell.Spills;
                ids.push_back(static_cast<int64_t>(cell.RowId));
            }
            return true;
        },
        [](uint64_t child) {
            ADD_FAILURE() << "child " << child << " refused in a sound tree";
            return true;
        }));
    EXPECT_EQ(depth, 3);
    EXPECT_EQ(spilled, 15);
    std::vector<int64_t> all;
    for (const auto& [id, row] : expected) all.push_back(id);
    EXPECT_EQ(ids, all);  // every row once, in the tree's order

    // The index holds an entry a row, on its leaves and (one a child) on its interior pages.
    size_t entries = 0;
    ASSERT_TRUE(WalkTree(
        indexRoot, pages, seen,
        [&](uint64_t page, int, std::vector<uint64_t>& children) {
            const uint8_t* p = file.data() + (page - 1) * size;
            SPageHeader h;
            EXPECT_TRUE(ReadHeader(p, size, 0, h));
            for (uint32_t i = 0; i < h.Cells; ++i) {
                SCell cell;
                const bool read = h.Leaf() ? ReadCell<LEAF_INDEX>(p, size, indexSplit, CellPointer(p, h, i), cell)
                                           : ReadCell<INTERIOR_INDEX>(p, size, indexSplit, CellPointer(p, h, i), cell);
                EXPECT_TRUE(read && cell.End <= size && cell.Local <= indexSplit.MaxLocal);
                ++entries;
            }
            if (h.Interior()) AppendChildren(p, size, h, children);
            return true;
        },
        [](uint64_t) { return false; }));
    EXPECT_EQ(entries, expected.size());
    fs::remove_all(dir);
}

TEST(PageDecoding, TreeWalksReachEveryPageOnceHoweverThePagesPoint)
{
    // Pages 1..6 of a file, each with the children its interior page names.
    struct SCase {
        const char* Name;
        std::map<uint64_t, std::vector<uint64_t>> Children;
        std::vector<uint64_t> Visited, Refused;
    };
    const SCase cases[] = {
        {"sound", {{1, {2, 3}}, {2, {4, 5}}, {3, {6}}}, {1, 2, 4, 5, 3, 6}, {}},
        {"cycle to the root", {{1, {2}}, {2, {3, 1}}}, {1, 2, 3}, {1}},
        {"child under two parents", {{1, {2, 3}}, {2, {4}}, {3, {4, 5}}}, {1, 2, 4, 3, 5}, {4}},
        {"child repeated", {{1, {2, 2, 2}}}, {1, 2}, {2, 2}},
        {"children outside the file", {{1, {0, 7, 1000000, 2}}}, {1, 2}, {0, 7, 1000000}},
        {"self as child", {{1, {1, 1}}}, {1}, {1, 1}},
    };
    for (const SCase& c : cases) {
        CPageSet seen;
        std::vector<uint64_t> visited, refused;
        const bool whole = WalkTree(
            1, 6, seen,
            [&](uint64_t page, int, std::vector<uint64_t>& children) {
                visited.push_back(page);
                if (auto it = c.Children.find(page); it != c.Children.end())
                    children.insert(children.end(), it->second.begin(), it->second.end());
                return true;
            },
            [&](uint64_t child) {
                refused.push_back(child);
                return true;
            });
        EXPECT_TRUE(whole) << c.Name;
        EXPECT_EQ(visited, c.Visited) << c.Name;
        EXPECT_EQ(refused, c.Refused) << c.Name;
    }
    // A refusal that ends the walk ends it there; so does a page that cannot be read.
    CPageSet seen;
    int reads = 0;
    EXPECT_FALSE(WalkTree(
        1, 6, seen,
        [&](uint64_t, int, std::vector<uint64_t>& children) {
            ++reads;
            children.assign({1, 2});
            return true;
        },
        [](uint64_t) { return false; }));
    EXPECT_EQ(reads, 1);
    EXPECT_FALSE(WalkTree(
        0, 6, seen, [](uint64_t, int, std::vector<uint64_t>&) { return true; }, [](uint64_t) { return false; }));
    // The depth given is the page's level, the root's 1: a chain of 1,000 interior pages is read
    // only as deep as the reader goes on.
    int deepest = 0;
    EXPECT_TRUE(WalkTree(
        1, 1000, seen,
        [&](uint64_t page, int depth, std::vector<uint64_t>& children) {
            deepest = std::max(deepest, depth);
            EXPECT_EQ(static_cast<int>(page), depth);
            if (depth < 32) children.push_back(page + 1);
            return true;
        },
        [](uint64_t) { return false; }));
    EXPECT_EQ(deepest, 32);
}

TEST(PageDecoding, ReadersKeepWithinTheBytesGiven)
{
    // A header whose cell count runs the pointer array past the page.
    Blob page(512, 0);
    page[0] = LEAF_TABLE;
    page[3] = 0x01;  // 256 cells: 8 + 512 bytes
    SPageHeader h;
    ASSERT_TRUE(ReadHeader(page.data(), 512, 0, h));
    EXPECT_FALSE(h.PointersFit);
    EXPECT_EQ(h.PointersEnd, 512u);
    EXPECT_EQ(h.ContentStartWithin(512), 512u);  // 0: 65536
    page[3] = 0;
    page[4] = 252;  // 8 + 504 bytes: fits
    ASSERT_TRUE(ReadHeader(page.data(), 512, 0, h));
    EXPECT_TRUE(h.PointersFit);
    EXPECT_EQ(h.PointersEnd, 512u);
    // No b-tree page, or a header past the bytes.
    page[0] = 7;
    EXPECT_FALSE(ReadHeader(page.data(), 512, 0, h));
    page[501] = LEAF_TABLE;
    EXPECT_FALSE(ReadHeader(page.data(), 512, 501, h));

    // An interior cell whose child page number would run past the page gives child 0.
    page.assign(512, 0);
    page[0] = INTERIOR_TABLE;
    page[4] = 2;
    page[12] = 0x01, page[13] = 0xFD;  // cell at 509: three bytes left
    page[14] = 0x01, page[15] = 0x00;  // cell at 256
    page[256 + 3] = 9;
    page[11] = 4;  // right-most child
    ASSERT_TRUE(ReadHeader(page.data(), 512, 0, h));
    std::vector<uint64_t> children;
    AppendChildren(page.data(), 512, h, children);
    EXPECT_EQ(children, (std::vector<uint64_t>{0, 9, 4}));

    // Varints that do not end within the limit; a payload that spills; a record header with a
    // reserved serial type, or values larger than allowed.
    const SPayloadSplit split(512, true);
    const uint8_t cut[] = {0x81, 0x81, 0x81};
    SCell cell;
    EXPECT_FALSE(ReadCell<LEAF_TABLE>(cut, 3, split, 0, cell));
    EXPECT_FALSE(ReadCell<LEAF_TABLE>(cut, 3, split, 3, cell));
    const uint8_t lead[] = {0x84, 0x00, 0x05, 0x02};  // payload 512, row id 5
    ASSERT_TRUE(ReadCell<LEAF_TABLE>(lead, 4, split, 0, cell));
    EXPECT_EQ(cell.Payload, 512u);
    EXPECT_TRUE(cell.Spills);
    EXPECT_EQ(cell.Local, split.Local(512));
    EXPECT_LE(cell.Local, split.MaxLocal);
    EXPECT_EQ(cell.End, 3 + cell.Local + 4);
    EXPECT_EQ(split.Local(split.MaxLocal), split.MaxLocal);

    EValueKind kinds[3];
    uint64_t sizes[3], total = 0;
    const uint8_t types[] = {0x01, 0x0A, 0x0D, 0x81, 0x00, 0x06};
    EXPECT_EQ(ReadSerialTypes(types, 6, 0, 3, kinds, sizes, total), 0u);  // 10: reserved
    EXPECT_EQ(ReadSerialTypes(types, 6, 2, 3, kinds, sizes, total), 6u);  // 13, 128, 6
    EXPECT_EQ(total, 0u + 58 + 8);
    EXPECT_EQ(ReadSerialTypes(types, 6, 2, 3, kinds, sizes, total, 60), 0u);  // past 60 bytes
    EXPECT_EQ(ReadSerialTypes(types, 5, 2, 3, kinds, sizes, total), 0u);      // cut by the limit
    EXPECT_EQ(ReadSerialTypes(types, 6, 6, 1, kinds, sizes, total), 0u);      // at the limit
}

TEST(PageDecoding, PageSizeOfTheHeaderIsOneSqliteWrites)
{
    // Stored value of bytes 16-17, then the size every raw reader takes (0: not a database's).
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 0},         {1, 65536}, {256, 0},     {511, 0},
                                                   {512, 512},     {1000, 0},  {1024, 1024}, {4096, 4096},
                                                   {32768, 32768}, {49152, 0}, {65535, 0}};
    for (const auto& [stored, size] : cases) {
        uint8_t header[100] = {0};
        header[16] = static_cast<uint8_t>(stored >> 8);
        header[17] = static_cast<uint8_t>(stored);
        EXPECT_EQ(HeaderPageSize(header), size) << stored;
    }
}

TEST(PageDecoding, IntegerValuesOfEveryWidth)
{
    struct SCase {
        EValueKind Kind;
        Blob Bytes;
        int64_t Value;
    };
    const SCase cases[] = {
        {KIND_INT8, {0x7F}, 127},
        {KIND_INT8, {0x80}, -128},
        {KIND_INT16, {0xFF, 0x7F}, -129},
        {KIND_INT24, {0x80, 0x00, 0x00}, -8388608},
        {KIND_INT32, {0x7F, 0xFF, 0xFF, 0xFF}, 2147483647},
        {KIND_INT48, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, -2},
        {KIND_INT64, {0x80, 0, 0, 0, 0, 0, 0, 0}, INT64_MIN},
        {KIND_ONE, {}, 1},
        {KIND_ZERO, {}, 0},
        {KIND_NULL, {}, 0},
        {KIND_TEXT, {0x41}, 0},
        {KIND_REAL, {0x40, 0, 0, 0, 0, 0, 0, 0}, 0},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(IntegerValue(c.Kind, c.Bytes.data(), c.Bytes.size()), c.Value) << "kind " << c.Kind;
}

}  // namespace
