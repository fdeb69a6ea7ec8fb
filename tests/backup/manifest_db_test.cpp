// "Manifest.db": rows that make items and rows that do not, other table shapes, damaged blobs and
// damaged databases.
#include "CMbdbFileParser.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <sys/resource.h>
#include <sqlite3.h>

#include <filesystem>
#include <plist/plist.h>
#include <fstream>
#include <algorithm>
#include <random>

#include "BackupBuilder.h"
#include "DbBuilder.h"

namespace {

// Runs SQL on a database of the test (not through the reader); blobs[i] binds as ?(i+1).
void Exec(const std::string& path, const std::string& sql, const std::vector<std::string>& blobs);
// Wraps at most one blob for the form below. With no blob, a "?1" in the SQL stays unbound, which
// SQLite stores as NULL.
void Exec(const std::string& path, const std::string& sql, const std::string* blob = nullptr)
{
    Exec(path, sql, blob ? std::vector<std::string>{*blob} : std::vector<std::string>{});
}

// The ASSERT macros need a function that returns void, and a failed one leaves only this function,
// not the calling test.
void Exec(const std::string& path, const std::string& sql, const std::vector<std::string>& blobs)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    const char* tail = sql.c_str();
    while (*tail) {
        // Compiles one statement and moves tail to the next, so a whole script runs in order.
        // Later statements are compiled after earlier ones ran, so an INSERT can name a table
        // created just before it.
        ASSERT_EQ(sqlite3_prepare_v2(db, tail, -1, &st, &tail), SQLITE_OK) << sqlite3_errmsg(db);
        // Nothing is compiled when only spaces or comments remain.
        if (!st) break;
        // The count is the highest N used, not the number of marks: a statement with only ?300
        // reports 300, of which 299 have no name and are skipped.
        for (int i = 0; i < sqlite3_bind_parameter_count(st); ++i) {
            const char* name = sqlite3_bind_parameter_name(st, i + 1);  // "?N", null below the highest N
            const int index = name ? std::atoi(name + 1) : 0;
            if (index >= 1 && index <= static_cast<int>(blobs.size()))
                sqlite3_bind_blob(st, i + 1, blobs[index - 1].data(), static_cast<int>(blobs[index - 1].size()),
                                  SQLITE_TRANSIENT);
        }
        // One step is enough, because the scripts only create tables or views, insert rows and
        // control transactions.
        const int rc = sqlite3_step(st);
        EXPECT_TRUE(rc == SQLITE_DONE || rc == SQLITE_ROW) << sqlite3_errmsg(db);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
}

std::string Id(const std::string& domain, const std::string& path) { return BackupBuilder::FileId(domain, path); }

// The file argument goes in as SQL, not as a quoted value, so a row can carry a bound blob ("?1"),
// NULL or a text literal. The other values are quoted but not escaped and must hold no apostrophe.
std::string Row(const std::string& fileId, const std::string& domain, const std::string& path, const char* file = "?1")
{
    return "INSERT INTO Files VALUES ('" + fileId + "','" + domain + "','" + path + "',1," + file + ");";
}

TEST(ManifestDb, RowsThatMakeItems)
{
    BackupBuilder b(14);
    ASSERT_TRUE(b.Write());
    const std::string db = b.ManifestPath();
    BackupFileTimes t{1600000011, 1600000022, 1600000033};
    const std::string blob = BackupBuilder::MakeFileBlob("x", 1000, t);
    // A size of zero in an otherwise good blob: such a row makes no item.
    const std::string zero = BackupBuilder::MakeFileBlob("x", 0, t);
    Exec(db, Row("3d0d7e5fb2ce288813306e4d4636395e047a3d28", "HomeDomain", "Library/SMS/sms.db"), &blob);
    // the item's ID is computed, whatever a well-formed fileID column says
    Exec(db, Row(std::string(40, 'a'), "HomeDomain", "Library/SMS/other.db"), &blob);
    Exec(db, Row(Id("HomeDomain", "Library/SMS/zero.db"), "HomeDomain", "Library/SMS/zero.db"), &zero);
    // The rows from here on each break one condition: no blob, text in place of a blob, a plugin
    // domain, a number as the domain, an empty path. The count of 2 below fails if one of them
    // gets in.
    Exec(db, Row(Id("HomeDomain", "Library/SMS/null.db"), "HomeDomain", "Library/SMS/null.db", "NULL"));
    Exec(db, Row(Id("HomeDomain", "Library/SMS/text.db"), "HomeDomain", "Library/SMS/text.db", "'bplist00'"));
    Exec(db, Row(Id("AppDomainPlugin-com.x", "a"), "AppDomainPlugin-com.x", "a"), &blob);
    Exec(db, "INSERT INTO Files VALUES ('" + Id("5", "a") + "', 5, 'a', 1, ?1);", &blob);
    Exec(db, Row(Id("HomeDomain", ""), "HomeDomain", ""), &blob);
    // non-hex file IDs are forged or damaged rows: left out
    for (const char* bad : {"../../../../etc/passwd", "3d4q7x3lg1qf106961438l3e9922229n825p9m8g", "3d0d", ""})
        Exec(db, Row(bad, "HomeDomain", std::string("Library/SMS/bad") + bad), &blob);
    Exec(db, "INSERT INTO Files VALUES (NULL,'HomeDomain','Library/SMS/nullid.db',1,?1);", &blob);

    CMbdbFileParser p;
    ASSERT_TRUE(p.LoadManifest(db.c_str(), b.Folder().c_str(), 14));
    ASSERT_EQ(p.AllItems.size(), 2u);
    // fileID order: "3d0d..." before "aaaa..."
    const CMBDBItem* sms = p.AllItems.front();
    EXPECT_EQ(sms->DevicePath, "/var/mobile/Library/SMS/sms.db");
    EXPECT_EQ(sms->Size, 1000);
    // The item's mtime, atime and ctime take the builder's three times in order. In the blob these
    // are "LastModified", "LastStatusChange" and "Birth", so atime and ctime don't hold what their
    // names mean on Unix.
    EXPECT_EQ(sms->mtime, 1600000011);
    EXPECT_EQ(sms->atime, 1600000022);
    EXPECT_EQ(sms->ctime, 1600000033);
    // The row's column says forty times 'a', but the item carries the ID worked out from domain
    // and path.
    EXPECT_EQ(p.AllItems.back()->FileID, CMBDBItem::GetFileID("HomeDomain", "Library/SMS/other.db"));
    EXPECT_EQ(p.GetFileList(1)->size(), 2u);
}

// Items stand in byte order of the "fileID" column, whatever the order of the table's rows.
TEST(ManifestDb, ItemsInFileIdOrder)
{
    BackupBuilder b(14);
    ASSERT_TRUE(b.Write());
    const std::string blob = BackupBuilder::MakeFileBlob("x", 1, {});
    const std::vector<std::string> ids = {
        std::string(40, 'f'),
        "0000000011111111111111111111111111111112",  // same first eight bytes as the next
        "0000000011111111111111111111111111111111",
        "AAAAAAAA00000000000000000000000000000000",  // upper case: after the digits, before lower case
        "aaaaaaaa00000000000000000000000000000000",
        "9999999999999999999999999999999999999999",
        "00000000ffffffffffffffffffffffffffffffff",
    };
    std::string sql = "BEGIN;";
    // The path ends in the row's index in ids. The item's own FileID is computed from its path, so
    // it can't show which column value the row had; the index can.
    for (size_t i = 0; i < ids.size(); ++i) sql += Row(ids[i], "HomeDomain", "Library/SMS/" + std::to_string(i));
    // One transaction around all the inserts, which share a single blob.
    Exec(b.ManifestPath(), sql + "COMMIT;", &blob);
    CMbdbFileParser p;
    ASSERT_TRUE(p.LoadManifest(b.ManifestPath().c_str(), b.Folder().c_str(), 14));
    std::vector<std::string> expected = ids, got;
    // std::string compares bytes as unsigned values, the order expected of the reader: digits,
    // then upper case, then lower case.
    std::sort(expected.begin(), expected.end());
    for (const CMBDBItem* item : p.AllItems) {
        // "Library/SMS/" is 12 characters long, so "Library/SMS/3" leaves "3" and leads back to
        // ids[3].
        const std::string index = item->RelativePath.substr(12);
        got.push_back(ids[std::stoul(index)]);
    }
    EXPECT_EQ(got, expected);
    std::vector<std::string> list;
    // The list for one kind of file has to keep the order of AllItems, not only hold the same
    // items.
    for (const CMBDBItem* item : *p.GetFileList(1)) list.push_back(ids[std::stoul(item->RelativePath.substr(12))]);
    EXPECT_EQ(list, expected);
}

TEST(ManifestDb, TableShapes)
{
    // The process ID keeps parallel runs apart, and the removal clears what an earlier run with
    // the same ID may have left, since CREATE TABLE fails on an existing table.
    const std::string dir = ::testing::TempDir() + "/manifest_db_shapes_" + std::to_string(getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string blob = BackupBuilder::MakeFileBlob("x", 7, {});
    const std::string id = Id("HomeDomain", "Library/Notes/notes.sqlite");
    const std::string values = "'" + id + "','HomeDomain','Library/Notes/notes.sqlite'";
    // Name also serves as the database's file name, so it has to be unique and valid in a path.
    // Loads is the expected answer of LoadManifest and Items the number of items after it.
    struct {
        const char* Name;
        std::string Sql;
        bool Loads;
        size_t Items;
    } cases[] = {
        {"other order, extra column",
         "CREATE TABLE Files (extra INTEGER, file BLOB, relativePath TEXT, domain TEXT, fileID TEXT PRIMARY KEY);"
         "INSERT INTO Files VALUES (9, ?1, 'Library/Notes/notes.sqlite', 'HomeDomain', '" +
             id + "');",
         true, 1},
        {"empty table",
         "CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT, flags INTEGER, file BLOB);",
         true, 0},
        {"no Files table", "CREATE TABLE Other (a);", false, 0},
        {"a column missing",
         "CREATE TABLE Files (fileID TEXT, domain TEXT, relativePath TEXT); INSERT INTO Files VALUES (" + values + ");",
         false, 0},
        // The schema runs no code of its own: a view in place of the table is not read (one could
        // run without end), nor is a generated column (one could make huge values from nothing).
        {"a view named Files",
         "CREATE TABLE T (fileID, domain, relativePath, file); INSERT INTO T VALUES (" + values +
             ", ?1);"
             "CREATE VIEW Files AS SELECT * FROM T;",
         false, 0},
        {"an endless view named Files",
         "CREATE VIEW Files AS WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) "
         "SELECT '" +
             id +
             "' AS fileID, 'HomeDomain' AS domain, 'Library/Notes/notes.sqlite' AS relativePath, "
             "x AS file FROM n;",
         false, 0},
        {"a generated column",
         "CREATE TABLE Files (fileID TEXT, domain TEXT, relativePath TEXT, file BLOB, "
         "flags AS (zeroblob(100000000))); INSERT INTO Files VALUES (" +
             values + ", ?1);",
         true, 1},
        {"a generated column read",
         "CREATE TABLE Files (fileID TEXT, domain TEXT, relativePath TEXT AS (printf('%.*c', 100000000, 'x')), "
         "file BLOB); INSERT INTO Files(fileID, domain, file) VALUES ('" +
             id + "', 'HomeDomain', ?1);",
         false, 0},
    };
    for (const auto& c : cases) {
        const std::string path = dir + "/" + c.Name;
        // Opening a path that doesn't exist creates the database, so each case starts empty.
        // Scripts without "?1" ignore the blob.
        Exec(path, c.Sql, &blob);
        CMbdbFileParser p;
        // The answer depends on whether the table can be read, not on its rows: the empty table
        // loads with 0 items, while a missing column fails although a row is there.
        EXPECT_EQ(p.LoadManifest(path.c_str(), dir.c_str(), 14), c.Loads) << c.Name;
        EXPECT_EQ(p.AllItems.size(), c.Items) << c.Name;
    }
    std::filesystem::remove_all(dir);
}

TEST(ManifestDb, BlobValues)
{
    // XML form, missing keys, numbers of other kinds, and times past 32 bits
    auto archive = [](plist_t attributes) {
        // Builds the smallest archive the blob reader accepts: "$null" as object 0 and the
        // attributes as object 1, with no "$top" to point at them.
        plist_t objects = plist_new_array();
        plist_array_append_item(objects, plist_new_string("$null"));
        plist_array_append_item(objects, attributes);
        plist_t root = plist_new_dict();
        plist_dict_set_item(root, "$objects", objects);
        char* xml = nullptr;
        uint32_t length = 0;
        plist_to_xml(root, &xml, &length);
        std::string s(xml, length);
        plist_to_xml_free(xml);
        // Frees the attributes along with root, since the array took them over. A node passed to
        // this lambda must not be used again.
        plist_free(root);
        return s;
    };
    plist_t a = plist_new_dict();
    plist_dict_set_item(a, "Size", plist_new_uint(42));
    plist_dict_set_item(a, "LastModified", plist_new_uint(0x1FFFFFFFFull));
    // A real number counts as a time too, and its fraction is dropped: 1500000000.5 gives
    // 1500000000.
    plist_dict_set_item(a, "LastStatusChange", plist_new_real(1500000000.5));
    const std::string xml = archive(a);
    int64_t size = 0, m = 0, at = 0, c = 0;
    ASSERT_TRUE(ParseFileBlob(xml.data(), static_cast<int>(xml.size()), size, m, at, c));
    EXPECT_EQ(size, 42);
    EXPECT_EQ(m, -1);  // the low 32 bits, sign-extended
    EXPECT_EQ(at, 1500000000);
    EXPECT_EQ(c, 0);  // no "Birth"

    const std::string notDict = archive(plist_new_string("x"));
    // A recognisable value, to show that a refused blob leaves the outputs as they were.
    size = 5;
    EXPECT_FALSE(ParseFileBlob(notDict.data(), static_cast<int>(notDict.size()), size, m, at, c));
    EXPECT_EQ(size, 5);
    EXPECT_FALSE(ParseFileBlob(nullptr, 0, size, m, at, c));
}

// Garbage blobs and damaged databases: fewer items, never a crash.
TEST(ManifestDb, HostileBlobsAndDatabases)
{
    BackupBuilder b(14);
    // Twenty intact files of 10 to 29 bytes. They have to survive whatever the bad rows beside
    // them contain.
    for (int i = 0; i < 20; ++i) b.AddFile("HomeDomain", "Library/SMS/f" + std::to_string(i), std::string(10 + i, 'x'));
    ASSERT_TRUE(b.Write());
    const std::string db = b.ManifestPath();
    const std::string good = BackupBuilder::MakeFileBlob("Library/SMS/f", 10, {});
    std::mt19937 random(5);
    std::string sql = "BEGIN;";
    std::vector<std::string> blobs;
    for (int i = 0; i < 300; ++i) {
        std::string blob;
        if (i < static_cast<int>(good.size())) {
            blob = good.substr(0, i);  // every cut of a real blob
        } else {
            // Past the cuts, odd rows are the real blob with up to four bytes changed, and even
            // rows are up to 99 zero bytes treated the same way. An even row can be empty, and a
            // remainder by zero is undefined, hence the check below.
            blob = i % 2 ? good : std::string(random() % 100, '\0');
            for (int k = 0; k < 4; ++k)
                if (!blob.empty()) blob[random() % blob.size()] = static_cast<char>(random());
        }
        const std::string path = "Library/SMS/g" + std::to_string(i);
        blobs.push_back(blob);
        // Row i binds ?(i + 1), which Exec takes from blobs[i]; blob and path therefore have to be
        // added in the same round.
        sql += Row(Id("HomeDomain", path), "HomeDomain", path, ("?" + std::to_string(i + 1)).c_str());
    }
    Exec(db, sql + "COMMIT;", blobs);
    CMbdbFileParser p;
    ASSERT_TRUE(p.LoadManifest(db.c_str(), b.Folder().c_str(), 14));
    // A lower bound, because a changed byte can leave a blob readable, and that row then rightly
    // makes an item.
    EXPECT_GE(p.AllItems.size(), 20u);

    // the database file itself damaged: every header byte and random pages
    std::ifstream in(db, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string damagedPath = b.Parent() + "/damaged.db";
    for (int round = 0; round < 60; ++round) {
        std::string damaged = bytes;
        // The first 20 rounds also shorten the file, from 1/21 of its size up to 20/21.
        if (round < 20) damaged.resize(bytes.size() * (round + 1) / 21);
        // The first 16 bytes, SQLite's file signature, stay intact. Without them the file would be
        // turned away at once and the damage further in never read.
        for (int k = 0; k < 30; ++k) damaged[16 + random() % (damaged.size() - 16)] = static_cast<char>(random());
        // The temporary stream is closed at the end of this statement, so the bytes are on file
        // before the parser opens it.
        std::ofstream(damagedPath, std::ios::binary | std::ios::trunc).write(damaged.data(), damaged.size());
        CMbdbFileParser q;
        q.LoadManifest(damagedPath.c_str(), b.Folder().c_str(), 14);
        // The answer of the load is left open, but damage must not produce more items than the
        // whole file holds.
        EXPECT_LE(q.AllItems.size(), p.AllItems.size());
    }
}

}  // namespace

// A "Files" table whose interior pages repeat one child three levels deep (SQL would read each
// row about a million times), or whose root is its own child: the manifest is refused at once and
// in little memory, a clear failure instead of a catalogue that never ends.
TEST(ManifestDb, RepeatedChildrenInTheFilesTableAreRefused)
{
    BackupBuilder b(14);
    // Enough rows to spread the table over many pages, so that its tree has the interior pages the
    // damage below works on.
    for (int i = 0; i < 400; ++i)
        b.AddEntryOnly("HomeDomain", "Library/Files/file-" + std::to_string(i) + ".dat", 1000 + i);
    ASSERT_TRUE(b.Write()) << b.LastError();
    const std::vector<uint32_t> roots = dbfile::TableRoots(b.ManifestPath());
    ASSERT_FALSE(roots.empty());
    const Blob intact = dbfile::ReadFile(b.ManifestPath());
    for (const bool cycle : {false, true}) {
        SCOPED_TRACE(cycle ? "cycle" : "three levels");
        Blob file = intact;
        // Every table is damaged, so the test needn't know which root belongs to "Files". Each
        // pass starts from a fresh copy of the intact bytes, so the two kinds of damage don't mix.
        for (uint32_t root : roots) dbfile::RepeatChildren(file, root, 3, cycle);
        const std::string path = b.Parent() + "/damaged-Manifest.db";
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        struct rusage before {};
        // Takes the process's peak memory before the load; the peak never falls, so the difference
        // is what the load added to it.
        getrusage(RUSAGE_SELF, &before);
        const auto start = std::chrono::steady_clock::now();
        CMbdbFileParser p;
        p.TraceItems = false;
        EXPECT_FALSE(p.LoadManifest(path.c_str(), b.Folder().c_str(), 14));
        // A refusal must not leave a partial catalogue behind that a caller could take for a full
        // one.
        EXPECT_TRUE(p.AllItems.empty());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        struct rusage after {};
        getrusage(RUSAGE_SELF, &after);
        // Linux reports the peak in KB, so the limit is 64 MiB.
        EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);  // KB
    }
    // The intact manifest still loads whole.
    CMbdbFileParser p;
    p.TraceItems = false;
    // Shows that the refusals above come from the damage: a reader that turned away any table with
    // interior pages would pass those checks but fail here.
    ASSERT_TRUE(p.LoadManifest(b.ManifestPath().c_str(), b.Folder().c_str(), 14));
    EXPECT_EQ(p.AllItems.size(), 400u);
}
