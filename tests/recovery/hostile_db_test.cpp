// Damaged and hostile database files: fewer results or a clear failure, never a crash, a hang or a
// read outside the page (this suite runs under AddressSanitizer and UBSan in the sanitizer build).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "CarveTestUtil.h"

using namespace carvetest;

namespace {

void PutBe16(Blob& b, size_t at, uint32_t v)
{
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}

void PutBe32(Blob& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

void WriteBlob(const std::string& path, const Blob& b)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

struct Made {
    std::string Path;
    uint32_t Root = 0;
    uint32_t PageSize = 0;
    std::vector<uint32_t> Leaves;  // leaf pages of the bookmarks table
};

// A bookmarks database with enough rows for an interior root, some of them deleted.
Made MakeBookmarks(const TempDir& dir, const std::string& name, int pageSize, int rows = 60,
                   const std::string& extraTitle = "")
{
    Made m;
    m.Path = dir.File(name);
    m.PageSize = static_cast<uint32_t>(pageSize);
    DbBuilder db = DbBuilder::FromSchema(m.Path, "Bookmarks-ios9.sql", {.pageSize = pageSize});
    for (int i = 0; i < rows; ++i)
        InsertBookmark(db, "Hostile " + std::to_string(i), "https://h.example/" + std::to_string(i), i);
    if (!extraTitle.empty()) InsertBookmark(db, extraTitle, "https://extra.example/", rows + 3);
    db.Delete("bookmarks", "id % 4 = 0");
    m.Root = db.RootPage("bookmarks");
    m.Leaves = db.LeafPagesOf("bookmarks");
    db.Close();
    return m;
}

struct Outcome {
    bool Opened = false;
    bool Carved = false;
    int Rows = 0;
    size_t Leaves = 0;
};

// Everything the reader does with a file, on every page.
Outcome Exercise(const std::string& path, uint32_t root)
{
    Outcome o;
    TestCarver c;
    c.DbPath = path;
    c.SetColumnRules("bookmarks", BookmarkRules());
    o.Carved = c.ParseDeleted("bookmarks");
    o.Rows = c.Rows.Count;
    for (const SCarvedRow* r = c.Rows.GetHead(); r; r = r->Next)
        for (int i = 0; i < r->ColumnCount; ++i) (void)r->Blob(i);
    c.Reset();
    o.Opened = c.OpenFile(path);
    if (!o.Opened) return o;
    std::vector<uint64_t> leaves;
    c.GetLeafPages(root, leaves);
    o.Leaves = leaves.size();
    uint64_t last = c.PageCount < 300 ? c.PageCount : 300;
    for (uint64_t p = 0; p <= last + 1; ++p) {
        c.GetPageType(p);
        std::vector<uint64_t> more;
        c.GetLeafPages(p, more);
        c.GetCellPointers(p, more);
    }
    return o;
}

}  // namespace

TEST(HostileFiles, Table)
{
    TempDir dir;
    struct Case {
        const char* Name;
        int PageSize;
        std::function<void(Made&)> Damage;
        bool Opens;
        int MinRows;  // rows the carver must still find
    };
    const Case cases[] = {
        {"intact", 1024, [](Made&) {}, true, 40},
        {"truncated to 50 bytes", 1024, [](Made& m) { std::filesystem::resize_file(m.Path, 50); }, false, 0},
        {"truncated inside a page", 1024,
         [](Made& m) { std::filesystem::resize_file(m.Path, std::filesystem::file_size(m.Path) - 300); }, true, 1},
        {"page size 0", 1024,
         [](Made& m) {
             dbfile::WriteBytes(m.Path, 16, Blob{0, 0});
         },
         false, 0},
        {"page size 3", 1024,
         [](Made& m) {
             dbfile::WriteBytes(m.Path, 16, Blob{0, 3});
         },
         false, 0},
        {"page size 256", 1024,
         [](Made& m) {
             dbfile::WriteBytes(m.Path, 16, Blob{1, 0});
         },
         false, 0},
        {"page size 0x8001", 1024,
         [](Made& m) {
             dbfile::WriteBytes(m.Path, 16, Blob{0x80, 1});
         },
         false, 0},
        {"cyclic child pointers", 1024,
         [](Made& m) {
             Blob root = dbfile::ReadPage(m.Path, m.Root);
             ASSERT_EQ(root[0], 5);
             dbfile::BtreePage bp = dbfile::ParsePage(root, m.Root);
             PutBe32(root, 8, m.Root);                     // right-most child: itself
             PutBe32(root, bp.cellOffsets.at(0), m.Root);  // first child: itself
             dbfile::WriteBytes(m.Path, dbfile::PageOffset(m.Path, m.Root), root);
             // a leaf turned into an interior page pointing back at the root
             uint32_t leaf = (static_cast<uint32_t>(root[bp.cellOffsets.at(1)]) << 24) |
                             (static_cast<uint32_t>(root[bp.cellOffsets.at(1) + 1]) << 16) |
                             (static_cast<uint32_t>(root[bp.cellOffsets.at(1) + 2]) << 8) |
                             root[bp.cellOffsets.at(1) + 3];
             Blob lp = dbfile::ReadPage(m.Path, leaf);
             lp[0] = 5;
             PutBe32(lp, 8, m.Root);
             dbfile::WriteBytes(m.Path, dbfile::PageOffset(m.Path, leaf), lp);
         },
         true, 1},
        {"serial types that overflow", 1024,
         [](Made& m) {
             // Every live cell of the first leaf gets a 9-byte serial type of 2^64 - 1.
             Blob root = dbfile::ReadPage(m.Path, m.Root);
             dbfile::BtreePage bp = dbfile::ParsePage(root, m.Root);
             uint32_t leaf = (uint32_t(root[bp.cellOffsets.at(0)]) << 24) |
                             (uint32_t(root[bp.cellOffsets.at(0) + 1]) << 16) |
                             (uint32_t(root[bp.cellOffsets.at(0) + 2]) << 8) | root[bp.cellOffsets.at(0) + 3];
             Blob lp = dbfile::ReadPage(m.Path, leaf);
             dbfile::BtreePage lb = dbfile::ParsePage(lp, leaf);
             for (uint16_t off : lb.cellOffsets)
                 for (int i = 0; i < 9 && size_t(off + 5 + i) < lp.size(); ++i) lp[off + 5 + i] = 0xFF;
             dbfile::WriteBytes(m.Path, dbfile::PageOffset(m.Path, leaf), lp);
         },
         true, 1},
        {"cell pointers past the page", 1024,
         [](Made& m) {
             Blob root = dbfile::ReadPage(m.Path, m.Root);
             dbfile::BtreePage bp = dbfile::ParsePage(root, m.Root);
             PutBe16(root, 12, 0xFFFF);  // first cell pointer of the interior root
             dbfile::WriteBytes(m.Path, dbfile::PageOffset(m.Path, m.Root), root);
             uint32_t leaf = (uint32_t(root[bp.cellOffsets.at(1)]) << 24) |
                             (uint32_t(root[bp.cellOffsets.at(1) + 1]) << 16) |
                             (uint32_t(root[bp.cellOffsets.at(1) + 2]) << 8) | root[bp.cellOffsets.at(1) + 3];
             Blob lp = dbfile::ReadPage(m.Path, leaf);
             PutBe16(lp, 3, 0xFFFF);  // a cell count whose pointer array runs far past the page
             PutBe16(lp, 8, 0xFFF0);
             dbfile::WriteBytes(m.Path, dbfile::PageOffset(m.Path, leaf), lp);
         },
         true, 30},
        {"free block sizes past the page", 1024,
         [](Made& m) {
             for (uint32_t p : m.Leaves) {
                 Blob pg = dbfile::ReadPage(m.Path, p);
                 for (size_t o = 900; o + 4 <= pg.size(); o += 16) PutBe16(pg, o + 2, 0xFFFF);
                 dbfile::WriteBytes(m.Path, dbfile::PageOffset(m.Path, p), pg);
             }
         },
         true, 1},
        {"64 KiB pages", 65536, [](Made&) {}, true, 40},
        {"64 KiB pages, free block of 65535 bytes at the end", 65536,
         [](Made& m) {
             Blob pg = dbfile::ReadPage(m.Path, m.Root);
             PutBe16(pg, 65536 - 40 + 2, 0xFFFF);
             PutBe16(pg, 65536 - 4 + 2, 0xFFFF);
             PutBe16(pg, 1, 65536 - 40);
             dbfile::WriteBytes(m.Path, dbfile::PageOffset(m.Path, m.Root), pg);
         },
         true, 30},
    };
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        Made m = MakeBookmarks(dir, "case" + std::to_string(n++) + ".db", k.PageSize);
        k.Damage(m);
        Outcome o = Exercise(m.Path, m.Root);
        EXPECT_EQ(o.Opened, k.Opens);
        EXPECT_EQ(o.Carved, k.Opens);
        EXPECT_GE(o.Rows, k.MinRows);
    }
}

