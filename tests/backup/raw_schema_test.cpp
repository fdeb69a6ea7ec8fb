// The schema read from raw pages (RawSchema.h): the same rows SQL reads from a sound file, the rows
// still reachable from a damaged schema tree (repeated children, cycles, children past the file)
// without a walk that does not end, cut texts marked cut, UTF-16 names made UTF-8; and the columns
// of CREATE TABLE texts as SQLite itself declares them, with anything unreadable refused.
#include "RawSchema.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "DbBuilder.h"
#include "ReadOnlyDb.h"

namespace {

namespace fs = std::filesystem;

class RawSchemaTest : public testing::Test {
protected:
    void SetUp() override
    {
        Dir = fs::path(testing::TempDir()) / ("iosr_raw_schema_" + std::to_string(::getpid()) + "_" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(Dir);
        fs::create_directories(Dir);
    }
    void TearDown() override { fs::remove_all(Dir); }

    std::string File(const std::string& name) const { return (Dir / name).string(); }

    fs::path Dir;
};

using SRow = std::tuple<std::string, std::string, std::string, int64_t, std::string>;

// The schema rows as SQL reads them from a sound file.
std::vector<SRow> SqlRows(const std::string& path)
{
    std::vector<SRow> rows;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT type, name, tbl_name, rootpage, sql FROM sqlite_master", -1, &st, nullptr),
              SQLITE_OK);
    auto text = [&](int c) {
        const unsigned char* t = sqlite3_column_text(st, c);
        return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
    };
    while (sqlite3_step(st) == SQLITE_ROW)
        rows.emplace_back(text(0), text(1), text(2), sqlite3_column_int64(st, 3), text(4));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

std::vector<SRow> RawRows(const CRawSchema& schema)
{
    std::vector<SRow> rows;
    for (const SRawSchemaRow& r : schema.Rows()) {
        EXPECT_FALSE(r.SqlCut) << r.Name;
        rows.emplace_back(r.Type, r.Name, r.TableName, r.RootPage, r.Sql);
    }
    return rows;
}

void WriteFile(const std::string& path, const Blob& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void PutBe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Columns as "name:type" joined by "|"; "refused" when the text is refused.
std::string ColumnsOf(std::string_view sql, bool* withoutRowid = nullptr)
{
    std::vector<SDeclaredColumn> columns;
    if (!ParseCreateTable(sql, columns, withoutRowid)) {
        EXPECT_TRUE(columns.empty());
        return "refused";
    }
    std::string out;
    for (const SDeclaredColumn& c : columns) out += (out.empty() ? "" : "|") + c.Name + ":" + c.Type;
    return out;
}

// Columns as PRAGMA table_info gives them, the same form.
std::string SqlColumnsOf(sqlite3* db, const std::string& table)
{
    sqlite3_stmt* st = nullptr;
    const std::string sql = "PRAGMA table_info(" + QuoteIdentifier(table) + ")";
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK);
    std::string out;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const unsigned char* name = sqlite3_column_text(st, 1);
        const unsigned char* type = sqlite3_column_text(st, 2);
        out += (out.empty() ? "" : "|") + std::string(name ? reinterpret_cast<const char*>(name) : "") + ":" +
               (type ? reinterpret_cast<const char*>(type) : "");
    }
    sqlite3_finalize(st);
    return out;
}

}  // namespace

