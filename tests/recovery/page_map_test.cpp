// The live bytes of b-tree pages, the map of what each page of a file is, and tree walks over
// damaged trees: checked against SQLite's own page statistics (dbstat).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>

#include "CarveTestUtil.h"

using namespace carvetest;

namespace {

using Reader = COpenCarver;

struct SStat {
    std::string Type;  // "internal", "leaf", "overflow"
    int64_t Unused = 0;
};

// dbstat of every page of the file but page 1.
std::map<uint32_t, SStat> PageStats(DbBuilder& db)
{
    std::map<uint32_t, SStat> out;
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db.Handle(), "SELECT pageno, pagetype, unused FROM dbstat WHERE pageno > 1", -1, &s,
                                 nullptr),
              SQLITE_OK);
    while (sqlite3_step(s) == SQLITE_ROW)
        out[static_cast<uint32_t>(sqlite3_column_int64(s, 0))] = {
            reinterpret_cast<const char*>(sqlite3_column_text(s, 1)), sqlite3_column_int64(s, 2)};
    sqlite3_finalize(s);
    return out;
}

// A table with an index, rows of many sizes (some overflow 1024-byte pages), some deleted.
DbBuilder MakeDb(const std::string& path)
{
    DbBuilder db = DbBuilder::FromSql(path,
                                      "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT, w BLOB);"
                                      "CREATE INDEX t_v ON t(v);"
                                      "CREATE TABLE u(k TEXT PRIMARY KEY, n INT) WITHOUT ROWID;",
                                      {.pageSize = 1024});
    db.Exec("BEGIN");
    for (int i = 0; i < 400; ++i) {
        const std::string v = "value " + std::to_string(i) + std::string(static_cast<size_t>(i * 37 % 300), 'v');
        const Blob w(static_cast<size_t>(i % 23 == 0 ? 3000 + i : i % 50), static_cast<uint8_t>(i));
        db.Insert("t", {{"v", v}, {"w", w}});
        db.Insert("u", {{"k", "key " + std::to_string(i) + std::string(static_cast<size_t>(i % 700), 'k')}, {"n", i}});
    }
    db.Exec("COMMIT");
    db.Delete("t", "id % 5 = 0 OR id BETWEEN 100 AND 200");
    return db;
}

