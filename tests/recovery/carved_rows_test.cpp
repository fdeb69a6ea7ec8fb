// Carved rows as one block of memory, and rows dropped as soon as they are carved: what a row
// holds against what SQLite reads from the same record, and the results of the parsers that drop
// rows against the same parsers keeping every row.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "CBookMark.h"
#include "CScanManager.h"
#include "CarveTestUtil.h"
#include "ReadOnlyDb.h"
#include "SmsFixtures.h"

using namespace carvetest;

namespace {

// What SQLite gives for a REAL, as a carved row holds it: rounded down, -2^63 when the double has
// no 64-bit integer.
int64_t CarvedReal(double d)
{
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return INT64_MIN;
    return static_cast<int64_t>(std::floor(d));
}

// Every column i of one carved row against column first + i of the statement's current row.
void ExpectSameRow(const SCarvedRow& row, sqlite3_stmt* st, int first, int columns)
{
    ASSERT_EQ(row.ColumnCount, columns);
    for (int c = 0; c < columns; ++c) {
        SCOPED_TRACE("column " + std::to_string(c));
        const int i = first + c;
        const int bytes = sqlite3_column_bytes(st, i);
        switch (sqlite3_column_type(st, i)) {
        case SQLITE_NULL:
            EXPECT_EQ(row.Kind(c), KIND_NULL);
            EXPECT_EQ(row.Value(c), 0);
            EXPECT_EQ(row.Sizes[c], 0u);
            break;
        case SQLITE_INTEGER:
            EXPECT_TRUE(IsNumberKind(row.Kind(c)) && row.Kind(c) != KIND_REAL && row.Kind(c) != KIND_NULL);
            EXPECT_EQ(row.Value(c), sqlite3_column_int64(st, i));
            break;
        case SQLITE_FLOAT:
            EXPECT_EQ(row.Kind(c), KIND_REAL);
            EXPECT_EQ(row.Sizes[c], 8u);
            EXPECT_EQ(row.Value(c), CarvedReal(sqlite3_column_double(st, i)));
            break;
        case SQLITE_TEXT: {
            EXPECT_EQ(row.Kind(c), KIND_TEXT);
            EXPECT_EQ(row.Sizes[c], static_cast<uint32_t>(bytes));
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
            const std::string cut(text, strnlen(text, static_cast<size_t>(bytes)));
            EXPECT_EQ(std::string(row.Text(c)), cut);
            EXPECT_EQ(row.Blob(c), cut);
            EXPECT_EQ(row.HasText(c), !cut.empty());
            EXPECT_EQ(row.Value(c), 0);
            break;
        }
        case SQLITE_BLOB: {
            EXPECT_EQ(row.Kind(c), KIND_BLOB);
            EXPECT_EQ(row.Sizes[c], static_cast<uint32_t>(bytes));
            const auto* data = static_cast<const char*>(sqlite3_column_blob(st, i));
            EXPECT_EQ(row.Blob(c), std::string_view(data ? data : "", static_cast<size_t>(bytes)));  // whole blobs
            break;
        }
        }
    }
}

}  // namespace