TEST(HostileFiles, CyclicTreeWalkEnds)
{
    TempDir dir;
    Made m = MakeBookmarks(dir, "c.db", 512, 200);
    Blob root = dbfile::ReadPage(m.Path, m.Root);
    ASSERT_EQ(root[0], 5);
    PutBe32(root, 8, m.Root);
    dbfile::WriteBytes(m.Path, dbfile::PageOffset(m.Path, m.Root), root);
    TestCarver c;
    ASSERT_TRUE(c.OpenFile(m.Path));
    std::vector<uint64_t> leaves;
    EXPECT_TRUE(c.GetLeafPages(m.Root, leaves));
    std::set<uint64_t> unique(leaves.begin(), leaves.end());
    EXPECT_EQ(unique.size(), leaves.size());
    EXPECT_FALSE(leaves.empty());
}

// Every carved row of a file, as text to compare.
std::string CarvedText(const std::string& path, bool chainTables)
{
    std::string seen;
    for (bool rules : {true, false}) {
        TestCarver c;
        c.UseChainTables = chainTables;
        c.DbPath = path;
        if (rules) c.SetColumnRules("bookmarks", BookmarkRules());
        if (!c.ParseDeleted("bookmarks")) continue;
        for (const SCarvedRow* r = c.Rows.GetHead(); r; r = r->Next) {
            seen += std::to_string(r->PageNo) + ":";
            for (int i = 0; i < r->ColumnCount; ++i)
                seen += std::to_string(r->Kind(i)) + "/" + std::string(r->Blob(i)) + "/" + std::to_string(r->Value(i)) +
                        ";";
        }
    }
    return seen;
}

