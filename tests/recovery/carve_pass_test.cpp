// The whole-file carving pass: rows and hook calls that do not depend on the number of threads, the
// live cells of trees left out (those of the carved table only once it was read live, also by a
// read beside the pass), and files whose trees do not hold carved whole.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CarveTestUtil.h"

using namespace carvetest;

namespace {

// Records every hook call as text, in order; drops every third row it is asked about.
class RecordingCarver : public COpenCarver {
public:
    SParseReport Parse() override { return {}; }
    bool KeepCarvedRow(const SCarvedRow& row, const SCarvedCell& cell) override
    {
        const bool keep = ++Asked % 3 != 0;
        Log.push_back("keep? " + Describe(row, cell) + (keep ? " yes" : " no"));
        return keep;
    }
    void OnRowCarved(SCarvedRow* row, const SCarvedCell& cell) override
    {
        Log.push_back("carved " + Describe(*row, cell));
    }
    bool AddDeletedRecords() override
    {
        Log.push_back("convert " + std::to_string(Rows.Count));
        return true;
    }
    void ReportProgress(int step, int64_t current, int64_t, bool) override
    {
        if (step == CCarverProbe(Carver).Options().ProgressStep && current != 0 && current <= LastPage)
            Log.push_back("progress out of order");
        if (step == CCarverProbe(Carver).Options().ProgressStep) {
            LastPage = current;
            ++Reports;
        }
    }
    std::string Describe(const SCarvedRow& row, const SCarvedCell& cell) const
    {
        std::string out = std::to_string(cell.Flag) + "@" + std::to_string(cell.Page) + ":" +
                          std::to_string(cell.Offset) + "-" + std::to_string(cell.EndOffset) + "#" +
                          std::to_string(cell.RowId);
        for (int i = 0; i < row.ColumnCount; ++i)
            out += "|" + std::to_string(row.Kind(i)) + ":" +
                   (IsTextKind(row.Kind(i)) ? std::string(row.Text(i)) : std::to_string(row.Value(i)));
        return out;
    }
    int Asked = 0;
    int64_t LastPage = 0;
    int64_t Reports = 0;  // of the pass's progress
    std::vector<std::string> Log;
};

// Describes each row ahead, on the carving threads, and checks in KeepCarvedRow that the work it
// finds is its own row's.
class AheadCarver : public RecordingCarver {
public:
    struct SDescribed : SRowWork {
        std::string Text;
    };
    std::unique_ptr<SRowWork> WorkOnRowAhead(const SCarvedRow& row, const SCarvedCell& cell) const override
    {
        auto work = std::make_unique<SDescribed>();
        work->Text = Describe(row, cell);
        return work;
    }
    void PrepareWorkAhead() override { ++Prepared; }
    bool KeepCarvedRow(const SCarvedRow& row, const SCarvedCell& cell) override
    {
        if (RowWorkAhead) {
            ++Ahead;
            const auto* work = dynamic_cast<const SDescribed*>(RowWorkAhead);
            if (!work || work->Text != Describe(row, cell)) Log.push_back("work of another row");
        }
        return RecordingCarver::KeepCarvedRow(row, cell);
    }
    int Ahead = 0;
    int Prepared = 0;
};

// A bookmarks database of 1024-byte pages: `rows` bookmarks (url https://b.example/<n>), every
// row whose id % 4 == 1 or between 300 and 420 deleted; a table "twin" of the same columns holds
// copies of the first 50 rows.
void MakeBookmarks(const std::string& path, int rows)
{
    DbBuilder db = DbBuilder::FromSchema(path, "Bookmarks-ios9.sql", {.pageSize = 1024});
    db.Exec("BEGIN");
    for (int i = 1; i <= rows; ++i)
        InsertBookmark(db, "Title " + std::to_string(i), "https://b.example/" + std::to_string(i), i);
    db.Exec("CREATE TABLE twin AS SELECT * FROM bookmarks WHERE id <= 50");
    db.Exec("COMMIT");
    db.Exec("DELETE FROM bookmarks WHERE id % 4 = 1 OR id BETWEEN 300 AND 420");
    db.Close();
}

// The numbers n of the carved rows' urls, in carving order.
std::vector<int> CarvedNumbers(const CCommonInterFace& c)
{
    std::vector<int> out;
    const int url = c.CarvedColumnIndex("url");
    for (const SCarvedRow* r = c.CarvedRows().GetHead(); r; r = r->Next) {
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

TEST(CarvePass, WorkDoneAheadOnTheCarvingThreadsReachesItsOwnRow)
{
    TempDir dir;
    const std::string path = dir.File("Bookmarks.db");
    MakeBookmarks(path, 1500);
    std::vector<std::string> oneThread;
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        AheadCarver c;
        c.DbPath = path;
        c.CarveThreads = threads;
        c.SetColumnRules("bookmarks", BookmarkRules());
        ASSERT_TRUE(c.ParseDeleted("bookmarks"));
        EXPECT_GT(c.Rows.Count, 100);
        if (threads == 1) {
            EXPECT_EQ(c.Ahead, 0);  // done by KeepCarvedRow itself
            EXPECT_EQ(c.Prepared, 0);
            oneThread = c.Log;
        } else {
            EXPECT_GT(c.Ahead, 100);
            EXPECT_EQ(c.Prepared, 1);
            EXPECT_EQ(c.Log, oneThread);  // no "work of another row", and the same rows kept
        }
    }
}

namespace {

// A live read beside the pass: marks the table as the case says, from a thread of its own, after
// the pass has carved a few pages; the conversion notes whether the read had ended.
class BesideCarver : public RecordingCarver {
public:
    enum class ERead { Whole, Failed, Nothing };
    void Read(ERead how)
    {
        Reader = std::this_thread::get_id();
        while (LastPageSeen.load() < 20 && LastPageSeen.load() >= 0) std::this_thread::yield();
        if (how == ERead::Whole) MarkTableReadLive("bookmarks");
        if (how == ERead::Failed) MarkTableUnread(DbPath, "bookmarks");
        // Held for the pass's thread until the read has ended.
        if (ReadBeside() && (TablesReadLive.count("bookmarks") || UnreadTables.count({DbPath, "bookmarks"})))
            MarkedEarly = true;
        ReadEnded = true;
    }
    bool AddDeletedRecords() override
    {
        Log.push_back(ReadEnded ? "read ended" : "read running");
        return RecordingCarver::AddDeletedRecords();
    }
    void ReportProgress(int step, int64_t current, int64_t total, bool done) override
    {
        RecordingCarver::ReportProgress(step, current, total, done);
        LastPageSeen = current;
    }
    void DropCarvedRows() override
    {
        ++Dropped;
        Log.clear();
        Asked = 0;
        LastPage = 0;
    }
    using CCommonInterFace::ParseDeletedBeside;
    std::atomic<int64_t> LastPageSeen{0};
    std::atomic<bool> ReadEnded{false};
    bool MarkedEarly = false;
    int Dropped = 0;
    std::thread::id Reader;
};

}  // namespace

// The live read of the carved table run beside the pass gives the rows, hook calls, marks and
// conversion of the read made before the pass, whether it reaches the end of the table (its live
// cells left out), fails (they are carved as live rows: the pass is made again) or reads nothing.
TEST(CarvePass, ALiveReadBesideThePassGivesWhatTheReadBeforeItGives)
{
    TempDir dir;
    const std::string path = dir.File("Bookmarks.db");
    MakeBookmarks(path, 1500);
    using ERead = BesideCarver::ERead;
    for (ERead how : {ERead::Whole, ERead::Failed, ERead::Nothing}) {
        for (int threads : {1, 4}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(how)) + " on " + std::to_string(threads) + " threads");
            BesideCarver before, beside;
            for (BesideCarver* c : {&before, &beside}) {
                c->DbPath = path;
                c->CarveThreads = threads;
                c->SetColumnRules("bookmarks", BookmarkRules());
            }
            before.LastPageSeen = -1;
            before.Read(how);
            ASSERT_TRUE(before.ParseDeleted("bookmarks"));
            ASSERT_TRUE(beside.ParseDeletedBeside("bookmarks", SCarveOptions(), [&] { beside.Read(how); }));
            EXPECT_NE(beside.Reader, std::this_thread::get_id());
            EXPECT_FALSE(beside.MarkedEarly);
            EXPECT_EQ(beside.Dropped, how == ERead::Whole ? 0 : 1);
            EXPECT_EQ(beside.TablesReadLive, before.TablesReadLive);
            EXPECT_EQ(beside.UnreadTables, before.UnreadTables);
            ASSERT_FALSE(beside.Log.empty());
            EXPECT_EQ(beside.Log.end()[-2], "read ended");
            EXPECT_EQ(beside.Log, before.Log);
            EXPECT_EQ(beside.Rows.Count, before.Rows.Count);
            EXPECT_EQ(beside.LastPage, static_cast<int64_t>(beside.PageCount));
        }
    }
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
    EXPECT_FALSE(c.FileOpen());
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

namespace {

// A text of exactly `bytes` bytes that names n at its start and end.
std::string LongText(int n, size_t bytes)
{
    const std::string mark = "<" + std::to_string(n) + ">";
    std::string text = mark;
    while (text.size() + mark.size() < bytes) text += "abcdefghijklmnopqrstuvwxyz"[text.size() % 26];
    return text + mark;
}

// The carved rows of table t (a TEXT, b INTEGER) from free blocks whose text begins with "<", as
// (a, b). (Without column rules parts of a text read as rows of their own too.)
std::vector<std::pair<std::string, int64_t>> FreeBlockRows(const std::string& path)
{
    TestCarver c;
    c.DbPath = path;
    c.TablesReadLive.insert("t");
    EXPECT_TRUE(c.ParseDeleted("t"));
    std::vector<std::pair<std::string, int64_t>> out;
    for (const SCarvedCell& cell : c.Cells)
        if (cell.Flag == 1 && cell.Row && cell.Row->Text(1)[0] == '<')
            out.emplace_back(cell.Row->Text(1), cell.Row->Value(2));
    return out;
}

}  // namespace

TEST(CarvePass, OverflowRowsWhoseCellBeganAFreeBlock)
{
    // One long row deleted between live ones: its first four bytes became a free block's header,
    // which took the payload length and the rowid (or its first bytes); its chain still holds.
    // Pages of 1024 bytes keep 104 + (payload - 104) % 1020 bytes of a payload over 989 (at least
    // 104): the texts below leave 150 to 490 bytes on the page, so that the cell lies between its
    // neighbours (the payload is the 5-byte header, the text and a 2-byte integer).
    struct SCase {
        const char* Name;
        int64_t RowId;  // 1, 2 or 3 rowid bytes: the header length lost, kept, or behind a rowid byte
        size_t Bytes;
        bool NextBlock = false;  // an older row deleted too: the block's header names the next free block
        int NullColumns = 0;     // more (NULL) columns behind b: 125 make a record header of two length bytes
    };
    for (const SCase& k :
         {SCase{"rowid of 1 byte, 3 overflow pages", 60, 3207}, SCase{"rowid of 2 bytes, 1 page", 300, 1500},
          SCase{"rowid of 3 bytes, 4 pages", 20000, 4237}, SCase{"8 overflow pages", 300, 8297},
          SCase{"a free block behind it", 300, 1500, true},
          // The header length's first byte went into the block header, its last byte is
          // left (a header of 131 bytes, 300 on the page).
          SCase{"header length cut to its last byte", 60, 1187, false, 125},
          // Every content fits a page and the contents alone a page's cell; with the
          // record header the payload runs over.
          SCase{"contents just below the overflow size", 300, 985}}) {
        SCOPED_TRACE(k.Name);
        TempDir dir;
        const std::string path = dir.File("t.db");
        const std::string text = LongText(static_cast<int>(k.RowId), k.Bytes);
        {
            std::string sql = "CREATE TABLE t(id INTEGER PRIMARY KEY, a TEXT, b INTEGER";
            for (int i = 0; i < k.NullColumns; ++i) sql += ", c" + std::to_string(i);
            DbBuilder db = DbBuilder::FromSql(path, sql + ")", {.pageSize = 1024});
            // Free pages first, so that the long row's overflow pages become leaves of the free list.
            db.Exec("CREATE TABLE spare(x)");
            db.Exec("INSERT INTO spare VALUES (zeroblob(20000))");
            db.Exec("DROP TABLE spare");
            for (int64_t id : {k.RowId - 2, k.RowId - 1}) db.Insert("t", {{"id", id}, {"a", "before"}, {"b", id}});
            db.Insert("t", {{"id", k.RowId}, {"a", text}, {"b", 4242}});
            for (int64_t id : {k.RowId + 1, k.RowId + 2}) db.Insert("t", {{"id", id}, {"a", "after"}, {"b", id}});
            db.Delete("t", "id = ?", {static_cast<long long>(k.RowId)});
            // Cells fill the page from its end: the older row lies behind the long one.
            if (k.NextBlock) db.Delete("t", "id = ?", {static_cast<long long>(k.RowId - 2)});
            db.Close();
        }
        int whole = 0;
        for (const auto& [a, b] : FreeBlockRows(path)) whole += a == text && b == 4242 ? 1 : 0;
        EXPECT_EQ(whole, 1);
    }
}

TEST(CarvePass, OverflowRowsWhoseChainDoesNotHoldAreRefused)
{
    struct SCase {
        const char* Name;
        bool FreeListFirst;  // false: the chain's first page became the free list's trunk
        bool Reuse;          // a new long row took the freed overflow pages
    };
    for (const SCase& k : {SCase{"first page a trunk", false, false}, SCase{"pages reused", true, true}}) {
        SCOPED_TRACE(k.Name);
        TempDir dir;
        const std::string path = dir.File("t.db");
        const std::string text = LongText(7, 1500);  // one overflow page
        {
            DbBuilder db = DbBuilder::FromSql(path, "CREATE TABLE t(id INTEGER PRIMARY KEY, a TEXT, b INTEGER)",
                                              {.pageSize = 1024});
            if (k.FreeListFirst) {
                db.Exec("CREATE TABLE spare(x)");
                db.Exec("INSERT INTO spare VALUES (zeroblob(20000))");
                db.Exec("DROP TABLE spare");
            }
            for (int id = 1; id <= 6; ++id) db.Insert("t", {{"id", id}, {"a", "short"}, {"b", id}});
            db.Insert("t", {{"id", 7}, {"a", text}, {"b", 4242}});
            for (int id = 8; id <= 12; ++id) db.Insert("t", {{"id", id}, {"a", "short"}, {"b", id}});
            db.Delete("t", "id = 7");
            if (k.Reuse) {
                for (int i = 0; i < 30; ++i)
                    db.Insert("t", {{"id", 100 + i}, {"a", LongText(100 + i, 1500)}, {"b", 1}});
            }
            db.Close();
        }
        for (const auto& [a, b] : FreeBlockRows(path)) {
            EXPECT_NE(b, 4242) << a.substr(0, 40);
            EXPECT_NE(a, text);
        }
    }
}

namespace {

// A copy of a file as a sparse file: its pages of 4096 bytes that hold nothing but zeros are
// left unwritten (holes, as a copy that keeps files sparse makes them), and the file is extended
// by a hole to `size` bytes (0: its own size).
void SparseCopy(const std::string& from, const std::string& to, bool zeroPagesAsHoles, uint64_t size)
{
    const Blob bytes = dbfile::ReadFile(from);
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    for (size_t at = 0; at < bytes.size(); at += 4096) {
        const size_t n = std::min<size_t>(4096, bytes.size() - at);
        if (zeroPagesAsHoles && std::all_of(bytes.begin() + at, bytes.begin() + at + n, [](uint8_t b) { return !b; }))
            continue;
        ASSERT_EQ(::pwrite(fd, bytes.data() + at, n, static_cast<off_t>(at)), static_cast<ssize_t>(n));
    }
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(std::max<uint64_t>(size, bytes.size()))), 0);
    ::close(fd);
}

}  // namespace