TEST(CarvedRows, EveryLiveCellReadsAsTheLibraryReadsIt)
{
    TempDir dir;
    const std::string path = dir.File("kinds.db");
    {
        DbBuilder db = DbBuilder::FromSql(path, "CREATE TABLE k (a, b, c, d, e);", {.pageSize = 1024});
        const std::string longText(1500, 'x');  // a record past the 1024-byte page: read through its overflow pages
        const Blob withNul = {'A', 0, 'B', 0xFF};
        const std::vector<DbValue> values = {nullptr,
                                             0,
                                             1,
                                             -1,
                                             127,
                                             128,
                                             -129,
                                             32767,
                                             -32768,
                                             8388607,
                                             -8388609,
                                             2147483647LL,
                                             -2147483649LL,
                                             140737488355327LL,
                                             -140737488355329LL,
                                             INT64_MAX,
                                             INT64_MIN,
                                             0.5,
                                             -2.75,
                                             1e300,
                                             -1e19,
                                             0.0,
                                             "",
                                             "t",
                                             "with\nnewline",
                                             std::string("nul\0inside", 10),
                                             Blob{},
                                             Blob{0},
                                             withNul,
                                             longText};
        // Each value in each column once, the other columns filled from the rest of the table.
        for (size_t i = 0; i < values.size(); ++i) {
            DbParams p;
            for (size_t c = 0; c < 5; ++c) p.push_back(values[(i + c * 7) % values.size()]);
            db.Run("INSERT INTO k VALUES (?, ?, ?, ?, ?)", p);
        }
        db.Close();
    }
    TestCarver c;
    c.DbPath = path;
    SCarveOptions options;
    options.WholeBlobs = true;
    options.FreeBlocks = false;
    ASSERT_TRUE(c.ParseDeleted("k", options));

    // The live cells, where the table's leaf pages point.
    ASSERT_TRUE(c.OpenFile(path));
    std::vector<uint64_t> leaves;
    ASSERT_TRUE(c.GetLeafPages(static_cast<uint64_t>(c.GetTableRootPage(path, "k")), leaves));
    CReadOnlyDb db(path);
    int compared = 0, spilled = 0;
    for (uint64_t page : leaves) {
        std::vector<uint64_t> pointers;
        ASSERT_TRUE(c.GetCellPointers(page, pointers));
        for (uint64_t offset : pointers) {
            const SCarvedCell* found = nullptr;
            for (const SCarvedCell& cell : c.Cells)
                if (cell.Flag == 0 && cell.Page == page && cell.Offset == offset) found = &cell;
            SCOPED_TRACE("page " + std::to_string(page) + " offset " + std::to_string(offset));
            CStatement st(db, "SELECT rowid, a, b, c, d, e FROM k WHERE rowid = ?1");
            ASSERT_NE(found, nullptr);
            sqlite3_bind_int64(st.Handle(), 1, found->RowId);
            ASSERT_TRUE(st.Step());
            for (int col = 0; col < 5; ++col) {
                if (found->Row->Sizes[col] >= 1500) {
                    ++spilled;
                    EXPECT_LT(found->EndOffset - found->Offset + 1, 1500u);  // the extent on the page only
                }
            }
            ExpectSameRow(*found->Row, st.Handle(), 1, 5);
            ++compared;
        }
    }
    EXPECT_GE(compared, 20);
    // The records that spill into overflow pages are read through their chains like the others.
    CStatement count(db,
                     "SELECT count(*) FROM k WHERE max(length(a), length(b), length(c), length(d), length(e)) >= 1500");
    ASSERT_TRUE(count.Step());
    EXPECT_EQ(spilled, sqlite3_column_int(count.Handle(), 0));
    EXPECT_GT(spilled, 0);
}

TEST(CarvedRows, ARowWithoutColumnsAndOutOfRangeColumnsReadEmpty)
{
    std::unique_ptr<SCarvedRow> plain(new SCarvedRow());
    SCarvedRow::SArrays a{};
    std::unique_ptr<SCarvedRow> none(SCarvedRow::Create(0, 0, a));
    std::unique_ptr<SCarvedRow> three(SCarvedRow::Create(3, 6, a));
    a.Types[1] = KIND_TEXT;
    a.Sizes[1] = 5;
    a.Values[1] = 0;
    std::memcpy(a.Bytes, "hello", 6);
    a.Types[2] = KIND_INT8;
    a.Values[2] = -7;
    for (const SCarvedRow* r : {plain.get(), none.get(), three.get()}) {
        for (int i : {-1, r->ColumnCount, 1000}) {
            EXPECT_EQ(r->Kind(i), KIND_NONE);
            EXPECT_EQ(r->Value(i), 0);
            EXPECT_STREQ(r->Text(i), "");
            EXPECT_TRUE(r->Blob(i).empty());
            EXPECT_FALSE(r->HasText(i));
        }
    }
    // Create's columns start as "not decoded".
    EXPECT_EQ(three->Kind(0), KIND_NONE);
    EXPECT_EQ(three->Sizes[0], 0u);
    EXPECT_STREQ(three->Text(1), "hello");
    EXPECT_EQ(three->Blob(1), "hello");
    EXPECT_EQ(three->Value(1), 0);  // a text column has no number
    EXPECT_EQ(three->Value(2), -7);
    EXPECT_STREQ(three->Text(2), "");
}

// ---- dropping rows as they are carved ------------------------------------------------------

