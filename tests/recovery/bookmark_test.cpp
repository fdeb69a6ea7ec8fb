// The Safari bookmarks parser end to end through the scan engine: live rows by SQL, deleted rows
// carved, one delivery per title and address, progress and the stop flag.

#include <gtest/gtest.h>

#include <algorithm>

#include "CarveTestUtil.h"
#include "CScanManager.h"

using namespace carvetest;

namespace {

const char* const kStored = "d1f062e2da26192a6625d968274bfda8d07821e4";

// A manifest that knows one file: the bookmarks database, stored under kStored.
class OneFileManifest : public IFileParser {
public:
    bool HasFile = true;
    bool GetBackUpFileName(int category, const char* devicePath, char* out) override
    {
        out[0] = 0;
        if (!HasFile || category != 5 || std::string(devicePath) != "/var/mobile/Library/Safari/Bookmarks.db")
            return false;
        std::snprintf(out, 260, "%s", kStored);
        return true;
    }
    std::list<CMBDBItem*>* GetFileList(int) override { return nullptr; }
    CRecordList<SWxAccount>* SearchWXAccount() override { return &Accounts; }
    CRecordList<SWxAccount>* GetWXAccountList() override { return &Accounts; }
    CRecordList<SWxAccount> Accounts;
};

struct Delivered {
    bool Deleted;
    std::string Title;
    std::string Url;
    bool operator==(const Delivered&) const = default;
};

class Receiver : public IScanProgress {
public:
    std::vector<Delivered> Bookmarks;
    bool GotSafari = false;
    std::vector<std::tuple<int, int, int>> Steps;  // step, current, total
    std::function<void(int step, int current)> OnStep;
    void OnScanData(const ScanDelivery& delivery) override
    {
        if (CodeOf(delivery) != SCANTYPE_SAFARI) return;
        GotSafari = true;
        for (auto* b = FirstOf<SCANTYPE_SAFARI>(delivery); b; b = b->Next)
            Bookmarks.push_back({b->Deleted, b->Title, b->Url});
    }
    void OnProgress(EScanType code, int step, int current, int total, int) override
    {
        if (code != SCANTYPE_SAFARI) return;
        Steps.emplace_back(step, current, total);
        if (OnStep) OnStep(step, current);
    }
    bool Saw(int step, int current, int total) const
    {
        return std::find(Steps.begin(), Steps.end(), std::make_tuple(step, current, total)) != Steps.end();
    }
};

class BookmarkScan : public testing::Test {
protected:
    DbBuilder Make(int pageSize = 4096)
    {
        return DbBuilder::FromSchema(dir.File(kStored), "Bookmarks-ios9.sql", {.pageSize = pageSize});
    }
    void Run(uint32_t mask = SCANTYPE_SAFARI)
    {
        engine = std::make_unique<CScanManager>(mask, dir.Path.string().c_str(), 9, &receiver, &manifest);
        if (stopOnStep)
            receiver.OnStep = [this](int step, int current) {
                if (step == stopOnStep && current >= 1) engine->Stop();
            };
        engine->Run();
    }
    CBookMark* Parser() const { return dynamic_cast<CBookMark*>(engine->GetParser(SCANTYPE_SAFARI)); }
    // The titles delivered, each after "deleted " or "live ".
    std::vector<std::string> Titles() const
    {
        std::vector<std::string> titles;
        for (const Delivered& d : receiver.Bookmarks) titles.push_back((d.Deleted ? "deleted " : "live ") + d.Title);
        return titles;
    }
    // The deleted bookmarks delivered, by address.
    std::vector<Delivered> DeletedByUrl() const
    {
        std::vector<Delivered> deleted;
        for (const Delivered& d : receiver.Bookmarks)
            if (d.Deleted) deleted.push_back(d);
        std::sort(deleted.begin(), deleted.end(), [](const Delivered& a, const Delivered& b) { return a.Url < b.Url; });
        return deleted;
    }

    TempDir dir;
    OneFileManifest manifest;
    Receiver receiver;
    std::unique_ptr<CScanManager> engine;
    int stopOnStep = 0;
};

}  // namespace

