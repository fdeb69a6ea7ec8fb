/*
 * Checks the support code that builds SQLite databases and the helpers that read and change their
 * raw bytes. Most tests build a database, close it, and then compare the file with what SQLite
 * reports or with cells encoded by hand. Closing comes first because the raw helpers and the
 * read-only query work on the finished file, while page numbers have to be asked for while the
 * database is still open. The deleted and planted row tests show that bytes invisible to SQL can
 * still be found in the file.
 */
#include "DbBuilder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Gives each test its own folder, which is removed before and after the test. SetUp only clears
// it, so the folder comes into being when a database is built in it.
class DbBuilderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep tests that run in parallel out of each other's
        // folders.
        dir_ = fs::temp_directory_path() / ("db_builder_test_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

// Opens a closed database the way the reading side does.
std::string QueryReadOnly(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    // With immutable=1 SQLite takes no locks and ignores any journal or WAL, so content missing
    // from the main file would not show up. The parameter takes effect only because
    // SQLITE_OPEN_URI is set below.
    std::string uri = "file:" + path + "?immutable=1";
    std::string out;
    if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        // Returns the first column of the first row, with NULL as "". A failed prepare or a step
        // without a row gives text starting with "error: ", while a failed open gives "".
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0) ? sqlite3_column_text(st, 0)
                                                                           : (const unsigned char*)"");
        else out = std::string("error: ") + sqlite3_errmsg(db);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

}  // namespace

TEST_F(DbBuilderTest, BuildsEverySchemaAsOneFileWithTheAskedPageSize)
{
    for (const auto& entry : fs::directory_iterator(IOSR_SCHEMA_DIR)) {
        if (entry.path().extension() != ".sql") continue;
        const std::string name = entry.path().filename().string();
        for (int pageSize : {1024, 4096}) {
            SCOPED_TRACE(name + " page size " + std::to_string(pageSize));
            std::string path = PathOf(name + std::to_string(pageSize) + ".db");
            DbBuilder db = DbBuilder::FromSchema(path, name, {.pageSize = pageSize});
            EXPECT_GT(db.QueryInt("SELECT count(*) FROM sqlite_schema WHERE type = 'table'"), 0);
            // Triggers are left out unless keepTriggers is set.
            EXPECT_EQ(db.QueryInt("SELECT count(*) FROM sqlite_schema WHERE type = 'trigger'"), 0);
            db.Close();
            EXPECT_EQ(dbfile::PageSize(path), static_cast<uint32_t>(pageSize));
            // The page count from the file must account for its whole size, with no partial page
            // or extra bytes at the end.
            EXPECT_EQ(dbfile::PageCount(path) * static_cast<uint64_t>(pageSize), fs::file_size(path));
            EXPECT_EQ(QueryReadOnly(path, "PRAGMA integrity_check"), "ok");
            // With auto-vacuum on, SQLite could move pages and cut free ones off the file, and
            // deleted rows would go with them.
            EXPECT_EQ(QueryReadOnly(path, "PRAGMA auto_vacuum"), "0");
            EXPECT_FALSE(fs::exists(path + "-journal") || fs::exists(path + "-wal"));
        }
    }
}

TEST_F(DbBuilderTest, CreatesTheAddressBookFullTextTableForReal)
{
    std::string path = PathOf("AddressBook.sqlitedb");
    DbBuilder db = DbBuilder::FromSchema(path, "AddressBook-ios15.sql");
    std::string decl = db.QueryText("SELECT sql FROM sqlite_schema WHERE name = 'ABPersonFullTextSearch'");
    EXPECT_NE(decl.find("USING fts4(tokenize=ab_cf_tokenizer"), std::string::npos);  // the device's text
    // The _content table is one of those FTS4 makes itself, so its presence shows that the module
    // really ran and the declaration was not just stored as text.
    EXPECT_GT(db.QueryInt("SELECT count(*) FROM sqlite_schema WHERE name = 'ABPersonFullTextSearch_content'"), 0);
    db.Insert("ABPersonFullTextSearch", {{"docid", 7}, {"First", "Amelie"}, {"Last", "Poulain"}});
    EXPECT_EQ(db.QueryInt("SELECT docid FROM ABPersonFullTextSearch WHERE ABPersonFullTextSearch MATCH 'poulain'"), 7);
    // The index holds whole words, as the device's tokenizer writes them: the letters of the
    // declaration's arguments ("en-US") split none.
    db.Exec("CREATE VIRTUAL TABLE temp.terms USING fts4aux(main, ABPersonFullTextSearch)");
    // fts4aux lists a term once per column and once more with col '*' for all columns together;
    // the filter keeps one row per term.
    EXPECT_EQ(
        db.QueryText("SELECT group_concat(term, ' ') FROM (SELECT term FROM temp.terms WHERE col = '*' ORDER BY term)"),
        "amelie poulain");
    db.Exec("DROP TABLE temp.terms");
    db.Close();
    // The capital letter matters: the index holds "poulain", so this match comes from the stored
    // column text.
    EXPECT_TRUE(dbfile::Contains(path, "Poulain"));
}

