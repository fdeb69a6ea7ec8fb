// Free blocks of tables whose column 0 holds data: the four bytes SQLite overwrites with the
// free-block header cover the payload length and rowid varints first, so column 0's serial type
// survives whenever those two take three bytes or more. EColumn0::ReadFirst
// reads the row whole in that case; without it, or when the type was overwritten, column 0 is lost.

#include <gtest/gtest.h>

#include "CarveTestUtil.h"

using namespace carvetest;

namespace {

// Carves table "t" and returns, for each row whose "body" is body, the kind and text of column 0
// ("name"); "" when no row has that body. Read with column 0 taken as empty, the other columns of
// such a row come out shifted, so the row is then not found at all.
std::string Column0Of(const std::string& path, const std::string& body, bool firstColumn)
{
    TestCarver c;
    c.DbPath = path;
    c.SetColumnRules("t", {RuleText("body")});
    SCarveOptions options;
    options.Column0 = firstColumn ? EColumn0::ReadFirst : EColumn0::Lost;
    EXPECT_TRUE(c.ParseDeleted("t", options));
    const int b = c.GetColumnIndex("body");
    std::string out;
    for (const SCarvedRow* r = c.Rows.GetHead(); r; r = r->Next) {
        if (r->Text(b) != body) continue;
        out += (out.empty() ? "" : ",") +
               (r->Kind(0) == KIND_TEXT ? std::string(r->Text(0)) : "kind " + std::to_string(r->Kind(0)));
    }
    return out;
}

}  // namespace

TEST(FreeBlockFirstColumn, Column0SurvivesWhenTheLengthAndRowidTakeThreeBytes)
{
    const struct {
        const char* What;
        int64_t RowId;
        size_t BodyLength;
        std::string WithOption;  // column 0 as carved with the option
    } cases[] = {
        {"short payload, small rowid: its type was overwritten", 5, 20, ""},
        {"long payload, small rowid: the type follows the header length", 6, 200, "deleted"},
        {"short payload, large rowid", 300, 20, "deleted"},
        {"long payload, large rowid: the header length survives too", 301, 200, "deleted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TempDir dir;
        const std::string body(c.BodyLength, 'b');
        {
            DbBuilder db = DbBuilder::FromSql(dir.File("t.db"), "CREATE TABLE t(name TEXT, n INTEGER, body TEXT);");
            db.Run("INSERT INTO t(rowid, name, n, body) VALUES (?, 'before', 1, 'kept before')", {c.RowId - 1});
            db.Run("INSERT INTO t(rowid, name, n, body) VALUES (?, 'deleted', 2, ?)", {c.RowId, body});
            db.Run("INSERT INTO t(rowid, name, n, body) VALUES (?, 'after', 3, 'kept after')", {c.RowId + 1});
            db.Delete("t", "name = 'deleted'");
            db.Close();
        }
        EXPECT_EQ(Column0Of(dir.File("t.db"), body, true), c.WithOption);
        EXPECT_EQ(Column0Of(dir.File("t.db"), body, false), "");
    }
}