TEST(CreateTableText, ColumnsInOrderAndRefusals)
{
    struct SCase {
        const char* Sql;
        const char* Columns;
        bool WithoutRowid;
    };
    const SCase cases[] = {
        {"CREATE TABLE t (a, b, c)", "a:|b:|c:", false},
        {"CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, text TEXT, "
         "date INTEGER DEFAULT 0)",
         "ROWID:INTEGER|guid:TEXT|text:TEXT|date:INTEGER", false},
        // Quoted names of every kind, doubled quotes inside, keywords as names, the schema prefix.
        {"CREATE TABLE IF NOT EXISTS main.\"my table\" (\"a \"\"quoted\"\" name\" TEXT, `b` INT, [c d] BLOB, 'e' "
         "REAL, key, order_ TEXT)",
         "a \"quoted\" name:TEXT|b:INT|c d:BLOB|e:REAL|key:|order_:TEXT", false},
        // Types with sizes and several words; constraints with expressions, comments anywhere.
        {"CREATE TABLE t(a VARCHAR(255) NOT NULL, b DECIMAL(10, -2) CHECK (b > (0 + 1)), -- a note, (\n"
         "c UNSIGNED BIG INT /* (, */ DEFAULT (strftime('%s','now')) COLLATE NOCASE, "
         "d INTEGER REFERENCES other(id) ON DELETE CASCADE)",
         "a:VARCHAR(255)|b:DECIMAL(10, -2)|c:UNSIGNED BIG INT|d:INTEGER", false},
        // Table constraints after the columns are no columns.
        {"CREATE TABLE t(a INTEGER, b TEXT, PRIMARY KEY (a, b), UNIQUE (b), CONSTRAINT c CHECK (a > 0), "
         "FOREIGN KEY (a) REFERENCES u(id))",
         "a:INTEGER|b:TEXT", false},
        {"CREATE TABLE t(k TEXT PRIMARY KEY, v) WITHOUT ROWID", "k:TEXT|v:", true},
        {"CREATE TABLE t(k INTEGER PRIMARY KEY, v TEXT) STRICT, WITHOUT ROWID;", "k:INTEGER|v:TEXT", true},
        {"create temp table t(x)", "x:", false},
        // What cannot be read for certain gives no columns.
        {"CREATE TABLE t(a INTEGER, b TEXT", "refused", false},
        {"CREATE TABLE t(a INTEGER, b TEX", "refused", false},
        {"CREATE TABLE t(a INTEGER, \"b TEXT)", "refused", false},
        {"CREATE TABLE t(a INTEGER, b TEXT DEFAULT 'x)", "refused", false},
        {"CREATE TABLE t(a INTEGER, b TEXT) /* a comment left open", "a:INTEGER|b:TEXT", false},
        {"CREATE TABLE t(a INTEGER, /* b TEXT)", "refused", false},
        {"CREATE TABLE t(a INTEGER, b CHECK (a > (1)", "refused", false},
        {"CREATE VIRTUAL TABLE t USING fts4(a, b)", "refused", false},
        {"CREATE TABLE t AS SELECT 1 AS a", "refused", false},
        {"CREATE TABLE t(a INTEGER, b INTEGER GENERATED ALWAYS AS (a * 2) STORED)", "refused", false},
        {"CREATE TABLE t(a INTEGER, b AS (a * 2))", "refused", false},
        {"CREATE TABLE t(a, A)", "refused", false},
        {"CREATE TABLE t()", "refused", false},
        {"CREATE TABLE t(a,)", "refused", false},
        {"CREATE TABLE t(a) garbage", "refused", false},
        {"CREATE INDEX i ON t(a)", "refused", false},
        {"", "refused", false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.Sql);
        bool withoutRowid = !c.WithoutRowid;
        EXPECT_EQ(ColumnsOf(c.Sql, &withoutRowid), c.Columns);
        if (std::string(c.Columns) != "refused") {
            EXPECT_EQ(withoutRowid, c.WithoutRowid);
        }
    }
}

// Every table of every schema the device writes: the raw rows are the rows SQL reads, and each
// CREATE TABLE text gives the columns PRAGMA table_info gives.
TEST_F(RawSchemaTest, EveryDeviceSchemaReadsAsSqlReadsIt)
{
    int tables = 0;
    for (const auto& entry : fs::directory_iterator(IOSR_SCHEMA_DIR)) {
        if (entry.path().extension() != ".sql") continue;
        SCOPED_TRACE(entry.path().filename().string());
        const std::string path = File(entry.path().stem().string() + ".db");
        DbBuilder::FromSchema(path, entry.path().string(), {.pageSize = 1024}).Close();
        CRawSchema schema;
        ASSERT_TRUE(schema.Read(path));
        EXPECT_EQ(RawRows(schema), SqlRows(path));
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        for (const SRawSchemaRow& row : schema.Rows()) {
            if (row.Type != "table" || row.Sql.rfind("CREATE TABLE", 0) != 0) continue;
            SCOPED_TRACE(row.Name);
            EXPECT_EQ(ColumnsOf(row.Sql), SqlColumnsOf(db, row.Name));
            ++tables;
        }
        sqlite3_close(db);
    }
    EXPECT_GT(tables, 100);
}