namespace {

// A carver that drops the rows a predicate names, and the description of what it kept.
class DroppingCarver : public TestCarver {
public:
    std::function<bool(const SCarvedRow&)> Drop;
    int Asked = 0;
    bool KeepCarvedRow(const SCarvedRow& row, const SCarvedCell& cell) override
    {
        ++Asked;
        EXPECT_EQ(cell.Row, &row);
        return !(Drop && Drop(row));
    }
};

std::string Describe(const SCarvedRow& r)
{
    std::string s = std::to_string(r.PageNo) + ":";
    for (int i = 0; i < r.ColumnCount; ++i)
        s += std::to_string(r.Kind(i)) + "/" + std::to_string(r.Sizes[i]) + "/" +
             (IsTextKind(r.Kind(i)) ? std::string(r.Blob(i)) : std::to_string(r.Value(i))) + ";";
    return s;
}

std::string Describe(const SCarvedCell& c)
{
    return std::to_string(c.Flag) + "@" + std::to_string(c.Page) + ":" + std::to_string(c.Offset) + "-" +
           std::to_string(c.EndOffset) + "#" + std::to_string(c.RowId);
}

}  // namespace

TEST(CarvedRows, DroppedRowsLeaveTheOthersAndTheWalkUnchanged)
{
    TempDir dir;
    const std::string path = dir.File("b.db");
    {
        DbBuilder db = DbBuilder::FromSchema(path, "Bookmarks-ios9.sql", {.pageSize = 1024});
        for (int i = 0; i < 80; ++i)
            InsertBookmark(db, "Title " + std::to_string(i), "https://b.example/" + std::to_string(i), i);
        db.Exec("DELETE FROM bookmarks WHERE id % 3 = 0");
        for (int i = 80; i < 90; ++i)
            InsertBookmark(db, "T" + std::to_string(i), "https://c.example/" + std::to_string(i), i);
        db.Close();
    }
    SCarveOptions options;
    DroppingCarver all, some;
    for (DroppingCarver* c : {&all, &some}) {
        c->DbPath = path;
        c->SetColumnRules("bookmarks", BookmarkRules());
    }
    // Drop the rows whose title ends in an even digit.
    some.Drop = [&some](const SCarvedRow& r) {
        const std::string_view t = r.Blob(some.GetColumnIndex("title"));
        return !t.empty() && (t.back() - '0') % 2 == 0;
    };
    ASSERT_TRUE(all.ParseDeleted("bookmarks", options));
    ASSERT_TRUE(some.ParseDeleted("bookmarks", options));

    std::vector<std::string> expectedRows, expectedCells, keptRows, keptCells;
    int dropped = 0;
    for (const SCarvedCell& cell : all.Cells) {
        if (some.Drop(*cell.Row)) {
            ++dropped;
            continue;
        }
        expectedRows.push_back(Describe(*cell.Row));
        expectedCells.push_back(Describe(cell));
    }
    for (const SCarvedRow* r = some.Rows.GetHead(); r; r = r->Next) keptRows.push_back(Describe(*r));
    for (const SCarvedCell& cell : some.Cells) keptCells.push_back(Describe(cell));
    EXPECT_GT(dropped, 10);
    EXPECT_GT(keptRows.size(), 10u);
    EXPECT_EQ(keptRows, expectedRows);
    EXPECT_EQ(keptCells, expectedCells);  // reported only when kept, with the same extents
    EXPECT_EQ(some.Rows.Count + dropped, all.Rows.Count);
    EXPECT_EQ(some.Asked, all.Rows.Count);
    EXPECT_EQ(some.Conversions, 1);
}

// ---- the parsers that drop rows, against themselves keeping every row ----------------------

namespace {

template <typename Parser>
class KeepingAll : public Parser {
public:
    using Parser::Parser;
    bool KeepCarvedRow(const SCarvedRow&, const SCarvedCell&) override { return true; }
};

const char* const kBookmarksStored = "d1f062e2da26192a6625d968274bfda8d07821e4";

class BookmarksManifest : public IFileParser {
public:
    bool GetBackUpFileName(int category, const char*, char* out) override
    {
        out[0] = 0;
        if (category != 5) return false;
        std::snprintf(out, 260, "%s", kBookmarksStored);
        return true;
    }
    std::list<CMBDBItem*>* GetFileList(int) override { return nullptr; }
    CRecordList<SWxAccount>* SearchWXAccount() override { return nullptr; }
    CRecordList<SWxAccount>* GetWXAccountList() override { return nullptr; }
};

std::vector<std::string> Describe(const CRecordList<SBookMark>& list)
{
    std::vector<std::string> out;
    for (const SBookMark* b = list.GetHead(); b; b = b->Next)
        out.push_back(std::string(b->Deleted ? "D " : "L ") + b->Title + " " + b->Url);
    return out;
}

}  // namespace

