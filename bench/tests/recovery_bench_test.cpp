// The benchmark's own measuring pieces: the JSON of delivered records, the stored bytes of rows
// and whether they are still in a file, and the tokens that name generated rows.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sqlite3.h>
#include <unistd.h>

#include "DbBuilder.h"
#include "ParserRecords.h"
#include "RecordDump.h"
#include "RecoveryBench.h"
#include "StoredRows.h"

namespace {

TEST(RecordDump, JsonStringsAreEscapedAndInvalidUtf8Replaced)
{
    const struct {
        std::string In, Out;
    } cases[] = {
        {"plain", "\"plain\""},
        {"q\"b\\s\n\t\x01\x7f", "\"q\\\"b\\\\s\\n\\t\\u0001\\u007f\""},
        {"\xC3\xA9\xF0\x9F\x98\x80", "\"\xC3\xA9\xF0\x9F\x98\x80\""},  // é and an emoji stay
        {"a\xC3", "\"a\xEF\xBF\xBD\""},                                  // cut sequence
        {"\xE0\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},    // overlong: one per byte
        {"\xED\xA0\x80x", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx\""},  // surrogate
        {"\xE2\x9F" "b", "\"\xEF\xBF\xBD" "b\""},                        // one for the maximal piece
        {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // above U+10FFFF
        {std::string("n\0ul", 4), "\"n\\u0000ul\""},
    };
    for (const auto& c : cases) {
        std::string out;
        AppendJsonString(out, c.In);
        EXPECT_EQ(out, c.Out);
    }
}

TEST(RecordDump, MessagesCarryTheirPartner)
{
    SSMSHead head;
    head.Phone = "15551234";
    head.HandleId = 3;
    head.Deleted = true;
    auto* m = new SSMSItem();
    m->Deleted = true;
    m->Text = "hi";
    m->Date = 1600000000;
    head.Messages.AddTail(m);
    std::vector<std::string> lines;
    ForEachDumpRecord(SCANTYPE_SMS, &head, [&](const SDumpRecord& r) { lines.push_back(DumpJsonLine(r)); });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "{\"type\":\"SCANTYPE_SMS\",\"deleted\":true,\"FromMe\":false,\"Text\":\"hi\",\"Date\":1600000000,"
                        "\"Partner\":{\"Deleted\":true,\"Phone\":\"15551234\",\"Name\":\"\",\"HandleId\":3}}");
}

TEST(RecoveryBench, TokensAreFoundInTexts)
{
    EXPECT_EQ(recbench::TokenIn(recbench::Token(42) + " hello"), 42);
    EXPECT_EQ(recbench::TokenIn("garbage \xE2\x9F\xA8" "7" + recbench::Token(9)), 9);
    EXPECT_EQ(recbench::TokenIn("\xE2\x9F\xA8" "12"), -1);  // cut before its end
    EXPECT_EQ(recbench::TokenIn("none"), -1);
}

// A deleted row is present while its values are in the file; a row spilled to overflow pages is
// read in its pieces; rewriting the file (VACUUM) takes a deleted row's bytes away.
TEST(StoredRows, PiecesAndPresence)
{
    const std::string dir = (std::filesystem::path(testing::TempDir()) / ("iosr_stored_rows_" + std::to_string(::getpid()))).string();
    std::filesystem::remove_all(dir);
    const std::string path = dir + "/t.db";
    DbBuilder db = DbBuilder::FromSql(path, "CREATE TABLE t (id INTEGER PRIMARY KEY, body TEXT);");
    for (int i = 1; i <= 40; ++i) db.Insert("t", {{"id", i}, {"body", "row " + std::to_string(i) + std::string(60, 'a' + i % 26)}});
    db.Insert("t", {{"id", 100}, {"body", "long " + std::string(9000, 'z')}});
    const auto rows = ReadStoredRows(path, static_cast<uint32_t>(db.RootPage("t")));
    ASSERT_EQ(rows.size(), 41u);
    EXPECT_FALSE(rows.at(7).Overflow());
    EXPECT_EQ(rows.at(7).Pieces[0], "row 7" + std::string(60, 'a' + 7));
    ASSERT_TRUE(rows.at(100).Overflow());
    std::string whole;
    for (const std::string& p : rows.at(100).Pieces) whole += p;
    EXPECT_EQ(whole, "long " + std::string(9000, 'z'));

    db.Delete("t", "id IN (7, 100)");
    db.Close();
    {
        const CFileBytes file(path);
        EXPECT_TRUE(file.Holds(rows.at(7)));
        EXPECT_TRUE(file.HoldsWithHeader(rows.at(7)));
        EXPECT_TRUE(file.Holds(rows.at(8)));
    }
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(raw, "VACUUM", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
    }
    const CFileBytes vacuumed(path);
    EXPECT_FALSE(vacuumed.Holds(rows.at(7)));
    EXPECT_FALSE(vacuumed.Holds(rows.at(100)));
    EXPECT_TRUE(vacuumed.Holds(rows.at(8)));
    std::filesystem::remove_all(dir);
}

}  // namespace
