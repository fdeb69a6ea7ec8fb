// The raw reader: header, pages, tree walks, varints, serial types, and the SQL operations.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CarveTestUtil.h"

using namespace carvetest;

namespace {

void WriteFile(const std::string& path, const Blob& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file of `size` bytes whose header says pageSizeField at offset 16.
Blob HeaderFile(size_t size, uint16_t pageSizeField)
{
    Blob b(size, 0);
    std::memcpy(b.data(), "SQLite format 3", 16);
    b[16] = static_cast<uint8_t>(pageSizeField >> 8);
    b[17] = static_cast<uint8_t>(pageSizeField & 0xFF);
    b[59] = 1;  // UTF-8
    return b;
}

}  // namespace

TEST(RawReader, Varints)
{
    struct Case {
        Blob bytes;
        int size;
        int used;
        uint64_t value;
    };
    const Case cases[] = {
        {{0x7F}, 1, 1, 127},
        {{0x81, 0x00}, 2, 2, 128},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 9, 9, ~0ull},
        {{0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, 9, 9, 1ull << 57 | 1},
        {{0x7F}, 0, -1, 0},
        {{0x80, 0x80}, 2, -1, 0},
        {{0x80, 0x01}, 1, -1, 0},  // the last byte lies beyond the bytes given
    };
    for (const Case& c : cases) {
        uint64_t v = 0;
        EXPECT_EQ(CCommonInterFace::GetVarint(c.bytes.data(), c.size, v), c.used);
        if (c.used > 0) {
            EXPECT_EQ(v, c.value);
        }
    }
    for (uint64_t v : {0ull, 1ull, 240ull, 2287ull, 67823ull, 1ull << 35, ~0ull}) {
        Blob enc = dbfile::Varint(v);
        uint64_t got = 1;
        EXPECT_EQ(CCommonInterFace::GetVarint(enc.data(), static_cast<int>(enc.size()), got),
                  static_cast<int>(enc.size()));
        EXPECT_EQ(got, v);
    }
}

TEST(RawReader, SerialTypes)
{
    struct Case {
        uint64_t serial;
        EValueKind kind;
        uint64_t size;
    };
    const Case cases[] = {{0, KIND_NULL, 0},  {1, KIND_INT8, 1},  {2, KIND_INT16, 2},
                          {3, KIND_INT24, 3}, {4, KIND_INT32, 4}, {5, KIND_INT48, 6},
                          {6, KIND_INT64, 8}, {7, KIND_REAL, 8},  {8, KIND_ZERO, 0},
                          {9, KIND_ONE, 0},   {12, KIND_BLOB, 0}, {13, KIND_TEXT, 0},
                          {27, KIND_TEXT, 7}, {20, KIND_BLOB, 4}, {~0ull, KIND_TEXT, (~0ull - 13) / 2}};
    for (const Case& c : cases) {
        EValueKind k = KIND_NONE;
        EXPECT_EQ(CCarver::GetSerialTypeSize(c.serial, k), c.size) << c.serial;
        EXPECT_EQ(k, c.kind) << c.serial;
    }
}

TEST(RawReader, OpenFileReadsTheHeader)
{
    TempDir dir;
    TestCarver c;
    WriteFile(dir.File("a"), HeaderFile(10000, 4096));
    ASSERT_TRUE(c.OpenFile(dir.File("a")));
    EXPECT_EQ(c.PageSize, 4096u);
    EXPECT_EQ(c.PageCount, 2u);
    EXPECT_EQ(Probe(c).TextEncoding(), 1u);
    EXPECT_FALSE(c.OpenFile(dir.File("a")));  // one file at a time
    c.Reset();
    EXPECT_EQ(c.PageSize, 0u);

    WriteFile(dir.File("b"), HeaderFile(65536 * 2, 1));
    ASSERT_TRUE(c.OpenFile(dir.File("b")));
    EXPECT_EQ(c.PageSize, 65536u);
    EXPECT_EQ(c.PageCount, 2u);
    c.Reset();

    EXPECT_FALSE(c.OpenFile(dir.File("missing")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing")));
    EXPECT_FALSE(c.OpenFile(dir.Path.string()));  // a folder
    EXPECT_FALSE(c.OpenFile(""));
}

TEST(RawReader, ReadPageBounds)
{
    TempDir dir;
    Blob file = HeaderFile(4096 * 3, 4096);
    file[4096 * 2 + 7] = 0xAB;  // a byte of page 3
    WriteFile(dir.File("a"), file);
    TestCarver c;
    ASSERT_TRUE(c.OpenFile(dir.File("a")));
    EXPECT_FALSE(c.ReadPage(0));
    ASSERT_TRUE(c.ReadPage(3));
    EXPECT_EQ(c.PageBytes()[7], 0xAB);
    EXPECT_FALSE(c.ReadPage(4));
    EXPECT_EQ(c.PageBytes().size(), 4096u);
    for (uint8_t b : c.PageBytes()) ASSERT_EQ(b, 0);
    EXPECT_EQ(c.GetPageType(1), 'S');  // page 1 starts with the file header
    EXPECT_EQ(c.GetPageType(4), 0);
}

TEST(RawReader, ARunOfPagesIsReadWholePagesOnly)
{
    // Three pages of 1024 bytes and half a fourth; every byte tells its page and place.
    TempDir dir;
    Blob file = HeaderFile(1024 * 3 + 512, 1024);
    for (size_t i = 100; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 7 + i / 1024);
    WriteFile(dir.File("a"), file);
    TestCarver c;
    ASSERT_TRUE(c.OpenFile(dir.File("a")));
    struct Case {
        uint64_t First;
        size_t Count;
        size_t Whole;
    };
    for (const Case& k :
         std::vector<Case>{{1, 3, 3}, {1, 8, 3}, {2, 1, 1}, {3, 2, 1}, {4, 2, 0}, {9, 1, 0}, {0, 2, 0}}) {
        SCOPED_TRACE(std::to_string(k.First) + " +" + std::to_string(k.Count));
        Blob out(k.Count * 1024, 0xEE);
        const size_t whole = c.ReadPageRun(k.First, k.Count, out.data());
        ASSERT_EQ(whole, k.Whole);
        for (size_t i = 0; i < whole * 1024; ++i) ASSERT_EQ(out[i], file[(k.First - 1) * 1024 + i]) << "byte " << i;
    }
    c.Reset();
    Blob out(1024, 0);
    EXPECT_EQ(c.ReadPageRun(1, 1, out.data()), 0u);  // no file
}

// Pages read ahead (in one run asked for, or behind pages read one after another) are the pages
// of the file: each from its own place, the page the file cuts short and pages outside the run as
// without a run, and nothing of a run is left once it is let go or the file is closed (another
// file's pages are its own).
TEST(RawReader, PagesReadAheadAreThePagesOfTheFile)
{
    TempDir dir;
    Blob file = HeaderFile(1024 * 3 + 512, 1024);
    for (size_t i = 100; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 7 + i / 1024);
    WriteFile(dir.File("a"), file);
    Blob other = file;
    for (size_t i = 100; i < other.size(); ++i) other[i] = static_cast<uint8_t>(~other[i]);
    WriteFile(dir.File("b"), other);
    // Page p of a file as ReadPage gives it: its bytes, zeros past the file's end; whole or not.
    auto expect = [](TestCarver& c, const Blob& f, uint64_t page, const std::string& when) {
        SCOPED_TRACE(when + ", page " + std::to_string(page));
        Blob want(1024, 0);
        const size_t from = page == 0 ? f.size() : std::min(f.size(), (page - 1) * 1024);
        const size_t end = page == 0 ? f.size() : std::min(f.size(), page * 1024);
        std::copy(f.begin() + from, f.begin() + end, want.begin());
        ASSERT_EQ(c.ReadPage(page), page > 0 && end - from == 1024);
        ASSERT_EQ(c.PageBytes(), want);
    };
    struct Case {
        uint64_t First;
        size_t Count;
    };
    for (const Case& k : std::vector<Case>{{1, 3}, {2, 2}, {3, 4}, {4, 1}, {1, 16}, {0, 2}, {9, 1}}) {
        const std::string when = "ahead " + std::to_string(k.First) + " +" + std::to_string(k.Count);
        TestCarver c;
        ASSERT_TRUE(c.OpenFile(dir.File("a")));
        Probe(c).ReadPagesAhead(k.First, k.Count);
        for (uint64_t page : {3, 0, 1, 2, 3, 4, 5, 2}) expect(c, file, page, when);
        Probe(c).ReadPagesAhead(0, 0);
        for (uint64_t page : {2, 4, 1}) expect(c, file, page, when + ", let go");
        // The run of one file is not read for the next one.
        Probe(c).ReadPagesAhead(k.First, k.Count);
        c.CloseFile();
        ASSERT_TRUE(c.OpenFile(dir.File("b")));
        for (uint64_t page : {1, 2, 3, 4}) expect(c, other, page, when + ", next file");
    }
    // Read one after another: the pages behind are read ahead; then out of order.
    TestCarver c;
    ASSERT_TRUE(c.OpenFile(dir.File("a")));
    for (uint64_t page : {1, 2, 3, 4, 5, 3, 1, 2, 4, 2, 3}) expect(c, file, page, "in order");
    c.CloseFile();
    ASSERT_TRUE(c.OpenFile(dir.File("b")));
    for (uint64_t page : {3, 4, 1, 2, 3}) expect(c, other, page, "in order, next file");
}

// A page read after another keeps nothing of it: a page the file cuts short gives the bytes the
// file has and zeros for the rest, page 0 gives zeros.
TEST(RawReader, ReadPageLeavesNothingOfThePageBefore)
{
    TempDir dir;
    Blob file = HeaderFile(4096 * 2 + 100, 4096);
    std::fill(file.begin() + 4096, file.begin() + 4096 * 2, uint8_t(0xEE));
    for (size_t i = 4096 * 2; i < file.size(); ++i) file[i] = static_cast<uint8_t>(1 + i % 200);
    WriteFile(dir.File("a"), file);
    TestCarver c;
    ASSERT_TRUE(c.OpenFile(dir.File("a")));
    ASSERT_TRUE(c.ReadPage(2));
    EXPECT_FALSE(c.ReadPage(3));
    ASSERT_EQ(c.PageBytes().size(), 4096u);
    for (size_t i = 0; i < 4096; ++i) ASSERT_EQ(c.PageBytes()[i], i < 100 ? file[4096 * 2 + i] : 0) << i;
    ASSERT_TRUE(c.ReadPage(2));
    EXPECT_FALSE(c.ReadPage(0));
    ASSERT_EQ(c.PageBytes().size(), 4096u);
    for (uint8_t b : c.PageBytes()) ASSERT_EQ(b, 0);
}

TEST(RawReader, LeafPagesAndCellPointers)
{
    TempDir dir;
    DbBuilder db = DbBuilder::FromSchema(dir.File("Bookmarks.db"), "Bookmarks-ios9.sql", {.pageSize = 1024});
    for (int i = 0; i < 300; ++i)
        InsertBookmark(db, "title " + std::to_string(i), "https://example.org/" + std::to_string(i), i);
    std::vector<uint32_t> expected = db.LeafPagesOf("bookmarks");
    uint32_t root = db.RootPage("bookmarks");
    db.Close();
    ASSERT_GT(expected.size(), 3u);

    TestCarver c;
    ASSERT_TRUE(c.OpenFile(dir.File("Bookmarks.db")));
    EXPECT_EQ(c.GetPageType(root), 5);
    std::vector<uint64_t> leaves;
    ASSERT_TRUE(c.GetLeafPages(root, leaves));
    EXPECT_EQ(leaves, std::vector<uint64_t>(expected.begin(), expected.end()));

    size_t cells = 0;
    for (uint64_t leaf : leaves) {
        std::vector<uint64_t> ptrs = {12345};
        ASSERT_TRUE(c.GetCellPointers(leaf, ptrs));
        cells += ptrs.size() - 1;
    }
    EXPECT_EQ(cells, 300u);

    std::vector<uint64_t> one;
    ASSERT_TRUE(c.GetLeafPages(leaves[0], one));
    EXPECT_EQ(one, std::vector<uint64_t>{leaves[0]});
}

TEST(RawReader, SqlOperations)
{
    TempDir dir;
    DbBuilder db =
        DbBuilder::FromSql(dir.File("t.db"), "CREATE TABLE \"we\"\"ird\" (id INTEGER PRIMARY KEY, url TEXT, n INTEGER);"
                                             "CREATE TABLE other (x);");
    db.Exec("INSERT INTO \"we\"\"ird\" (url, n) VALUES ('a', 1), ('b', 2);");
    db.Close();
    const std::string path = dir.File("t.db");

    TestCarver c;
    EXPECT_EQ(c.GetColumnIndex("url"), -1);
    EXPECT_EQ(c.GetTableColumns(path, "we\"ird"), 3);
    EXPECT_EQ(c.GetColumnIndex("url"), 1);
    EXPECT_EQ(c.GetColumnIndex("URL"), -1);
    EXPECT_EQ(c.Columns.GetAt(2)->Type, "INTEGER");
    EXPECT_EQ(CSqlReader::RecordCount(path, "we\"ird", ""), 2);
    EXPECT_EQ(CSqlReader::RecordCount(path, "we\"ird", "where n=2"), 1);
    EXPECT_EQ(CSqlReader::RecordCount(path, "nothing", ""), 0);
    EXPECT_GT(c.GetTableRootPage(path, "we\"ird"), 0);
    EXPECT_EQ(c.GetTableRootPage(path, "nothing"), 0);
    EXPECT_EQ(c.GetTableRootPage(path, "' OR '1'='1"), 0);
    CRecordList<STableInfo> tables;
    EXPECT_EQ(c.GetTableList(path, tables), 2);
    EXPECT_LT(tables.GetAt(0)->RootPage, tables.GetAt(1)->RootPage);

    // Not a database: the same answers as an empty table, and nothing written beside it.
    WriteFile(dir.File("junk"), Blob(5000, 0x41));
    EXPECT_EQ(CSqlReader::RecordCount(dir.File("junk"), "t", ""), 0);
    EXPECT_EQ(c.GetTableColumns(dir.File("junk"), "t"), -1);
    EXPECT_EQ(c.GetTableRootPage(dir.File("missing.db"), "t"), -1);
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing.db")));
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.Path)) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 2);  // no -wal, -shm or -journal appeared
}

TEST(RawReader, ColumnData)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT NULL, 5, '', CAST(X'610062' AS TEXT), X'610062', X''", -1, &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    std::string out = "x";
    EXPECT_EQ(CCommonInterFace::GetColumnData(st, 0, out, true), -1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(CCommonInterFace::GetColumnData(st, 1, out, true), -1);
    EXPECT_EQ(CCommonInterFace::GetColumnData(st, 2, out, true), -1);
    EXPECT_EQ(CCommonInterFace::GetColumnData(st, 3, out, true), 3);
    EXPECT_EQ(out, "a");
    EXPECT_EQ(CCommonInterFace::GetColumnData(st, 4, out, false), 3);
    EXPECT_EQ(out, std::string("a\0b", 3));
    EXPECT_EQ(CCommonInterFace::GetColumnData(st, 5, out, false), 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
}