// Random damage: never a crash; and where the schema stays readable (damage within the table's
// pages only), the page drivers' per-page tables carve exactly the rows that decoding every try
// on its own finds.
TEST(HostileFiles, RandomDamage)
{
    TempDir dir;
    Made clean = MakeBookmarks(dir, "clean.db", 1024, 80);
    Blob original = dbfile::ReadFile(clean.Path);
    std::mt19937 rng(20240611);
    for (int round = 0; round < 40; ++round) {
        const bool tableOnly = round % 2 == 1;
        Blob b = original;
        int flips = 1 + static_cast<int>(rng() % 400);
        for (int i = 0; i < flips; ++i) {
            size_t at = 100 + rng() % (b.size() - 100);
            if (tableOnly) at = (clean.Leaves[rng() % clean.Leaves.size()] - 1) * size_t(1024) + rng() % 1024;
            b[at] = static_cast<uint8_t>(rng());
        }
        std::string path = dir.File("r" + std::to_string(round) + ".db");
        WriteBlob(path, b);
        Outcome o = Exercise(path, clean.Root);
        EXPECT_TRUE(o.Opened);
        if (tableOnly) {
            std::string fast = CarvedText(path, true);
            EXPECT_EQ(fast, CarvedText(path, false)) << "round " << round;
            EXPECT_FALSE(fast.empty());
        }
    }
}

// A row whose payload runs over overflow pages is read through its chain; a chain that does not
// hold (a cycle, a page past the end, a chain that runs on past the payload) refuses the row and
// leaves the rest of the carving as it was.
TEST(HostileFiles, OverflowChains)
{
    TempDir dir;
    const std::string title = "Long " + std::string(3000, 'y');
    struct Case {
        const char* Name;
        // Given the overflow pages of the long row (in file order), damages them.
        std::function<void(const std::string& path, const std::vector<uint32_t>& chain)> Damage;
        bool LongRowFound;
    };
    auto setNext = [](const std::string& path, uint32_t page, uint32_t next) {
        Blob b(4);
        PutBe32(b, 0, next);
        dbfile::WriteBytes(path, dbfile::PageOffset(path, page), b);
    };
    const Case cases[] = {
        {"intact", [](const std::string&, const std::vector<uint32_t>&) {}, true},
        {"page pointing at itself",
         [&](const std::string& p, const std::vector<uint32_t>& chain) { setNext(p, chain.front(), chain.front()); },
         false},
        {"cycle through every page",
         [&](const std::string& p, const std::vector<uint32_t>& chain) { setNext(p, chain.back(), chain.front()); },
         false},
        {"next page past the end",
         [&](const std::string& p, const std::vector<uint32_t>& chain) { setNext(p, chain.front(), 0xFFFFFFF0u); },
         false},
        {"next page 0 too early",
         [&](const std::string& p, const std::vector<uint32_t>& chain) { setNext(p, chain.front(), 0); }, false},
    };
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        Made m = MakeBookmarks(dir, "ovf" + std::to_string(n++) + ".db", 1024, 20, title);
        // The overflow pages: those whose bytes after the next-page number are the title's run.
        std::vector<uint32_t> chain;
        const std::string run(16, 'y');
        for (uint32_t p = 2; p <= dbfile::PageCount(m.Path); ++p) {
            Blob pg = dbfile::ReadPage(m.Path, p);
            if (std::string(pg.begin() + 4, pg.begin() + 20) == run) chain.push_back(p);
        }
        ASSERT_EQ(chain.size(), 3u);
        k.Damage(m.Path, chain);
        TestCarver c;
        c.DbPath = m.Path;
        c.SetColumnRules("bookmarks", BookmarkRules());
        ASSERT_TRUE(c.ParseDeleted("bookmarks"));
        const int titleCol = c.GetColumnIndex("title");
        bool found = false;
        int shortRows = 0;
        for (const SCarvedRow* r = c.Rows.GetHead(); r; r = r->Next) {
            if (r->Text(titleCol) == title) found = true;
            else ++shortRows;
        }
        EXPECT_EQ(found, k.LongRowFound);
        EXPECT_GE(shortRows, 15);
    }
}
