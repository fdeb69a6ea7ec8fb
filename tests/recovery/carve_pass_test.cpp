// The whole-file carving pass: rows and hook calls that do not depend on the number of threads, the
// live cells of trees left out (those of the carved table only once it was read live), and files
// whose trees do not hold carved whole.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "CarveTestUtil.h"

using namespace carvetest;

namespace {

// Records every hook call as text, in order; drops every third row it is asked about.
class RecordingCarver : public CCommonInterFace {
public:
    bool Parse() override { return true; }
    bool KeepCarvedRow(const SCarvedRow& row, const SCarvedCell& cell) override
    {
        const bool keep = ++Asked % 3 != 0;
        Log.push_back("keep? " + Describe(row, cell) + (keep ? " yes" : " no"));
        return keep;
    }
    void OnRowCarved(SCarvedRow* row, const SCarvedCell& cell) override { Log.push_back("carved " + Describe(*row, cell)); }
    bool AddDeletedRecords() override
    {
        Log.push_back("convert " + std::to_string(Rows.Count));
        return true;
    }
    void ReportProgress(int step, int64_t current, int64_t, bool) override
    {
        if (step == Options.ProgressStep && current != 0 && current <= LastPage) Log.push_back("progress out of order");
        if (step == Options.ProgressStep) LastPage = current;
    }
    std::string Describe(const SCarvedRow& row, const SCarvedCell& cell) const
    {
        std::string out = std::to_string(cell.Flag) + "@" + std::to_string(cell.Page) + ":" + std::to_string(cell.Offset) + "-" +
                          std::to_string(cell.EndOffset) + "#" + std::to_string(cell.RowId);
        for (int i = 0; i < row.ColumnCount; ++i)
            out += "|" + std::to_string(row.Kind(i)) + ":" + (IsTextKind(row.Kind(i)) ? std::string(row.Text(i)) : std::to_string(row.Value(i)));
        return out;
    }
    int Asked = 0;
    int64_t LastPage = 0;
    std::vector<std::string> Log;
};

// A bookmarks database of 1024-byte pages: `rows` bookmarks (url https://b.example/<n>), every
// row whose id % 4 == 1 or between 300 and 420 deleted; a table "twin" of the same columns holds
// copies of the first 50 rows.
void MakeBookmarks(const std::string& path, int rows)
{
    DbBuilder db = DbBuilder::FromSchema(path, "Bookmarks-ios9.sql", {.pageSize = 1024});
    db.Exec("BEGIN");
    for (int i = 1; i <= rows; ++i) InsertBookmark(db, "Title " + std::to_string(i), "https://b.example/" + std::to_string(i), i);
    db.Exec("CREATE TABLE twin AS SELECT * FROM bookmarks WHERE id <= 50");
    db.Exec("COMMIT");
    db.Exec("DELETE FROM bookmarks WHERE id % 4 = 1 OR id BETWEEN 300 AND 420");
    db.Close();
}

// The numbers n of the carved rows' urls, in carving order.
std::vector<int> CarvedNumbers(const CCommonInterFace& c)
{
    std::vector<int> out;
    const int url = c.GetColumnIndex("url");
    for (const SCarvedRow* r = c.Rows.GetHead(); r; r = r->Next) {
        const std::string u = r->Text(url);
        const std::string prefix = "https://b.example/";
        out.push_back(u.rfind(prefix, 0) == 0 ? std::stoi(u.substr(prefix.size())) : -1);
    }
    return out;
}

bool IsDeletedNumber(int n) { return n % 4 == 1 || (n >= 300 && n <= 420); }

}  // namespace

TEST(CarvePass, RowsAndHookCallsDoNotDependOnTheThreadCount)
{
    TempDir dir;
    const std::string path = dir.File("Bookmarks.db");
    MakeBookmarks(path, 1500);
    std::vector<std::string> first;
    for (int threads : {1, 2, 3, 8}) {
        SCOPED_TRACE(threads);
        for (bool readLive : {false, true}) {
            RecordingCarver c;
            c.DbPath = path;
            c.CarveThreads = threads;
            c.SetColumnRules("bookmarks", BookmarkRules());
            if (readLive) c.TablesReadLive.insert("bookmarks");
            ASSERT_TRUE(c.ParseDeleted("bookmarks"));
            ASSERT_GT(c.PageCount, 100u);  // enough pages for every thread to take some
            EXPECT_GT(c.Rows.Count, 100);
            for (const std::string& line : c.Log) ASSERT_NE(line, "progress out of order");
            EXPECT_EQ(c.LastPage, static_cast<int64_t>(c.PageCount));
            if (threads == 1) first.insert(first.end(), c.Log.begin(), c.Log.end());
            else {
                std::vector<std::string> now = c.Log;
                // The same calls with the same rows, in the same order, as on one thread.
                RecordingCarver one;
                one.DbPath = path;
                one.CarveThreads = 1;
                one.SetColumnRules("bookmarks", BookmarkRules());
                if (readLive) one.TablesReadLive.insert("bookmarks");
                ASSERT_TRUE(one.ParseDeleted("bookmarks"));
                EXPECT_EQ(now, one.Log);
            }
        }
    }
    EXPECT_FALSE(first.empty());
}

