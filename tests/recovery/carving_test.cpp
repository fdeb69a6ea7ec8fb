// The carving engine on databases made from the real Bookmarks schema: live rows carved again,
// deleted rows from free blocks, the unallocated gap and free-list pages, and the rows it must
// refuse.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <tuple>

#include "CarveTestUtil.h"
#include "recovery/PageModel.h"

using namespace carvetest;

namespace {

// m serial types read from at through the carver's chain tables (or varint by varint, walk):
// {holds, end, content sum}, end and sum 0 when it does not hold.
std::array<uint32_t, 3> ChainOf(const CCarverProbe& c, size_t at, uint32_t m, bool walk)
{
    const CCarver::SChainEnd e = walk ? c.ChainWalk(at, m) : c.ChainAt(at, m);
    return e.Ok ? std::array<uint32_t, 3>{1, e.End, e.Sum} : std::array<uint32_t, 3>{0, 0, 0};
}

// The ranks the chain tables hold for the indexed positions [From, To] (kNoRank between the
// stretches).
std::vector<uint32_t> IndexedRanks(const CCarverProbe& c)
{
    const CCarver::SSerialIndex& x = c.SerialIndex();
    return std::vector<uint32_t>(x.Rank.begin() + static_cast<ptrdiff_t>(x.From),
                                 x.Rank.begin() + static_cast<ptrdiff_t>(x.To) + 1);
}

// The runs the chain tables hold, in order: {the position of its last byte (UINT32_MAX for the
// closing one of a stretch), its kind, the content size it adds to the totals, whether it counts
// as broken, whether as longer than nine bytes}.
std::vector<std::array<uint64_t, 5>> IndexedRuns(const CCarverProbe& c)
{
    using X = CCarver::SSerialIndex;
    std::vector<std::array<uint64_t, 5>> runs;
    const X& x = c.SerialIndex();
    for (size_t k = 0; k < x.Terms; ++k) {
        const uint64_t adds = x.Cum[k + 1] - x.Cum[k];
        runs.push_back({x.Term[k], x.Kind[k], adds & X::kSizeBits,
                        (adds >> X::kBrokenShift) & ((uint64_t(1) << (X::kLongShift - X::kBrokenShift)) - 1),
                        adds >> X::kLongShift});
    }
    return runs;
}

struct Carved {
    std::string Title;
    std::string Url;
    uint32_t Page;
    SCarvedCell Cell;
    int Column0Kind;
};

std::vector<Carved> Carve(TestCarver& c, const std::string& path, const SCarveOptions& options = {})
{
    c.DbPath = path;
    c.SetColumnRules("bookmarks", BookmarkRules());
    EXPECT_TRUE(c.ParseDeleted("bookmarks", options));
    std::vector<Carved> out;
    int t = c.GetColumnIndex("title"), u = c.GetColumnIndex("url");
    for (const SCarvedRow* r = c.Rows.GetHead(); r; r = r->Next) {
        const SCarvedCell* cell = c.CellOf(r);
        out.push_back({r->Text(t), r->Text(u), r->PageNo, cell ? *cell : SCarvedCell(), r->Kind(0)});
    }
    return out;
}

const Carved* Find(const std::vector<Carved>& rows, const std::string& title)
{
    for (const Carved& r : rows)
        if (r.Title == title) return &r;
    return nullptr;
}

}  // namespace

TEST(Carving, LiveRowsAreCarvedAgainButFoldersAreNot)
{
    TempDir dir;
    DbBuilder db = DbBuilder::FromSchema(dir.File("Bookmarks.db"), "Bookmarks-ios9.sql");
    InsertBookmark(db, "One", "https://one.example/", 1);
    InsertBookmark(db, "Two", "https://two.example/", 2);
    InsertBookmark(db, "Three", "https://three.example/", 3);
    db.Run("INSERT INTO bookmarks (special_id, parent, type, title, num_children, order_index, external_uuid) "
           "VALUES (0, 0, 1, 'A folder', 2, 4, ?)",
           {Uuid(4)});
    db.Close();

    TestCarver c;
    std::vector<Carved> rows = Carve(c, dir.File("Bookmarks.db"));
    std::vector<std::string> titles;
    for (const Carved& r : rows) titles.push_back(r.Title);
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"One", "Three", "Two"}));
    for (const Carved& r : rows) {
        EXPECT_EQ(r.Cell.Flag, 0);
        EXPECT_EQ(r.Column0Kind, KIND_NULL);  // the integer primary key is stored as NULL
    }
    EXPECT_EQ(c.Conversions, 1);
    EXPECT_FALSE(c.FileOpen());
    EXPECT_EQ(c.LastPage, static_cast<int64_t>(c.PageCount));
}

TEST(Carving, DeletedRowsComeBackFromFreeBlocks)
{
    TempDir dir;
    DbBuilder db = DbBuilder::FromSchema(dir.File("Bookmarks.db"), "Bookmarks-ios9.sql");
    std::vector<int64_t> ids;
    for (int i = 0; i < 8; ++i)
        ids.push_back(InsertBookmark(db, "Keep " + std::to_string(i), "https://keep.example/" + std::to_string(i), i));
    // Payload below 128 bytes and a 1-byte rowid: payload length, rowid, header length and the
    // NULL of the key are exactly the 4 bytes the free-block header overwrites.
    int64_t shortId = InsertBookmark(db, "Gone", "https://g.example/", 20);
    // Payload of 128 bytes or more: 5 header bytes lost (one more skipped).
    int64_t longId = InsertBookmark(db, "Gone long " + std::string(60, 'x'), "https://long.example/", 21);
    // A rowid of 3 bytes: 6 header bytes lost.
    InsertBookmark(db, "Gone big id", "https://id.example/", 22, 70000);
    InsertBookmark(db, "Last", "https://last.example/", 23);
    db.Delete("bookmarks", "id IN (?, ?, ?)", {shortId, longId, 70000});
    db.Close();

    TestCarver c;
    std::vector<Carved> rows = Carve(c, dir.File("Bookmarks.db"));
    for (const char* title : {"Gone", "Gone big id"}) {
        const Carved* r = Find(rows, title);
        ASSERT_NE(r, nullptr) << title;
        EXPECT_EQ(r->Cell.Flag, 1) << title;
        EXPECT_EQ(r->Column0Kind, KIND_NONE) << title;
    }
    const Carved* g = Find(rows, "Gone");
    EXPECT_EQ(g->Url, "https://g.example/");
    EXPECT_EQ(Find(rows, "Gone big id")->Url, "https://id.example/");
    const Carved* l = Find(rows, "Gone long " + std::string(60, 'x'));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->Url, "https://long.example/");
    EXPECT_EQ(l->Cell.Flag, 1);
    // Every live row is found as well, once.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                                [&](const Carved& r) { return r.Title == "Keep " + std::to_string(i); }),
                  1);
}

TEST(Carving, DeletedRowInTheUnallocatedGap)
{
    TempDir dir;
    DbBuilder db = DbBuilder::FromSchema(dir.File("Bookmarks.db"), "Bookmarks-ios9.sql");
    InsertBookmark(db, "First", "https://first.example/", 1);
    int64_t last = InsertBookmark(db, "Newest", "https://newest.example/", 2);
    uint32_t leaf = db.RootPage("bookmarks");
    db.Delete("bookmarks", "id = ?", {last});  // the cell at the top of the content area
    db.Close();

    dbfile::BtreePage page = dbfile::ParsePage(dbfile::ReadPage(dir.File("Bookmarks.db"), leaf), leaf);
    EXPECT_EQ(page.cellCount, 1);
    TestCarver c;
    std::vector<Carved> rows = Carve(c, dir.File("Bookmarks.db"));
    const Carved* r = Find(rows, "Newest");
    ASSERT_NE(r, nullptr);
    // Freeing the top cell grows the gap, and the free-block header is still written over its
    // first four bytes: the free-block decoder finds it there.
    EXPECT_EQ(r->Cell.Flag, 1);
    EXPECT_EQ(r->Column0Kind, KIND_NONE);
    EXPECT_EQ(r->Page, leaf);
    EXPECT_GE(r->Cell.Offset, page.unallocatedBegin);
    EXPECT_LE(r->Cell.EndOffset, page.unallocatedEnd);
    EXPECT_EQ(r->Url, "https://newest.example/");
}

TEST(Carving, DeletedRowsOnFreeListPages)
{
    TempDir dir;
    DbBuilder db = DbBuilder::FromSchema(dir.File("Bookmarks.db"), "Bookmarks-ios9.sql", {.pageSize = 1024});
    for (int i = 0; i < 120; ++i)
        InsertBookmark(db, "Bookmark " + std::to_string(i), "https://example.org/page/" + std::to_string(i), i);
    db.Delete("bookmarks", "id > 10");
    db.Close();

    std::set<uint32_t> leaves;
    std::set<uint32_t> freePages = FreeListPages(dir.File("Bookmarks.db"), &leaves);
    ASSERT_FALSE(leaves.empty());
    TestCarver c;
    std::vector<Carved> rows = Carve(c, dir.File("Bookmarks.db"));
    size_t fromFreePages = 0;
    for (const Carved& r : rows) {
        if (!leaves.count(r.Page)) continue;
        ++fromFreePages;
        EXPECT_EQ(r.Title.rfind("Bookmark ", 0), 0u);
        EXPECT_EQ(r.Url, "https://example.org/page/" + r.Title.substr(9));
    }
    EXPECT_GT(fromFreePages, 20u);
    // Nothing is lost: every deleted row whose title and address still lie side by side in the
    // file (a record's contents; the indexes hold the address alone) comes back.
    size_t present = 0;
    for (int i = 11; i < 120; ++i) {
        std::string title = "Bookmark " + std::to_string(i);
        std::string url = "https://example.org/page/" + std::to_string(i);
        if (!dbfile::Contains(dir.File("Bookmarks.db"), title + url)) continue;
        ++present;
        EXPECT_NE(Find(rows, title), nullptr) << title;
    }
    EXPECT_GT(present, 50u);
}

// A stale cell below the content area whose tail the page's cells took when it was rebuilt: its
// values from there on are another row's bytes, so it is not delivered (with a value read from
// the live cell it reads as a row of its own). The same cell whole in the gap comes back.
TEST(Carving, RowsRunningIntoBytesWrittenLaterAreRefused)
{
    struct Case {
        const char* Name;
        bool FreeBlock;     // the cell's first four bytes are a free-block header
        bool IntoLiveCell;  // its last four bytes lie in the page's first cell
    };
    const Case cases[] = {
        {"cell whole in the gap", false, false},
        {"cell into a live cell", false, true},
        {"free block whole in the gap", true, false},
        {"free block into a live cell", true, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        TempDir dir;
        const std::string path = dir.File("t.db");
        uint32_t leaf = 0;
        {
            DbBuilder db = DbBuilder::FromSql(path, "CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT, b INTEGER);",
                                              {.pageSize = 1024});
            for (int i = 1; i <= 3; ++i) db.Insert("t", {{"a", "live " + std::to_string(i)}, {"b", 1000000 + i}});
            leaf = db.RootPage("t");
            db.Close();
        }
        const dbfile::BtreePage page = dbfile::ParsePage(dbfile::ReadPage(path, leaf), leaf);
        Blob cell = dbfile::TableLeafCell(50, {nullptr, "stale row", 0x11223344});
        // Payload length, rowid, header length and column 0's type take one byte each: a free
        // block's header takes exactly those.
        ASSERT_EQ(cell.size(), 19u);  // 2 + record (1 + 3 types, 9 text, 4 integer)
        if (k.FreeBlock) cell[0] = cell[1] = cell[2] = 0, cell[3] = static_cast<uint8_t>(cell.size());
        // Whole: well inside the gap. Into a live cell: ending four bytes past the gap, whose
        // bytes (the first live cell's) stand in for its integer.
        const uint32_t at = k.IntoLiveCell ? page.unallocatedEnd - static_cast<uint32_t>(cell.size()) + 4
                                           : page.unallocatedEnd - static_cast<uint32_t>(cell.size()) - 40;
        ASSERT_GT(at, page.unallocatedBegin);
        cell.resize(page.unallocatedEnd - at < cell.size() ? page.unallocatedEnd - at : cell.size());
        dbfile::WriteBytes(path, dbfile::PageOffset(path, leaf) + at, cell);

        TestCarver c;
        c.DbPath = path;
        ASSERT_TRUE(c.ParseDeleted("t"));
        const int a = c.GetColumnIndex("a"), b = c.GetColumnIndex("b");
        std::vector<std::string> stale;
        int live = 0;
        for (const SCarvedRow* r = c.Rows.GetHead(); r; r = r->Next) {
            const std::string text = r->Text(a);
            if (text == "stale row")
                stale.push_back(std::to_string(r->Value(b)) + (c.CellOf(r)->Flag ? " block" : " cell"));
            else if (text.rfind("live ", 0) == 0 && r->Value(b) == 1000000 + std::stoi(text.substr(5))) ++live;
        }
        if (k.IntoLiveCell) {
            EXPECT_TRUE(stale.empty()) << stale.front();
        } else
            EXPECT_EQ(stale, std::vector<std::string>{std::to_string(0x11223344) + (k.FreeBlock ? " block" : " cell")});
        EXPECT_EQ(live, 3);  // the live cells themselves are carved again
    }
}

// SQLite takes a new cell from the end of a free block, over the tail of the deleted row at the
// block's start; freed in turn, that cell keeps its own payload length, rowid and header (merging
// writes only the first block's header). The deleted row's bytes from there on are that cell's: it
// is not delivered with its text taken, only (where the pass asks for it) with that text cut
// there, shorter than its stored size, and the integer behind it undecoded. A deleted row whose
// texts the later cell did not reach comes back whole.
TEST(Carving, FreeBlockRowsWhoseTextALaterFreedCellTookAreRefused)
{
    struct Case {
        const char* Name;
        std::vector<int64_t> Deleted;  // the later cell takes the end of their merged block
        DbValue LaterText;             // the later row's text
        int64_t Whole;                 // the deleted row that must come back whole (0: none)
        int64_t Cut;                   // the deleted row that comes back cut when asked for (0: none)
    };
    const Case cases[] = {
        {"later cell over the deleted row's text", {3}, "later", 0, 3},
        {"later cell over the row behind the block's first", {3, 4}, "later", 4, 3},
        // Eight bytes: the row's last integer alone.
        {"later cell over an integer behind the text", {3}, DbValue(), 3, 0},
    };
    auto text = [](int64_t i) {
        return "row " + std::to_string(i) + ": " + std::string(40, static_cast<char>('a' + i));
    };
    for (const Case& k : cases)
        for (const bool cutting : {false, true}) {
            SCOPED_TRACE(std::string(k.Name) + (cutting ? ", cut texts kept" : ""));
            TempDir dir;
            const std::string path = dir.File("t.db");
            {
                DbBuilder db =
                    DbBuilder::FromSql(path, "CREATE TABLE t (id INTEGER PRIMARY KEY, a INTEGER, b TEXT, c INTEGER);");
                for (int64_t i = 1; i <= 6; ++i)
                    db.Insert("t", {{"id", i}, {"a", 1000 + i}, {"b", text(i)}, {"c", (int64_t(1) << 60) + i}});
                for (int64_t i : k.Deleted) db.Delete("t", "id = ?", {i});
                db.Insert("t", {{"id", 100}, {"a", 7}, {"b", k.LaterText}});
                db.Delete("t", "id = 100");
                db.Close();
            }
            // The later cell lies whole in the file, as the rule needs.
            ASSERT_TRUE(dbfile::Contains(path, dbfile::TableLeafCell(100, {nullptr, 7, k.LaterText, nullptr})));

            TestCarver c;
            c.DbPath = path;
            SCarveOptions options;
            options.LaterWrite = cutting ? ELaterWrite::CutText : ELaterWrite::Refuse;
            ASSERT_TRUE(c.ParseDeleted("t", options));
            const int a = c.GetColumnIndex("a"), b = c.GetColumnIndex("b"), cc = c.GetColumnIndex("c");
            std::vector<std::string> damaged;
            bool whole = false, cut = false;
            for (const SCarvedRow* r = c.Rows.GetHead(); r; r = r->Next) {
                const std::string t = r->Text(b);
                if (c.CellOf(r)->Flag != 1 || t.rfind("row ", 0) != 0) continue;
                const int64_t i = std::atoll(t.c_str() + 4);
                const std::string full = text(i);
                if (cutting && i == k.Cut && t.size() < full.size() && full.rfind(t, 0) == 0 &&
                    r->Sizes[b] == full.size() && r->Value(a) == 1000 + i && r->Kind(cc) == KIND_NONE)
                    cut = true;
                else if (t != full || r->Value(a) != 1000 + i) damaged.push_back(t);
                else if (i == k.Whole) whole = true;
            }
            EXPECT_TRUE(damaged.empty()) << damaged.front();
            EXPECT_EQ(whole, k.Whole != 0);
            EXPECT_EQ(cut, cutting && k.Cut != 0);
        }
}

TEST(Carving, RowsTheEngineRefuses)
{
    TempDir dir;
    // The schema without its last column, so that a row can be written before the column exists.
    std::ifstream in(std::string(IOSR_SCHEMA_DIR) + "/Bookmarks-ios9.sql");
    std::string schema((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string lastColumn = ", web_filter_status INTEGER DEFAULT 0)";
    size_t at = schema.find("web_filter_status");
    ASSERT_NE(at, std::string::npos);
    size_t comma = schema.rfind(',', at);
    schema.erase(comma, schema.find(')', at) - comma);
    DbBuilder db = DbBuilder::FromSql(dir.File("Bookmarks.db"), schema);
    InsertBookmark(db, "Before the column", "https://old.example/", 1);
    db.Exec("ALTER TABLE bookmarks ADD COLUMN web_filter_status INTEGER DEFAULT 0");
    InsertBookmark(db, "After the column", "https://new.example/", 2);
    // Longer than a 4096-byte page: its payload spills into an overflow page.
    InsertBookmark(db, "Long " + std::string(5000, 'y'), "https://long.example/", 3);
    EXPECT_EQ(db.QueryInt("SELECT count(*) FROM bookmarks"), 3);
    db.Close();

    TestCarver c;
    std::vector<Carved> rows = Carve(c, dir.File("Bookmarks.db"));
    EXPECT_NE(Find(rows, "After the column"), nullptr);
    EXPECT_EQ(Find(rows, "Before the column"), nullptr);
    // The long row is read through its overflow page.
    EXPECT_NE(Find(rows, "Long " + std::string(5000, 'y')), nullptr);
    EXPECT_EQ(rows.size(), 2u);
}

// A rule that rewrites its text (here a longer one) gives the row that text, and the texts judged
// where they lie beside it keep theirs, in their own columns; a refused rewrite refuses the row.
TEST(Carving, RewrittenTextsStandBesideTextsJudgedWhereTheyLie)
{
    TempDir dir;
    DbBuilder db = DbBuilder::FromSchema(dir.File("Bookmarks.db"), "Bookmarks-ios9.sql");
    const char* titles[] = {"Alpha", "Beta", "Gamma", "Drop me", "Epsilon"};
    std::vector<int64_t> ids;
    for (int i = 0; i < 5; ++i)
        ids.push_back(InsertBookmark(db, titles[i], "https://site" + std::to_string(i) + ".example/", i + 1));
    db.Delete("bookmarks", "id IN (?, ?, ?)", {ids[1], ids[3], ids[4]});
    db.Close();

    TestCarver c;
    c.DbPath = dir.File("Bookmarks.db");
    std::vector<SColumnRule> rules = BookmarkRules();
    for (SColumnRule& r : rules)
        if (r.Column == "title")
            r = RuleCustom("title", KINDS_TEXT, [](EValueKind, int64_t&, std::string& text) {
                if (text == "Drop me") return false;
                text = "<<" + text + ">>";
                return true;
            });
    c.SetColumnRules("bookmarks", rules);
    ASSERT_TRUE(c.ParseDeleted("bookmarks", SCarveOptions()));
    const int t = c.GetColumnIndex("title"), u = c.GetColumnIndex("url"), x = c.GetColumnIndex("external_uuid");
    std::vector<std::string> got;
    for (const SCarvedRow* r = c.Rows.GetHead(); r; r = r->Next) {
        got.push_back(std::string(r->Text(t)) + " " + r->Text(u));
        EXPECT_EQ(r->Blob(t), std::string_view(r->Text(t)));
        EXPECT_EQ(r->Blob(u), std::string_view(r->Text(u)));
        EXPECT_EQ(std::strlen(r->Text(x)), 36u);
    }
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got,
              (std::vector<std::string>{"<<Alpha>> https://site0.example/", "<<Beta>> https://site1.example/",
                                        "<<Epsilon>> https://site4.example/", "<<Gamma>> https://site2.example/"}));
}

// A carver's own column test runs on every row built, live or deleted, besides the rules that
// refuse some rows on their stored bytes first.
TEST(Carving, AnOwnColumnTestRefusesMoreThanTheRules)
{
    struct PickyCarver : TestCarver {
        PickyCarver()
        {
            OwnTextTest = [](int, EValueKind kind, std::string_view text, uint32_t) {
                return kind != KIND_TEXT || text.rfind("Secret", 0) != 0;
            };
        }
    };
    TempDir dir;
    DbBuilder db = DbBuilder::FromSchema(dir.File("Bookmarks.db"), "Bookmarks-ios9.sql");
    InsertBookmark(db, "Kept", "https://kept.example/", 1);
    InsertBookmark(db, "Secret kept", "https://secret-kept.example/", 2);
    const int64_t gone = InsertBookmark(db, "Gone", "https://gone.example/", 3);
    const int64_t secret = InsertBookmark(db, "Secret gone", "https://secret.example/", 4);
    const int64_t bad = InsertBookmark(db, "Bad \xFF title", "https://bad.example/", 5);
    InsertBookmark(db, "Last", "https://last.example/", 6);
    db.Delete("bookmarks", "id IN (?, ?, ?)", {gone, secret, bad});
    db.Close();

    PickyCarver c;
    std::vector<std::string> titles;
    for (const Carved& r : Carve(c, dir.File("Bookmarks.db"))) titles.push_back(r.Title);
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"Gone", "Kept", "Last"}));
}

