// The raw walk of b-trees before SQL reads them (TreeCheck.h) and its use by the read-only
// connection: sound trees of every depth pass and read whole; trees whose pages repeat (a child
// twice, a cycle, a leaf under two parents), reach past the file or nest too deep are refused for
// SQL, table by table (an index's tree counts for its table), while the file's other tables still
// read; a damaged schema tree keeps the connection closed; a FIFO is never waited on; a generated
// column is never read, however its statement spells the keyword that declares it.
#include "TreeCheck.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "DbBuilder.h"
#include "ReadOnlyDb.h"

namespace {

namespace fs = std::filesystem;

class TreeCheckTest : public testing::Test {
protected:
    void SetUp() override
    {
        Dir = fs::path(testing::TempDir()) / ("iosr_tree_check_" + std::to_string(::getpid()) + "_" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(Dir);
        fs::create_directories(Dir);
    }
    void TearDown() override { fs::remove_all(Dir); }

    // Table t (2,000 rows: three levels with 512-byte pages) with an index, and table u.
    std::string MakeDatabase(const std::string& name)
    {
        const std::string path = (Dir / name).string();
        DbBuilder db = DbBuilder::FromSql(path,
                                          "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT); CREATE INDEX tv ON t(v);"
                                          "CREATE TABLE u(id INTEGER PRIMARY KEY, w TEXT);",
                                          {.pageSize = 512});
        db.Exec("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n LIMIT 2000) "
                "INSERT INTO t(v) SELECT 'value ' || x FROM n");
        db.Exec("INSERT INTO u(w) VALUES ('one'), ('two')");
        TRoot = db.RootPage("t");
        IndexRoot = db.RootPage("tv");
        db.Close();
        return path;
    }

    static int64_t Count(const CReadOnlyDb& db, const char* table)
    {
        CStatement count(db, std::string("select count(*) from ") + table);
        return count.Step() ? sqlite3_column_int64(count.Handle(), 0) : -1;
    }

    fs::path Dir;
    uint32_t TRoot = 0, IndexRoot = 0;
};

uint32_t Be32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
void PutBe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// The children of an interior page of the file's bytes: the cells' pointers (as offsets of their
// child numbers in the file) and the right-most pointer's.
std::vector<size_t> ChildSlots(const Blob& file, uint32_t page, uint32_t pageSize)
{
    const size_t start = size_t(page - 1) * pageSize;
    const uint8_t* p = file.data() + start;
    std::vector<size_t> slots;
    const uint32_t cells = (uint32_t(p[3]) << 8) | p[4];
    for (uint32_t i = 0; i < cells; ++i) slots.push_back(start + ((uint32_t(p[12 + 2 * i]) << 8) | p[13 + 2 * i]));
    slots.push_back(start + 8);
    return slots;
}

}  // namespace

TEST_F(TreeCheckTest, SoundTreesPassAndReadWhole)
{
    const std::string path = MakeDatabase("sound.db");
    CTreeCheck check;
    ASSERT_TRUE(check.Open(path));
    for (uint32_t root : {1u, TRoot, IndexRoot}) EXPECT_TRUE(check.TreeIsSound(root)) << root;
    EXPECT_FALSE(check.TreeIsSound(check.PageCount() + 1));  // a root past the file
    CReadOnlyDb db(path);
    ASSERT_TRUE(db.IsOpen());
    EXPECT_EQ(Count(db, "t"), 2000);
    EXPECT_EQ(Count(db, "u"), 2);
    EXPECT_FALSE(db.TreeRefused());
    // Not databases: SQLite refuses them itself; they are no trees to refuse here.
    for (const std::string& content : {std::string(), std::string("not a database at all")}) {
        const std::string other = (Dir / "other").string();
        std::ofstream(other, std::ios::binary) << content;
        CTreeCheck c;
        ASSERT_TRUE(c.Open(other));
        EXPECT_TRUE(c.TreeIsSound(1));
    }
}

TEST_F(TreeCheckTest, TreesWhosePagesRepeatOrLeaveTheFileAreRefusedTableByTable)
{
    const struct {
        const char* Name;
        std::function<void(Blob&, uint32_t tRoot, uint32_t indexRoot, uint32_t pageSize)> Damage;
    } cases[] = {
        {"interior pages repeating one child, 3 levels",
         [](Blob& f, uint32_t t, uint32_t, uint32_t) { dbfile::RepeatChildren(f, t, 3); }},
        {"the root its own child",
         [](Blob& f, uint32_t t, uint32_t, uint32_t) { dbfile::RepeatChildren(f, t, 1, true); }},
        {"one leaf under two cells",
         [](Blob& f, uint32_t t, uint32_t, uint32_t size) {
             // Below the root, the first interior child's second cell points where its first does.
             const size_t child = Be32(f.data() + ChildSlots(f, t, size)[0]);
             const std::vector<size_t> slots = ChildSlots(f, static_cast<uint32_t>(child), size);
             PutBe32(f.data() + slots[1], Be32(f.data() + slots[0]));
         }},
        {"a child past the end of the file",
         [](Blob& f, uint32_t t, uint32_t, uint32_t size) {
             PutBe32(f.data() + ChildSlots(f, t, size).back(), static_cast<uint32_t>(f.size() / size + 7));
         }},
        {"a child page 0",
         [](Blob& f, uint32_t t, uint32_t, uint32_t size) { PutBe32(f.data() + ChildSlots(f, t, size)[0], 0); }},
        {"the index's tree repeating a child",
         [](Blob& f, uint32_t, uint32_t index, uint32_t size) {
             const std::vector<size_t> slots = ChildSlots(f, index, size);
             PutBe32(f.data() + slots[1], Be32(f.data() + slots[0]));
         }},
        {"a chain of 40 interior pages",
         [](Blob& f, uint32_t t, uint32_t, uint32_t size) {
             // Each with no cell and a right-most child: distinct pages, too deep.
             uint32_t page = t;
             for (int i = 0; i < 40; ++i) {
                 const uint32_t next = static_cast<uint32_t>(f.size() / size + 1);
                 f.resize(f.size() + size, 0);
                 uint8_t* p = f.data() + size_t(page - 1) * size;
                 std::fill(p, p + size, 0);
                 p[0] = 5;
                 PutBe32(p + 8, next);
                 page = next;
             }
             uint8_t* leaf = f.data() + size_t(page - 1) * size;
             leaf[0] = 13;
         }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = MakeDatabase("damaged" + std::to_string(n++) + ".db");
        Blob file = dbfile::ReadFile(path);
        c.Damage(file, TRoot, IndexRoot, 512);
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));

        CTreeCheck check;
        ASSERT_TRUE(check.Open(path));
        EXPECT_FALSE(check.TreeIsSound(TRoot) && check.TreeIsSound(IndexRoot));
        EXPECT_TRUE(check.TreeIsSound(1));
        const auto start = std::chrono::steady_clock::now();
        CReadOnlyDb db(path);
        ASSERT_TRUE(db.IsOpen());
        EXPECT_FALSE(CStatement(db, "select count(*) from t").IsReady());
        EXPECT_FALSE(CStatement(db, "select v from \"T\" order by id").IsReady());
        EXPECT_TRUE(db.TreeRefused());
        EXPECT_TRUE(db.HasTable("t"));
        EXPECT_EQ(Count(db, "u"), 2);  // the other table still reads
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
}

TEST_F(TreeCheckTest, ADamagedSchemaTreeKeepsTheConnectionClosed)
{
    // Enough tables for the schema to need interior pages.
    const std::string path = (Dir / "schema.db").string();
    {
        std::string sql;
        for (int i = 0; i < 40; ++i)
            sql +=
                "CREATE TABLE table_with_a_long_name_" + std::to_string(i) + "(a INTEGER PRIMARY KEY, b TEXT, c TEXT);";
        DbBuilder::FromSql(path, sql, {.pageSize = 512}).Close();
    }
    Blob file = dbfile::ReadFile(path);
    ASSERT_EQ(file[100], 5) << "the schema's root is an interior page";
    // Page 1's header lies behind the file header: its first cell's child repeats the right-most.
    const size_t cell = (size_t(file[112]) << 8) | file[113];
    PutBe32(file.data() + cell, Be32(file.data() + 108));
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    CTreeCheck check;
    ASSERT_TRUE(check.Open(path));
    EXPECT_FALSE(check.TreeIsSound(1));
    CReadOnlyDb db(path);
    EXPECT_FALSE(db.IsOpen());
}

// A file whose header text alone is damaged is read as the database it is, with its trees still
// checked, and is left as it was; with another field of the header damaged as well it stays
// closed.
TEST_F(TreeCheckTest, AHeaderTextDamagedAloneReadsAsTheDatabase)
{
    const std::string intact = MakeDatabase("intact.db");
    const Blob original = dbfile::ReadFile(intact);
    const struct {
        const char* Name;
        std::function<void(uint8_t*)> Damage;
        bool Opens;
    } cases[] = {
        {"zeroed", [](uint8_t* h) { std::fill(h, h + 16, uint8_t(0)); }, true},
        {"random", [](uint8_t* h) { std::copy_n("\x93\x1f\xc4wq\x00\xe2\x8b\x11\x7f\xa0\x05\xd9l\x3c\xee", 16, h); },
         true},
        {"format 4", [](uint8_t* h) { h[14] = '4'; }, true},
        {"first byte", [](uint8_t* h) { h[0] = 's'; }, true},
        {"zeroed and the page size", [](uint8_t* h) { std::fill(h, h + 18, uint8_t(0)); }, false},
        {"zeroed and a payload fraction", [](uint8_t* h) { std::fill(h, h + 16, uint8_t(0)), h[22] = 33; }, false},
        {"zeroed and a reserved byte", [](uint8_t* h) { std::fill(h, h + 16, uint8_t(0)), h[90] = 1; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const bool repeated : {false, true}) {
            Blob file = original;
            if (repeated) dbfile::RepeatChildren(file, TRoot, 2);
            c.Damage(file.data());
            const std::string path = (Dir / "damaged.db").string();
            std::ofstream(path, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
            {
                CReadOnlyDb db(path);
                ASSERT_EQ(db.IsOpen(), c.Opens);
                if (c.Opens) {
                    EXPECT_EQ(Count(db, "t"), repeated ? -1 : 2000);
                    EXPECT_EQ(db.TreeRefused(), repeated);
                    EXPECT_EQ(Count(db, "u"), 2);
                }
            }
            EXPECT_EQ(dbfile::ReadFile(path), file) << "the file is left as it was";
        }
    }
}

TEST_F(TreeCheckTest, AFifoIsNeverWaitedOn)
{
    const std::string path = (Dir / "fifo.db").string();
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const auto start = std::chrono::steady_clock::now();
    CTreeCheck check;
    EXPECT_FALSE(check.Open(path));
    EXPECT_FALSE(check.TreeIsSound(1));
    CReadOnlyDb db(path);
    EXPECT_FALSE(db.IsOpen());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(TreeCheckTest, GeneratedColumnsAreRefusedHoweverTheirStatementSpellsThem)
{
    // The column is put into the statement after the rows are written (a virtual column takes no
    // room in them). The connection looks for generated columns only in statements that hold the
    // letters of the keyword that declares them: each spelling must be found.
    const struct {
        const char* Name;
        const char* Definition;
    } cases[] = {
        {"upper case", "v TEXT AS (upper(w))"},
        {"lower case", "v TEXT as (upper(w))"},
        {"mixed case, long form", "v TEXT GENERATED ALWAYS aS (upper(w)) VIRTUAL"},
        {"comments around the keyword", "v TEXT/**/As/* ( */(upper(w))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = (Dir / "generated.db").string();
        {
            DbBuilder db = DbBuilder::FromSql(path, "CREATE TABLE g(id INTEGER PRIMARY KEY, w TEXT);"
                                                    "CREATE TABLE plain(id INTEGER PRIMARY KEY, w TEXT);");
            db.Exec("INSERT INTO g(w) VALUES ('one'), ('two'); INSERT INTO plain(w) VALUES ('three')");
            db.Exec("PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = "
                    "'CREATE TABLE g(id INTEGER PRIMARY KEY, w TEXT, " +
                    std::string(c.Definition) + ")' WHERE name = 'g'");
            db.Close();
        }
        CReadOnlyDb db(path);
        ASSERT_TRUE(db.IsOpen());
        EXPECT_FALSE(CStatement(db, "select v from g").IsReady());
        EXPECT_FALSE(CStatement(db, "select * from g").IsReady());
        EXPECT_EQ(Count(db, "g"), 2);  // its stored columns still read
        CStatement w(db, "select w from g order by id");
        ASSERT_TRUE(w.Step());
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(w.Handle(), 0)), "one");
        EXPECT_EQ(Count(db, "plain"), 1);
    }
}