TEST_F(BookmarkScan, LiveAndDeletedBookmarksDeliveredOnce)
{
    DbBuilder db = Make();
    InsertBookmark(db, "Alpha", "https://alpha.example/", 1);
    InsertBookmark(db, "Same", "https://same.example/", 2);
    InsertBookmark(db, "Same", "https://same.example/", 3);  // an equal live row
    int64_t sameDeleted = InsertBookmark(db, "Same", "https://same.example/", 4);
    int64_t gone1 = InsertBookmark(db, "Gone one", "https://gone1.example/", 5);
    InsertBookmark(db, "Between", "https://between.example/", 6);
    int64_t gone2 = InsertBookmark(db, "Gone two", "https://gone2.example/", 7);
    InsertBookmark(db, "Empty title follows", "https://e.example/", 8);
    db.Run("INSERT INTO bookmarks (parent, type, title, url, num_children, order_index, external_uuid) "
           "VALUES (1, 0, '', 'https://empty-title.example/', 0, 9, ?)",
           {Uuid(9)});
    db.Run("INSERT INTO bookmarks (parent, type, title, url, num_children, order_index, external_uuid) "
           "VALUES (1, 0, NULL, 'https://null-title.example/', 0, 10, ?)",
           {Uuid(10)});
    db.Run("INSERT INTO bookmarks (parent, type, title, url, num_children, order_index, external_uuid) "
           "VALUES (0, 1, 'Folder', NULL, 3, 11, ?)",
           {Uuid(11)});
    db.Run("INSERT INTO bookmarks (parent, type, title, url, num_children, order_index, external_uuid) "
           "VALUES (0, 1, 'Folder with url', 'https://folder.example/', 2, 12, ?)",
           {Uuid(12)});
    InsertBookmark(db, "Zeta", "https://zeta.example/", 13);
    db.Delete("bookmarks", "id IN (?, ?, ?)", {sameDeleted, gone1, gone2});
    db.Close();

    Run();
    ASSERT_TRUE(receiver.GotSafari);
    std::vector<Delivered> live, deleted;
    for (const Delivered& d : receiver.Bookmarks) (d.Deleted ? deleted : live).push_back(d);
    // Deleted bookmarks come first, then the live ones in id order.
    ASSERT_EQ(receiver.Bookmarks.size(), live.size() + deleted.size());
    for (size_t i = 0; i < deleted.size(); ++i) EXPECT_TRUE(receiver.Bookmarks[i].Deleted);
    EXPECT_EQ(live, (std::vector<Delivered>{{false, "Alpha", "https://alpha.example/"},
                                            {false, "Same", "https://same.example/"},
                                            {false, "Between", "https://between.example/"},
                                            {false, "Empty title follows", "https://e.example/"},
                                            {false, "", "https://empty-title.example/"},
                                            {false, "", "https://null-title.example/"},
                                            {false, "Zeta", "https://zeta.example/"}}));
    std::vector<std::string> deletedTitles;
    for (const Delivered& d : deleted) deletedTitles.push_back(d.Title);
    std::sort(deletedTitles.begin(), deletedTitles.end());
    EXPECT_EQ(deletedTitles, (std::vector<std::string>{"Gone one", "Gone two"}));

    // The one carved last is delivered first.
    std::vector<std::string> carvedOrder;
    for (const SBookMark* b = Parser()->BookMarks.GetHead(); b; b = b->Next)
        if (b->Deleted && (b->Title == "Gone one" || b->Title == "Gone two")) carvedOrder.push_back(b->Title);
    ASSERT_EQ(carvedOrder.size(), 2u);
    EXPECT_EQ(deleted[0].Title, carvedOrder[1]);
    EXPECT_EQ(deleted[1].Title, carvedOrder[0]);

    // Progress: the live read (step 2) of the 8 live leaves, the pages (3), the delivery (5).
    EXPECT_TRUE(receiver.Saw(2, 0, 8));
    EXPECT_TRUE(receiver.Saw(2, 8, 8));
    const uint64_t pages = Parser()->FilePages();
    EXPECT_TRUE(receiver.Saw(3, 0, static_cast<int>(pages)) || pages == 0);
    EXPECT_TRUE(receiver.Saw(5, 0, Parser()->BookMarks.Count));
}