TEST_F(DbBuilderTest, KeepsTriggersWhenAskedWithStubbedFunctions)
{
    DbBuilder db = DbBuilder::FromSchema(PathOf("sms.db"), "sms-ios13.sql", {.keepTriggers = true});
    EXPECT_GT(db.QueryInt("SELECT count(*) FROM sqlite_schema WHERE type = 'trigger'"), 0);
    // SQLite looks up the functions a trigger calls when it prepares a statement that fires it, so
    // the stubs have to be registered before the delete below.
    db.StubFunction("delete_attachment_path");
    db.StubFunction("before_delete_attachment_path");
    int64_t id =
        db.Insert("attachment", {{"guid", "A1"}, {"original_guid", "A1"}, {"filename", "~/Library/SMS/a.jpg"}});
    EXPECT_EQ(db.Delete("attachment", "ROWID = ?", {id}), 1);
}

TEST_F(DbBuilderTest, BindsEveryKindOfValue)
{
    // Columns without a declared type convert nothing, so typeof shows the kind of value that was
    // actually bound.
    DbBuilder db = DbBuilder::FromSql(PathOf("t.db"), "CREATE TABLE t (a, b, c, d, e);");
    int64_t id =
        db.Insert("t", {{"a", nullptr}, {"b", 5000000000LL}, {"c", 2.5}, {"d", "héllo"}, {"e", Blob{0, 1, 0xff}}});
    EXPECT_EQ(db.QueryText("SELECT typeof(a)||typeof(b)||typeof(c)||typeof(d)||typeof(e) FROM t WHERE rowid = ?", {id}),
              "nullintegerrealtextblob");
    // 5000000000 does not fit in 32 bits, so a bind or read through int would change it.
    EXPECT_EQ(db.QueryInt("SELECT b FROM t"), 5000000000LL);
    EXPECT_EQ(db.QueryText("SELECT d FROM t"), "héllo");
    // The length is given because the blob starts with a zero byte; without it the expected string
    // would be empty.
    EXPECT_EQ(db.QueryText("SELECT e FROM t"), std::string("\0\1\xff", 3));
    EXPECT_THROW(db.Run("SELECT ?", {}), std::runtime_error);  // parameter count checked
    EXPECT_THROW(db.Exec("INSERT INTO nowhere VALUES (1)"), std::runtime_error);
}

TEST_F(DbBuilderTest, DeletedRowsStayPhysicallyInTheFile)
{
    // Single deletes leave the cell in a freeblock of its page; emptying a table puts its pages on
    // the free list untouched. (Deleting many rows of one page makes SQLite rebalance the page and
    // overwrite some of them, as on a device.)
    std::string path = PathOf("sms.db");
    DbBuilder db = DbBuilder::FromSchema(path, "sms-ios13.sql", {.pageSize = 1024});
    std::vector<int64_t> ids;
    // Numbering from 1000 keeps the texts equally long and none a prefix of another. With plain
    // numbers, a search for deleted "message number 5" would also match live row 50. Each text has
    // 60 bytes, so 60 rows need 3600 bytes, more than three pages of 1024.
    for (int i = 0; i < 60; ++i)
        ids.push_back(
            db.Insert("message", {{"guid", "G" + std::to_string(i)},
                                  {"text", "message number " + std::to_string(1000 + i) + " " + std::string(40, 'x')},
                                  {"date", 600000000000000000LL + i}}));
    for (int i = 0; i < 120; ++i)
        db.Insert("handle", {{"id", "+4415550" + std::to_string(100 + i) + "@"}, {"service", "SMS"}});
    ASSERT_GT(db.LeafPagesOf("message").size(), 3u);
    // The root page stays with the table when it is emptied, so the rows must lie in child pages
    // to reach the free list intact.
    ASSERT_GT(db.PagesOf("handle").size(), 2u);
    // The rows are 20 apart, and 20 texts of 60 bytes exceed a 1024-byte page, so no page loses
    // more than one of them.
    for (int i : {5, 25, 45}) EXPECT_EQ(db.Delete("message", "ROWID = ?", {ids[i]}), 1);
    // Without a WHERE clause or triggers on the table, SQLite releases whole pages instead of
    // deleting row by row.
    db.Exec("DELETE FROM handle");
    db.Close();

    EXPECT_EQ(QueryReadOnly(path, "SELECT count(*) FROM message"), "57");
    EXPECT_EQ(QueryReadOnly(path, "SELECT count(*) FROM handle"), "0");
    EXPECT_NE(QueryReadOnly(path, "PRAGMA freelist_count"), "0");
    // This depends on secure_delete being off, since SQLite would otherwise overwrite the deleted
    // content with zeros.
    for (int i : {5, 25, 45}) EXPECT_TRUE(dbfile::Contains(path, "message number " + std::to_string(1000 + i))) << i;
    for (int i = 0; i < 120; ++i) EXPECT_TRUE(dbfile::Contains(path, "+4415550" + std::to_string(100 + i) + "@")) << i;
}