TEST(Carving, WideHeaderAndValueDecoding)
{
    TempDir dir;
    std::string sql = "CREATE TABLE wide (";
    for (int i = 0; i < 130; ++i) sql += (i ? ", c" : "c") + std::to_string(i);
    sql += ");";
    DbBuilder db = DbBuilder::FromSql(dir.File("w.db"), sql);
    std::string insert = "INSERT INTO wide VALUES (-1, 2.0e0 - 0.1, -1.9, 'x', X'00FF', NULL, 0, 1, 1099511627776, -2";
    for (int i = 10; i < 130; ++i) insert += ", 7";
    db.Exec(insert + ");");
    db.Close();

    TestCarver c;
    c.DbPath = dir.File("w.db");
    ASSERT_TRUE(c.ParseDeleted("wide"));
    // Without column rules the free-block decoder also reads rows out of the record's bytes; the
    // one cell is the record (a header of 132 bytes: a 2-byte header length).
    const SCarvedRow* r = nullptr;
    for (const SCarvedCell& cell : c.Cells)
        if (cell.Flag == 0) {
            ASSERT_EQ(r, nullptr);
            r = cell.Row;
        }
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Kind(0), KIND_INT8);
    EXPECT_EQ(r->Value(0), -1);
    EXPECT_EQ(r->Kind(1), KIND_REAL);
    EXPECT_EQ(r->Value(1), 1);
    EXPECT_EQ(r->Value(2), -2);  // -1.9 rounded down
    EXPECT_STREQ(r->Text(3), "x");
    EXPECT_EQ(r->Kind(4), KIND_BLOB);
    EXPECT_STREQ(r->Text(4), "");  // a blob copied as text stops at its first NUL
    EXPECT_EQ(r->Sizes[4], 2u);
    EXPECT_EQ(r->Kind(5), KIND_NULL);
    EXPECT_EQ(r->Kind(6), KIND_ZERO);
    EXPECT_EQ(r->Kind(7), KIND_ONE);
    EXPECT_EQ(r->Value(7), 1);
    EXPECT_EQ(r->Kind(8), KIND_INT48);
    EXPECT_EQ(r->Value(8), 1099511627776);
    EXPECT_EQ(r->Value(9), -2);

    SCarveOptions whole;
    whole.WholeBlobs = true;
    whole.FreeBlocks = false;
    c.Cells.clear();
    ASSERT_TRUE(c.ParseDeleted("wide", whole));
    ASSERT_EQ(c.Rows.Count, 1);
    EXPECT_EQ(c.Rows.GetHead()->Blob(4), std::string_view("\0\xFF", 2));
    EXPECT_STREQ(c.Rows.GetHead()->Text(3), "x");
}

// Hand-made pages: the decoders' integer forms and the free-block skip counts.
class HandPage : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"id", "a", "b"}) {
            auto* d = c.Columns.AddTail(new SColumnDef());
            d->Name = name;
        }
        c.PageSize = 1024;
        Probe(c).PageBuffer().assign(1024, 0);
        c.TableName = "hand";
        c.SetColumnRules("hand", {RuleKinds("a", KindBit(KIND_INT8)), RuleText("b")});
        c.PrepareColumns();
    }
    // A deleted cell at offset whose first four bytes became a free-block header of blockSize.
    void PutFreeBlock(uint32_t offset, const Blob& cell, uint32_t blockSize)
    {
        std::vector<uint8_t>& page = Probe(c).PageBuffer();
        std::memcpy(page.data() + offset, cell.data(), cell.size());
        page[offset] = 0;
        page[offset + 1] = 0;
        page[offset + 2] = static_cast<uint8_t>(blockSize >> 8);
        page[offset + 3] = static_cast<uint8_t>(blockSize);
    }
    // Writes a database of two 1024-byte pages (UTF-8) whose page 2 is `page` to path.
    static void WriteDatabaseOfPage(const std::string& path, const uint8_t* page)
    {
        Blob file(2 * 1024, 0);
        std::memcpy(file.data(), "SQLite format 3", 16);
        file[16] = 4;  // 1024-byte pages
        file[59] = 1;  // UTF-8
        std::memcpy(file.data() + 1024, page, 1024);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    // A page of zeros and no row taken yet, texts cut by later cells kept or not.
    std::vector<uint8_t>& BlankPage(bool cutting)
    {
        Probe(c).Options().LaterWrite = cutting ? ELaterWrite::CutText : ELaterWrite::Refuse;
        c.Rows.RemoveAll();
        c.Cells.clear();
        std::vector<uint8_t>& page = Probe(c).PageBuffer();
        page.assign(1024, 0);
        return page;
    }
    // Page 1 of the blank page as a table leaf whose cell pointer array ends at `end` (its pointers
    // 0, its cell content starting at the page's end): what lies behind it may be stale pointers.
    static void PointersEndAt(std::vector<uint8_t>& page, uint32_t end)
    {
        page[100] = 13;
        const uint32_t cells = (end - 108) / 2;
        page[103] = static_cast<uint8_t>(cells >> 8);
        page[104] = static_cast<uint8_t>(cells);
    }
    TestCarver c;
};

TEST_F(HandPage, IntegersAndReals)
{
    const uint8_t content[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xBF, 0xFE, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66};
    c.TableName = "no rules";
    c.PrepareColumns();
    Probe(c).ColumnKinds() = {KIND_INT8, KIND_INT32, KIND_REAL};
    Probe(c).ColumnSizes() = {1, 4, 8};
    std::unique_ptr<SCarvedRow> r(Probe(c).BuildRecord(1, content, sizeof content, 3));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Value(0), -1);
    EXPECT_EQ(r->Value(1), -2);
    EXPECT_EQ(r->Value(2), -2);  // -1.9 rounded down
    Probe(c).Options().SignExtend = false;
    r.reset(Probe(c).BuildRecord(1, content, sizeof content, 3));
    EXPECT_EQ(r->Value(0), 255);
    EXPECT_EQ(r->Value(1), 0xFFFFFFFE);
    // A NaN has no integer: the smallest one stands for it.
    const uint8_t nan[] = {0x7F, 0xF8, 0, 0, 0, 0, 0, 0};
    Probe(c).ColumnKinds() = {KIND_NONE, KIND_NONE, KIND_REAL};
    Probe(c).ColumnSizes() = {0, 0, 8};
    r.reset(Probe(c).BuildRecord(1, nan, sizeof nan, 1));
    EXPECT_EQ(r->Value(2), INT64_MIN);
    // Contents longer than the candidate are refused.
    EXPECT_EQ(Probe(c).BuildRecord(1, nan, 4, 1), nullptr);
}