TEST_F(BookmarkScan, CarvedRowsThatBreakARuleAreNotDelivered)
{
    DbBuilder db = Make();
    InsertBookmark(db, "Live", "https://live.example/", 1);
    auto put = [&](const std::string& title, DbValue parent, DbValue uuid) {
        db.Run("INSERT INTO bookmarks (parent, type, title, url, num_children, order_index, external_uuid) "
               "VALUES (?, 0, ?, 'https://x.example/" +
                   title + "', 0, 5, ?)",
               {parent, title, uuid});
    };
    put("good", 1, Uuid(2));
    put("no-uuid", 1, nullptr);
    put("short-uuid", 1, "1234");
    put("text-parent", "one", Uuid(3));
    db.Exec("DELETE FROM bookmarks WHERE title <> 'Live'");
    db.Close();

    Run();
    EXPECT_EQ(Titles(), (std::vector<std::string>{"deleted good", "live Live"}));
}

TEST_F(BookmarkScan, DeletedBookmarksWithoutTitleAreDelivered)
{
    DbBuilder db = Make();
    InsertBookmark(db, "Live", "https://live.example/", 1);
    auto put = [&](DbValue title, DbValue url, int children, int n) {
        db.Run("INSERT INTO bookmarks (parent, type, title, url, num_children, order_index, external_uuid) "
               "VALUES (1, 0, ?, ?, ?, ?, ?)",
               {title, url, children, n, Uuid(n)});
    };
    put(nullptr, "https://null-title.example/", 0, 2);
    put("", "https://empty-title.example/", 0, 3);
    put("Folder", nullptr, 2, 4);                         // no address: a folder, no bookmark
    put(nullptr, nullptr, 0, 5);                          // neither
    put(Blob{'A'}, "https://blob-title.example/", 0, 6);  // the live read takes no such title either
    db.Exec("DELETE FROM bookmarks WHERE order_index > 1");
    db.Close();

    Run();
    const std::vector<Delivered> deleted = DeletedByUrl();
    EXPECT_EQ(deleted, (std::vector<Delivered>{{true, "", "https://empty-title.example/"},
                                               {true, "", "https://null-title.example/"}}));
}

TEST_F(BookmarkScan, CarvedTextsWrittenOverAreNotDelivered)
{
    // A deleted row whose bytes a later cell took from inside its title or its address: the text
    // ends at the first NUL of those bytes, short of its stored size, and what follows is not its
    // own. Such a row is no bookmark; the row left whole is.
    const std::string title = "A title long enough to be written over";
    const std::string url = "https://written-over.example/some/path";
    struct Case {
        const char* name;
        const std::string* text;  // the text a later cell wrote into; none: left whole
        bool delivered;
    };
    for (const Case& c : {Case{"whole", nullptr, true}, Case{"title", &title, false}, Case{"url", &url, false}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir.File(kStored));
        receiver.Bookmarks.clear();
        DbBuilder db = Make();
        InsertBookmark(db, "Live", "https://live.example/", 1);
        InsertBookmark(db, title, url, 2);
        db.Exec("DELETE FROM bookmarks WHERE order_index = 2");
        db.Close();
        if (c.text) {
            const std::string path = dir.File(kStored);
            const Blob file = dbfile::ReadFile(path);
            const auto at = std::search(file.begin(), file.end(), c.text->begin(), c.text->end());
            ASSERT_NE(at, file.end());
            // Another cell's first bytes: a zero payload-length byte, a rowid, a header length.
            dbfile::WriteBytes(path, static_cast<uint64_t>(at - file.begin()) + 12, Blob{0x00, 0x00, 0x04, 0x0a, 0x1f});
        }
        Run();
        const std::vector<Delivered> deleted = DeletedByUrl();
        if (c.delivered) EXPECT_EQ(deleted, (std::vector<Delivered>{{true, title, url}}));
        else EXPECT_TRUE(deleted.empty()) << deleted.front().Title;
    }
}