TEST(CarvedRows, BookmarksParserDropsOnlyRowsItWouldNotDeliver)
{
    TempDir dir;
    {
        DbBuilder db = DbBuilder::FromSchema(dir.File(kBookmarksStored), "Bookmarks-ios9.sql", {.pageSize = 1024});
        // Bookmarks 0..39 come in pairs of equal title and address; deleted, one is a live one's copy.
        for (int i = 0; i < 60; ++i) {
            const std::string n = std::to_string(i < 40 ? i % 20 : i);
            InsertBookmark(db, "B" + n, "https://b.example/" + n, i);
        }
        db.Run("INSERT INTO bookmarks (parent, type, title, url, num_children, order_index, external_uuid) "
               "VALUES (1, 0, NULL, 'https://null-title.example/', 0, 70, ?)",
               {Uuid(70)});
        db.Exec("DELETE FROM bookmarks WHERE id % 4 = 1 OR id > 50");
        db.Close();
    }
    BookmarksManifest manifest;
    CScanManager dropping(SCANTYPE_SAFARI, dir.Path.string().c_str(), 9, nullptr, &manifest);
    CScanManager keeping(SCANTYPE_SAFARI, dir.Path.string().c_str(), 9, nullptr, &manifest);
    CBookMark a(dropping.ParserContext(SCANTYPE_SAFARI), dropping);
    KeepingAll<CBookMark> b(keeping.ParserContext(SCANTYPE_SAFARI), keeping);
    a.Parse();
    b.Parse();
    EXPECT_EQ(Describe(dropping.Records<SBookMark>()), Describe(keeping.Records<SBookMark>()));
    EXPECT_GT(dropping.Records<SBookMark>().Count, 30);
    bool deleted = false;
    for (const SBookMark* m = dropping.First<SBookMark>(); m; m = m->Next) deleted |= m->Deleted;
    EXPECT_TRUE(deleted);
    EXPECT_LT(a.CarvedRows().Count,
              b.CarvedRows().Count);  // the copies of live rows found again are gone
}

TEST(CarvedRows, SmsParserDropsOnlyRowsItWouldNotDeliver)
{
    using namespace smstest;
    for (bool old : {false, true}) {
        SCOPED_TRACE(old ? "old layout" : "handle layout");
        SmsBackup backup;
        {
            DbBuilder db = backup.Create(old ? "sms-ios5.sql" : "sms-ios13.sql", 1024);
            const long long t = old ? 1420070400 : kApple2019;
            if (!old) {
                InsertHandle(db, "+15550100001");
                InsertHandle(db, "+15550100002");
            }
            for (int i = 0; i < 60; ++i) {
                // Some texts repeat with the same date and partner: equal messages.
                const std::string text = "message " + std::to_string(i % 40);
                const long long date = t + (i % 40) * 60;
                if (old) InsertOldMessage(db, i % 2 ? "555 0100" : "555 0200", text, date, i % 3 == 0);
                else InsertMessage(db, 1 + i % 2, text, date, i % 3 == 0);
            }
            if (old) InsertOldMessage(db, "555 0300", "", t, false);  // no text: no message
            else InsertMessage(db, 2, nullptr, t, false);
            db.Exec("DELETE FROM message WHERE ROWID % 5 = 2 OR ROWID > 50");
            db.Close();
        }
        auto dropping = backup.Engine(old ? 5 : 14);
        auto keeping = backup.Engine(old ? 5 : 14);
        CSMS a(dropping->ParserContext(SCANTYPE_SMS), *dropping);
        KeepingAll<CSMS> b(keeping->ParserContext(SCANTYPE_SMS), *keeping);
        a.Parse();
        b.Parse();
        EXPECT_EQ(Describe(dropping->Records<SSMSHead>()), Describe(keeping->Records<SSMSHead>()));
        int deleted = 0, live = 0;
        for (const SSMSHead* h = dropping->First<SSMSHead>(); h; h = h->Next)
            for (const SSMSItem* m = h->Messages.GetHead(); m; m = m->Next) ++(m->Deleted ? deleted : live);
        EXPECT_GE(deleted, 5);
        EXPECT_GE(live, 20);
        EXPECT_LT(a.CarvedRows().Count, b.CarvedRows().Count / 2);
        EXPECT_EQ(a.Messages.Count, b.Messages.Count);
    }
}

// ---- the page drivers' in-line tests --------------------------------------------------------

static void CheckInLineTests(const std::string& filler, size_t longTitles);