// A schema of interior pages and overflowing texts, damaged the ways the tree check refuses: the
// walk reads every page once and gives the rows it still reaches, in a moment.
TEST_F(RawSchemaTest, DamagedSchemaTreesGiveTheRowsTheyStillReach)
{
    const std::string intact = File("intact.db");
    {
        std::string sql;
        for (int i = 0; i < 30; ++i) {
            sql += "CREATE TABLE table_" + std::to_string(i) + "(id INTEGER PRIMARY KEY";
            for (int c = 0; c < (i % 3 == 0 ? 40 : 3); ++c)
                sql += ", column_with_a_long_name_" + std::to_string(c) + " TEXT";
            sql += "); CREATE INDEX index_" + std::to_string(i) + " ON table_" + std::to_string(i) + "(id);";
        }
        DbBuilder::FromSql(intact, sql, {.pageSize = 512}).Close();
    }
    const Blob original = dbfile::ReadFile(intact);
    ASSERT_EQ(original[100], 5) << "the schema's root is an interior page";
    const std::vector<SRow> expected = SqlRows(intact);
    ASSERT_EQ(expected.size(), 60u);

    struct SCase {
        const char* Name;
        void (*Damage)(Blob&);
        bool AllRows;
    };
    const SCase cases[] = {
        {"two levels", [](Blob& f) { dbfile::RepeatChildren(f, 1, 2); }, true},
        {"three levels", [](Blob& f) { dbfile::RepeatChildren(f, 1, 3); }, true},
        {"cycle", [](Blob& f) { dbfile::RepeatChildren(f, 1, 1, true); }, false},
        // Page 1's right-most child past the end of the file: the rows of its other children stay.
        {"child past the file", [](Blob& f) { PutBe32(f.data() + 108, 0x7FFFFFF0); }, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Blob file = original;
        c.Damage(file);
        const std::string path = File("damaged.db");
        WriteFile(path, file);
        ASSERT_FALSE(CReadOnlyDb(path).IsOpen());
        const auto start = std::chrono::steady_clock::now();
        CRawSchema schema;
        ASSERT_TRUE(schema.Read(path));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        const std::vector<SRow> got = RawRows(schema);
        if (c.AllRows) {
            EXPECT_EQ(got, expected);
        } else {
            for (const SRow& row : got) EXPECT_NE(std::find(expected.begin(), expected.end(), row), expected.end());
            EXPECT_LT(got.size(), expected.size());
        }
    }
}

// A text whose overflow chain breaks off (a page past the file, a page read before) is kept as far
// as it was read and marked cut; its table gives no columns.
TEST_F(RawSchemaTest, ABrokenOverflowChainCutsTheText)
{
    const std::string intact = File("intact.db");
    std::string create = "CREATE TABLE long_one(id INTEGER PRIMARY KEY";
    for (int c = 0; c < 60; ++c) create += ", column_" + std::to_string(c) + " TEXT";
    create += ")";
    DbBuilder::FromSql(intact, create + "; CREATE TABLE short_one(x)", {.pageSize = 512}).Close();
    // The chain's last page (it holds the text's end), and the chain page before it.
    const int64_t end = dbfile::FindOffset(intact, "column_59 TEXT)");
    ASSERT_GT(end, 512);
    const uint32_t last = uint32_t(end / 512) + 1;
    uint32_t page = 0;
    for (uint32_t p = 2; p <= dbfile::PageCount(intact) && page == 0; ++p) {
        const Blob bytes = dbfile::ReadPage(intact, p);
        if ((uint32_t(bytes[2]) << 8 | bytes[3]) == last && bytes[0] == 0 && bytes[1] == 0) page = p;
    }
    ASSERT_NE(page, 0u) << "the text takes two overflow pages or more";
    for (uint32_t next : {0x7FFFFFF0u, 1u, uint32_t(page)}) {
        SCOPED_TRACE(next);
        Blob file = dbfile::ReadFile(intact);
        PutBe32(file.data() + (page - 1) * 512, next);
        const std::string path = File("cut.db");
        WriteFile(path, file);
        CRawSchema schema;
        ASSERT_TRUE(schema.Read(path));
        const SRawSchemaRow* row = schema.Find("table", "LONG_ONE", true);
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(row->SqlCut);
        EXPECT_EQ(create.rfind(row->Sql, 0), 0u) << "the start of the text";
        EXPECT_LT(row->Sql.size(), create.size());
        EXPECT_EQ(ColumnsOf(row->Sql), "refused");
        EXPECT_EQ(schema.Find("table", "LONG_ONE", false), nullptr);
        const SRawSchemaRow* other = schema.Find("table", "short_one", false);
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(other->Sql, "CREATE TABLE short_one(x)");
    }
}

TEST_F(RawSchemaTest, Utf16NamesComeBackAsUtf8)
{
    for (const char* encoding : {"UTF-16le", "UTF-16be"}) {
        SCOPED_TRACE(encoding);
        const std::string path = File(std::string(encoding) + ".db");
        DbBuilder::FromSql(path, std::string("PRAGMA encoding = '") + encoding +
                                     "'; CREATE TABLE \"联系人 😀\"(\"名字\" TEXT, number TEXT);")
            .Close();
        CRawSchema schema;
        ASSERT_TRUE(schema.Read(path));
        const SRawSchemaRow* row = schema.Find("table", "联系人 😀", false);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(ColumnsOf(row->Sql), "名字:TEXT|number:TEXT");
    }
}

TEST_F(RawSchemaTest, WhatIsNoDatabaseIsRefused)
{
    const std::string text = File("notes.txt");
    std::ofstream(text) << std::string(4096, 'x');
    const std::string fifo = File("fifo.db");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {text, fifo, File("missing.db"), Dir.string()}) {
        CRawSchema schema;
        EXPECT_FALSE(schema.Read(path)) << path;
        EXPECT_TRUE(schema.Rows().empty());
    }
}