TEST_F(BookmarkScan, DeletedRowWhoseTailALaterCellTookKeepsTitleAndAddress)
{
    // A deleted bookmark whose last bytes (the end of extra_attributes, which no record shows) a
    // cell written since took: its title and address are whole, so it is a bookmark. Once the
    // later cell reaches into its address, it is none.
    //   freed:    the row is freed at the foot of the cells (its lead becomes a block header) and
    //             the next cell goes below the live one, over its tail;
    //   dropped:  the row is the page's last one (its bytes stay as they were, its lead with them)
    //             and the next cell goes at the page's end, over its tail.
    const std::string title = "Kept title", url = "https://kept.example/path";
    auto extraOf = [](size_t size, char first) {
        Blob bytes(size);
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(first + i % 26);
        return bytes;
    };
    auto put = [&](DbBuilder& db, const std::string& t, const std::string& u, size_t extra, int n) {
        const Blob bytes = extraOf(extra, n == 2 ? 'a' : 'A');
        db.Run("INSERT INTO bookmarks (parent, type, title, url, num_children, order_index, external_uuid, "
               "extra_attributes) VALUES (1, 0, ?, ?, 0, ?, ?, ?)",
               {t, u, n, Uuid(n), bytes});
    };
    struct Case {
        const char* name;
        bool dropped;       // the page's last row (else freed at the foot of the cells)
        size_t laterExtra;  // the later cell's extra_attributes: its size decides how far it reaches
        bool delivered;
    };
    for (const Case& c : {Case{"freed", false, 20, true}, Case{"dropped", true, 20, true},
                          Case{"freed, address taken", false, 150, false}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir.File(kStored));
        receiver.Bookmarks.clear();
        DbBuilder db = Make();
        put(db, "Top", "https://top.example/", 0, 1);
        put(db, title, url, 200, 2);
        if (c.dropped) db.Exec("DELETE FROM bookmarks WHERE order_index = 1");
        db.Exec("DELETE FROM bookmarks WHERE order_index = 2");
        put(db, "Later", "https://later.example/", c.laterExtra, 3);
        db.Close();
        // The later cell took the end of the deleted row's blob, and no more than the blob where
        // the row is delivered; its title is left in every case.
        const Blob file = dbfile::ReadFile(dir.File(kStored));
        auto holds = [&](const auto& bytes) {
            return std::search(file.begin(), file.end(), bytes.begin(), bytes.end()) != file.end();
        };
        ASSERT_FALSE(holds(extraOf(200, 'a')));
        ASSERT_TRUE(holds(title));
        ASSERT_EQ(holds(title + url), c.delivered);

        Run();
        const std::vector<Delivered> deleted = DeletedByUrl();
        if (c.delivered) EXPECT_EQ(deleted, (std::vector<Delivered>{{true, title, url}}));
        else EXPECT_TRUE(deleted.empty()) << deleted.front().Title << " " << deleted.front().Url;
    }
}