TEST(CarvePass, StopOnSeveralThreadsEndsWithoutConversion)
{
    TempDir dir;
    const std::string path = dir.File("Bookmarks.db");
    MakeBookmarks(path, 1500);
    TestCarver c;
    c.DbPath = path;
    c.CarveThreads = 4;
    c.StopAfterPage = 40;
    EXPECT_TRUE(c.ParseDeleted("bookmarks"));
    EXPECT_EQ(c.Conversions, 0);
    EXPECT_LT(c.LastPage, static_cast<int64_t>(c.PageCount));
    EXPECT_FALSE(c.File);
}

TEST(CarvePass, LiveCellsAreCarvedOnlyWhenTheirTableWasNotReadLive)
{
    TempDir dir;
    const std::string path = dir.File("Bookmarks.db");
    MakeBookmarks(path, 600);
    std::set<int> live[2], deleted[2];
    int rows[2] = {0, 0};
    for (int readLive : {0, 1}) {
        TestCarver c;
        c.DbPath = path;
        c.SetColumnRules("bookmarks", BookmarkRules());
        if (readLive) c.TablesReadLive.insert("bookmarks");
        ASSERT_TRUE(c.ParseDeleted("bookmarks"));
        for (int n : CarvedNumbers(c)) (IsDeletedNumber(n) ? deleted : live)[readLive].insert(n);
        rows[readLive] = c.Rows.Count;
    }
    // Not read live: every live row is found again (the twin table's copies of the same columns
    // are not: its live cells are another tree's).
    EXPECT_EQ(live[0].size(), 600u - 150u - (121u - 30u));
    // Read live: only the copies that page rebalancing left in free space come back.
    EXPECT_LT(live[1].size(), live[0].size() / 10);
    EXPECT_LT(rows[1], rows[0] - 300);
    // The deleted rows are the same either way, the scattered ones all of them.
    EXPECT_EQ(deleted[0], deleted[1]);
    int scattered = 0;
    for (int n = 1; n <= 299; n += 4) scattered += deleted[1].count(n) ? 1 : 0;
    EXPECT_GE(scattered, 70);
}

TEST(CarvePass, FilesWhoseTreesDoNotHoldAreCarvedWhole)
{
    TempDir dir;
    const std::string path = dir.File("Bookmarks.db");
    MakeBookmarks(path, 600);
    // The free list's head pointed at a leaf page of the table: the page is both used and free.
    uint32_t leaf = 0;
    {
        TestCarver r;
        ASSERT_TRUE(r.OpenFile(path));
        std::vector<uint64_t> leaves;
        ASSERT_TRUE(r.GetLeafPages(r.GetTableRootPage(path, "bookmarks"), leaves));
        ASSERT_GT(leaves.size(), 3u);
        leaf = static_cast<uint32_t>(leaves[2]);
    }
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        const char be[4] = {static_cast<char>(leaf >> 24), static_cast<char>(leaf >> 16), static_cast<char>(leaf >> 8),
                            static_cast<char>(leaf)};
        f.seekp(32);
        f.write(be, 4);
    }
    TestCarver c;
    c.DbPath = path;
    c.SetColumnRules("bookmarks", BookmarkRules());
    c.TablesReadLive.insert("bookmarks");
    c.TablesReadLive.insert("twin");
    ASSERT_TRUE(c.ParseDeleted("bookmarks"));
    std::set<int> live;
    int twins = 0;
    for (int n : CarvedNumbers(c)) {
        if (!IsDeletedNumber(n)) twins += live.insert(n).second ? 0 : 1;
    }
    EXPECT_EQ(live.size(), 600u - 150u - (121u - 30u));  // every live row, as without a map
    EXPECT_GT(twins, 0);                                 // and the twin table's copies too
}