// A header whose text is damaged (SQLite refuses the file whole) still gives the schema where the
// other fields are those SQLite writes (a few bytes of the text where the fields SQLite fixes
// hold); damage to those fields as well refuses it.
TEST_F(RawSchemaTest, AHeaderTextDamagedStillGivesTheSchema)
{
    const std::string intact = File("intact.db");
    DbBuilder::FromSql(intact, "CREATE TABLE message(ROWID INTEGER PRIMARY KEY, text TEXT, date INTEGER)").Close();
    const std::vector<SRow> expected = SqlRows(intact);
    const Blob original = dbfile::ReadFile(intact);
    const struct {
        const char* Name;
        std::vector<size_t> Flipped;  // bytes of the header turned into others
        bool Read;
    } cases[] = {
        {"one byte of the text", {3}, true},
        {"its NUL", {15}, true},
        {"four bytes of the text", {0, 5, 7, 12}, true},
        {"five bytes of the text", {0, 5, 7, 12, 14}, true},
        {"the whole text", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, true},
        {"one byte of the text and a payload fraction", {3, 21}, false},
        {"one byte of the text and the read version", {3, 19}, false},
        {"five bytes of the text and the page size", {0, 5, 7, 12, 14, 16}, false},
        {"five bytes of the text and a reserved byte", {0, 5, 7, 12, 14, 80}, false},
        {"five bytes of the text and the text encoding", {0, 5, 7, 12, 14, 59}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Blob damaged = original;
        for (size_t at : c.Flipped) damaged[at] ^= 0x5A;
        const std::string path = File("damaged.db");
        WriteFile(path, damaged);
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        EXPECT_NE(sqlite3_exec(db, "SELECT * FROM sqlite_master", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        CRawSchema schema;
        EXPECT_EQ(schema.Read(path), c.Read);
        if (c.Read) {
            EXPECT_EQ(RawRows(schema), expected);
        }
    }
}