// The builder judges each column by a plan made once per table (a plain text rule in line, any
// other rule by its tests, a rule that rewrites on a copy): every rule of the family must accept
// and refuse a value exactly as the rule itself does, and leave the text it leaves.
TEST_F(HandPage, BuilderJudgesAsTheRule)
{
    SColumnRule digitsText = RuleText("b");
    digitsText.Tests |= TEST_DIGITS;
    const SColumnRule rules[] = {
        RuleText("b"),
        RuleText("b", KINDS_TEXT_OR_BLOB),
        digitsText,
        RuleUuid("b"),
        RuleNonZero("b"),
        RuleNonZero("b", KINDS_NUMBER | KINDS_TEXT),
        RuleNumber("b"),
        RuleFlag("b"),
        RuleKinds("b", KindBit(KIND_INT8) | KindBit(KIND_TEXT)),
        RulePhone("b"),
        RuleCustom("b", KINDS_TEXT_OR_BLOB,
                   [](EValueKind, int64_t&, std::string& text) {
                       if (text.empty() || text[0] != 'w') return false;
                       text = "W" + text.substr(1);
                       return true;
                   }),
    };
    struct Value {
        int kind;
        std::string bytes;
    };
    const Value values[] = {
        {KIND_TEXT, "word"},
        {KIND_TEXT, ""},
        {KIND_TEXT, std::string("\0word", 5)},
        {KIND_TEXT, std::string("wo\0rd", 5)},
        {KIND_TEXT, "caf\xC3\xA9"},
        {KIND_TEXT, "wo\x80rd"},
        {KIND_TEXT, "0123456789"},
        {KIND_TEXT, "+1 (555) 010-9999"},
        {KIND_TEXT, "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
        {KIND_BLOB, "word"},
        {KIND_BLOB, std::string("\0\x80", 2)},
        {KIND_BLOB, "\xFF\xFE"},
        {KIND_INT8, std::string(1, '\0')},
        {KIND_INT8, std::string(1, '\1')},
        {KIND_INT8, std::string(1, '\5')},
    };
    for (bool wholeBlobs : {false, true}) {
        for (const SColumnRule& rule : rules) {
            c.SetColumnRules("hand", {rule});
            c.PrepareColumns();
            Probe(c).Options().WholeBlobs = wholeBlobs;
            for (const Value& v : values) {
                Probe(c).ColumnKinds() = {KIND_NONE, KIND_NULL, v.kind};
                Probe(c).ColumnSizes() = {0, 0, v.bytes.size()};
                const auto* content = reinterpret_cast<const uint8_t*>(v.bytes.data());
                std::unique_ptr<SCarvedRow> row(Probe(c).BuildRecord(1, content, v.bytes.size(), 2));
                // The rule itself on the value as the builder reads it.
                int64_t value = 0;
                std::string text;
                if (v.kind == KIND_INT8) value = static_cast<int8_t>(v.bytes[0]);
                else if (v.kind == KIND_BLOB && wholeBlobs) text = v.bytes;
                else text = std::string(v.bytes.c_str());
                const bool accepted = ApplyColumnRule(rule, static_cast<EValueKind>(v.kind), value, text);
                const std::string what = rule.Column + " tests " + std::to_string(rule.Tests) + " kinds " +
                                         std::to_string(rule.Kinds) + " value '" + v.bytes + "' whole " +
                                         std::to_string(wholeBlobs);
                ASSERT_EQ(row != nullptr, accepted) << what;
                if (!row) continue;
                EXPECT_EQ(row->Kind(2), v.kind) << what;
                if (IsTextKind(v.kind)) EXPECT_EQ(row->Blob(2), text) << what;
                else EXPECT_EQ(row->Value(2), value) << what;
            }
        }
    }
}

// A carved text ends at its first NUL wherever it lies (short texts are read a word at a time).
TEST_F(HandPage, TextsEndAtTheirFirstNul)
{
    c.TableName = "no rules";
    c.PrepareColumns();
    for (size_t n = 1; n <= 20; ++n) {
        for (size_t nul = 0; nul <= n; ++nul) {
            std::string bytes(n, 'w');
            if (nul < n) bytes[nul] = '\0';
            for (int kind : {KIND_TEXT, KIND_BLOB}) {
                Probe(c).ColumnKinds() = {KIND_NONE, KIND_NONE, kind};
                Probe(c).ColumnSizes() = {0, 0, n};
                std::unique_ptr<SCarvedRow> row(
                    Probe(c).BuildRecord(1, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 1));
                ASSERT_TRUE(row);
                EXPECT_EQ(row->Blob(2), std::string(nul, 'w')) << n << " NUL at " << nul << " kind " << kind;
            }
        }
    }
}

TEST_F(HandPage, FreeBlockSkipCounts)
{
    struct Case {
        int64_t rowid;
        std::string text;
        uint32_t extra;  // block larger than the row by this much
        uint32_t lostBytes;
    };
    const Case cases[] = {
        {5, "short", 0, 0},  // P, rowid, H, st0: 4 bytes
        {70000, "rowid of 3 bytes", 0, 2},
        {5, std::string(130, 'p'), 0, 1},  // payload length of 2 bytes
        {5, "larger block", 9, 0},
    };
    for (const Case& k : cases) {
        Probe(c).PageBuffer().assign(1024, 0);
        c.Rows.RemoveAll();
        c.Cells.clear();
        Blob cell = dbfile::TableLeafCell(k.rowid, {nullptr, 42, k.text});
        PutFreeBlock(200, cell, static_cast<uint32_t>(cell.size() + k.extra));
        ASSERT_TRUE(c.ParseFreeBlocks(1));
        ASSERT_EQ(c.Rows.Count, 1) << k.text;
        const SCarvedRow* r = c.Rows.GetHead();
        EXPECT_EQ(r->Kind(0), KIND_NONE);
        EXPECT_EQ(r->Value(1), 42);
        EXPECT_STREQ(r->Text(2), k.text.c_str());
        EXPECT_EQ(c.Cells[0].Flag, 1);
        EXPECT_EQ(c.Cells[0].Offset, 200u);
        EXPECT_EQ(c.Cells[0].EndOffset, 200u + cell.size() + k.extra);
        // The header's lost bytes: 4 overwritten and lostBytes more skipped.
        uint64_t p = 0, id = 0;
        int a = CCommonInterFace::GetVarint(cell.data(), 9, p);
        int b = CCommonInterFace::GetVarint(cell.data() + a, 9, id);
        EXPECT_EQ(static_cast<uint32_t>(a + b + 2), 4 + k.lostBytes) << k.text;
    }
}

// Deleting a cell moves the tail of the cell-pointer array down a word and leaves the last pointer
// behind it: the array's end is followed by copies of one offset. Two of them read as a free-block
// header naming a next block inside its own, which SQLite never writes, and the copies behind them
// are no serial types: a reading that takes a pointer's byte for one (here the low byte 0x13 as a
// text of 3 bytes, over a row whose header the array took) shows a value the row never held, and
// is refused. A reading whose serial types lie behind the copies (the pointers took only the row's
// lead) is the row's, and a header SQLite could have written (no next block) is read as before.
// Every driver: with the chain tables or without, and the one that tries the forms keeping column
// 0's serial type first.
TEST_F(HandPage, StaleCellPointersReadAsABlockHeaderGiveNoSerialTypes)
{
    const Blob pointers = {0x01, 0x13, 0x01, 0x13, 0x01, 0x13};  // 275, three times
    const Blob values = {0x2A, 'h', 'e', 'l', 'l', 'o'};
    // The row's lead (rowid of two bytes, header length, column 0's type) and serial types behind
    // two copies.
    const Blob lead = {0x95, 0x49, 0x04, 0x00, 0x01, 0x17};
    struct Case {
        const char* Name;
        Blob Bytes;  // at 200
        std::vector<std::string> Read;
    };
    const auto concat = [](std::initializer_list<Blob> parts) {
        Blob out;
        for (const Blob& b : parts) out.insert(out.end(), b.begin(), b.end());
        return out;
    };
    for (const Case& k : {Case{"a pointer's bytes read as serial types", concat({pointers, values}), {}},
                          Case{"the row's serial types behind the pointers",
                               concat({Blob(pointers.begin(), pointers.begin() + 4), lead, values}),
                               {"hello"}},
                          Case{"a header naming no next block",
                               concat({{0, 0}, Blob(pointers.begin() + 2, pointers.end()), values}),
                               {"hel"}}})
        for (const bool tables : {true, false})
            for (const bool firstColumn : {false, true}) {
                SCOPED_TRACE(std::string(k.Name) + (tables ? ", chain tables" : ", no chain tables") +
                             (firstColumn ? ", column 0 kept first" : ""));
                c.UseChainTables = tables;
                Probe(c).Options().Column0 = firstColumn ? EColumn0::ReadFirst : EColumn0::Lost;
                std::vector<uint8_t>& page = BlankPage(false);
                PointersEndAt(page, 200);
                std::memcpy(page.data() + 200, k.Bytes.data(), k.Bytes.size());
                ASSERT_TRUE(c.ParseFreeBlocks(1));
                std::vector<std::string> read;
                for (const SCarvedCell& r : c.Cells)
                    if (r.Offset == 200 && r.Row->Value(1) == 42) read.push_back(r.Row->Text(2));
                EXPECT_EQ(read, k.Read);
            }
}

// The readings the stale pointers refuse (those taking a pointer's byte for a serial type) are no
// readings at all: one of them whose serial types fill the block exactly but whose kinds a rule
// refuses does not end the block's readings, and the row behind the pointers is read. Here the
// header and the word behind it are "01 02" (258); one lost byte reads "02" as a's type (a 2-byte
// integer, refused) and "83 7D" as b's (a text of 248 bytes), which ends exactly at the block's
// end. The row lost seven bytes: the pointers, a two-byte rowid, its header length and a column 0
// type of two bytes. Both drivers read it (the one with the chain tables ended the block at the
// refused reading), and the one keeping column 0 first reads the same rows with or without them.
TEST_F(HandPage, RefusedFillAmongStaleCellPointersKeepsTheRowBehindThem)
{
    const Blob bytes = {0x01, 0x02, 0x01, 0x02, 0x01, 0x02, 0x83, 0x7D, 0x05, 0x81,
                        0x00, 0x01, 0x17, 0x2A, 'h',  'e',  'l',  'l',  'o'};
    for (const bool firstColumn : {false, true}) {
        std::string rows[2];
        for (const bool tables : {true, false}) {
            SCOPED_TRACE(std::string(tables ? "chain tables" : "no chain tables") +
                         (firstColumn ? ", column 0 kept first" : ""));
            c.UseChainTables = tables;
            Probe(c).Options().Column0 = firstColumn ? EColumn0::ReadFirst : EColumn0::Lost;
            std::vector<uint8_t>& page = BlankPage(false);
            PointersEndAt(page, 200);
            std::memcpy(page.data() + 200, bytes.data(), bytes.size());
            ASSERT_TRUE(c.ParseFreeBlocks(1));
            std::vector<std::string> read;
            for (const SCarvedCell& r : c.Cells) {
                rows[tables] +=
                    std::to_string(r.Offset) + ":" + std::to_string(r.Row->Value(1)) + ":" + r.Row->Text(2) + "\n";
                if (r.Offset == 200 && r.Row->Value(1) == 42) read.push_back(r.Row->Text(2));
            }
            if (!firstColumn) {
                EXPECT_EQ(read, std::vector<std::string>{"hello"});
            }
        }
        EXPECT_EQ(rows[0], rows[1]) << (firstColumn ? "column 0 kept first" : "");
    }
}

TEST_F(HandPage, FreeBlocksEndingAtThePageEnd)
{
    // The driver passes offsets many at a time by their block sizes; a block that ends on the
    // page's last byte is read, one a byte longer is not, wherever the block starts among the
    // offsets passed together, and from the first bytes of a page of 65536 bytes (whose room
    // there exceeds 16 bits).
    struct Case {
        uint32_t PageSize;
        uint32_t Offset;  // 0: the block's row ends at the page end
        uint32_t TextLength;
        int Longer;  // the block's size beyond the page's end
    };
    std::vector<Case> cases;
    for (const uint32_t pageSize : {1024u, 65536u})
        for (uint32_t length = 20; length < 37; ++length)
            for (const int longer : {0, 1}) cases.push_back({pageSize, 0, length, longer});
    cases.push_back({65536, 1, 20, 0});  // (a size of 65535)
    for (const uint32_t offset : {2u, 7u, 15u})
        for (const int longer : {0, 1}) cases.push_back({65536, offset, 20, longer});
    for (const Case& k : cases) {
        SCOPED_TRACE("page " + std::to_string(k.PageSize) + ", offset " + std::to_string(k.Offset) + ", text " +
                     std::to_string(k.TextLength) + (k.Longer ? ", a byte past the end" : ""));
        c.PageSize = k.PageSize;
        Probe(c).PageBuffer().assign(k.PageSize, 0);
        c.Rows.RemoveAll();
        c.Cells.clear();
        const std::string text(k.TextLength, 't');
        const Blob cell = dbfile::TableLeafCell(5, {nullptr, 42, text});
        const uint32_t offset = k.Offset ? k.Offset : k.PageSize - static_cast<uint32_t>(cell.size());
        PutFreeBlock(offset, cell, k.PageSize - offset + static_cast<uint32_t>(k.Longer));
        ASSERT_TRUE(c.ParseFreeBlocks(1));
        // (Near the page's start the header's bytes are read as other blocks' too.)
        std::vector<const SCarvedCell*> read;
        for (const SCarvedCell& cell : c.Cells)
            if (cell.Offset == offset) read.push_back(&cell);
        if (k.Longer) {
            EXPECT_TRUE(read.empty());
            continue;
        }
        ASSERT_EQ(read.size(), 1u);
        EXPECT_STREQ(read[0]->Row->Text(2), text.c_str());
        EXPECT_EQ(read[0]->EndOffset, k.PageSize);
    }
}

TEST_F(HandPage, ExactFitConsumesTheBlockAndSerialTypes10And11AreRefused)
{
    Blob first = dbfile::TableLeafCell(5, {nullptr, 41, "first"});
    Blob second = dbfile::TableLeafCell(6, {nullptr, 42, "second"});
    // A table leaf (page 1: its header behind the file's) whose chain holds the block: only such a
    // block still keeps its bytes, so that the row filling it consumes it.
    std::vector<uint8_t>& page = Probe(c).PageBuffer();
    page[100] = 13;
    page[102] = 200;
    PutFreeBlock(200, first, static_cast<uint32_t>(first.size()));
    std::memcpy(page.data() + 200 + first.size(), second.data(), second.size());
    ASSERT_TRUE(c.ParseFreeBlocks(1));
    ASSERT_TRUE(c.ParseCells(1));
    // The free-block row, then the intact cell behind it.
    std::vector<std::string> texts;
    for (const SCarvedRow* r = c.Rows.GetHead(); r; r = r->Next) texts.push_back(r->Text(2));
    EXPECT_EQ(texts, (std::vector<std::string>{"first", "second"}));

    // Serial type 10 in place of column 1's: the cell is refused.
    c.Rows.RemoveAll();
    Probe(c).PageBuffer().assign(1024, 0);
    Blob bad = dbfile::TableLeafCell(7, {nullptr, 43, "bad"});
    bad[4] = 10;  // payload, rowid, header length, NULL, then column 1's serial type
    std::memcpy(Probe(c).PageBuffer().data() + 300, bad.data(), bad.size());
    ASSERT_TRUE(c.ParseCells(1));
    ASSERT_TRUE(c.ParseFreeBlocks(1));
    EXPECT_EQ(c.Rows.Count, 0);
}

// A free block holding a deleted row and, at the block's end, cells written and freed after it: a
// cell counts only where it decodes whole by its own header and ends at the block's end or where
// the next such cell begins, and so does the lead a larger cell taken from that end before the
// lowest of them left in front of it (with the first bytes of its header where the lowest took only
// the rest of it). The row is refused where one begins inside its reach; where
// the pass asks for it, a row whose last text the cell took from its second byte on is kept with
// that text cut at the cell.
TEST_F(HandPage, LaterFreedCellsInsideAFreeBlockRowCutIt)
{
    const std::string old = "an old row's text, long enough";
    const Blob row = dbfile::TableLeafCell(5, {nullptr, 41, old});
    // Decodes whole: payload 7, rowid 5, header 4 (three one-byte integers ... a one-byte text).
    const Blob later = {0x07, 0x05, 0x04, 0x01, 0x01, 0x0F, 0x21, 0x2A, 'z'};
    Blob near = later;
    near[5] = 0x11;  // a two-byte text: the contents no longer fill the payload
    const Blob second = dbfile::TableLeafCell(9, {nullptr, 8, "second later"});
    const Blob longer = dbfile::TableLeafCell(9, {nullptr, 8, std::string(40, 'q')});
    // A later cell of a two-byte rowid (0x82 0x2C), and in front of it what a larger cell taken
    // from the block's end before it left: its payload length (the larger cell ended where this one
    // ends) and its rowid's first byte; the later cell took the rest. Or bytes that only look like
    // such a lead: a length one short of that end, a rowid unlike the later cell's.
    const Blob tall = dbfile::TableLeafCell(300, {nullptr, 8, "second later"});
    const auto reach = static_cast<uint8_t>(tall.size() - 1);
    const Blob lead = {reach, 0x82}, shortLead = {static_cast<uint8_t>(reach - 1), 0x82}, otherLead = {reach, 0x83};
    // Or its whole lead (payload length, rowid 9) and the first bytes of its header: its length (5:
    // column 2's serial type took two bytes) and column 0's and 1's serial types; the later cell
    // took the rest. Or such bytes one short of that end, or with a serial type no column has.
    const auto past = static_cast<uint8_t>(tall.size() + 3);
    const Blob earlier = {past, 9, 5, 0, 1}, shortEarlier = {static_cast<uint8_t>(past - 1), 9, 5, 0, 1},
               badEarlier = {past, 9, 5, 0, 10};
    struct Case {
        const char* Name;
        int32_t Over;                    // bytes of the row's tail the cells take (negative: a gap)
        std::vector<const Blob*> Cells;  // placed one behind the other, the last at the block's end
        bool Kept;
        bool CutKept;           // kept cut when the pass asks for it
        bool OffChain = false;  // the block is a stale one the chain no longer holds
    };
    const auto all = static_cast<int32_t>(old.size());
    const Case cases[] = {
        {"a later cell over the row's last byte", 1, {&later}, false, true},
        {"a later cell over the row's tail, the row filling the block", 9, {&later}, false, true},
        {"two later cells, the first over the row's tail", 2, {&later, &second}, false, true},
        {"two later cells, both inside the row's text",
         static_cast<int32_t>(later.size()) + 2,
         {&later, &second},
         false,
         true},
        {"a later cell from the text's first byte", all, {&longer}, false, false},
        {"a later cell from the integer before the text", all + 1, {&longer}, false, false},
        {"a later cell behind the row", -3, {&later}, true, true},
        {"bytes that decode but for one size", 9, {&near}, true, true},
        {"an earlier cell's lead in front of a later one, over the row's last byte", 1, {&lead, &tall}, false, true},
        {"a lead one short of the later cell's end", 1, {&shortLead, &tall}, true, true},
        {"a lead whose rowid is unlike the later cell's", 1, {&otherLead, &tall}, true, true},
        {"an earlier cell's lead over the row's last byte, the block off the chain",
         1,
         {&lead, &tall},
         false,
         true,
         true},
        {"a lead one short, the block off the chain", 1, {&shortLead, &tall}, true, true, true},
        {"an earlier cell's lead and header start in front of a later one, over the row's last byte",
         1,
         {&earlier, &tall},
         false,
         true},
        {"an earlier cell's lead and header start, the block off the chain", 1, {&earlier, &tall}, false, true, true},
        {"a lead and header start one short, the block off the chain", 1, {&shortEarlier, &tall}, true, true, true},
        {"a lead and header start one short of the later cell's end", 1, {&shortEarlier, &tall}, true, true},
        {"a lead and header start with serial type 10", 1, {&badEarlier, &tall}, true, true, true},
    };
    for (const Case& k : cases)
        for (const bool cutting : {false, true}) {
            SCOPED_TRACE(std::string(k.Name) + (cutting ? ", cut texts kept" : ""));
            std::vector<uint8_t>& page = BlankPage(cutting);
            // A table leaf (page 1: its header behind the file's) whose chain holds the block.
            page[100] = 13;
            page[102] = k.OffChain ? 0 : 200;
            uint32_t cells = 0;
            for (const Blob* b : k.Cells) cells += static_cast<uint32_t>(b->size());
            const auto size = static_cast<uint32_t>(static_cast<int32_t>(row.size() + cells) - k.Over);
            PutFreeBlock(200, row, size);
            uint32_t at = 200 + size - cells;
            for (const Blob* b : k.Cells) {
                std::memcpy(page.data() + at, b->data(), b->size());
                at += static_cast<uint32_t>(b->size());
            }
            ASSERT_TRUE(c.ParseFreeBlocks(1));
            std::vector<std::string> texts;  // of the rows read from the block's start
            for (const SCarvedCell& cell : c.Cells)
                if (cell.Flag == 1 && cell.Offset == 200 && cell.Row) {
                    texts.push_back(cell.Row->Text(2));
                    EXPECT_EQ(cell.Row->Sizes[2], old.size());  // a cut text is shorter than its stored size
                    EXPECT_EQ(cell.Row->Value(1), 41);
                }
            const bool delivered = k.Kept || (cutting && k.CutKept);
            if (!delivered) {
                EXPECT_EQ(texts, std::vector<std::string>{});
                continue;
            }
            // The row's own text where its bytes are its own (the near cell's bytes lie in it); cut
            // at the cell where it is not.
            std::string kept = old;
            if (k.Kept && k.Over > 0) std::memcpy(kept.data() + kept.size() - k.Over, k.Cells[0]->data(), k.Over);
            if (!k.Kept) kept.resize(kept.size() - static_cast<size_t>(k.Over));
            EXPECT_EQ(texts, std::vector<std::string>{kept});
        }
}

// A deleted row in the room before the cells, read from its stale free-block header, after which
// SQLite took a cell from that block's end: the cell's lead (payload length 'A', rowid 'B') lies
// over the row's last two text bytes and its record header begins where the row ends. The cell
// was freed and a cell now in use took the tail of its header, so it no longer decodes whole.
// Where its lead reaches the block's end exactly and the serial types before the cell in use fit
// the table, the row's text is not its own from the lead on: the row is refused (kept cut there
// where the pass asks for it). Bytes that only look like such a cell leave the row whole. The
// page is carved as a pass carves it, from a file, where the drivers know the cell in use.
TEST_F(HandPage, ACellTakenFromTheBlockEndWhoseHeaderACellInUseCoversCutsTheRow)
{
    TempDir dir;
    const std::string path = dir.File("cut-header.db");
    const std::string old = "a deleted row's text, long enough";
    const Blob row = dbfile::TableLeafCell(5, {nullptr, 41, old});
    const uint32_t h = 200 + static_cast<uint32_t>(row.size());  // where the row ends
    const Blob live = dbfile::TableLeafCell(9, {nullptr, 8, "in use"});
    struct Case {
        const char* Name;
        uint8_t Length;   // the lead's payload length: 'A' reaches the block's end
        uint8_t Column1;  // the later header's serial type for column a (1: a one-byte integer)
        bool InUse;       // a cell in use begins behind the two serial types
        bool Cut;
    };
    const Case cases[] = {
        {"a lead reaching the block's end, its header under a cell in use", 'A', 1, true, true},
        {"a lead one short of the block's end", 'A' - 1, 1, true, false},
        {"a serial type the table refuses before the cell in use", 'A', 7, true, false},
        {"no cell in use over the header", 'A', 1, false, false},
    };
    for (const Case& k : cases) {
        // A table leaf on page 2 whose one cell begins at h + 3, no chain; without it the cells
        // begin at the page's end.
        Blob bytes(1024, 0);
        uint8_t* page = bytes.data();
        const uint32_t cells = k.InUse ? h + 3 : 1024;
        page[0] = 13;
        page[4] = k.InUse ? 1 : 0;
        page[5] = static_cast<uint8_t>(cells >> 8);
        page[6] = static_cast<uint8_t>(cells);
        page[8] = static_cast<uint8_t>(cells >> 8);
        page[9] = static_cast<uint8_t>(cells);
        std::memcpy(page + 200, row.data(), row.size());
        const uint32_t size = h + 'A' - 200;  // the block over the row's lead
        const uint8_t header[] = {0, 0, static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
        std::memcpy(page + 200, header, sizeof header);
        const uint8_t later[] = {k.Length, 'B', 4, 0, k.Column1, 10, 10, 10};  // (10: no serial type)
        std::memcpy(page + h - 2, later, sizeof later);
        if (k.InUse) std::memcpy(page + cells, live.data(), live.size());
        WriteDatabaseOfPage(path, page);
        std::string whole = old;
        whole.replace(whole.size() - 2, 2, std::string{static_cast<char>(k.Length), 'B'});
        for (const bool tables : {true, false})
            for (const bool cutting : {false, true}) {
                SCOPED_TRACE(std::string(k.Name) + (tables ? ", chain tables" : "") +
                             (cutting ? ", cut texts kept" : ""));
                c.CloseFile();
                ASSERT_TRUE(c.OpenFile(path));
                c.UseChainTables = tables;
                BlankPage(cutting);
                ASSERT_TRUE(Probe(c).CarvePage(2));
                std::vector<std::string> texts;  // of the rows read as the deleted one
                for (const SCarvedCell& cell : c.Cells)
                    if (cell.Row && cell.Row->Kind(1) != KIND_NONE && cell.Row->Value(1) == 41)
                        texts.push_back(cell.Row->Text(2));
                if (!k.Cut) EXPECT_EQ(texts, std::vector<std::string>{whole});
                else if (cutting) EXPECT_EQ(texts, std::vector<std::string>{old.substr(0, old.size() - 2)});
                else EXPECT_EQ(texts, std::vector<std::string>{});
            }
    }
    c.CloseFile();
}

// A deleted row, read from a stale free-block header (in the space between the cell pointers and
// the cells, or merged into a block of the chain) or whole by its own cell header, whose text a row
// written later took from some byte on: a freed row whose first bytes its own free-block header
// took, or a cell whole by its own header, neither ending at the block's end. The later row's
// serial types lie among the older row's values, so the bytes from there on are the later row's:
// the older row is refused (kept cut there, or with its columns before, where the pass asks for it),
// the later one read. Bytes in the text that only look like a free-block header hold no row and
// leave the text whole.
TEST_F(HandPage, RowsWrittenLaterInsideADeletedRowCutIt)
{
    const std::string old(60, 'o');
    const Blob row = dbfile::TableLeafCell(5, {nullptr, 41, old});
    const Blob later = dbfile::TableLeafCell(9, {nullptr, 8, "later row"});
    const uint32_t textAt = 208;  // the row at 200: lead, header of 5 bytes, one integer byte
    const uint32_t end = 600;     // where every stale block here ends
    enum ELater { FREED, WHOLE, NO_ROW };
    struct Case {
        const char* Name;
        ELater Kind;
        uint32_t At;  // where the later bytes begin
        bool Kept;
    };
    const Case cases[] = {
        {"a freed later row inside the text", FREED, textAt + 30, false},
        {"a whole later cell inside the text", WHOLE, textAt + 30, false},
        {"a freed later row behind the text", FREED, textAt + 60 + 5, true},
        {"a header over bytes that hold no row", NO_ROW, textAt + 30, true},
    };
    for (const bool cellRow : {false, true})
        for (const bool chain : {false, true})
            for (const Case& k : cases)
                for (const auto& [keep, cutting, before] :
                     {std::tuple{"", false, false}, std::tuple{", cut texts kept", true, false},
                      std::tuple{", columns before kept", false, true}}) {
                    if (cellRow && chain) continue;  // a cell whole by its header heads no block of the chain
                    SCOPED_TRACE(std::string(k.Name) + (cellRow ? ", the older row a whole cell" : "") +
                                 (chain ? ", in a block of the chain" : ", before the cells") + keep);
                    Probe(c).Options().LaterWrite = cutting  ? ELaterWrite::CutText
                                                    : before ? ELaterWrite::ColumnsBefore
                                                             : ELaterWrite::RefuseAnyLaterRow;
                    std::vector<uint8_t>& page = Probe(c).PageBuffer();
                    page.assign(1024, 0);
                    // A table leaf (page 1: its header behind the file's) without cells; its chain holds the
                    // block, or its cells begin behind it.
                    page[100] = 13;
                    if (chain) page[102] = 200;
                    const uint32_t cellsStart = chain ? 120 : end;
                    page[105] = static_cast<uint8_t>(cellsStart >> 8);
                    page[106] = static_cast<uint8_t>(cellsStart);
                    c.Rows.RemoveAll();
                    c.Cells.clear();
                    if (cellRow) std::memcpy(page.data() + 200, row.data(), row.size());
                    else PutFreeBlock(200, row, end - 200);
                    if (k.Kind == FREED) PutFreeBlock(k.At, later, end - k.At);
                    if (k.Kind == WHOLE) std::memcpy(page.data() + k.At, later.data(), later.size());
                    // A header naming a block to the end, over serial types 10 (which no record holds).
                    const uint8_t noRow[] = {0,
                                             0,
                                             static_cast<uint8_t>((end - k.At) >> 8),
                                             static_cast<uint8_t>(end - k.At),
                                             10,
                                             10,
                                             10,
                                             10,
                                             10,
                                             10,
                                             10,
                                             10,
                                             10,
                                             10,
                                             10,
                                             10,
                                             10,
                                             10,
                                             10,
                                             10};
                    if (k.Kind == NO_ROW) std::memcpy(page.data() + k.At, noRow, sizeof noRow);
                    // As a pass reads a page: its cells, then its free blocks.
                    ASSERT_TRUE(c.ParseCells(1));
                    ASSERT_TRUE(c.ParseFreeBlocks(1));
                    std::vector<std::string> texts;  // of the rows read from the older row's block
                    bool laterRead = false;
                    for (const SCarvedCell& cell : c.Cells) {
                        if (!cell.Row) continue;
                        if (cell.Offset == 200)
                            texts.push_back(cell.Row->Kind(2) == KIND_TEXT ? cell.Row->Text(2) : "(none)");
                        laterRead = laterRead || (cell.Offset == k.At && std::string(cell.Row->Text(2)) == "later row");
                    }
                    EXPECT_EQ(laterRead, k.Kind != NO_ROW);
                    if (k.Kept) {
                        // Whole, but for the NUL of the header in the text, where its copy ends.
                        EXPECT_EQ(texts, std::vector<std::string>{
                                             old.substr(0, k.Kind == NO_ROW ? k.At - textAt : old.size())});
                        continue;
                    }
                    if (cutting) EXPECT_EQ(texts, std::vector<std::string>{old.substr(0, k.At - textAt)});
                    else if (before) EXPECT_EQ(texts, std::vector<std::string>{"(none)"});
                    else EXPECT_EQ(texts, std::vector<std::string>{});
                }
}

// A stale cell, whole, among bytes that read as a free-block header in front of it: each reading of
// it from that block hides the bytes before its serial types. One that hides the first byte of its
// text's two-byte serial type as well reads the second as that type, and so takes a few bytes of
// the text as a shorter text and shifts every value behind it: it is no reading. (Here the cell's
// own reading is refused: a later write left a byte in its text that no UTF-8 text holds.)
TEST_F(HandPage, FreeBlockReadingsBeginAtASerialTypeNotInsideOne)
{
    std::string text = "Weekly planning with the design team, room 4, bring notes.";  // 58 bytes: type 0x81 0x01
    ASSERT_EQ(text.size(), 58u);
    text[20] = '\xFF';
    const Blob cell = dbfile::TableLeafCell(5, {nullptr, 41, text});  // 41: a text type of 14 bytes
    ASSERT_EQ(Blob(cell.begin() + 2, cell.begin() + 7), (Blob{5, 0, 1, 0x81, 0x01}));
    std::vector<uint8_t>& page = Probe(c).PageBuffer();
    std::memcpy(page.data() + 700, cell.data(), cell.size());
    const uint8_t header[] = {0, 0, 0, 80};  // a block from 696 over the cell
    std::memcpy(page.data() + 696, header, sizeof header);
    ASSERT_TRUE(c.ParseFreeBlocks(1));
    std::vector<std::pair<int64_t, std::string>> rows;
    for (const SCarvedRow* r = c.Rows.GetHead(); r; r = r->Next) rows.emplace_back(r->Value(1), r->Text(2));
    EXPECT_EQ(rows, (std::vector<std::pair<int64_t, std::string>>{}));
}

// A deleted cell whose block header SQLite shrank when it took a later cell from the block's end:
// the row no longer fits its block, and the later cell's first byte lies on the row's last. Bytes
// in front of the cell (a stale text's) read as a block header a few bytes earlier whose size the
// row fits: such a reading hides behind the lost bytes it skips the row's header length, which
// tells another length, and the block header over the row's lead. The row's bytes end where that
// block ends: its text is not its own whole, and the row is refused.
TEST_F(HandPage, FreeBlockReadingsBegunAskewEndWhereTheBlockOverTheLeadEnds)
{
    const std::string text = "a deleted row whose last byte a later cell took";
    const Blob row = dbfile::TableLeafCell(300, {nullptr, 41, text});  // lead: 1 + 2 + 1 bytes
    ASSERT_EQ(Blob(row.begin() + 3, row.begin() + 5), (Blob{4, 0}));
    const Blob later = dbfile::TableLeafCell(7, {nullptr, 9, std::string(60, 'l')});
    std::vector<uint8_t>& page = Probe(c).PageBuffer();
    PutFreeBlock(400, row, static_cast<uint32_t>(row.size() - 1));
    std::memcpy(page.data() + 400 + row.size() - 1, later.data(), later.size());
    page[399] = 1;  // from 397: no next block, a size of 256
    ASSERT_TRUE(c.ParseFreeBlocks(1));
    std::vector<std::string> texts;  // of rows showing the deleted row's integer
    for (const SCarvedRow* r = c.Rows.GetHead(); r; r = r->Next)
        if (r->Value(1) == 41) texts.push_back(r->Text(2));
    EXPECT_EQ(texts, std::vector<std::string>{});
}

// A freed cell in a block that goes on behind it (a stale block, or one merged with blocks freed
// later), with a cell written later right behind it or over its last bytes, whole by its own
// header: where the later cell's payload length and rowid cannot lie between the row's end and
// that header, they lie on the row's last bytes, and the row is refused (kept cut before the
// longest lead there where the pass asks for it).
TEST_F(HandPage, CellsWrittenLaterOverADeletedRowsLastBytesCutIt)
{
    const std::string old = "an old row's text, long enough";
    const Blob row = dbfile::TableLeafCell(5, {nullptr, 41, old});
    const Blob later = dbfile::TableLeafCell(9, {nullptr, 8, "a later row"});  // lead 1 + 1
    struct Case {
        const char* Name;
        int32_t Over;  // bytes of the row's tail the later cell takes (0: right behind it)
        bool Freed;    // the later cell freed since, its lead under a block header
        bool Kept;
    };
    const Case cases[] = {
        {"a later cell over the row's last byte", 1, false, false},
        {"a later cell over the row's last two bytes", 2, false, false},
        {"a later cell right behind the row", 0, false, true},
        {"a later cell right behind the row, freed since", 0, true, true},
    };
    for (const Case& k : cases)
        for (const bool cutting : {false, true}) {
            SCOPED_TRACE(std::string(k.Name) + (cutting ? ", cut texts kept" : ""));
            std::vector<uint8_t>& page = BlankPage(cutting);
            const auto at = static_cast<uint32_t>(200 + row.size() - k.Over);
            PutFreeBlock(200, row, static_cast<uint32_t>(row.size() - k.Over + later.size() + 20));
            if (k.Freed) PutFreeBlock(at, later, static_cast<uint32_t>(later.size()));
            else std::memcpy(page.data() + at, later.data(), later.size());
            ASSERT_TRUE(c.ParseFreeBlocks(1));
            std::vector<std::string> texts;  // of the rows read from the block's start
            for (const SCarvedCell& cell : c.Cells)
                if (cell.Flag == 1 && cell.Offset == 200 && cell.Row) texts.push_back(cell.Row->Text(2));
            if (k.Kept) {
                EXPECT_EQ(texts, std::vector<std::string>{old});
                continue;
            }
            // The later cell's lead may take ten bytes (a payload length of one, a rowid of nine)
            // before its header.
            const std::vector<std::string> cut = {old.substr(0, old.size() - static_cast<size_t>(k.Over) + 2 - 10)};
            EXPECT_EQ(texts, cutting ? cut : std::vector<std::string>{});
        }
}

// A free-block row that fills its block, over whose text a cell was written and freed later (in the
// space the block once named; the cell's own free-block header is a NUL in the older text): the
// later cell's row lies in bytes the older row reads, and is read as well.
TEST_F(HandPage, RowsInsideAFreeBlockRowWhoseTextALaterCellCutAreRead)
{
    const std::string old(120, 'w');
    const Blob row = dbfile::TableLeafCell(5, {nullptr, 41, old});
    const Blob later = dbfile::TableLeafCell(6, {nullptr, 42, "a later row"});
    PutFreeBlock(200, row, static_cast<uint32_t>(row.size()));
    const auto at = static_cast<uint32_t>(200 + row.size() - old.size() + 40);
    PutFreeBlock(at, later, static_cast<uint32_t>(later.size()));
    ASSERT_TRUE(c.ParseFreeBlocks(1));
    std::vector<std::pair<uint32_t, std::string>> rows;  // offset, text
    for (const SCarvedCell& cell : c.Cells)
        if (cell.Flag == 1 && cell.Row) rows.emplace_back(cell.Offset, cell.Row->Text(2));
    const std::vector<std::pair<uint32_t, std::string>> want = {{200, std::string(40, 'w')}, {at, "a later row"}};
    EXPECT_EQ(rows, want);
}

// Hand-made table leaves (page 1) of a table whose rows end in a fourth column behind the text:
// a blob no rule judges, or a UUID text.
class HandLeaf : public HandPage {
protected:
    void SetUp() override
    {
        HandPage::SetUp();
        c.Columns.AddTail(new SColumnDef())->Name = "c";
    }
    // The columns' rules (the UUID rule on c, or none), then an empty leaf whose cells begin at
    // contentStart, with the page's cells at the given offsets (each a pointer).
    void Leaf(bool uuid, uint32_t contentStart, const std::vector<uint32_t>& cells = {})
    {
        std::vector<SColumnRule> rules = {RuleKinds("a", KindBit(KIND_INT8)), RuleText("b")};
        if (uuid) rules.push_back(RuleUuid("c"));
        c.SetColumnRules("hand", rules);
        c.PrepareColumns();
        std::vector<uint8_t>& page = Probe(c).PageBuffer();
        page.assign(1024, 0);
        page[100] = 13;
        page[104] = static_cast<uint8_t>(cells.size());
        page[105] = static_cast<uint8_t>(contentStart >> 8);
        page[106] = static_cast<uint8_t>(contentStart);
        for (size_t i = 0; i < cells.size(); ++i) {
            page[108 + 2 * i] = static_cast<uint8_t>(cells[i] >> 8);
            page[109 + 2 * i] = static_cast<uint8_t>(cells[i]);
        }
        c.Rows.RemoveAll();
        c.Cells.clear();
    }
    // Each free-block row read (flag 1; 0: each row read from a whole cell): its offset, its
    // integer and its text ("-" where not decoded), and whether column c was decoded.
    std::vector<std::tuple<uint32_t, int64_t, std::string, bool>> FreeBlockRows(int flag = 1) const
    {
        std::vector<std::tuple<uint32_t, int64_t, std::string, bool>> rows;
        for (const SCarvedCell& cell : c.Cells)
            if (cell.Flag == flag && cell.Row)
                rows.emplace_back(cell.Offset, cell.Row->Value(1),
                                  cell.Row->Kind(2) == KIND_TEXT ? cell.Row->Text(2) : "-",
                                  cell.Row->Kind(3) != KIND_NONE);
        return rows;
    }
    // Those of them read at offset.
    std::vector<std::tuple<uint32_t, int64_t, std::string, bool>> RowsAt(uint32_t offset, int flag = 1) const
    {
        std::vector<std::tuple<uint32_t, int64_t, std::string, bool>> rows = FreeBlockRows(flag);
        std::erase_if(rows, [&](const auto& r) { return std::get<0>(r) != offset; });
        return rows;
    }
};

// A deleted row in the gap right in front of a stale cell whose lead is whole: the row's last byte
// and the cell's payload length, rowid and header length read as a block header (02 P 01 05: a block
// of 261 bytes to where the content area begins, naming one at 0x200 + P past it) with the cell's
// record behind it as a freed row's. freeSpace writes a freed cell's header at its first byte, and
// the cell's lead would have taken those bytes: no header lies there, and the row keeps its last
// byte.
TEST_F(HandLeaf, AStaleCellsWholeLeadRightBehindADeletedRowIsNoBlockHeaderOverItsLastByte)
{
    const std::string tail = std::string("its tail") + '\x02';
    const Blob row = dbfile::TableLeafCell(5, {nullptr, 41, "an old row's text", tail});
    const Blob later = dbfile::TableLeafCell(1, {nullptr, 8, "a later row", "z"});  // lead 1 + 1
    ASSERT_EQ(Blob(later.begin() + 1, later.begin() + 3), (Blob{0x01, 0x05}));
    const auto last = static_cast<uint32_t>(200 + row.size() - 1);
    for (const ELaterWrite policy : {ELaterWrite::CutText, ELaterWrite::ColumnsBefore}) {
        Leaf(false, last + 261);
        Probe(c).Options().LaterWrite = policy;
        std::vector<uint8_t>& page = Probe(c).PageBuffer();
        PutFreeBlock(200, row, static_cast<uint32_t>(row.size()));
        std::memcpy(page.data() + last + 1, later.data(), later.size());
        ASSERT_TRUE(c.ParseFreeBlocks(1));
        std::vector<std::string> tails;  // of the rows read from the block's start
        for (const SCarvedCell& cell : c.Cells)
            if (cell.Flag == 1 && cell.Offset == 200 && cell.Row) tails.push_back(cell.Row->Text(3));
        EXPECT_EQ(tails, std::vector<std::string>{tail}) << static_cast<int>(policy);
    }
}

// A stale block before the cells (no longer on the chain), whose row fills it exactly, and a row
// freed later whose block lies among that row's last bytes (its blob): the stale block's bytes
// are no longer all its own, so the driver does not go on behind its row but at the next offset,
// and reads the later row too.
TEST_F(HandLeaf, RowsInsideAStaleBlockRowThatFillsItAreRead)
{
    Leaf(false, 900);
    const Blob older = dbfile::TableLeafCell(5, {nullptr, 41, "older text", Blob(60, 'x')});
    const Blob later = dbfile::TableLeafCell(6, {nullptr, 42, "later text", Blob(10, 'y')});
    PutFreeBlock(200, older, static_cast<uint32_t>(older.size()));
    const auto at = static_cast<uint32_t>(200 + older.size() - 30);
    PutFreeBlock(at, later, static_cast<uint32_t>(later.size()));
    ASSERT_TRUE(c.ParseFreeBlocks(1));
    using Row = std::tuple<uint32_t, int64_t, std::string, bool>;
    EXPECT_EQ(FreeBlockRows(), (std::vector<Row>{{200, 41, "older text", true}, {at, 42, "later text", true}}));
}

// A deleted row in a stale block (or a stale cell whole by its own header), among whose values (its
// UUID) a row freed later left its block header: the UUID's rule refuses the bytes there. With
// ELaterWrite::ColumnsBefore the row keeps its columns stored before that header, as a row the rules
// took does; so does a stale cell under Refuse (its lead and serial types are whole). A header
// whose block ends where no cell or block of the page begins is no later block, and the row is
// refused as before. The later row is read from its own header in every case.
TEST_F(HandLeaf, FreeBlockRowsWhoseValueALaterBlockHeaderBrokeKeepTheColumnsBefore)
{
    const Blob older = dbfile::TableLeafCell(5, {nullptr, 41, "older text", Uuid(5)});
    const Blob later = dbfile::TableLeafCell(6, {nullptr, 42, "later text", Uuid(6)});
    const uint32_t end = 600;                                        // where the cells begin
    const auto at = static_cast<uint32_t>(200 + older.size() - 20);  // in the older row's UUID
    struct Case {
        const char* Name;
        bool Before;        // ELaterWrite::ColumnsBefore
        uint32_t LaterEnd;  // where the later block ends
        bool OlderRead;
    };
    for (const bool cellRow : {false, true})
        for (const Case& k : {Case{"columns before kept", true, end, true}, Case{"option off", false, end, false},
                              Case{"a block ending where nothing begins", true, end - 7, false}}) {
            SCOPED_TRACE(std::string(k.Name) + (cellRow ? ", the older row a whole cell" : ""));
            Leaf(true, end);
            Probe(c).Options().LaterWrite = k.Before ? ELaterWrite::ColumnsBefore : ELaterWrite::Refuse;
            if (cellRow) std::memcpy(Probe(c).PageBuffer().data() + 200, older.data(), older.size());
            else PutFreeBlock(200, older, end - 200);
            PutFreeBlock(at, later, k.LaterEnd - at);
            // As a pass reads a page: its cells, then its free blocks.
            ASSERT_TRUE(c.ParseCells(1));
            ASSERT_TRUE(c.ParseFreeBlocks(1));
            using Row = std::tuple<uint32_t, int64_t, std::string, bool>;
            const bool read = k.OlderRead || (cellRow && k.LaterEnd == end);
            const std::vector<Row> want = read ? std::vector<Row>{{200, 41, "older text", false}} : std::vector<Row>{};
            EXPECT_EQ(RowsAt(200, cellRow ? 0 : 1), want);
            EXPECT_EQ(RowsAt(at), (std::vector<Row>{{at, 42, "later text", true}}));
        }
}

// A row freed later whose block header lies on the first byte of an older stale row's values: every
// value the older row stored is the later row's, and what is left of it (what its serial types
// alone hold) is no record. Nor is a reading of the older row's block begun further on whose serial
// types are that header's size (here 01 | 89 01 | 21: an integer, a text of 570 bytes, a text of
// 10): its values run past the block's end, where the cells begin, and would keep the columns stored
// before it, were the header over its lead and serial types not a cell freed since. Whatever the
// family keeps of a row, neither is read; the later row is read from its own header.
TEST_F(HandLeaf, AStaleRowWhoseValuesALaterBlockTookFromTheirFirstByteIsNoRecord)
{
    const Blob older = dbfile::TableLeafCell(5, {nullptr, 41, "older text", Uuid(5)});
    const Blob later = dbfile::TableLeafCell(6, {nullptr, 42, "later text", Uuid(6)});
    const uint32_t end = 600;     // where the cells begin
    const uint32_t at = 200 + 7;  // behind the older row's lead (2 bytes) and record header (5)
    for (const ELaterWrite policy : {ELaterWrite::Refuse, ELaterWrite::CutText, ELaterWrite::ColumnsBefore,
                                     ELaterWrite::ColumnsBeforeAndBlobHead}) {
        SCOPED_TRACE(static_cast<int>(policy));
        Leaf(true, end);
        Probe(c).Options().LaterWrite = policy;
        PutFreeBlock(200, older, end - 200);
        PutFreeBlock(at, later, end - at);
        ASSERT_TRUE(c.ParseCells(1));
        ASSERT_TRUE(c.ParseFreeBlocks(1));
        using Row = std::tuple<uint32_t, int64_t, std::string, bool>;
        EXPECT_EQ(RowsAt(200), std::vector<Row>{});
        EXPECT_EQ(RowsAt(at), (std::vector<Row>{{at, 42, "later text", true}}));
    }
}

// The later block header is looked for at every place of the older row's values up to the last at
// which its four bytes fit, sixteen or thirty-two places a step, and the last places short of a step
// too: wherever it lies in the UUID (the row's last value), the row keeps the columns stored before
// it. (Values of 47 and 95 bytes: the UUID spans steps of both sizes and the last places.)
TEST_F(HandLeaf, ALaterBlockHeaderIsFoundWhereverItLiesInAStaleRowsLastValue)
{
    const Blob later = dbfile::TableLeafCell(6, {nullptr, 42, "later text", Uuid(6)});
    const uint32_t end = 600;  // where the cells begin
    for (const std::string& text : {std::string("older text"), "older text" + std::string(48, 'o')}) {
        const Blob older = dbfile::TableLeafCell(5, {nullptr, 41, text, Uuid(5)});
        const auto valuesEnd = static_cast<uint32_t>(200 + older.size());
        for (const bool cellRow : {false, true})
            for (uint32_t at = valuesEnd - 36; at + 4 <= valuesEnd; ++at) {
                SCOPED_TRACE(std::to_string(text.size()) + " bytes of text, the header " +
                             std::to_string(valuesEnd - at) + " bytes before the values' end" +
                             (cellRow ? ", the older row a whole cell" : ""));
                Leaf(true, end);
                Probe(c).Options().LaterWrite = ELaterWrite::ColumnsBefore;
                if (cellRow) std::memcpy(Probe(c).PageBuffer().data() + 200, older.data(), older.size());
                else PutFreeBlock(200, older, end - 200);
                PutFreeBlock(at, later, end - at);
                ASSERT_TRUE(c.ParseCells(1));
                ASSERT_TRUE(c.ParseFreeBlocks(1));
                using Row = std::tuple<uint32_t, int64_t, std::string, bool>;
                EXPECT_EQ(RowsAt(200, cellRow ? 0 : 1), (std::vector<Row>{{200, 41, text, false}}));
            }
    }
}

// A stale row before the cells whose lead (a payload length and a rowid of two bytes each) lies
// under its block's header, and among whose last value (a blob no rule judges) a cell freed later
// from that block's end left its header. The bytes in front of the row (a stale value's) read as a
// block header too, a few bytes earlier, naming a next block SQLite never writes: the reading from
// there loses the genuine header with the lead, and a size of its own reaches past where the later
// cell ends. That cell still ended where the genuine block ends, so the row keeps the columns
// stored before its header there as its own reading does, not the later cell's bytes as its blob.
TEST_F(HandLeaf, AReadingBegunInFrontOfAStaleRowsBlockEndsWhereThatBlockEnds)
{
    const Blob older = dbfile::TableLeafCell(300, {nullptr, 41, "older text", Blob(120, 'x')});
    ASSERT_EQ(Blob(older.begin() + 4, older.begin() + 6), (Blob{6, 0}));  // the header behind a lead of four bytes
    const Blob later = dbfile::TableLeafCell(6, {nullptr, 42, "later text", Blob(10, 'y')});
    const uint32_t blockEnd = 500;                                   // nothing begins there: the cells begin at 600
    const auto at = static_cast<uint32_t>(200 + older.size() - 30);  // in the older row's blob
    struct Case {
        const char* Name;
        uint8_t Next[2];  // the next block the bytes in front name
    };
    for (const Case& k : {Case{"a next block past the page", {0x31, 0x37}},
                          Case{"a next block in front of its own end", {0x00, 0xC8}}}) {
        SCOPED_TRACE(k.Name);
        Leaf(false, 600);
        Probe(c).Options().LaterWrite = ELaterWrite::ColumnsBefore;
        std::vector<uint8_t>& page = Probe(c).PageBuffer();
        PutFreeBlock(200, older, blockEnd - 200);
        PutFreeBlock(at, later, blockEnd - at);
        const uint8_t stale[] = {k.Next[0], k.Next[1], 0x02, 0x00};  // a size of 512, to 706
        std::memcpy(page.data() + 194, stale, sizeof stale);
        ASSERT_TRUE(c.ParseFreeBlocks(1));
        using Row = std::tuple<uint32_t, int64_t, std::string, bool>;
        EXPECT_EQ(RowsAt(194), (std::vector<Row>{{194, 41, "older text", false}}));
        EXPECT_EQ(RowsAt(200), (std::vector<Row>{{200, 41, "older text", false}}));
        EXPECT_EQ(RowsAt(at), (std::vector<Row>{{at, 42, "later text", true}}));
    }
}

// A deleted row ending in a blob, in a block of the chain from whose end SQLite then took a cell
// over the row's last two bytes, freed it, and took a smaller one from the same end over that
// cell's values, freed too: in front of the smaller cell (whole by its own header) lie the larger
// one's payload length, rowid and whole header, its payload reaching the block's end. The blob's
// last bytes are the larger cell's payload length: the row is refused, or keeps its columns
// before it where the pass asks for that. Bytes that only look like such a cell (a payload one
// short of the end, a serial type no column has) leave the row whole.
TEST_F(HandLeaf, ACellWhoseValuesASmallerLaterOneTookCutsARowEndingInABlob)
{
    const uint32_t blockEnd = 600;  // where the cells begin
    const Blob older = dbfile::TableLeafCell(5, {nullptr, 41, "older text", Blob(60, 0xEE)});
    const auto rowEnd = static_cast<uint32_t>(200 + older.size());
    const Blob smaller = dbfile::TableLeafCell(310, {nullptr, 43, "latest", Blob(100, 0xEE)});
    const uint32_t larger = rowEnd - 2;  // its lead over the blob's last two bytes
    Blob cell = dbfile::TableLeafCell(300, {nullptr, 42, "earlier", Blob(blockEnd - larger - 18, 0xEE)});
    ASSERT_EQ(cell.size(), blockEnd - larger);
    ASSERT_EQ(Blob(cell.begin(), cell.begin() + 5), (Blob{0x82, 0x3F, 0x82, 0x2C, 6}));  // lead, header length
    ASSERT_LT(larger + 10, blockEnd - smaller.size());  // its whole header in front of the smaller cell
    Blob shortOne = cell, badType = cell;
    shortOne[1] -= 1;
    badType[6] = 10;  // column a's serial type
    struct Case {
        const char* Name;
        const Blob* Larger;
        bool Cut;
    };
    for (const Case& k : {Case{"a larger cell's lead and header in front of the smaller one", &cell, true},
                          Case{"its payload one short of the block's end", &shortOne, false},
                          Case{"a serial type 10 in its header", &badType, false}})
        for (const bool before : {false, true}) {
            SCOPED_TRACE(std::string(k.Name) + (before ? ", columns before kept" : ""));
            Leaf(false, blockEnd);
            Probe(c).Options().LaterWrite = before ? ELaterWrite::ColumnsBefore : ELaterWrite::Refuse;
            std::vector<uint8_t>& page = Probe(c).PageBuffer();
            page[102] = 200;  // the chain's first block
            PutFreeBlock(200, older, blockEnd - 200);
            std::memcpy(page.data() + larger, k.Larger->data(), k.Larger->size());
            std::memcpy(page.data() + blockEnd - smaller.size(), smaller.data(), smaller.size());
            ASSERT_TRUE(c.ParseFreeBlocks(1));
            using Row = std::tuple<uint32_t, int64_t, std::string, bool>;
            std::vector<Row> want = {{200, 41, "older text", true}};
            if (k.Cut) want = before ? std::vector<Row>{{200, 41, "older text", false}} : std::vector<Row>{};
            EXPECT_EQ(RowsAt(200), want);
        }
}

// The hand table with nine more columns (k, the last, a text), whose stale rows keep their columns
// before a later block header: an older row, a later one of two-byte payload length and rowid
// (whose header length survives a block header over its lead) and a live one.
class WideHandPage : public HandPage {
protected:
    void SetUp() override
    {
        HandPage::SetUp();
        for (const char* name : {"c", "d", "e", "f", "g", "h", "i", "j", "k"})
            c.Columns.AddTail(new SColumnDef())->Name = name;
        c.SetColumnRules("hand", {RuleKinds("a", KindBit(KIND_INT8)), RuleText("b")});
        c.PrepareColumns();
        Probe(c).Options().LaterWrite = ELaterWrite::ColumnsBefore;
    }
    // A page whose one cell begins the content area at `cells`, the chain's first block at
    // firstBlock (0: none), and no row taken yet.
    std::vector<uint8_t>& PageOfOneCell(uint32_t cells, uint32_t firstBlock = 0)
    {
        std::vector<uint8_t>& page = Probe(c).PageBuffer();
        page.assign(1024, 0);
        page[100] = 13;
        page[101] = static_cast<uint8_t>(firstBlock >> 8);
        page[102] = static_cast<uint8_t>(firstBlock);
        page[104] = 1;
        page[105] = static_cast<uint8_t>(cells >> 8);
        page[106] = static_cast<uint8_t>(cells);
        page[108] = static_cast<uint8_t>(cells >> 8);
        page[109] = static_cast<uint8_t>(cells);
        c.Rows.RemoveAll();
        c.Cells.clear();
        return page;
    }
    // The rows read from the older row at 200 (a whole cell, or a stale block): a, b and the text
    // column asked for, k by default ("-" where it was left out).
    std::vector<std::tuple<int64_t, std::string, std::string>> OlderRows(bool cellRow, int text = kLast) const
    {
        std::vector<std::tuple<int64_t, std::string, std::string>> read;
        for (const SCarvedCell& cell : c.Cells)
            if (cell.Offset == 200 && cell.Row && cell.Flag == (cellRow ? 0 : 1))
                read.emplace_back(cell.Row->Value(1), cell.Row->Text(2),
                                  cell.Row->Kind(text) == KIND_TEXT ? cell.Row->Text(text) : "-");
        return read;
    }
    // Carves page 2 of the database at path, with the chain tables or without, no row taken yet.
    bool CarveSecondPage(const std::string& path, bool tables)
    {
        c.CloseFile();
        if (!c.OpenFile(path)) return false;
        c.UseChainTables = tables;
        c.Rows.RemoveAll();
        c.Cells.clear();
        return Probe(c).CarvePage(2);
    }
    static constexpr int kLast = 11;  // k
    // Makes the page whose header lies at `header` a table's interior page (its right-most child
    // page 3) whose two cells of six bytes, a child page number and a rowid of two bytes each,
    // begin at `cells`.
    static void PutInteriorCells(uint8_t* page, uint32_t header, uint32_t cells)
    {
        page[header] = 5;
        page[header + 3] = 0;
        page[header + 4] = 2;
        page[header + 5] = static_cast<uint8_t>(cells >> 8);
        page[header + 6] = static_cast<uint8_t>(cells);
        page[header + 8] = page[header + 9] = page[header + 10] = 0;
        page[header + 11] = 3;
        for (uint32_t i = 0; i < 2; ++i) {
            const uint32_t cell = cells + 6 * i;
            page[header + 12 + 2 * i] = static_cast<uint8_t>(cell >> 8);
            page[header + 13 + 2 * i] = static_cast<uint8_t>(cell);
            std::fill(page + cell, page + cell + 3, uint8_t(0));
            page[cell + 3] = 2;
            page[cell + 4] = 0x97;
            page[cell + 5] = static_cast<uint8_t>(cell);
        }
    }
    // Its payload below 128 bytes and its rowid below 128: a block header over its lead takes
    // exactly the payload length, rowid, header length and column 0's type.
    const Blob older =
        dbfile::TableLeafCell(5, {nullptr, 41, "older text", 1, 2, 3, 4, 5, 6, 7, 8, std::string(20, 'z')});
    const Blob later =
        dbfile::TableLeafCell(300, {nullptr, 42, "later " + std::string(110, 'w'), 1, 2, 3, 4, 5, 6, 7, 8, "later k"});
    const Blob live = dbfile::TableLeafCell(7, {nullptr, 43, "live text", 1, 2, 3, 4, 5, 6, 7, 8, "live k"});
    const uint32_t at = static_cast<uint32_t>(200 + older.size()) - 12;  // in the older row's last text
    // An older row with two texts at its end, j (12 bytes) and k (20), and where j begins when the
    // row lies at 200.
    const Blob jkRow = dbfile::TableLeafCell(
        5, {nullptr, 41, "older text", 1, 2, 3, 4, 5, 6, 7, std::string(12, 'j'), std::string(20, 'k')});
    const uint32_t jAt = static_cast<uint32_t>(200 + jkRow.size()) - 32;
};

// A stale row (a whole cell below the content area, or a stale block) among whose last bytes a cell
// written and freed since left its block header, and whose record header the page's cells took in
// turn when they were written from the content area's new start: only the serial types before
// those cells are left of it. The bytes the later header covers read as the older row's last text,
// cut by the header's zeros, which no rule refuses: the header (ending where the page's usable
// bytes end, its header length reaching past the cells' start, eight serial types of the table
// before them) tells that they are not its own, and the row keeps its columns before it. So do
// seven serial types before the cells, the later cell's row read from them over the row's values
// (as every policy but Refuse looks for). A block ending where nothing begins tells nothing: the
// row is read whole, as before.
TEST_F(WideHandPage, StaleRowsWhoseTailALaterBlockHeaderTookWhoseRecordHeaderTheCellsTookKeepTheColumnsBefore)
{
    struct Case {
        const char* Name;
        uint32_t Cells;     // where the page's cells begin (over the later row's header)
        uint32_t LaterEnd;  // where the later block ends
        bool Kept;          // the older row keeps its columns before the later header
    };
    for (const bool cellRow : {true, false})
        for (const Case& k : {Case{"eight serial types before the cells", at + 15, 1024, true},
                              Case{"a block ending where nothing begins", at + 15, 1019, false},
                              Case{"seven serial types before the cells", at + 14, 1024, true}}) {
            SCOPED_TRACE(std::string(k.Name) +
                         (cellRow ? ", the older row a whole cell" : ", the older row a stale block"));
            std::vector<uint8_t>& page = PageOfOneCell(k.Cells);
            if (cellRow) std::memcpy(page.data() + 200, older.data(), older.size());
            else PutFreeBlock(200, older, static_cast<uint32_t>(older.size()));
            PutFreeBlock(at, later, k.LaterEnd - at);
            std::memcpy(page.data() + k.Cells, live.data(), live.size());
            ASSERT_TRUE(c.ParseCells(1));
            ASSERT_TRUE(c.ParseFreeBlocks(1));
            using Row = std::tuple<int64_t, std::string, std::string>;
            EXPECT_EQ(OlderRows(cellRow), (std::vector<Row>{{41, "older text", k.Kept ? "-" : "zzzzzzzz"}}));
        }
}

// A stale row in the space between the cell pointers and the content area, among whose last
// bytes lies the block header a cell written and freed since left: that cell was freed as the
// content area's first, and the content area's start moved up past where its block ended, so no
// cell or block begins there now. Its next offset still names a block of the page's chain: the
// header counts, and the row keeps its columns before it. So it does where the cell's whole record
// header of the table lies behind the header's four bytes (its payload length and rowid ran past
// them), its contents within the block and ahead of the cells, whatever block it names: the page
// was rewritten since. One naming no block (or none) over the cell's header length (its rowid of
// one byte), one whose cell's contents the cells took, or one among the cells tells nothing: the
// row is read whole, as before (its last text up to the header's first zero), unless the freed
// cell's serial types, read from behind the header where it counts (and where it names the chain's
// block among the cells too), make it a later row over the row's values, as every policy but Refuse
// looks for: the row keeps its columns before it then too. A Refuse pass that asks for later rows
// in any block refuses the older row there.
TEST_F(WideHandPage, AStaleRowsLaterBlockHeaderInTheGapCountsWhereItNamesABlockOfTheChainOrHeadsAWholeCell)
{
    const uint32_t chainBlock = 900;  // the chain's only block, to the page's end
    struct Case {
        const char* Name;
        uint32_t Cells;  // where the content area begins (a live cell there)
        uint32_t Next;   // the later header's next block
        int64_t RowId;   // the later cell's (30: its header length under the block header)
        bool Kept;       // the older row keeps its columns before the later header
        bool LaterRow;   // the freed cell is read as a later row over the older row's values
    };
    const Case cases[] = {
        {"naming the chain's block", 800, chainBlock, 30, true, true},
        {"naming no block", 800, chainBlock + 8, 30, false, false},
        {"naming none", 800, 0, 30, false, false},
        {"among the cells", 150, chainBlock, 30, false, true},
        {"naming no block, the cell's record header whole behind", 800, chainBlock + 8, 300, true, true},
        {"naming none, the cell's record header whole behind", 800, 0, 300, true, true},
        {"the cell's record header whole behind a rowid of four bytes", 800, chainBlock + 8, 3000000, true, true},
        {"the cell's record header whole, its last value under the cells", at + 100, chainBlock + 8, 300, false, false},
        {"the cell's record header whole, among the cells", 150, chainBlock + 8, 300, false, false},
    };
    for (const bool anyBlock : {false, true})
        for (const bool cellRow : {true, false})
            for (const Case& k : cases) {
                SCOPED_TRACE(std::string(k.Name) +
                             (cellRow ? ", the older row a whole cell" : ", the older row a stale block") +
                             (anyBlock ? ", rows refused, later rows looked for in any block" : ""));
                Probe(c).Options().LaterWrite = anyBlock ? ELaterWrite::RefuseAnyLaterRow : ELaterWrite::ColumnsBefore;
                const Blob freed = dbfile::TableLeafCell(
                    k.RowId, {nullptr, 42, "later " + std::string(110, 'w'), 1, 2, 3, 4, 5, 6, 7, 8, "later k"});
                std::vector<uint8_t>& page = PageOfOneCell(k.Cells, chainBlock);
                page[chainBlock + 3] = static_cast<uint8_t>(1024 - chainBlock);
                if (cellRow) std::memcpy(page.data() + 200, older.data(), older.size());
                else PutFreeBlock(200, older, static_cast<uint32_t>(older.size()));
                PutFreeBlock(at, freed, 200);  // ending where nothing begins
                page[at] = static_cast<uint8_t>(k.Next >> 8);
                page[at + 1] = static_cast<uint8_t>(k.Next);
                std::memcpy(page.data() + k.Cells, live.data(), live.size());
                ASSERT_TRUE(c.ParseCells(1));
                ASSERT_TRUE(c.ParseFreeBlocks(1));
                const std::string whole =
                    std::string(8, 'z') +
                    std::string(reinterpret_cast<const char*>(page.data() + at), k.Next == 0 ? 0 : 2);
                using Row = std::tuple<int64_t, std::string, std::string>;
                const std::vector<Row> read = OlderRows(cellRow);
                if (anyBlock)
                    EXPECT_EQ(read, (k.LaterRow ? std::vector<Row>{} : std::vector<Row>{{41, "older text", whole}}));
                else EXPECT_EQ(read, (std::vector<Row>{{41, "older text", k.Kept || k.LaterRow ? "-" : whole}}));
            }
}

// A stale row in the gap among whose last text (k) a cell freed later left its block header, right
// behind the one-byte integer j: the row keeps its columns before the header, j among them. A j
// whose byte is a 0, in a record that stores a 1 as a constant (as SQLite writes every 0 and 1
// since it has them), is no value of the row's: an earlier write (a block header's first byte)
// left it, and the row keeps only the columns before j. In a record that stores no constant (it
// may be of the oldest format, which stores 0 as one byte) it stays the row's.
TEST_F(WideHandPage, AStaleRowsIntegerInFrontOfALaterBlockHeaderStoredAsSQLiteNeverStoresItIsLeftOut)
{
    const uint32_t chainBlock = 900;  // the chain's only block, to the page's end
    const Blob freed =
        dbfile::TableLeafCell(30, {nullptr, 42, "later " + std::string(110, 'w'), 1, 2, 3, 4, 5, 6, 7, 8, "later k"});
    struct Case {
        const char* Name;
        int64_t C;      // column c: 1 is stored as a constant
        uint8_t J;      // the byte in front of the later header
        int64_t KeptJ;  // j as the row keeps it (-1: left out)
    };
    for (const Case& k : {Case{"the row's own j", 1, 8, 8}, Case{"a 0 beside a constant", 1, 0, -1},
                          Case{"a 1 beside a constant", 1, 1, -1}, Case{"a 0 in a record of no constant", 11, 0, 0}}) {
        SCOPED_TRACE(k.Name);
        const Blob row =
            dbfile::TableLeafCell(5, {nullptr, 41, "older text", k.C, 2, 3, 4, 5, 6, 7, 8, std::string(20, 'z')});
        const auto kAt = static_cast<uint32_t>(200 + row.size() - 20);
        std::vector<uint8_t>& page = PageOfOneCell(800, chainBlock);
        page[chainBlock + 3] = static_cast<uint8_t>(1024 - chainBlock);
        PutFreeBlock(200, row, static_cast<uint32_t>(row.size()));
        page[kAt - 1] = k.J;
        PutFreeBlock(kAt, freed, 200);
        page[kAt] = static_cast<uint8_t>(chainBlock >> 8);  // naming the chain's block
        page[kAt + 1] = static_cast<uint8_t>(chainBlock);
        std::memcpy(page.data() + 800, live.data(), live.size());
        ASSERT_TRUE(c.ParseCells(1));
        ASSERT_TRUE(c.ParseFreeBlocks(1));
        std::vector<std::tuple<int64_t, std::string, int64_t, bool>> read;  // a, b, j, k decoded
        for (const SCarvedCell& cell : c.Cells)
            if (cell.Offset == 200 && cell.Row && cell.Flag == 1)
                read.emplace_back(cell.Row->Value(1), cell.Row->Text(2),
                                  cell.Row->Kind(kLast - 1) == KIND_NONE ? -1 : cell.Row->Value(kLast - 1),
                                  cell.Row->Kind(kLast) != KIND_NONE);
        EXPECT_EQ(read,
                  (std::vector<std::tuple<int64_t, std::string, int64_t, bool>>{{41, "older text", k.KeptJ, false}}));
    }
}

// A table's interior page that was a leaf before (a root that split keeps its old rows) holds a
// stale row in the space between its cell pointers and its content area, among whose last bytes
// one of its own cells (a child page number and a rowid), written and freed since, left its block
// header: the content area's start moved up past it as its first cells were freed. Its size is
// that of the cell (four bytes and the rowid's varint), and the block it names is a cell of the
// page, directly or through another such block: the row keeps its columns before it. A size
// that is not the cell's, a named block the page does not hold, or the same bytes on a leaf tell
// nothing: the row is read whole, as before.
TEST_F(WideHandPage, AStaleRowOfAnInteriorPageKeepsItsColumnsBeforeABlockOneOfThePagesCellsLeft)
{
    const auto cells = static_cast<uint32_t>(1024 - live.size());  // where the content area begins
    const uint32_t second = at + 6;
    struct Case {
        const char* Name;
        uint8_t Type;       // of the page
        uint32_t Next;      // the freed cell's next block
        uint8_t RowIdLead;  // the first byte of its rowid's varint (of two bytes when >= 0x80)
        bool SecondFreed;   // another freed cell behind it, naming the page's first cell
        bool Kept;          // the older row keeps its columns before the freed cell's header
    };
    for (const bool cellRow : {true, false})
        for (const Case& k : {Case{"naming a cell", 5, cells, 0x97, false, true},
                              Case{"naming a freed cell that names a cell", 5, second, 0x97, true, true},
                              Case{"naming no block", 5, 900, 0x97, false, false},
                              Case{"a size not the cell's", 5, cells, 0x17, false, false},
                              Case{"on a leaf", 13, cells, 0x97, false, false}}) {
            SCOPED_TRACE(std::string(k.Name) +
                         (cellRow ? ", the older row a whole cell" : ", the older row a stale block"));
            std::vector<uint8_t>& page = PageOfOneCell(cells);
            if (k.Type == 5) PutInteriorCells(page.data(), 100, cells);
            else std::memcpy(page.data() + cells, live.data(), live.size());
            if (cellRow) std::memcpy(page.data() + 200, older.data(), older.size());
            else PutFreeBlock(200, older, static_cast<uint32_t>(older.size()));
            auto freedCell = [&](uint32_t s, uint32_t next, uint8_t lead) {
                const uint8_t bytes[] = {static_cast<uint8_t>(next >> 8), static_cast<uint8_t>(next), 0, 6, lead, 0x36};
                std::memcpy(page.data() + s, bytes, sizeof bytes);
            };
            freedCell(at, k.Next, k.RowIdLead);
            if (k.SecondFreed) freedCell(second, cells, 0x97);
            const char* const header = reinterpret_cast<const char*>(page.data() + at);
            const std::string whole = std::string(8, 'z') + std::string(header, strnlen(header, 12));
            ASSERT_TRUE(c.ParseCells(1));
            ASSERT_TRUE(c.ParseFreeBlocks(1));
            using Row = std::tuple<int64_t, std::string, std::string>;
            EXPECT_EQ(OlderRows(cellRow), (std::vector<Row>{{41, "older text", k.Kept ? "-" : whole}}));
        }
}

// A stale row among whose values a cell written and freed since left its block header, the cell's
// whole lead (payload length, rowid and header length) under it, and from whose end SQLite took the
// cell now in use a few bytes behind: only some serial types of the freed cell are left between.
// The header's block ends exactly where that cell in use ends, which tells that the header was
// there first: the row keeps its columns before the header, not a value the header and serial
// types took (j here). Too few serial types before the cell in use, one the table refuses, or a
// cell in use that ends short of the block's end tell nothing: the row keeps j as it reads, up to
// the header's first zero.
TEST_F(WideHandPage, AStaleRowsLaterBlockHeaderWhoseBlockEndACellInUseWasTakenFromCounts)
{
    TempDir dir;
    const std::string path = dir.File("taken-from-end.db");
    const Blob& row = jkRow;
    const uint32_t j = jAt;         // where j's text begins (k's 12 bytes behind)
    const uint32_t inUse = j + 13;  // the cell in use, inside k
    struct Case {
        const char* Name;
        uint32_t Header;  // where the later block header lies
        uint8_t TypeOfA;  // the later cell's serial type for a (1: a one-byte integer)
        uint32_t Short;   // how far short of the block's end the cell in use ends
        std::string J;    // j as the older row keeps it ("-": left out)
    };
    const Case cases[] = {
        {"seven serial types, the cell in use taken from the block's end", j + 2, 1, 0, "-"},
        {"a cell in use ending one byte short of the block's end", j + 2, 1, 1, "jj"},
        {"a serial type the table refuses", j + 2, 0x21, 0, "jj"},
        {"three serial types before the cell in use", j + 6, 1, 0, "jjjjjj"},
    };
    for (const Case& k : cases) {
        // A table leaf on page 2, its one cell beginning the content area; the older row's stale
        // block, before the cells, ends where the later one does.
        const Blob live = dbfile::TableLeafCell(7, {nullptr, 43, "live text", 1, 2, 3, 4, 5, 6, 7, "live j", "live k"});
        const auto end = static_cast<uint32_t>(inUse + live.size() + k.Short);
        Blob bytes(1024, 0);
        uint8_t* page = bytes.data();
        page[0] = 13;
        page[4] = 1;
        page[5] = page[8] = static_cast<uint8_t>(inUse >> 8);
        page[6] = page[9] = static_cast<uint8_t>(inUse);
        std::memcpy(page + 200, row.data(), row.size());
        const uint8_t older[] = {0, 0, static_cast<uint8_t>((end - 200) >> 8), static_cast<uint8_t>(end - 200)};
        std::memcpy(page + 200, older, sizeof older);
        const uint32_t size = end - k.Header;
        const uint8_t later[] = {
            0, 0, static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size), 0, k.TypeOfA, 0x21, 1, 1, 1, 1};
        std::memcpy(page + k.Header, later, inUse - k.Header);
        std::memcpy(page + inUse, live.data(), live.size());
        WriteDatabaseOfPage(path, page);
        for (const bool tables : {true, false}) {
            SCOPED_TRACE(std::string(k.Name) + (tables ? ", chain tables" : ""));
            ASSERT_TRUE(CarveSecondPage(path, tables));
            std::vector<std::tuple<int64_t, std::string, std::string>> read;  // a, b and j of the older row
            for (const SCarvedCell& cell : c.Cells)
                if (cell.Offset == 200 && cell.Row)
                    read.emplace_back(cell.Row->Value(1), cell.Row->Text(2),
                                      cell.Row->Kind(10) == KIND_TEXT ? cell.Row->Text(10) : "-");
            using Row = std::tuple<int64_t, std::string, std::string>;
            EXPECT_EQ(read, (std::vector<Row>{{41, "older text", k.J}}));
        }
    }
    c.CloseFile();
}

// A stale block's row among whose values a cell written since from the block's end (its block
// ending where the row's does) and freed left its block header, over whose serial types a cell
// taken later still from that block left its own block header: that block ends where the first
// one does, or where the page's cells begin. The first header is the one that tells where the
// row's own bytes end, though only a few of its serial types are left: the row keeps its columns
// before it, not the value under it (j, or k where the second header lies past the row's values).
// A first block ending short of the row's, fewer serial types before the second header, one the
// table refuses, or a second block ending where nothing begins tell nothing: the row keeps j as
// it reads, up to the first header's zeros (or the second header counts alone).
TEST_F(WideHandPage, AStaleRowsLaterBlockHeaderWhoseSerialTypesALaterStillHeaderCutCounts)
{
    const auto cells = static_cast<uint32_t>(1024 - live.size());
    const uint32_t kAt = jAt + 12;
    struct Case {
        const char* Name;
        uint32_t First;     // where the first later header lies
        uint32_t Second;    // where the one over its serial types lies
        uint32_t FirstEnd;  // where their blocks end
        uint32_t SecondEnd;
        uint8_t TypeOfA;  // the later cells' serial types for a (1: a one-byte integer)
        uint8_t TypeOfASecond;
        int Column;        // the older row's text looked at (10: j, 11: k)
        std::string Text;  // as the older row keeps it ("-": left out)
    };
    const Case cases[] = {
        {"the second block ending where the cells begin", jAt + 2, jAt + 14, 1024, cells, 1, 1, 10, "-"},
        {"the second block ending where the first does", jAt + 2, jAt + 14, 1024, 1024, 1, 1, 10, "-"},
        {"the second header past the row's values", kAt + 10, kAt + 22, 1024, 1024, 1, 1, 11, "-"},
        {"four serial types before the second header", jAt + 2, jAt + 13, 1024, cells, 1, 0x21, 10, "-"},
        {"the first block ending short of the row's", jAt + 2, jAt + 14, 1020, cells, 1, 1, 10, "jj"},
        {"three serial types before the second header", jAt + 2, jAt + 12, 1024, cells, 1, 0x21, 10, "jj"},
        {"a serial type the table refuses", jAt + 2, jAt + 14, 1024, cells, 0x21, 1, 10, "jj"},
        {"the second block ending where nothing begins", jAt + 2, jAt + 14, 1024, cells - 1, 1, 1, 10, "jj"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        std::vector<uint8_t>& page = PageOfOneCell(cells);
        PutFreeBlock(200, jkRow, 1024 - 200);  // to the page's end, over the cells
        std::memcpy(page.data() + cells, live.data(), live.size());
        PutFreeBlock(k.First, later, k.FirstEnd - k.First);
        page[k.First + 6] = k.TypeOfA;
        PutFreeBlock(k.Second, later, k.SecondEnd - k.Second);
        page[k.Second + 6] = k.TypeOfASecond;
        ASSERT_TRUE(c.ParseCells(1));
        ASSERT_TRUE(c.ParseFreeBlocks(1));
        using Row = std::tuple<int64_t, std::string, std::string>;
        EXPECT_EQ(OlderRows(false, k.Column), (std::vector<Row>{{41, "older text", k.Text}}));
    }
}

// A stale row, a whole cell in the space between the cell pointers and the content area, whose last
// bytes the page's cells took: it keeps the columns stored before those cells, and a cell written
// and freed before them may have left its block header among its values ahead of them (in j
// here). On an interior page that was a leaf, one of its own cells, its header naming the first
// cell in use; on a leaf, a cell of the table, its block to the page's end and its serial types
// whole behind the header: the row keeps only its columns before that header. A header naming no
// block the page holds, or a block ending where nothing begins, tells nothing: j reads as it lies,
// up to the header's first zero.
TEST_F(WideHandPage, AStaleCellRunningIntoThePagesCellsKeepsItsColumnsBeforeABlockACellFreedBeforeThemLeft)
{
    TempDir dir;
    const std::string path = dir.File("into-cells.db");
    const uint32_t cells = jAt + 16;          // the content area, inside k
    ASSERT_LT(cells, 256u);                   // (a header's next offset naming a cell begins with a zero)
    auto freedLeafCell = [&](uint32_t end) {  // at j's start: its header, then a's to k's serial types
        const uint32_t size = end - jAt;
        return std::vector<uint8_t>{
            0,    0,   static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size), 1, 0x21, 1, 1, 1, 1, 1, 1, 1,
            0x21, 0x21};
    };
    struct Case {
        const char* Name;
        bool Interior;                // the page an interior one (else a leaf)
        uint32_t At;                  // where the later header lies
        std::vector<uint8_t> Header;  // its bytes, and the serial types behind it
        std::string J;                // j as the row keeps it ("-": left out)
    };
    const Case cases[] = {
        {"an interior page's cell naming the first cell",
         true,
         jAt + 2,
         {0, static_cast<uint8_t>(cells), 0, 6, 0x97, 0x36},
         "-"},
        {"an interior page's cell naming no block", true, jAt + 2, {0x03, 0x84, 0, 6, 0x97, 0x36}, "jj\x03\x84"},
        {"a leaf's cell whose block ends at the page's end", false, jAt, freedLeafCell(1024), "-"},
        {"a leaf's cell whose block ends where nothing begins", false, jAt, freedLeafCell(1019), ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        Blob page(1024, 0);
        if (k.Interior) {
            PutInteriorCells(page.data(), 0, cells);
        } else {
            page[0] = 13;
            page[4] = 1;
            page[5] = page[8] = static_cast<uint8_t>(cells >> 8);
            page[6] = page[9] = static_cast<uint8_t>(cells);
            std::memcpy(page.data() + cells, live.data(), live.size());
        }
        std::memcpy(page.data() + 200, jkRow.data(), jkRow.size() - 16);  // up to the cells
        std::memcpy(page.data() + k.At, k.Header.data(), k.Header.size());
        WriteDatabaseOfPage(path, page.data());
        for (const bool tables : {true, false}) {
            SCOPED_TRACE(tables ? "chain tables" : "no chain tables");
            ASSERT_TRUE(CarveSecondPage(path, tables));
            using Row = std::tuple<int64_t, std::string, std::string>;
            EXPECT_EQ(OlderRows(true, 10), (std::vector<Row>{{41, "older text", k.J}}));
        }
    }
    c.CloseFile();
}

// A row freed with its lead of four bytes (a payload length of one byte, a rowid of three) whose block
// runs one byte past it: read from the first byte behind the block header, its header length (5)
// reads as a serial type of six bytes, and that reading fills the block exactly, though its kinds
// are refused. It is no reading of the block's own: the one of two more lost bytes keeps its header
// length (5 names the end of its serial types), and is the row. Both drivers read it.
TEST_F(HandLeaf, ARefusedReadingThatFillsTheBlockByChanceGivesWayToOneThatKeepsItsHeaderLength)
{
    const Blob row = dbfile::TableLeafCell(20000, {nullptr, 41, "hi", "x"});
    for (const bool tables : {true, false}) {
        SCOPED_TRACE(tables ? "with the chain tables" : "without the chain tables");
        c.UseChainTables = tables;
        Leaf(false, 600);
        ASSERT_EQ(row.size(), 13u);  // lead 4, header 5, values 4
        PutFreeBlock(200, row, 14);
        ASSERT_TRUE(c.ParseFreeBlocks(1));
        using Row = std::tuple<uint32_t, int64_t, std::string, bool>;
        EXPECT_EQ(FreeBlockRows(), (std::vector<Row>{{200, 41, "hi", true}}));
    }
}

// A deleted row's block whose tail SQLite gave to a new cell: the block's size was cut to end where
// that cell begins, and the row's values run on past it into the cell. Under every policy but Refuse
// the row keeps its columns stored wholly before the block's end, where a cell of the page (or the
// cells' start) begins there; a block ending elsewhere keeps no such row, nor does one ending where
// the row's values begin (it would keep no stored value).
TEST_F(HandLeaf, FreeBlockRowsRunningPastABlockALaterCellShrankKeepTheColumnsBefore)
{
    const Blob older = dbfile::TableLeafCell(5, {nullptr, 41, "older text", Uuid(5)});
    const Blob live = dbfile::TableLeafCell(7, {nullptr, 43, "live text", Uuid(7)});
    const auto cut = static_cast<uint32_t>(200 + older.size() - 20);  // in the older row's UUID
    const auto values = static_cast<uint32_t>(200 + older.size() - (1 + 10 + Uuid(5).size()));  // its integer's byte
    struct Case {
        const char* Name;
        ELaterWrite Policy;
        uint32_t CellAt;    // where the live cell begins
        uint32_t BlockEnd;  // where the block header says the block ends
        bool Read;
    };
    for (const bool tables : {true, false})
        for (const Case& k :
             {Case{"the cell at the block's end", ELaterWrite::ColumnsBefore, cut, cut, true},
              Case{"the cell at the block's end, texts cut", ELaterWrite::CutText, cut, cut, true},
              Case{"the cell at the block's end, blob heads", ELaterWrite::ColumnsBeforeAndBlobHead, cut, cut, true},
              Case{"refused", ELaterWrite::Refuse, cut, cut, false},
              Case{"the block ending before the cell", ELaterWrite::ColumnsBefore, cut, cut - 3, false},
              Case{"the cell where the values begin", ELaterWrite::ColumnsBefore, values, values, false}}) {
            // (Without the chain tables, as on a page whose cells leave few bytes unknown.)
            SCOPED_TRACE(std::string(k.Name) + (tables ? "" : ", without the chain tables"));
            c.UseChainTables = tables;
            Leaf(true, k.CellAt, {k.CellAt});
            Probe(c).Options().LaterWrite = k.Policy;
            PutFreeBlock(200, older, k.BlockEnd - 200);
            std::memcpy(Probe(c).PageBuffer().data() + k.CellAt, live.data(), live.size());
            ASSERT_TRUE(c.ParseFreeBlocks(1));
            using Row = std::tuple<uint32_t, int64_t, std::string, bool>;
            std::vector<Row> read;
            for (const Row& r : FreeBlockRows())
                if (std::get<0>(r) == 200) read.push_back(r);
            const std::vector<Row> want =
                k.Read ? std::vector<Row>{{200, 41, "older text", false}} : std::vector<Row>{};
            EXPECT_EQ(read, want);
        }
}

// A deleted row that began the cell content lies below it once freed (SQLite writes no block
// header there), and the cell pointer array takes its first bytes as cells are added. What is left
// of its record header tells its values where it holds every serial type the lost bytes do not:
// from its header length, or from column 0 or column 1 on (column 0 is the rowid's alias, NULL),
// or further where the rules tell the lost serial types (a rule admitting one: a UUID, a text of
// 36 characters, or an integer of one width). The
// array may have been longer before: the copies of pointers SQLite leaves behind it when it
// drops cells (one a cell, however many) lie before the row's bytes then. The values must end
// where the cells begin, or where a freed row of the table begins under its block header (the
// gap took the block when the cell content's start moved past it); a row that lost a serial type
// no rule tells, or whose values end where nothing begins, gives nothing. The chain tables, where a pass has them,
// refuse most readings before their serial types are read one by one: they give the same rows.
TEST_F(HandLeaf, RowsWhoseLeadTheCellPointersTookAreReadFromWhatIsLeftOfTheirHeader)
{
    // Lead: payload length (1 byte), rowid 300 (2 bytes), header length; serial types 00 01 31 85.
    const Blob gone = dbfile::TableLeafCell(300, {nullptr, 41, "gone text", Uuid(5)});
    const Blob goneUuid = dbfile::TableLeafCell(300, {nullptr, Uuid(9), "gone text", Uuid(5)});
    const Blob live = dbfile::TableLeafCell(7, {nullptr, 43, "live text", Uuid(7)});
    // (Its text shorter than the row's: asking whether it is there reads other serial types.)
    const Blob freed = dbfile::TableLeafCell(301, {nullptr, 42, "freed", Uuid(6)});
    struct Case {
        const char* Name;
        bool UuidInA;    // column a holds a UUID (its rule tells its serial type)
        uint32_t Lost;   // the row's bytes the pointers took
        uint32_t Stale;  // copies of pointers behind the array
        uint32_t Apart;  // bytes between the row's end and the cells
        bool Read;
        bool Freed = false;         // the freed row lies between them
        bool AnyNumberInA = false;  // column a's rule admits every number (no serial type told)
    };
    const uint32_t pointers = 10;
    for (const bool tables : {true, false})
        for (const Case& k :
             {Case{"its header length left", false, 3, 0, 0, true},
              Case{"the rowid's last byte and its header length left", false, 2, 0, 0, true},
              Case{"the serial types from column 0 left", false, 4, 0, 0, true},
              Case{"the serial types from column 1 left", false, 5, 0, 0, true},
              Case{"column a's one-byte integer told by its rule", false, 6, 0, 0, true},
              Case{"column a's serial type taken too, no rule telling it", false, 6, 0, 0, false, false, true},
              Case{"behind copies of pointers", false, 4, 3, 0, true},
              Case{"behind the copies of seventy dropped cells' pointers", false, 4, 70, 0, true},
              Case{"column a's UUID told by its rule", true, 6, 0, 0, true},
              Case{"its values ending where nothing begins", false, 4, 0, 3, false},
              Case{"its values ending at a freed row's block header", false, 4, 0, 0, true, true}}) {
            SCOPED_TRACE(std::string(k.Name) + (tables ? "" : ", without the chain tables"));
            const Blob& row = k.UuidInA ? goneUuid : gone;
            const uint32_t room = 108 + 2 * pointers;
            const uint32_t at = room + 2 * k.Stale - k.Lost;
            const auto end = static_cast<uint32_t>(at + row.size());
            const auto cells = static_cast<uint32_t>(end + k.Apart + (k.Freed ? freed.size() : 0));
            Leaf(true, cells, std::vector<uint32_t>(pointers, cells));
            if (k.UuidInA || k.AnyNumberInA) {
                c.SetColumnRules("hand", {k.UuidInA ? RuleUuid("a") : RuleNumber("a"), RuleText("b"), RuleUuid("c")});
                c.PrepareColumns();
            }
            std::vector<uint8_t>& page = Probe(c).PageBuffer();
            std::memcpy(page.data() + at, row.data(), row.size());
            for (uint32_t j = 0; j < pointers + k.Stale; ++j) {  // the array over the row, and the copies
                page[108 + 2 * j] = static_cast<uint8_t>(cells >> 8);
                page[109 + 2 * j] = static_cast<uint8_t>(cells);
            }
            std::memcpy(page.data() + cells, live.data(), live.size());
            if (k.Freed) {  // its lead under the block header SQLite wrote (no next block)
                std::memcpy(page.data() + end, freed.data(), freed.size());
                const uint8_t header[] = {0, 0, 0, static_cast<uint8_t>(freed.size())};
                std::memcpy(page.data() + end, header, sizeof header);
            }
            Probe(c).CarveRowsUnderCellPointers(1, tables);
            ASSERT_EQ(c.Rows.Count, k.Read ? 1 : 0);
            if (!k.Read) continue;
            const SCarvedRow* r = c.Rows.GetHead();
            EXPECT_EQ(r->Kind(0), k.Lost <= 4 ? KIND_NULL : KIND_NONE);  // where its serial type is left
            if (k.UuidInA) EXPECT_EQ(r->Text(1), Uuid(9));
            else EXPECT_EQ(r->Value(1), 41);
            EXPECT_EQ(r->Text(2), std::string("gone text"));
            EXPECT_EQ(r->Text(3), Uuid(5));
            ASSERT_EQ(c.Cells.size(), 1u);
            EXPECT_EQ(c.Cells[0].EndOffset, at + row.size());
        }
}

// A table shaped as a chat search index: ids and a time, the message, a reserved integer and text.
class SearchIndexLeaf : public HandPage {
protected:
    void SetUp() override
    {
        HandPage::SetUp();
        for (const char* name : {"c", "d", "e", "f"}) c.Columns.AddTail(new SColumnDef())->Name = name;
        auto range = [](int first, int last) {
            uint32_t kinds = 0;
            for (int k = first; k <= last; ++k) kinds |= KindBit(static_cast<EValueKind>(k));
            return kinds;
        };
        c.SetColumnRules("hand",
                         {RuleKinds("a", range(KIND_ONE, KIND_INT64)), RuleKinds("b", range(KIND_NULL, KIND_INT64)),
                          RuleKinds("c", range(KIND_ONE, KIND_INT64)), RuleText("d", KINDS_TEXT_OR_BLOB),
                          RuleKinds("e", range(KIND_NULL, KIND_INT64)),
                          RuleKinds("f", KindBit(KIND_TEXT) | KindBit(KIND_NULL))});
        c.PrepareColumns();
    }
};

// A deleted row that began the cell content, the cell pointer array (grown since, then shrunk)
// over its lead: copies of pointers left behind the array took its payload length and the first
// byte of its rowid. Two words of them read as a block header whose next block lies behind its
// end, as SQLite writes one, and a reading that lost a byte behind it takes the copies, the rowid's
// last byte and the row's header length and column 0's type for serial types: its values are the
// row's serial types and values shifted, and its message the first 23 bytes of the row's 97 (the
// rowid's last byte, 0x3b, read as a text's type). The row's record header keeps its length among
// those serial types: the reading is not the block's, and the row is read from its header. A row
// under a block header of its own, whose serial types end in the constant 0 and the empty text,
// reads as a header that keeps its length too, but with a text's type for column a: it is read as
// it is. Either way the row alone is read, its message whole, with the chain tables or without.
TEST_F(SearchIndexLeaf, AReadingThatTookARowsHeaderForSerialTypesGivesWayToTheRowsHeader)
{
    const std::string message = "<3116> did thanks see you at dinner, call tomorrow " + std::string(46, '.');
    ASSERT_EQ(message.size(), 97u);
    const int64_t time = 1416583255;  // its four bytes below 0x80 each
    const Blob row = dbfile::TableLeafCell(315, {nullptr, 1, 103, time, message, 0, ""});
    ASSERT_EQ(row.size(), 3u + 9u + 102u);  // lead (payload length, rowid of two bytes), header, values
    const Blob live = dbfile::TableLeafCell(7, {nullptr, 2, 104, time, "live message", 0, ""});
    const auto cells = static_cast<uint32_t>(1024 - live.size());
    const uint8_t copies[] = {0x03, 0x1f, 0x03, 0x53, 0x02, 0xa1, 0x03, 0xa8, 0x03, 0x75, 0x04, 0x04, 0x04, 0x04};
    struct Case {
        const char* Name;
        bool Copies;  // the copies of pointers over the row's lead (else a block header of its own)
    };
    for (const bool tables : {true, false})
        for (const Case& k :
             {Case{"copies of pointers over its lead", true}, Case{"its own block, 20 bytes longer", false}}) {
            SCOPED_TRACE(std::string(k.Name) + (tables ? "" : ", without the chain tables"));
            c.UseChainTables = tables;
            BlankPage(false);
            std::vector<uint8_t>& page = Probe(c).PageBuffer();
            page[100] = 13;
            page[104] = 1;
            page[105] = page[108] = static_cast<uint8_t>(cells >> 8);
            page[106] = page[109] = static_cast<uint8_t>(cells);
            std::memcpy(page.data() + cells, live.data(), live.size());
            if (k.Copies) {
                const uint32_t at = 110 + sizeof copies - 2;  // the last copy over the payload length and rowid
                std::memcpy(page.data() + at, row.data(), row.size());
                std::memcpy(page.data() + 110, copies, sizeof copies);
            } else {
                PutFreeBlock(300, row, static_cast<uint32_t>(row.size() + 20));
            }
            ASSERT_TRUE(c.ParseFreeBlocks(1));
            std::set<std::tuple<int64_t, int64_t, int64_t, std::string, int64_t, std::string>> read;
            for (const SCarvedCell& cell : c.Cells)
                if (cell.Flag == 1 && cell.Row && cell.Row->Kind(4) == KIND_TEXT)
                    read.emplace(cell.Row->Value(1), cell.Row->Value(2), cell.Row->Value(3), cell.Row->Text(4),
                                 cell.Row->Value(5), cell.Row->Kind(6) == KIND_TEXT ? cell.Row->Text(6) : "-");
            using Row = std::tuple<int64_t, int64_t, int64_t, std::string, int64_t, std::string>;
            EXPECT_EQ(read, (std::set<Row>{{1, 103, time, message, 0, ""}}));
        }
}

// A freed leaf that became a trunk page of the free list: the list of pages (behind the next
// trunk and their count) took the leaf's header, its pointers and the lead of the row behind them;
// copies of pages taken from the list since lie behind it. The row is read from its header
// length on, its values ending where the next stale cell begins whole. On a page that is not a
// trunk of the file's free list the same bytes give nothing.
TEST_F(HandLeaf, RowsWhoseLeadATrunksListTookAreReadFromTheirHeaderLength)
{
    TempDir dir;
    const std::string path = dir.File("trunk.db");
    const Blob gone = dbfile::TableLeafCell(300, {nullptr, 41, "gone text", Uuid(5)});
    const Blob next = dbfile::TableLeafCell(301, {nullptr, 42, "next text", Uuid(6)});
    for (const bool tables : {true, false})
        for (const bool trunk : {true, false}) {
            SCOPED_TRACE(std::string(trunk ? "a trunk page" : "a page off the list") +
                         (tables ? "" : ", without the chain tables"));
            Blob file(8 * 1024, 0);
            std::memcpy(file.data(), "SQLite format 3", 16);
            file[16] = 4;  // 1024-byte pages
            file[35] = trunk ? 2 : 0;
            file[59] = 1;  // UTF-8
            uint8_t* page = file.data() + 1024;
            // The row behind the list, and the next one whole behind it; then the list over its lead.
            const uint32_t at = 8 + 4 * 5 - 3;
            std::memcpy(page + at, gone.data(), gone.size());
            std::memcpy(page + at + gone.size(), next.data(), next.size());
            std::memset(page, 0, 8 + 4 * 5);
            page[7] = 3;  // three pages listed: 3, 4, 5; 6 and 7 taken since
            for (uint8_t j = 0; j < 5; ++j) page[11 + 4 * j] = static_cast<uint8_t>(3 + j);
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
            c.CloseFile();
            ASSERT_TRUE(c.OpenFile(path));
            Leaf(true, 900);
            Probe(c).PageBuffer().assign(page, page + 1024);
            Probe(c).CarveRowsUnderCellPointers(2, tables);
            std::vector<std::string> texts;
            for (const SCarvedRow* r = c.Rows.GetHead(); r; r = r->Next) texts.push_back(r->Text(2));
            EXPECT_EQ(texts, trunk ? std::vector<std::string>{"gone text"} : std::vector<std::string>{});
        }
    c.CloseFile();
}

// A free block whose row lost its lead to a block header written later (a cell freed since, on the
// chain): a reading that begins inside that header (its size read as serial types) fills the block
// exactly, but it is written over and its lost bytes hold no header length of its serial types, so
// it is no reading, and the row behind the header is read (its own lead gone with the header that
// took it). Both drivers read it: the one with the chain tables ended the block's readings at the
// reading written over. The page is carved as a pass carves it, from a file, where the drivers know
// the bytes the page wrote later.
TEST_F(HandLeaf, AReadingOfALaterBlockHeaderThatFillsTheBlockEndsNoReadings)
{
    TempDir dir;
    const std::string path = dir.File("later-header.db");
    Blob file(2 * 1024, 0);
    std::memcpy(file.data(), "SQLite format 3", 16);
    file[16] = 4;  // 1024-byte pages
    file[59] = 1;  // UTF-8
    uint8_t* page = file.data() + 1024;
    const uint32_t at = 300, later = at + 8;
    const Blob leaf = {13, static_cast<uint8_t>(later >> 8), static_cast<uint8_t>(later), 0, 0, 0x03, 0x84, 0};
    std::memcpy(page, leaf.data(), leaf.size());
    // The stale block (19 bytes), the later block's header (277 bytes, none behind it), then the
    // row's serial types (a: int8, b: a text of 3, c: NULL) and values.
    const Blob bytes = {0, 0, 0, 19, 0, 0, 0, 0, 0, 0, 0x01, 0x15, 0x01, 0x13, 0x00, 0x2A, 'h', 'i', '!'};
    std::memcpy(page + at, bytes.data(), bytes.size());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    using Row = std::tuple<uint32_t, int64_t, std::string, bool>;
    for (const bool tables : {true, false}) {
        SCOPED_TRACE(tables ? "chain tables" : "no chain tables");
        c.CloseFile();
        ASSERT_TRUE(c.OpenFile(path));
        Leaf(false, 900);
        c.UseChainTables = tables;
        ASSERT_TRUE(Probe(c).CarvePage(2));
        EXPECT_EQ(RowsAt(at), (std::vector<Row>{{at, 42, "hi!", true}}));
    }
    c.CloseFile();
}

// A cell written after a deleted row took the row's text from some byte on, and a live cell took
// that cell's last bytes in turn: the later cell is no row of its own (its bytes are not all its
// own), but its record header lies among the deleted row's values all the same, so the deleted row
// is refused as well.
TEST(Carving, RowsUnderALaterCellThatALiveCellTookAreRefused)
{
    TempDir dir;
    const std::string path = dir.File("t.db");
    {
        DbBuilder db =
            DbBuilder::FromSql(path, "CREATE TABLE t (id INTEGER PRIMARY KEY, a INTEGER, b TEXT);", {.pageSize = 1024});
        db.Insert("t", {{"id", 1}, {"a", 5}, {"b", "a live row"}});
        db.Close();
    }
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    std::vector<uint8_t> leaf(1024);
    file.seekg(1024);
    file.read(reinterpret_cast<char*>(leaf.data()), 1024);
    ASSERT_EQ(leaf[0], 13);
    const uint32_t cells = (uint32_t(leaf[5]) << 8) | leaf[6];  // where the live cell begins
    const std::string old(60, 'o');
    const Blob row = dbfile::TableLeafCell(5, {nullptr, 41, old});  // its text ends a byte before the cells
    const Blob later = dbfile::TableLeafCell(9, {nullptr, 8, "later row"});
    const auto rowAt = static_cast<uint32_t>(cells - row.size() - 1);
    const auto laterAt = static_cast<uint32_t>(cells + 3 - later.size());  // its last 3 bytes the live cell's
    std::memcpy(leaf.data() + rowAt, row.data(), row.size());
    leaf[rowAt] = 0;  // the deleted row's free-block header: a block up to the cells
    leaf[rowAt + 1] = 0;
    leaf[rowAt + 2] = static_cast<uint8_t>((cells - rowAt) >> 8);
    leaf[rowAt + 3] = static_cast<uint8_t>(cells - rowAt);
    std::memcpy(leaf.data() + laterAt, later.data(), later.size() - 3);
    file.seekp(1024);
    file.write(reinterpret_cast<const char*>(leaf.data()), 1024);
    file.close();

    TestCarver c;
    c.DbPath = path;
    SCarveOptions options;
    options.LaterWrite = ELaterWrite::RefuseAnyLaterRow;
    ASSERT_TRUE(c.ParseDeleted("t", options));
    const int b = c.GetColumnIndex("b");
    // (Without rules other readings of its bytes give rows too: the deleted row's own reading
    // holds its whole stored text.)
    for (const SCarvedRow* r = c.Rows.GetHead(); r; r = r->Next) {
        EXPECT_FALSE(r->Sizes[b] == old.size() && std::string(r->Text(b)).rfind("ooo", 0) == 0) << r->Text(b);
        EXPECT_STRNE(r->Text(b), "later row");
    }
}

// The page of AStaleRowWhoseValuesALaterBlockTookFromTheirFirstByteIsNoRecord as SQLite writes it: a
// row at the top of the cell content is deleted (its cell goes back to the gap with its block
// header written over its lead), then a row whose cell is the deleted one's size less its lead
// and record header is inserted (taken from the gap's top down, it begins on the deleted row's
// first value byte) and deleted in turn (its block header written there). The deleted row keeps
// nothing of its own values: under no policy is a row read with values of its bytes, while the
// later row comes back from behind its own block header (and, where a reading of the older block
// reaches its serial types and fills that block, from there: the same values).
TEST(Carving, ARowWhoseFirstValueByteALaterFreedCellTookIsNotRead)
{
    TempDir dir;
    const std::string path = dir.File("t.db");
    const std::string olderText(100, 'o'), laterText(91, 'l');
    // The older cell: payload length (2 bytes), rowid (1), header (6), values (1 + 100 + 36).
    const Blob older = dbfile::TableLeafCell(5, {nullptr, 41, olderText, Uuid(5)});
    const Blob later = dbfile::TableLeafCell(6, {nullptr, 42, laterText, Uuid(6)});
    const uint32_t firstValue = 3 + 6;
    ASSERT_EQ(later.size(), older.size() - firstValue);
    uint32_t leaf = 0;
    {
        DbBuilder db = DbBuilder::FromSql(path, "CREATE TABLE t (id INTEGER PRIMARY KEY, a INTEGER, b TEXT, c TEXT);",
                                          {.pageSize = 1024});
        db.Insert("t", {{"id", 1}, {"a", 40}, {"b", std::string(300, 'x')}, {"c", Uuid(1)}});
        db.Exec("INSERT INTO t VALUES (5, 41, '" + olderText + "', '" + Uuid(5) + "')");
        db.Exec("DELETE FROM t WHERE id = 5");
        db.Exec("INSERT INTO t VALUES (6, 42, '" + laterText + "', '" + Uuid(6) + "')");
        db.Exec("DELETE FROM t WHERE id = 6");
        leaf = db.RootPage("t");
        db.Close();
    }
    // Both block headers lie where the statements put them, each block ending where the cells begin.
    const Blob bytes = dbfile::ReadPage(path, leaf);
    const dbfile::BtreePage page = dbfile::ParsePage(bytes, leaf);
    ASSERT_EQ(page.cellCount, 1);
    const auto olderAt = static_cast<uint32_t>(page.cellContentStart - older.size());
    const auto laterAt = olderAt + firstValue;
    auto blockSize = [&](uint32_t at) { return (uint32_t(bytes[at + 2]) << 8) | bytes[at + 3]; };
    ASSERT_EQ(blockSize(olderAt), older.size());
    ASSERT_EQ(blockSize(laterAt), later.size());
    ASSERT_TRUE(std::equal(later.begin() + 4, later.end(), bytes.begin() + laterAt + 4));

    for (const ELaterWrite policy : {ELaterWrite::Refuse, ELaterWrite::CutText, ELaterWrite::ColumnsBefore,
                                     ELaterWrite::ColumnsBeforeAndBlobHead}) {
        SCOPED_TRACE(static_cast<int>(policy));
        TestCarver c;
        c.DbPath = path;
        c.SetColumnRules("t", {RuleKinds("a", KindBit(KIND_INT8)), RuleText("b"), RuleUuid("c")});
        SCarveOptions options;
        options.LaterWrite = policy;
        ASSERT_TRUE(c.ParseDeleted("t", options));
        const int a = c.GetColumnIndex("a"), b = c.GetColumnIndex("b"), cc = c.GetColumnIndex("c");
        // The values of each stale row read ("-": not decoded).
        std::set<std::tuple<int64_t, std::string, std::string>> values;
        bool laterRead = false;
        for (const SCarvedRow* r = c.Rows.GetHead(); r; r = r->Next) {
            const SCarvedCell* cell = c.CellOf(r);
            if (cell->Flag != 1) continue;
            values.emplace(r->Value(a), r->Kind(b) == KIND_TEXT ? r->Text(b) : "-",
                           r->Kind(cc) == KIND_TEXT ? r->Text(cc) : "-");
            laterRead = laterRead || cell->Offset == laterAt;
        }
        EXPECT_EQ(values, (std::set<std::tuple<int64_t, std::string, std::string>>{{42, laterText, Uuid(6)}}));
        EXPECT_TRUE(laterRead);
    }
}

// A deleted row's block (a row below it) gives two cells from its end (pageFindSlot), both among the
// row's long blob: the first ends the block, the second is deleted again and freeSpace merges it
// into the block with its lead and record header kept. The row read past the block's end owns no
// byte of that later cell: its bytes end at the cell's lead (its columns, and a blob's head where
// one is kept, come from before it), and the later cell is a row of its own, whatever the policy.
TEST(Carving, ARowReadPastItsBlocksEndEndsAtALaterCellsLeadAmongItsValues)
{
    TempDir dir;
    const std::string path = dir.File("t.db");
    const Blob olderB(250, 'o'), laterB(60, 'l');
    const std::string olderC("end");
    uint32_t leaf = 0, olderAt = 0, takenAt = 0, laterAt = 0;
    {
        DbBuilder db = DbBuilder::FromSql(path, "CREATE TABLE t (id INTEGER PRIMARY KEY, a INTEGER, b TEXT, c TEXT);",
                                          {.pageSize = 1024});
        db.Insert("t", {{"id", 1}, {"a", 40}, {"b", std::string(300, 'x')}, {"c", "live"}});
        db.Insert("t", {{"id", 5}, {"a", 41}, {"b", olderB}, {"c", olderC}});
        leaf = db.RootPage("t");
        db.Insert("t", {{"id", 9}, {"a", 49}, {"b", "below"}, {"c", "it"}});
        olderAt = carvetest::CellOfRow(db.Path(), leaf, 5);
        db.Exec("DELETE FROM t WHERE id = 5");
        db.Insert("t", {{"id", 6}, {"a", 42}, {"b", std::string(40, 'm')}, {"c", "taken"}});
        takenAt = carvetest::CellOfRow(db.Path(), leaf, 6);
        db.Insert("t", {{"id", 7}, {"a", 43}, {"b", laterB}, {"c", "later"}});
        laterAt = carvetest::CellOfRow(db.Path(), leaf, 7);
        db.Exec("DELETE FROM t WHERE id = 7");
        db.Close();
    }
    // The block runs from the deleted row's cell to the cell taken first; both cells lie among the
    // row's blob.
    const Blob older = dbfile::TableLeafCell(5, {nullptr, 41, olderB, olderC});
    const Blob bytes = dbfile::ReadPage(path, leaf);
    const dbfile::BtreePage page = dbfile::ParsePage(bytes, leaf);
    ASSERT_EQ(page.firstFreeblock, olderAt);
    ASSERT_EQ((uint32_t(bytes[olderAt + 2]) << 8) | bytes[olderAt + 3], takenAt - olderAt);
    const uint32_t olderB0 = olderAt + static_cast<uint32_t>(older.size() - olderC.size() - olderB.size());
    ASSERT_GT(laterAt, olderB0);
    ASSERT_LT(laterAt, olderB0 + olderB.size());
    ASSERT_LT(takenAt, olderB0 + olderB.size());

    for (const ELaterWrite policy : {ELaterWrite::Refuse, ELaterWrite::CutText, ELaterWrite::ColumnsBefore,
                                     ELaterWrite::ColumnsBeforeAndBlobHead}) {
        SCOPED_TRACE(static_cast<int>(policy));
        struct : ICarveReporter {
            std::vector<SCarveDecision> Seen;
            void Report(const SCarveDecision& d) override { Seen.push_back(d); }
        } reporter;
        TestCarver c;
        c.DbPath = path;
        c.CarveThreads = 1;  // the reporter hears the pages carved on this thread
        c.CarveReporter = &reporter;
        c.SetColumnRules("t", {RuleKinds("a", KindBit(KIND_INT8)),
                               RuleKinds("b", KindBit(KIND_TEXT) | KindBit(KIND_BLOB)), RuleText("c")});
        SCarveOptions options;
        options.LaterWrite = policy;
        ASSERT_TRUE(c.ParseDeleted("t", options));
        const int a = c.GetColumnIndex("a"), b = c.GetColumnIndex("b");
        bool laterRead = false;
        for (const SCarvedRow* r = c.Rows.GetHead(); r; r = r->Next) {
            const std::string_view blob = r->Kind(b) == KIND_BLOB ? r->Blob(b) : std::string_view();
            laterRead = laterRead || (r->Value(a) == 43 && blob == std::string(laterB.begin(), laterB.end()));
            // The older row's blob holds its own bytes alone (its head, or left out).
            if (r->Value(a) == 41) {
                EXPECT_EQ(blob.find_first_not_of('o'), std::string_view::npos) << blob;
            }
        }
        EXPECT_TRUE(laterRead);
        // A free-block row whose values run over the later cell's lead keeps its bytes before it
        // alone (its columns stored there, under the policies that keep it).
        size_t over = 0;
        for (const SCarveDecision& d : reporter.Seen)
            if (d.Reading == ECarveReading::FreeBlock && d.Values < laterAt && d.End > laterAt &&
                d.Decision != ECarveDecision::Refused) {
                ++over;
                EXPECT_LE(d.LaterAt, laterAt) << d.Offset << " " << d.Reason;
            }
        EXPECT_EQ(over, policy == ELaterWrite::Refuse ? 0u : 1u);
    }
}

TEST(Carving, StopEndsThePassWithoutConversion)
{
    TempDir dir;
    DbBuilder db = DbBuilder::FromSchema(dir.File("Bookmarks.db"), "Bookmarks-ios9.sql", {.pageSize = 1024});
    for (int i = 0; i < 100; ++i)
        InsertBookmark(db, "B" + std::to_string(i), "https://b.example/" + std::to_string(i), i);
    db.Close();
    TestCarver c;
    c.StopAfterPage = 3;
    c.DbPath = dir.File("Bookmarks.db");
    EXPECT_TRUE(c.ParseDeleted("bookmarks"));
    EXPECT_EQ(c.Conversions, 0);
    EXPECT_FALSE(c.FileOpen());
    EXPECT_EQ(c.LastPage, 3);
}

TEST(Carving, MissingFileOrTableFails)
{
    TempDir dir;
    DbBuilder db = DbBuilder::FromSchema(dir.File("Bookmarks.db"), "Bookmarks-ios9.sql");
    db.Close();
    TestCarver c;
    c.DbPath = dir.File("nothing.db");
    EXPECT_FALSE(c.ParseDeleted("bookmarks"));
    c.DbPath = dir.File("Bookmarks.db");
    EXPECT_FALSE(c.ParseDeleted("no_such_table"));
    EXPECT_FALSE(c.FileOpen());
    EXPECT_EQ(c.Conversions, 0);
}

TEST(Carving, PagesBeyond65535AreCarvedWhole)
{
    TempDir dir;
    DbBuilder db = DbBuilder::FromSchema(dir.File("Bookmarks.db"), "Bookmarks-ios9.sql", {.pageSize = 512});
    InsertBookmark(db, "Far away", "https://far.example/", 1);
    uint32_t leaf = db.RootPage("bookmarks");
    db.Close();
    const std::string path = dir.File("Bookmarks.db");
    Blob page = dbfile::ReadPage(path, leaf);
    const uint32_t far = 65536 + 70;  // would read as page 70 through a 16-bit page number
    dbfile::WriteBytes(path, uint64_t(far - 1) * 512, page);
    TestCarver c;
    std::vector<Carved> rows = Carve(c, path);
    EXPECT_EQ(c.PageCount, far);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Page, leaf);
    EXPECT_EQ(rows[1].Page, far);
    EXPECT_EQ(rows[1].Title, "Far away");
}

// A row as the tests below compare it: where it lay, then each column's kind, size and value.
static std::string RowText(const SCarvedCell& cell, const SCarvedRow& row)
{
    std::string out =
        std::to_string(cell.Flag) + "@" + std::to_string(cell.Offset) + "-" + std::to_string(cell.EndOffset) + ":";
    for (int i = 0; i < row.ColumnCount; ++i) {
        out += std::to_string(row.Kind(i)) + "/" + std::to_string(row.Sizes[i]) + "/";
        out += IsTextKind(row.Kind(i)) ? std::string(row.Blob(i)) : std::to_string(row.Value(i));
        out += ";";
    }
    return out;
}

// A page of mixed bytes for n columns: text, zeros, random bytes, near-headers, and cells with
// one-byte lengths (n one-byte integers) or free blocks kept from one written in (the first two
// rows written: a cell, then a free block). Byte 0 is 0: no b-tree page, so no bytes count as
// written later.
static std::vector<uint8_t> MixedPage(uint64_t n, uint64_t pageSize, std::mt19937& random)
{
    std::vector<uint8_t> page(pageSize);
    int planted = 0;  // the first rows written in: a cell, then a free block
    for (size_t at = 0; at < page.size();) {
        const size_t run = std::min<size_t>(page.size() - at, 16 + random() % 200);
        const unsigned form = at > 0 && planted < 2 ? 5 : random() % 6;
        for (size_t i = 0; i < run; ++i) {
            uint8_t& b = page[at + i];
            if (form == 0) b = static_cast<uint8_t>('a' + random() % 26);  // text
            else if (form == 1) b = 0;
            else if (form == 2) b = static_cast<uint8_t>(random());
            else if (form == 3) b = static_cast<uint8_t>(random() % 4 == 0 ? 0x80 | random() : random() % 40);
            else b = static_cast<uint8_t>(random() % 3 == 0 ? n + 1 : random() % 128);  // near-headers
        }
        // A cell with one-byte lengths (n one-byte integers), or a free block kept from one.
        if (form == 5 && 2 * n + 4 < 128 && at + 2 * n + 8 <= page.size()) {
            const bool block = planted++ == 1 || random() % 2;
            const size_t skip = block ? random() % 3 : 0;
            size_t p = at;
            if (block) {
                const uint64_t size = 4 + skip + (n - 1) * 2;
                page[p++] = 0;
                page[p++] = 0;
                page[p++] = static_cast<uint8_t>(size >> 8);
                page[p++] = static_cast<uint8_t>(size);
                p += skip;
            } else {
                page[p++] = static_cast<uint8_t>(2 * n + 1);  // payload length
                page[p++] = 5;                                // rowid
                page[p++] = static_cast<uint8_t>(n + 1);      // header length
                page[p++] = 1;
            }
            for (uint64_t i = 1; i < n; ++i) page[p++] = 1;
            for (uint64_t i = block ? 1 : 0; i < n; ++i) page[p++] = static_cast<uint8_t>(i);
        }
        at += run;
    }
    page[0] = 0;
    return page;
}

TEST(Carving, PageDriversTakeWhatTriesAtEveryOffsetTake)
{
    // The page drivers pass over most offsets in runs (many at a time where they can) and try only
    // the others; the offsets they pass must be ones where a try takes nothing. On pages of mixed
    // bytes (text, zeros, random bytes, cells and free blocks written in), for column counts on
    // both sides of the run tests' limits and page sizes up to the largest, each driver takes
    // exactly what single tries at every offset (and every skip count) take. Rules on the first
    // columns: numbers only, or kinds of text and blobs beside numbers (whose serial types may be
    // varints of two bytes or more, top bits set).
    enum ERules { NONE, NUMBERS, TEXTS };
    struct SCase {
        int Columns;
        uint64_t PageSize;
        ERules Rules;
    };
    const SCase cases[] = {{1, 512, NONE},   {3, 4096, NONE},   {29, 4096, NUMBERS},  {29, 1024, NONE},
                           {45, 4096, NONE}, {46, 4096, NONE},  {61, 65536, NONE},    {126, 4096, NONE},
                           {127, 512, NONE}, {200, 8192, NONE}, {12, 65536, NUMBERS}, {3, 4096, TEXTS},
                           {12, 8192, TEXTS}};
    std::mt19937 random(7);
    for (const SCase& k : cases) {
        SCOPED_TRACE("columns " + std::to_string(k.Columns) + ", page " + std::to_string(k.PageSize));
        const auto n = static_cast<uint64_t>(k.Columns);
        const std::vector<uint8_t> page = MixedPage(n, k.PageSize, random);
        auto carver = [&](TestCarver& c) {
            c.TableName = "t";
            for (int i = 0; i < k.Columns; ++i) c.Columns.AddTail(new SColumnDef())->Name = "c" + std::to_string(i);
            if (k.Rules == NUMBERS)
                c.SetColumnRules("t", {RuleNumber("c1"), RuleNonZero("c2"), RuleKinds("c3", KindBit(KIND_INT8))});
            if (k.Rules == TEXTS)
                c.SetColumnRules("t", {RuleKinds("c1", KindBit(KIND_INT8) | KindBit(KIND_TEXT)),
                                       RuleKinds("c2", KindBit(KIND_INT8) | KindBit(KIND_BLOB)),
                                       RuleKinds("c3", KINDS_TEXT_OR_BLOB | KindBit(KIND_INT8))});
            c.PageSize = k.PageSize;
            Probe(c).PageBuffer() = page;
            c.PrepareColumns();
        };
        auto taken = [](const TestCarver& c) {
            std::vector<std::string> out;
            for (const SCarvedCell& cell : c.Cells) out.push_back(RowText(cell, *cell.Row));
            return out;
        };

        TestCarver cells, blocks, tries;
        carver(cells);
        cells.ParseCells(1);
        carver(blocks);
        blocks.ParseFreeBlocks(1);
        carver(tries);
        std::vector<std::string> expected;
        for (uint32_t offset = 0;; ++offset) {
            SCarvedRow* row = nullptr;
            SCarvedCell cell;
            if (Probe(tries).DecodeCell(1, offset, true, &row, cell) == CARVE_END) break;
            if (row) expected.push_back(RowText(cell, *row));
            delete row;
        }
        EXPECT_EQ(taken(cells), expected);
        for (uint32_t offset = 0, skip = 0;;) {
            const int r = Probe(tries).ParseFreeBlock(1, offset, skip);
            if (r == CARVE_END) break;
            if (r == CARVE_NEXT) ++offset;
            if (r != CARVE_MORE_SKIP) skip = 0;
            else ++skip;
        }
        EXPECT_EQ(taken(blocks), taken(tries));
        if (2 * n + 4 < 128) {
            EXPECT_FALSE(expected.empty() || tries.Cells.empty());
        }
    }
}

TEST(Carving, PageDriversTakeWhatTriesTakeOnALeafWithLiveCells)
{
    // On a table leaf whose live cells are carved like other bytes, a row read from inside the
    // bytes the page wrote later (its header, cells and free-block headers) is written over unless
    // it is one of its cells; the drivers pass such offsets in runs. They must take what single
    // tries at every offset (and skip count) take: each live cell, one a hostile pointer names
    // inside another, but nothing of the cell and free block copied into a live cell's text; the
    // deleted cell's free block; and a free block whose header lies in a live cell's last 17 bytes
    // and whose row begins, 13 bytes skipped, on the first byte behind the cell. Cells A and B are
    // longer than what the chain tables index behind a tried offset, so that the tables leave
    // out their insides.
    TempDir dir;
    const std::string path = dir.File("hand.db");
    DbBuilder db =
        DbBuilder::FromSql(path, "CREATE TABLE hand (id INTEGER PRIMARY KEY, a INTEGER, b TEXT);", {.pageSize = 1024});
    db.Run("INSERT INTO hand (a, b) VALUES (1, 'x')");
    const uint32_t leaf = db.RootPage("hand");
    db.Close();

    Blob page(1024, 0);
    auto put = [&](uint32_t at, const Blob& bytes) { std::memcpy(page.data() + at, bytes.data(), bytes.size()); };
    auto text = [](std::string s, const Blob& bytes) { return s.append(bytes.begin(), bytes.end()); };
    // Cell A ends with a free-block header of 24 bytes and 13 more bytes, the last two a header
    // length and column 0's serial type; behind it the serial types of columns a and b (1, 21)
    // and their contents: 4 + 13 + 7 bytes.
    const Blob tailHeader = {0, 0, 0, 24};
    const Blob a = dbfile::TableLeafCell(
        1, {nullptr, 41, text(text("alpha" + std::string(90, 'p'), tailHeader) + std::string(11, 'z'), {4, 9})});
    const uint32_t aEnd = 300 + static_cast<uint32_t>(a.size());
    put(300, a);
    put(aEnd, {1, 21, 44, 't', 'a', 'i', 'l'});
    // Cell B holds a copy of a cell and of a free block in its text.
    Blob copiedBlock = dbfile::TableLeafCell(6, {nullptr, 47, "copied block"});
    copiedBlock[0] = copiedBlock[1] = copiedBlock[2] = 0;
    copiedBlock[3] = static_cast<uint8_t>(copiedBlock.size());
    const Blob b = dbfile::TableLeafCell(
        2, {nullptr, 42,
            text(text("beta" + std::string(90, 'q'), dbfile::TableLeafCell(8, {nullptr, 48, "copied cell"})),
                 copiedBlock)});
    put(500, b);
    // Cell C holds cell E, which a pointer names too.
    const Blob e = dbfile::TableLeafCell(9, {nullptr, 45, "inner"});
    const Blob cCell = dbfile::TableLeafCell(3, {nullptr, 43, text("gamma", e) + "omega"});
    put(800, cCell);
    const auto eAt =
        static_cast<uint32_t>(800 + (std::search(cCell.begin(), cCell.end(), e.begin(), e.end()) - cCell.begin()));
    // Deleted cell D: a free block (lead of four bytes) on the page's chain.
    Blob d = dbfile::TableLeafCell(5, {nullptr, 46, "gone"});
    d[0] = d[1] = d[2] = 0;
    d[3] = static_cast<uint8_t>(d.size());
    put(700, d);
    put(0, {13, 700 >> 8, 700 & 0xFF, 0, 4, 300 >> 8, 300 & 0xFF, 0});
    put(8, {300 >> 8, 300 & 0xFF, 500 >> 8, 500 & 0xFF, 800 >> 8, 800 & 0xFF, static_cast<uint8_t>(eAt >> 8),
            static_cast<uint8_t>(eAt)});
    dbfile::WriteBytes(path, uint64_t(leaf - 1) * 1024, page);

    auto carver = [&](TestCarver& c) {
        for (const char* name : {"id", "a", "b"}) c.Columns.AddTail(new SColumnDef())->Name = name;
        c.TableName = "hand";
        c.SetColumnRules("hand", {RuleKinds("a", KindBit(KIND_INT8)), RuleText("b")});
        ASSERT_TRUE(c.OpenFile(path));
        c.PrepareColumns();
        ASSERT_TRUE(c.ReadPage(leaf));
    };
    auto taken = [](const TestCarver& c) {
        std::vector<std::string> out;
        for (const SCarvedCell& cell : c.Cells) out.push_back(RowText(cell, *cell.Row));
        return out;
    };
    for (const bool tables : {true, false}) {
        SCOPED_TRACE(tables ? "chain tables" : "no chain tables");
        TestCarver cells, blocks, cellTries, blockTries;
        for (TestCarver* c : {&cells, &blocks, &cellTries, &blockTries}) {
            carver(*c);
            c->UseChainTables = tables;
        }
        cells.ParseCells(leaf);
        blocks.ParseFreeBlocks(leaf);
        Probe(cellTries).MarkLaterBytes(leaf);
        for (uint32_t offset = 0;;) {
            const int r = Probe(cellTries).ParseCell(leaf, offset);
            if (r == CARVE_END) break;
            if (r == CARVE_NEXT) ++offset;
        }
        Probe(blockTries).MarkLaterBytes(leaf);
        for (uint32_t offset = 0, skip = 0;;) {
            const int r = Probe(blockTries).ParseFreeBlock(leaf, offset, skip);
            if (r == CARVE_END) break;
            if (r == CARVE_NEXT) ++offset;
            if (r != CARVE_MORE_SKIP) skip = 0;
            else ++skip;
        }
        EXPECT_EQ(taken(cells), taken(cellTries));
        EXPECT_EQ(taken(blocks), taken(blockTries));
        // What the tries take (texts to their first four bytes): the four cells, then the free
        // block behind A and the deleted cell's.
        std::vector<std::pair<uint32_t, std::string>> rows;
        for (const TestCarver* c : {&cellTries, &blockTries})
            for (const SCarvedCell& cell : c->Cells)
                rows.emplace_back(cell.Offset, std::string(cell.Row->Text(2)).substr(0, 4));
        EXPECT_EQ(rows,
                  (std::vector<std::pair<uint32_t, std::string>>{
                      {300, "alph"}, {500, "beta"}, {800, "gamm"}, {eAt, "inne"}, {aEnd - 17, "tail"}, {700, "gone"}}));
    }
}

TEST(Carving, BytesWrittenLaterAreTheHeaderTheCellsAndTheFreeBlockHeaders)
{
    // WrittenOver against the bytes themselves: [first, end) runs into bytes written later when one
    // of them is the header with its pointer array, a cell a pointer names or one of the four first
    // bytes of a free block on the chain, unless it is exactly such a cell. Table leaves of 512,
    // 4096 and 65536 bytes with cells named in no order (one twice), some meeting, others apart,
    // cells and blocks among each other, and a cell or a block on the page's last bytes.
    std::mt19937 random(23);
    TempDir dir;
    for (const uint32_t size : {512u, 4096u, 65536u}) {
        for (int round = 0; round < 6; ++round) {
            SCOPED_TRACE("page " + std::to_string(size) + ", round " + std::to_string(round));
            std::vector<uint8_t> leaf(size);
            for (uint8_t& b : leaf) b = static_cast<uint8_t>(1 + random() % 255);
            // Cells of 2 + L bytes (payload length L, rowid, payload) and blocks, by rising offset.
            const uint32_t count = 4 + static_cast<uint32_t>(random() % (size / 64));
            const uint32_t contentFrom = 8 + 2 * (count + 2);
            std::vector<std::pair<uint32_t, uint32_t>> cells, blocks;
            const bool lastIsBlock = round % 2 == 1;
            for (uint32_t at = contentFrom + static_cast<uint32_t>(random() % 8); cells.size() < count;) {
                const auto length = static_cast<uint32_t>(random() % 100);
                const uint32_t gap = random() % 3 == 0 ? 0 : static_cast<uint32_t>(random() % 20);
                if (at + gap + 2 + length + 8 > size) break;
                at += gap;
                if (random() % 4 == 0) {
                    blocks.emplace_back(at, at + 4 + length);
                    at += 4 + length;
                } else {
                    cells.emplace_back(at, at + 2 + length);
                    at += 2 + length;
                }
            }
            ASSERT_FALSE(cells.empty());
            if (lastIsBlock) blocks.emplace_back(size - 6, size);
            else cells.emplace_back(size - 5, size);
            for (const auto& [first, end] : cells) {
                leaf[first] = static_cast<uint8_t>(end - first - 2);
                leaf[first + 1] = static_cast<uint8_t>(random() % 128);
            }
            for (size_t i = 0; i < blocks.size(); ++i) {
                const uint32_t next = i + 1 < blocks.size() ? blocks[i + 1].first : 0;
                const uint32_t blockSize = blocks[i].second - blocks[i].first;
                const uint8_t head[4] = {static_cast<uint8_t>(next >> 8), static_cast<uint8_t>(next),
                                         static_cast<uint8_t>(blockSize >> 8), static_cast<uint8_t>(blockSize)};
                std::memcpy(leaf.data() + blocks[i].first, head, 4);
            }
            std::vector<uint32_t> pointers;
            for (const auto& cell : cells) pointers.push_back(cell.first);
            std::shuffle(pointers.begin(), pointers.end(), random);
            pointers.push_back(pointers[random() % pointers.size()]);  // one cell named twice
            const uint32_t firstBlock = blocks.empty() ? 0 : blocks[0].first;
            const auto named = static_cast<uint32_t>(pointers.size());
            const uint8_t header[8] = {13,
                                       static_cast<uint8_t>(firstBlock >> 8),
                                       static_cast<uint8_t>(firstBlock),
                                       static_cast<uint8_t>(named >> 8),
                                       static_cast<uint8_t>(named),
                                       0,
                                       0,
                                       0};
            std::memcpy(leaf.data(), header, 8);
            for (uint32_t i = 0; i < named; ++i) {
                leaf[8 + 2 * i] = static_cast<uint8_t>(pointers[i] >> 8);
                leaf[9 + 2 * i] = static_cast<uint8_t>(pointers[i]);
            }
            const uint32_t headerEnd = 8 + 2 * named;
            ASSERT_LE(headerEnd, contentFrom);

            // A file of two pages: a file header naming the page size, and the leaf.
            std::vector<uint8_t> file(size, 0);
            std::memcpy(file.data(), "SQLite format 3", 16);
            file[16] = static_cast<uint8_t>(size == 65536 ? 0 : size >> 8);
            file[17] = static_cast<uint8_t>(size == 65536 ? 1 : size & 0xFF);
            file.insert(file.end(), leaf.begin(), leaf.end());
            const std::string path = dir.File("later" + std::to_string(size) + "_" + std::to_string(round) + ".db");
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
            TestCarver c;
            ASSERT_TRUE(c.OpenFile(path));
            ASSERT_TRUE(c.ReadPage(2));
            Probe(c).MarkLaterBytes(2);

            std::vector<bool> later(size);
            auto mark = [&](uint32_t first, uint32_t end) {
                for (uint32_t i = first; i < end; ++i) later[i] = true;
            };
            mark(0, headerEnd);
            for (const auto& [first, end] : cells) mark(first, end);
            for (const auto& [first, end] : blocks) mark(first, first + 4);
            auto expected = [&](uint32_t first, uint32_t end) {
                end = std::min(end, size);
                if (first >= end) return false;
                if (std::find(cells.begin(), cells.end(), std::make_pair(first, end)) != cells.end()) return false;
                for (uint32_t i = first; i < end; ++i)
                    if (later[i]) return true;
                return false;
            };
            int failures = 0;
            auto check = [&](uint32_t first, uint32_t end) {
                if (Probe(c).View().WrittenOver(first, end) != expected(first, end) && ++failures <= 5)
                    ADD_FAILURE() << "[" << first << ", " << end << ")";
            };
            // Every cell and block, each with its neighbours' edges, and stretches from every
            // offset (in rising order, as the drivers ask, then again from the start).
            for (const auto& [first, end] : cells) {
                check(first, end);
                check(first, end + 1);
                check(first + 1, end);
                check(end, end + 3);
            }
            for (const auto& [first, end] : blocks) {
                check(first + 4, end);
                check(first + 3, end);
                check(first - 1, first);
            }
            for (uint32_t first = 0; first < size; first += 1 + static_cast<uint32_t>(random() % 7))
                check(first, first + 1 + static_cast<uint32_t>(random() % 64));
            check(size - 1, size + 10);
        }
    }
}

// What the carver's page view holds written later on a page it carves (taken once per page)
// is the page model's referenced bytes: the header and pointer array, the live cells (one that
// spills to overflow pages up to its first overflow page number) and the chain's block headers.
// The leaves of a table SQLite wrote through inserts, deletes and updates, a spilling row among them.
TEST(Carving, BytesWrittenLaterAreThePageModelsReferencedBytes)
{
    TempDir dir;
    DbBuilder db = DbBuilder::FromSql(dir.File("t.db"), "CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER, s TEXT)",
                                      {.pageSize = 1024});
    std::mt19937 random(11);
    auto insert = [&](int64_t id, size_t length) {
        db.Insert("t", {{"id", id}, {"n", id * 7}, {"s", std::string(length, static_cast<char>('a' + id % 26))}});
    };
    for (int64_t id = 1; id <= 120; ++id) insert(id, 10 + random() % 150);
    insert(500, 3000);
    db.Exec("DELETE FROM t WHERE id % 3 = 0; UPDATE t SET s = 'short' WHERE id % 5 = 0;");
    for (int64_t id = 200; id < 230; ++id) insert(id, 5 + random() % 80);
    const std::vector<uint32_t> leaves = db.LeafPagesOf("t");
    const std::string path = db.Path();
    db.Close();
    ASSERT_GT(leaves.size(), 3u);
    TestCarver c;
    ASSERT_TRUE(c.OpenFile(path));
    size_t chains = 0;
    for (const uint32_t leaf : leaves) {
        SCOPED_TRACE("page " + std::to_string(leaf));
        ASSERT_TRUE(c.ReadPage(leaf));
        Probe(c).MarkLaterBytes(leaf);
        const Blob page = dbfile::ReadPage(path, leaf);
        const pagemodel::SPageNow now = pagemodel::ReadPageNow(page, leaf, 1024);
        ASSERT_TRUE(now.Valid);
        chains += now.Blocks.empty() ? 0 : 1;
        std::vector<bool> referenced(page.size());
        // Its header, its pointer array, its cells and the block headers of its chain.
        std::vector<pagemodel::SSpan> spans{now.Header, now.Pointers};
        spans.insert(spans.end(), now.Cells.begin(), now.Cells.end());
        for (const pagemodel::SSpan& b : now.Blocks) spans.push_back({b.Begin, b.Begin + 4});
        for (const pagemodel::SSpan& n : spans)
            for (uint32_t i = n.Begin; i < n.End; ++i) referenced[i] = true;
        int failures = 0;
        for (uint32_t i = 0; i < page.size(); ++i)
            if (Probe(c).View().WrittenOver(i, i + 1) != referenced[i] && ++failures <= 5)
                ADD_FAILURE() << "byte " << i << (referenced[i] ? " referenced" : " not referenced");
    }
    EXPECT_GT(chains, 0u) << "no leaf kept a free block";
}

TEST(Carving, ChainTablesOverKnownBytesAnswerAsTheWalk)
{
    // Where known bytes (live cells, runs of zeros) split a page, the chain tables index only the
    // ranges left to try and what a chain from there reads, with gaps between. The cell driver
    // must take what tries at every offset outside the known bytes take, with the tables and
    // without them, and the free-block driver the same with them as without. Known ranges long
    // and short, from the page's start or not, and up to its end; chains run into and across
    // them (the mixed bytes hold runs of top-bit bytes longer than a varint).
    struct SCase {
        int Columns;
        uint64_t PageSize;
        bool Rules;
    };
    const SCase cases[] = {{1, 512, false},   {4, 1024, false},  {12, 4096, true},
                           {29, 4096, false}, {61, 8192, false}, {200, 65536, false}};
    std::mt19937 random(11);
    for (const SCase& k : cases) {
        auto configure = [&](TestCarver& c, bool tables) {
            c.TableName = "t";
            for (int i = 0; i < k.Columns; ++i) c.Columns.AddTail(new SColumnDef())->Name = "c" + std::to_string(i);
            if (k.Rules)
                c.SetColumnRules("t", {RuleNumber("c1"), RuleNonZero("c2"), RuleKinds("c3", KindBit(KIND_INT8))});
            c.PageSize = k.PageSize;
            c.UseChainTables = tables;
        };
        // One carver builds the tables of every round's page in turn (other bytes known each time):
        // what the pages before left in its tables must not show.
        TestCarver reused;
        configure(reused, true);
        reused.PrepareColumns();
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE("columns " + std::to_string(k.Columns) + ", page " + std::to_string(k.PageSize) + ", round " +
                         std::to_string(round));
            const auto n = static_cast<uint64_t>(k.Columns);
            const auto size = static_cast<uint32_t>(k.PageSize);
            const std::vector<uint8_t> page = MixedPage(n, k.PageSize, random);
            std::vector<std::pair<uint32_t, uint32_t>> ranges;
            if (round % 2 == 0) ranges.emplace_back(0, 8 + random() % 100);
            for (int i = 0; i < 6; ++i) {
                const uint32_t first = random() % size;
                ranges.emplace_back(first, std::min<uint32_t>(size, first + 1 + random() % 600));
            }
            if (round == 3) ranges.emplace_back(size - 1 - random() % 300, size);
            auto carver = [&](TestCarver& c, bool tables) {
                configure(c, tables);
                Probe(c).PageBuffer() = page;
                c.PrepareColumns();
                std::vector<std::pair<uint32_t, uint32_t>> known = ranges;
                Probe(c).SetKnownBytes(1, known);
            };
            auto drive = [&](bool tables, bool cells) {
                TestCarver c;
                carver(c, tables);
                if (cells) c.ParseCells(1);
                else c.ParseFreeBlocks(1);
                std::vector<std::string> out;
                for (const SCarvedCell& cell : c.Cells) out.push_back(RowText(cell, *cell.Row));
                return out;
            };

            TestCarver tries;
            carver(tries, false);
            const auto known = Probe(tries).KnownRanges();
            ASSERT_FALSE(known.empty());
            std::vector<std::string> expected;
            size_t next = 0;
            for (uint32_t offset = 0;; ++offset) {
                while (next < known.size() && known[next].second <= offset) ++next;
                if (next < known.size() && known[next].first <= offset) {
                    offset = known[next].second - 1;
                    continue;
                }
                SCarvedRow* row = nullptr;
                SCarvedCell cell;
                if (Probe(tries).DecodeCell(1, offset, true, &row, cell) == CARVE_END) break;
                if (row) expected.push_back(RowText(cell, *row));
                delete row;
            }
            EXPECT_EQ(drive(true, true), expected);
            EXPECT_EQ(drive(false, true), expected);
            EXPECT_EQ(drive(true, false), drive(false, false));

            // The tables answer every query as the walk does, wherever it starts (in the known
            // bytes too) and however far it reads; and the kinds of a rule's columns the same.
            TestCarver tables, walk;
            carver(tables, true);
            carver(walk, false);
            ASSERT_TRUE(Probe(tables).BuildChainTables(1));
            Probe(reused).PageBuffer() = page;
            std::vector<std::pair<uint32_t, uint32_t>> reusedKnown = ranges;
            Probe(reused).SetKnownBytes(static_cast<uint64_t>(round) + 1, reusedKnown);
            ASSERT_TRUE(Probe(reused).BuildChainTables(static_cast<uint64_t>(round) + 1));
            EXPECT_EQ(IndexedRanks(Probe(reused)), IndexedRanks(Probe(tables)));
            // Each run that follows another within a stretch is the serial type of its bytes: its
            // kind, and its content size added to the totals (a reserved or oversized one counts
            // as broken, one longer than nine bytes as long).
            const auto runs = IndexedRuns(Probe(tables));
            size_t checked = 0;
            for (size_t r = 1; r < runs.size(); ++r) {
                if (runs[r - 1][0] == UINT32_MAX || runs[r][0] == UINT32_MAX) continue;
                const size_t first = runs[r - 1][0] + 1, last = runs[r][0];
                std::array<uint64_t, 5> expect = {last, KIND_NONE, 0, 0, 1};
                if (last - first < 9) {
                    uint64_t serial = 0;
                    CCommonInterFace::GetVarint(page.data() + first, static_cast<int>(last - first + 1), serial);
                    EValueKind kind;
                    const uint64_t bytes = CCarver::GetSerialTypeSize(serial, kind);
                    const bool broken = serial == 10 || serial == 11 || bytes > k.PageSize;
                    expect = {last, static_cast<uint64_t>(kind), broken ? 0 : bytes, broken ? 1u : 0u, 0};
                }
                ++checked;
                if (runs[r] != expect) {
                    ADD_FAILURE() << "the run " << first << ".." << last << ": kind " << runs[r][1] << ", size "
                                  << runs[r][2] << ", broken " << runs[r][3] << ", long " << runs[r][4] << " against "
                                  << expect[1] << ", " << expect[2] << ", " << expect[3] << ", " << expect[4];
                    break;
                }
            }
            EXPECT_GT(checked, k.PageSize / 8);
            // (Serial types in the known bytes at the page's start read as broken with the tables.)
            const size_t kindsFrom = known[0].first == 0 ? known[0].second : 0;
            int failures = 0;
            for (size_t at = 0; at <= k.PageSize && failures < 5; ++at) {
                for (const uint32_t m : {1u, 2u, static_cast<uint32_t>(n), static_cast<uint32_t>(3 * n + 40)}) {
                    const auto indexed = ChainOf(Probe(tables), at, m, false);
                    const auto walked = ChainOf(Probe(tables), at, m, true);
                    if (indexed != walked && ++failures <= 5)
                        ADD_FAILURE() << "at " << at << ", " << m << " serial types: " << indexed[0] << "/"
                                      << indexed[1] << "/" << indexed[2] << " against " << walked[0] << "/" << walked[1]
                                      << "/" << walked[2];
                    const auto again = ChainOf(Probe(reused), at, m, false);
                    if (again != walked && ++failures <= 5)
                        ADD_FAILURE() << "after other pages, at " << at << ", " << m << " serial types: " << again[0]
                                      << "/" << again[1] << "/" << again[2] << " against " << walked[0] << "/"
                                      << walked[1] << "/" << walked[2];
                }
                if (k.Rules && at >= kindsFrom && at < k.PageSize)
                    for (int first = 0; first < 2; ++first)
                        if (Probe(tables).KindsFit(at, first) != Probe(walk).KindsFit(at, first) && ++failures <= 5)
                            ADD_FAILURE() << "kinds at " << at << " from column " << first;
            }
        }
    }
}