TEST(CarvedRows, InLineTestsOfThePageDriversChangeNoRow)
{
    // The drivers refuse most offsets themselves, from the cell's varints and lengths and from
    // the per-page chain tables. The cell driver must find exactly the cells DecodeCell finds
    // when asked at every offset; the whole pass must carve the same with and without the chain
    // tables (without them every skip count of a free block goes to the decoder). Titles of plain
    // ASCII (every byte a serial type of its own), and of CJK text, whose runs of bytes with the
    // top bit set are longer than a varint may be. Then titles longer than a page, whose rows
    // run over overflow pages: those of whole pages that were freed are carved with their chains.
    for (const size_t longTitles : {150, 2600})
        for (const char* filler : {"x", "\xE4\xB8\xAD\xE6\x96\x87"}) {
            SCOPED_TRACE(std::string(filler) + " " + std::to_string(longTitles));
            CheckInLineTests(filler, longTitles);
        }
}

static void CheckInLineTests(const std::string& filler, size_t longTitles)
{
    TempDir dir;
    const std::string path = dir.File("b.db");
    {
        DbBuilder db = DbBuilder::FromSchema(path, "Bookmarks-ios9.sql", {.pageSize = 1024});
        for (int i = 0; i < 120; ++i) {
            // Short and long rows: one- and two-byte payload lengths.
            const std::string n = std::to_string(i);
            std::string title = "Title " + n;
            for (size_t added = 0; i % 3 == 0 && added < longTitles; added += filler.size()) title += filler;
            InsertBookmark(db, title, "https://b.example/" + n, i);
        }
        // With long titles, whole leaf pages and their rows' overflow pages go to the free list.
        db.Exec(std::string("DELETE FROM bookmarks WHERE id % 3 = 0 OR id % 7 = 1") +
                (longTitles > 1024 ? " OR id BETWEEN 60 AND 90" : ""));
        db.Close();
    }
    auto carve = [&](bool chains, bool freeBlocks) {
        DroppingCarver c;
        c.DbPath = path;
        c.UseChainTables = chains;
        c.SetColumnRules("bookmarks", BookmarkRules());
        SCarveOptions options;
        options.FreeBlocks = freeBlocks;
        EXPECT_TRUE(c.ParseDeleted("bookmarks", options));
        std::vector<std::string> seen;
        for (const SCarvedCell& cell : c.Cells) seen.push_back(Describe(cell) + " " + Describe(*cell.Row));
        return seen;
    };
    auto expectSame = [](const std::vector<std::string>& seen, const std::vector<std::string>& expected) {
        EXPECT_EQ(seen.size(), expected.size());
        for (size_t i = 0; i < seen.size() && i < expected.size(); ++i)
            if (seen[i] != expected[i]) {
                ADD_FAILURE() << "first difference at " << i << ":\n" << seen[i] << "\n" << expected[i];
                break;
            }
    };

    // DecodeCell at every offset of every page.
    std::vector<std::string> cells;
    TestCarver d;
    d.DbPath = path;
    d.SetColumnRules("bookmarks", BookmarkRules());
    ASSERT_TRUE(d.BeginCarve("bookmarks"));
    // Overflow chains judged as in the pass: against the map of the file.
    CRecordList<STableInfo> tables;
    std::vector<uint64_t> roots;
    SPageMap map;
    ASSERT_GE(d.GetTableList(path, tables, &roots), 0);
    ASSERT_TRUE(d.MapPages(roots, map));
    d.ChainMap = &map;
    for (uint64_t page = 1; page <= d.PageCount; ++page) {
        if (!d.ReadPage(page)) continue;
        for (uint32_t offset = 0;; ++offset) {
            SCarvedRow* row = nullptr;
            SCarvedCell cell;
            const int r = Probe(d).DecodeCell(page, offset, true, &row, cell);
            if (r == CARVE_END) break;
            if (!row) continue;
            cells.push_back(Describe(cell) + " " + Describe(*row));
            delete row;
        }
    }
    d.CloseFile();
    EXPECT_GT(cells.size(), 60u);
    if (longTitles > 1024) {
        EXPECT_GE(
            std::count_if(cells.begin(), cells.end(), [&](const std::string& c) { return c.size() > longTitles; }), 3);
    }
    for (bool chains : {true, false}) {
        SCOPED_TRACE(chains ? "chains" : "no chains");
        expectSame(carve(chains, false), cells);
    }
    expectSame(carve(false, true), carve(true, true));
}