TEST_F(DbBuilderTest, RecordsAreEncodedAsSqliteStoresThem)
{
    std::string path = PathOf("t.db");
    DbBuilder db = DbBuilder::FromSql(path, "CREATE TABLE t (a, b, c, d, e, f, g);", {.pageSize = 512});
    // Covers different serial types: NULL, the constants 0 and 1 that take no data bytes, a 2-byte
    // integer, a 6-byte one (1 << 40 needs more than 32 bits), a float and a text.
    const DbParams values = {nullptr, 0, 1, -300, 1LL << 40, 3.25, "text"};
    db.Run("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?)", values);
    // Makes the varints longer than one byte: rowid 300 is 82 2C, and 200 characters of text have
    // serial type 13 + 2 * 200 = 413, or 83 1D. The row still fits in a 512-byte page without
    // overflow.
    db.Insert("t", {{"rowid", 300}, {"a", Blob{9, 8}}, {"b", std::string(200, 'y')}});
    uint32_t leaf = db.RootPage("t");
    db.Close();

    Blob page = dbfile::ReadPage(path, leaf);
    dbfile::BtreePage bp = dbfile::ParsePage(page, leaf);
    // 13 marks a table leaf. Both rows fit in one page, so the root page is itself the leaf.
    ASSERT_EQ(bp.type, 13);
    ASSERT_EQ(bp.cellCount, 2);
    // Cells are ordered by rowid, so index 0 is row 1 and index 1 is row 300; the columns not set
    // in the second insert are stored as NULL.
    for (auto [index, rowid, row] :
         {std::tuple<int, int64_t, DbParams>{0, 1, values},
          {1, 300, DbParams{Blob{9, 8}, std::string(200, 'y'), nullptr, nullptr, nullptr, nullptr, nullptr}}}) {
        Blob cell = dbfile::TableLeafCell(rowid, row);
        Blob stored(page.begin() + bp.cellOffsets[index], page.begin() + bp.cellOffsets[index] + cell.size());
        EXPECT_EQ(stored, cell) << "cell " << index;
    }
}

TEST_F(DbBuilderTest, PlantsBytesInTheUnallocatedAreaAndDamagesHeaders)
{
    std::string path = PathOf("t.db");
    DbBuilder db = DbBuilder::FromSql(path, "CREATE TABLE t (a TEXT);", {.pageSize = 1024});
    db.Insert("t", {{"a", "live row"}});
    uint32_t leaf = db.RootPage("t");
    db.Close();

    Blob page = dbfile::ReadPage(path, leaf);
    dbfile::BtreePage bp = dbfile::ParsePage(page, leaf);
    Blob cell = dbfile::TableLeafCell(42, {"planted row"});
    ASSERT_GE(bp.unallocatedEnd - bp.unallocatedBegin, cell.size());
    // The planted cell ends exactly where the unallocated gap ends, directly before the live cell
    // content. No cell pointer refers to it, so SQLite does not read it as a row.
    uint64_t at = dbfile::PageOffset(path, leaf) + bp.unallocatedEnd - cell.size();
    dbfile::WriteBytes(path, at, cell);
    // The cell ends with its 11 characters of text, so the text starts 11 bytes before the cell's
    // end.
    EXPECT_EQ(dbfile::FindOffset(path, "planted row"), static_cast<int64_t>(at + cell.size() - 11));
    EXPECT_EQ(QueryReadOnly(path, "SELECT group_concat(a) FROM t"), "live row");  // SQLite does not see it
    EXPECT_EQ(QueryReadOnly(path, "PRAGMA integrity_check"), "ok");

    // These 16 characters replace exactly the 16-byte signature at the start of the file.
    dbfile::WriteBytes(path, 0, std::string_view("not a database!!"));
    // rfind with position 0 matches only at the start, so this requires a result beginning with
    // "error". SQLite reads the header on first use, not on opening.
    EXPECT_NE(QueryReadOnly(path, "SELECT count(*) FROM t").rfind("error", 0), std::string::npos);
    // The raw search does not depend on a valid header and still finds the planted row.
    EXPECT_EQ(dbfile::CountOccurrences(path, "planted row"), 1u);
}

// SQLite varints put the most significant 7 bits first and set the high bit on bytes that are
// followed by another: 128 = 1 * 128 + 0 gives 81 00.
TEST(DbFileVarint, EncodesLikeSqlite)
{
    EXPECT_EQ(dbfile::Varint(0), (Blob{0}));
    EXPECT_EQ(dbfile::Varint(127), (Blob{0x7f}));
    EXPECT_EQ(dbfile::Varint(128), (Blob{0x81, 0x00}));
    EXPECT_EQ(dbfile::Varint(16383), (Blob{0xff, 0x7f}));
    EXPECT_EQ(dbfile::Varint(16384), (Blob{0x81, 0x80, 0x00}));
    EXPECT_EQ(dbfile::Varint(~0ULL), Blob(9, 0xff));
    // 2^56 needs the 9-byte form, whose last byte carries a full 8 bits. That leaves bit 48 for
    // the eight 7-bit groups, where it is the top bit of the second group: 0x40 with the
    // continuation bit is C0.
    EXPECT_EQ(dbfile::Varint(0x0100000000000000ULL), (Blob{0x80, 0xc0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}));
}