void WriteFile(const std::string& path, const Blob& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void Put32(Blob& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

void Put16(Blob& b, size_t at, uint16_t v)
{
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}

// The map of the file made as a small file's (the walk reads the pages it meets) and as a large
// file's (every page read ahead on four threads): the two agree in every part.
SPageMap MapBothWays(Reader& r, const std::vector<uint64_t>& roots)
{
    SPageMap walked, ahead;
    r.CarveThreads = 1;
    EXPECT_TRUE(r.MapPages(roots, walked));
    r.CarveThreads = 4;
    const uint64_t large = r.PagesReadAhead;
    r.PagesReadAhead = 1;
    EXPECT_TRUE(r.MapPages(roots, ahead));
    r.PagesReadAhead = large;
    r.CarveThreads = 0;
    EXPECT_EQ(walked.Use, ahead.Use);
    EXPECT_EQ(walked.OverflowUsed, ahead.OverflowUsed);
    EXPECT_EQ(walked.Root, ahead.Root);
    EXPECT_EQ(walked.Holder, ahead.Holder);
    EXPECT_EQ(walked.Trunk, ahead.Trunk);
    EXPECT_EQ(walked.Sound, ahead.Sound);
    return ahead;
}

}  // namespace

TEST(PageMap, LiveBytesOfEveryPageKindAreWhatSQLiteUses)
{
    TempDir dir;
    DbBuilder db = MakeDb(dir.File("t.db"));
    const std::map<uint32_t, SStat> stats = PageStats(db);
    const std::set<uint32_t> freePages = FreeListPages(db.Path());
    db.Close();

    Reader r;
    ASSERT_TRUE(r.OpenFile(dir.File("t.db")));
    CRecordList<STableInfo> tables;
    std::vector<uint64_t> roots;
    ASSERT_EQ(r.GetTableList(CReadOnlyDb(dir.File("t.db")), tables, &roots), 2);
    EXPECT_EQ(roots.size(), 3u);  // two tables and the index
    const SPageMap map = MapBothWays(r, roots);
    ASSERT_EQ(map.Use.size(), r.PageCount + 1);
    EXPECT_TRUE(map.Sound);
    for (uint64_t p = 1; p <= r.PageCount; ++p) {
        const bool used = map.Use[p] == SPageMap::TREE || map.Use[p] == SPageMap::OVERFLOW;
        EXPECT_EQ(map.Root[p] != 0, used) << p;
        if (used && p > 1) {
            EXPECT_NE(std::find(roots.begin(), roots.end(), map.Root[p]), roots.end()) << p;
        }
    }

    std::map<std::string, int> kinds;
    for (const auto& [page, stat] : stats) {
        SCOPED_TRACE("page " + std::to_string(page) + " " + stat.Type);
        ++kinds[stat.Type];
        if (stat.Type == "overflow") {
            EXPECT_EQ(map.Use[page], SPageMap::OVERFLOW);
            EXPECT_EQ(map.OverflowUsed[page], r.PageSize - static_cast<uint64_t>(stat.Unused));
            continue;
        }
        EXPECT_EQ(map.Use[page], SPageMap::TREE);
        std::vector<std::pair<uint32_t, uint32_t>> cells;
        ASSERT_TRUE(r.GetLiveCellExtents(page, cells));
        std::sort(cells.begin(), cells.end());
        uint64_t used = 0;
        for (size_t i = 0; i < cells.size(); ++i) {
            EXPECT_LT(cells[i].first, cells[i].second);
            EXPECT_LE(cells[i].second, r.PageSize);
            if (i > 0) {
                EXPECT_LE(cells[i - 1].second, cells[i].first);  // no two overlap
            }
            used += cells[i].second - cells[i].first;
        }
        EXPECT_EQ(used, r.PageSize - static_cast<uint64_t>(stat.Unused));
    }
    // Every kind of page took part: interior and leaf pages of tables and indexes, overflow pages.
    EXPECT_GT(kinds["internal"], 2);
    EXPECT_GT(kinds["leaf"], 10);
    EXPECT_GT(kinds["overflow"], 5);
    ASSERT_FALSE(freePages.empty());
    for (uint32_t p : freePages) EXPECT_EQ(map.Use[p], SPageMap::FREE) << p;
    // Page 1 holds the schema; nothing is left unknown in a sound file.
    EXPECT_EQ(map.Use[1], SPageMap::TREE);
    for (uint64_t p = 1; p <= r.PageCount; ++p) EXPECT_NE(map.Use[p], SPageMap::UNKNOWN) << p;
}

// A leaf page's cells as its pointers name them, in pointer order after the header: a pointer past
// the page, or to a cell that would run past it, names none; the extents of the page's other
// cells stay whole and in their places, of an interior page's cells too.
TEST(PageMap, CellsPastThePageAreLeftOutOfTheLiveBytes)
{
    constexpr uint32_t kSize = 512;
    Blob file(kSize * 3, 0);
    std::memcpy(file.data(), "SQLite format 3", 16);
    file[16] = kSize >> 8;
    file[17] = kSize & 0xFF;
    file[100] = 13;  // page 1: an empty schema leaf
    const size_t leaf = kSize, interior = 2 * kSize;
    // Page 2, a table leaf, five pointers: cells at 400 (payload 3, rowid 1: 5 bytes), past the
    // page, at 300 (payload 240 from a two-byte length: runs past the page), at 450 (payload 2), and
    // at 511 (its payload length would run past the page).
    file[leaf] = 13;
    file[leaf + 4] = 5;
    const uint16_t pointers[] = {400, 0xFFF0, 300, 450, 511};
    for (size_t i = 0; i < 5; ++i) Put16(file, leaf + 8 + 2 * i, pointers[i]);
    file[leaf + 400] = 3;
    file[leaf + 401] = 1;
    file[leaf + 300] = 0x81;  // 240 = 0x81 0x70
    file[leaf + 301] = 0x70;
    file[leaf + 302] = 2;
    file[leaf + 450] = 2;
    file[leaf + 451] = 7;
    file[leaf + 511] = 0x82;
    // Page 3, an interior table page: two cells (child page, rowid), one pointer past the page.
    file[interior] = 5;
    file[interior + 4] = 3;
    const uint16_t children[] = {500, 0xFFFF, 490};
    for (size_t i = 0; i < 3; ++i) Put16(file, interior + 12 + 2 * i, children[i]);
    file[interior + 504] = 9;
    file[interior + 494] = 0x81;
    file[interior + 495] = 0x00;
    TempDir dir;
    WriteFile(dir.File("cells.db"), file);

    Reader r;
    ASSERT_TRUE(r.OpenFile(dir.File("cells.db")));
    using Extents = std::vector<std::pair<uint32_t, uint32_t>>;
    Extents cells = {{1, 2}, {3, 4}};  // left from an earlier page: replaced
    ASSERT_TRUE(r.GetLiveCellExtents(2, cells));
    EXPECT_EQ(cells, (Extents{{0, 18}, {400, 405}, {450, 454}}));
    ASSERT_TRUE(r.GetLiveCellExtents(3, cells));
    EXPECT_EQ(cells, (Extents{{0, 18}, {500, 505}, {490, 496}}));
}

TEST(PageMap, DamagedTreesEndTheirWalks)
{
    // 100 pages of 512 bytes: pages 2..89 a chain of interior table pages, each one's right-most
    // child the next, page 89's the leaf 90. Page 50 also names page 101 (past the end) and page 3
    // (met before); page 60 names page 95, which is of no b-tree kind. The free list is a trunk,
    // page 97, that names itself as the next trunk and page 98 twice.
    constexpr uint32_t kSize = 512, kPages = 100;
    Blob file(kSize * kPages, 0);
    std::memcpy(file.data(), "SQLite format 3", 16);
    file[16] = kSize >> 8;
    file[17] = kSize & 0xFF;
    file[100] = 13;  // page 1: an empty schema leaf
    auto page = [&](uint32_t p) { return static_cast<size_t>(p - 1) * kSize; };
    for (uint32_t p = 2; p < 90; ++p) {
        file[page(p)] = 5;
        Put32(file, page(p) + 8, p + 1);
    }
    file[page(90)] = 13;
    for (auto [p, children] : std::vector<std::pair<uint32_t, std::vector<uint32_t>>>{{50, {101, 3}}, {60, {95}}}) {
        file[page(p) + 4] = static_cast<uint8_t>(children.size());
        uint32_t content = kSize;
        for (size_t i = 0; i < children.size(); ++i) {
            content -= 5;
            Put32(file, page(p) + content, children[i]);
            file[page(p) + content + 4] = static_cast<uint8_t>(i + 1);  // rowid varint
            file[page(p) + 12 + 2 * i] = static_cast<uint8_t>(content >> 8);
            file[page(p) + 13 + 2 * i] = static_cast<uint8_t>(content & 0xFF);
        }
    }
    file[page(95)] = 0x77;
    Put32(file, 32, 97);
    Put32(file, page(97), 97);
    Put32(file, page(97) + 4, 2);
    Put32(file, page(97) + 8, 98);
    Put32(file, page(97) + 12, 98);
    TempDir dir;
    WriteFile(dir.File("chain.db"), file);

    Reader r;
    ASSERT_TRUE(r.OpenFile(dir.File("chain.db")));
    std::vector<uint64_t> leaves, lost;
    EXPECT_TRUE(r.GetLeafPages(2, leaves, &lost));
    // The walk stops kMaxTreeDepth levels down: the leaf at the chain's end lies deeper.
    EXPECT_TRUE(leaves.empty());
    EXPECT_EQ(lost, std::vector<uint64_t>{95});
    leaves.clear();
    EXPECT_TRUE(r.GetLeafPages(40, leaves));  // from nearer by, the chain ends at the leaf
    EXPECT_EQ(leaves, std::vector<uint64_t>{90});

    const SPageMap map = MapBothWays(r, {2});
    const size_t deepest = 2 + CCarver::kMaxTreeDepth;
    EXPECT_EQ(map.Use[2], SPageMap::TREE);
    EXPECT_EQ(map.Use[deepest], SPageMap::TREE);
    EXPECT_EQ(map.Use[deepest + 1], SPageMap::UNKNOWN);
    EXPECT_EQ(map.Use[95], SPageMap::UNKNOWN);
    EXPECT_EQ(map.Use[97], SPageMap::FREE);
    EXPECT_EQ(map.Use[98], SPageMap::FREE);
    EXPECT_EQ(map.Use[99], SPageMap::UNKNOWN);
    EXPECT_FALSE(map.Sound);
}

TEST(PageMap, OneFaultMakesTheMapUnsound)
{
    // 8 pages of 512 bytes: page 2 an interior table page whose one cell names page 3 and whose
    // right-most child is page 4 (both empty leaves); page 5 the free list's trunk naming leaf 6.
    constexpr uint32_t kSize = 512, kPages = 8;
    struct SCase {
        const char* Name;
        uint32_t Child, RightMost, Trunk, FreeLeaf, Page7Type;
        bool Sound;
        uint32_t Leaves = 1;  // the trunk's leaf count
    };
    const SCase cases[] = {
        {"healthy", 3, 4, 5, 6, 13, true},
        {"child repeated", 3, 3, 5, 6, 13, false},
        {"child past the end", 9, 4, 5, 6, 13, false},
        {"child of no b-tree kind", 7, 4, 5, 6, 0x77, false},
        {"trunk that is a tree page", 3, 4, 4, 6, 13, false},
        {"free leaf that is a tree page", 3, 4, 5, 3, 13, false},
        {"free leaf past the end", 3, 4, 5, 12, 13, false},
        {"leaf count past the page", 3, 4, 5, 6, 13, false, 127},
    };
    for (const SCase& k : cases) {
        SCOPED_TRACE(k.Name);
        Blob file(kSize * kPages, 0);
        std::memcpy(file.data(), "SQLite format 3", 16);
        file[16] = kSize >> 8;
        file[17] = kSize & 0xFF;
        file[100] = 13;
        auto page = [&](uint32_t p) { return static_cast<size_t>(p - 1) * kSize; };
        file[page(2)] = 5;
        file[page(2) + 4] = 1;  // one cell
        Put32(file, page(2) + 8, k.RightMost);
        const uint32_t content = kSize - 5;
        file[page(2) + 12] = static_cast<uint8_t>(content >> 8);
        file[page(2) + 13] = static_cast<uint8_t>(content & 0xFF);
        Put32(file, page(2) + content, k.Child);
        file[page(2) + content + 4] = 1;
        file[page(3)] = 13;
        file[page(4)] = 13;
        file[page(7)] = static_cast<uint8_t>(k.Page7Type);
        Put32(file, 32, k.Trunk);
        Put32(file, page(k.Trunk) + 4, k.Leaves);
        Put32(file, page(k.Trunk) + 8, k.FreeLeaf);
        TempDir dir;
        WriteFile(dir.File("one.db"), file);
        Reader r;
        ASSERT_TRUE(r.OpenFile(dir.File("one.db")));
        const SPageMap map = MapBothWays(r, {2});
        EXPECT_EQ(map.Sound, k.Sound);
        // A damaged count still lists the leaves the page holds.
        if (k.Leaves != 1) {
            EXPECT_EQ(map.Use[6], SPageMap::FREE);
        }
    }
}