TEST_F(BookmarkScan, ALaterBookmarkFreedInsideAnOlderOnesBlockIsCarvedToo)
{
    // An older bookmark and the one below it are freed; the next bookmark goes at the top of the
    // gap, over the end of the older one's extra_attributes, and is deleted in turn: its block
    // header lies among the older row's values, inside the block the older row fills. The older
    // row keeps its title and address, and the later row is read from its own header on.
    DbBuilder db = Make();
    auto put = [&](const std::string& title, const std::string& url, size_t extra, int n) {
        Blob bytes(extra);
        for (size_t i = 0; i < extra; ++i) bytes[i] = static_cast<uint8_t>('a' + i % 26);
        return db.Run("INSERT INTO bookmarks (parent, type, title, url, num_children, order_index, external_uuid, "
                      "extra_attributes) VALUES (1, 0, ?, ?, 0, ?, ?, ?)",
                      {title, url, n, Uuid(n), bytes});
    };
    put("Live", "https://live.example/", 0, 1);
    put("Older", "https://older.example/", 200, 2);
    put("Bottom", "https://bottom.example/", 0, 3);
    db.Exec("DELETE FROM bookmarks WHERE order_index IN (2, 3)");
    put("Later", "https://later.example/", 0, 4);
    db.Exec("DELETE FROM bookmarks WHERE order_index = 4");
    db.Close();
    // The later row lies among the older row's bytes: behind its address come its order index,
    // its UUID and its blob of 200 bytes.
    const Blob file = dbfile::ReadFile(dir.File(kStored));
    const std::string later = "Laterhttps://later.example/", older = "https://older.example/";
    const auto laterAt = std::search(file.begin(), file.end(), later.begin(), later.end());
    const auto olderAt = std::search(file.begin(), file.end(), older.begin(), older.end());
    ASSERT_NE(laterAt, file.end());
    ASSERT_NE(olderAt, file.end());
    ASSERT_GT(laterAt - olderAt, static_cast<ptrdiff_t>(older.size() + 1 + 36));
    ASSERT_LT(laterAt - olderAt, static_cast<ptrdiff_t>(older.size() + 1 + 36 + 200));

    Run();
    const std::vector<Delivered> deleted = DeletedByUrl();
    EXPECT_EQ(deleted, (std::vector<Delivered>{{true, "Bottom", "https://bottom.example/"},
                                               {true, "Later", "https://later.example/"},
                                               {true, "Older", "https://older.example/"}}));
}

TEST_F(BookmarkScan, EmptyTableStillCarved)
{
    DbBuilder db = Make();
    InsertBookmark(db, "Only deleted", "https://deleted.example/", 1);
    db.Exec("DELETE FROM bookmarks");
    db.Close();
    Run();
    EXPECT_TRUE(receiver.Saw(2, 1000, 1000));
    EXPECT_EQ(receiver.Bookmarks, (std::vector<Delivered>{{true, "Only deleted", "https://deleted.example/"}}));
}

TEST_F(BookmarkScan, MissingDatabase)
{
    manifest.HasFile = false;
    Run();
    EXPECT_TRUE(receiver.GotSafari);
    EXPECT_TRUE(receiver.Bookmarks.empty());
    EXPECT_TRUE(receiver.Saw(2, 1000, 1000));
    EXPECT_FALSE(Parser()->Parse());
    EXPECT_FALSE(std::filesystem::exists(dir.File(kStored)));
}

TEST_F(BookmarkScan, StopDuringCarvingKeepsTheLiveBookmarks)
{
    DbBuilder db = Make(1024);
    for (int i = 0; i < 60; ++i)
        InsertBookmark(db, "B" + std::to_string(i), "https://b.example/" + std::to_string(i), i);
    db.Exec("DELETE FROM bookmarks WHERE id % 2 = 0");
    db.Close();
    stopOnStep = 3;
    Run();
    ASSERT_EQ(receiver.Bookmarks.size(), 30u);
    for (const Delivered& d : receiver.Bookmarks) EXPECT_FALSE(d.Deleted);
    EXPECT_FALSE(Parser()->FileOpen());
}

TEST_F(BookmarkScan, CarvingRunsWhenTheLiveReadFails)
{
    // A damaged table: the live statement cannot be prepared (no title column), the count can.
    DbBuilder db = DbBuilder::FromSql(
        dir.File(kStored), "CREATE TABLE bookmarks (id INTEGER PRIMARY KEY, url TEXT, num_children INTEGER);");
    db.Exec("INSERT INTO bookmarks (url, num_children) VALUES ('https://a.example/', 0);");
    db.Close();
    Run();
    EXPECT_TRUE(receiver.Saw(2, 0, 1));
    CBookMark* p = Parser();
    EXPECT_EQ(p->CarvedRows().Count, 1);  // the pass ran and found the row again
    EXPECT_FALSE(p->Parse());
}