// Pages that lie in holes of a sparse file (a database ahead of a hole of a terabyte, its pages of
// zeros left unwritten) are all zero and hold no row: the pass gives the rows and hook calls it
// gives on the file itself, on one thread or several, steps over the holes at once (its progress
// reaches the last page with a report for each page of data and one for each hole) and finishes
// as fast as on the file itself.
TEST(CarvePass, PagesInHolesOfASparseFileAreSteppedOver)
{
    TempDir dir;
    const std::string path = dir.File("Bookmarks.db");
    {
        // Pages of 4096 bytes (a hole of the file holds whole pages); the rows from 300 to 420 freed
        // with secure_delete, so that their pages are zeros.
        DbBuilder db = DbBuilder::FromSchema(path, "Bookmarks-ios9.sql", {.pageSize = 4096});
        db.Exec("BEGIN");
        for (int i = 1; i <= 3000; ++i)
            InsertBookmark(db, "Title " + std::to_string(i), "https://b.example/" + std::to_string(i), i);
        db.Exec("COMMIT");
        db.Exec("PRAGMA secure_delete = ON");
        db.Exec("DELETE FROM bookmarks WHERE id BETWEEN 300 AND 1420");
        db.Exec("PRAGMA secure_delete = OFF");
        db.Exec("DELETE FROM bookmarks WHERE id % 4 = 1");
        db.Close();
    }
    const uint64_t kTiB = uint64_t(1) << 40;
    const struct {
        const char* Name;
        bool ZeroPagesAsHoles;
        uint64_t Size;
    } files[] = {
        {"zero pages as holes", true, 0},
        {"ahead of a hole", false, kTiB},
        {"zero pages as holes, ahead of a hole", true, kTiB},
    };
    enum class ERead { NotRead, ReadLive, Unread };
    for (ERead read : {ERead::NotRead, ERead::ReadLive, ERead::Unread}) {
        for (int threads : {1, 4}) {
            auto carve = [&](const std::string& file, RecordingCarver& c) {
                c.DbPath = file;
                c.CarveThreads = threads;
                c.SetColumnRules("bookmarks", BookmarkRules());
                if (read == ERead::ReadLive) c.TablesReadLive.insert("bookmarks");
                if (read == ERead::Unread) c.UnreadTables.insert({file, "bookmarks"});
                ASSERT_TRUE(c.ParseDeleted("bookmarks"));
            };
            RecordingCarver whole;
            carve(path, whole);
            ASSERT_GT(whole.Rows.Count, 300);
            for (const auto& f : files) {
                SCOPED_TRACE(std::string(f.Name) + ", read " + std::to_string(static_cast<int>(read)) + ", " +
                             std::to_string(threads) + " threads");
                const std::string sparse = dir.File("sparse.db");
                SparseCopy(path, sparse, f.ZeroPagesAsHoles, f.Size);
                if (f.ZeroPagesAsHoles) {  // the freed pages make a hole among the pages
                    const int fd = ::open(sparse.c_str(), O_RDONLY);
                    EXPECT_LT(::lseek(fd, 0, SEEK_HOLE), static_cast<off_t>(std::filesystem::file_size(path)));
                    ::close(fd);
                }
                RecordingCarver c;
                const auto start = std::chrono::steady_clock::now();
                carve(sparse, c);
                const auto took = std::chrono::steady_clock::now() - start;
                EXPECT_EQ(c.Log, whole.Log);
                EXPECT_EQ(c.LastPage, static_cast<int64_t>(c.PageCount));
                EXPECT_LE(c.Reports, whole.Reports + 1);
                if (f.Size) {
                    EXPECT_EQ(c.PageCount, kTiB / 4096);
                }
                EXPECT_LT(took, std::chrono::seconds(5));
            }
        }
    }
}