TEST(Carving, KnownBytesAreTheGivenRangesAndTheOffsetsNothingStartsAt)
{
    // Known: the given ranges, and every offset whose byte and the two bytes from offset + 2 are
    // 0 (within three bytes of the end, the byte alone), merged into ranges; the ranges are left
    // sorted (as std::sort orders them). Pages of zero runs of every length among nonzero bytes
    // and lone zeros, page sizes and ranges at odd places; then as many ranges as a page has
    // cells, in no order, some of them with one start or starting past the page; then a header
    // and cells in the orders a page's pointers name them.
    std::mt19937 random(5);
    for (const uint32_t size : {512u, 1024u, 4096u, 65536u}) {
        for (int round = 0; round < 14; ++round) {
            SCOPED_TRACE("page " + std::to_string(size) + ", round " + std::to_string(round));
            std::vector<uint8_t> page(size);
            for (uint32_t at = 0; at < size;) {
                const uint32_t run = std::min<uint32_t>(size - at, 1 + random() % (round < 3 ? 40 : 4));
                const bool zero = random() % 2;
                for (uint32_t i = 0; i < run; ++i) page[at + i] = zero || random() % 5 == 0 ? 0 : 1 + random() % 255;
                at += run;
            }
            std::vector<std::pair<uint32_t, uint32_t>> ranges;
            for (int i = 0; i < round && round < 10; ++i) {
                const uint32_t first = random() % size;
                ranges.emplace_back(first, first + 1 + random() % 300);  // may end past the page
            }
            if (round >= 10) {
                // The header, then cells from the highest offset down (10), with one start twice
                // (11), from the lowest up (12); in 13 the header comes last.
                const uint32_t header = 8 + static_cast<uint32_t>(random() % 40);
                std::vector<std::pair<uint32_t, uint32_t>> cells;
                for (uint32_t at = size; at > header + 50;) {
                    const auto length = static_cast<uint32_t>(3 + random() % 40);
                    at -= length + static_cast<uint32_t>(random() % 3);
                    cells.emplace_back(at, at + length);
                }
                if (round == 11) cells.insert(cells.begin() + 1, {cells[0].first, cells[0].first + 1});
                if (round == 12) std::reverse(cells.begin(), cells.end());
                if (round != 13) ranges.emplace_back(0, header);
                ranges.insert(ranges.end(), cells.begin(), cells.end());
                if (round == 13) ranges.emplace_back(0, header);
            }
            if (round >= 6 && round < 10) {
                std::vector<uint32_t> starts(size);  // distinct starts, in no order
                for (uint32_t i = 0; i < size; ++i) starts[i] = i;
                std::shuffle(starts.begin(), starts.end(), random);
                const uint32_t cells = 16 + random() % 300;
                for (uint32_t i = 0; i < cells; ++i) ranges.emplace_back(starts[i], starts[i] + 1 + random() % 40);
                if (round == 7) ranges.push_back(ranges[random() % ranges.size()]);  // one start twice
                if (round == 8) ranges.emplace_back(ranges[random() % ranges.size()].first, size);
                if (round == 9) ranges.emplace_back(size + 5, size + 9);
            }
            std::vector<std::pair<uint32_t, uint32_t>> sorted = ranges;
            for (auto& [first, end] : sorted) end = std::min(end, size);
            std::sort(sorted.begin(), sorted.end());
            std::vector<bool> expected(size);
            for (uint32_t i = 0; i < size; ++i)
                expected[i] = page[i] == 0 && (i + 3 >= size || (page[i + 2] | page[i + 3]) == 0);
            for (const auto& [first, end] : ranges)
                for (uint32_t i = first; i < std::min(end, size); ++i) expected[i] = true;

            TestCarver c;
            c.PageSize = size;
            Probe(c).PageBuffer() = page;
            const uint64_t unknown = Probe(c).SetKnownBytes(1, ranges);
            std::vector<bool> known(size);
            uint32_t last = 0;
            for (const auto& [first, end] : Probe(c).KnownRanges()) {
                EXPECT_TRUE(first < end && end <= size && (first == 0 || first > last)) << first << "-" << end;
                for (uint32_t i = first; i < end && i < size; ++i) known[i] = true;
                last = end;
            }
            EXPECT_EQ(known, expected);
            EXPECT_EQ(unknown, static_cast<uint64_t>(std::count(expected.begin(), expected.end(), false)));
            EXPECT_EQ(ranges, sorted);
        }
    }
}
