// The carver's decisions as a listener hears them (recovery/CarveReport.h), beside the page model's
// answer for the same bytes, on bookmarks pages SQLite wrote from plain statements.

#include <gtest/gtest.h>

#include <map>

#include "CarveTestUtil.h"
#include "DbBuilder.h"
#include "recovery/PageModel.h"

using namespace carvetest;

namespace {

struct Recorder : ICarveReporter {
    std::vector<SCarveDecision> Seen;
    void Report(const SCarveDecision& d) override { Seen.push_back(d); }
};

// The bookmarks table carved with its family's rules and options; the rows' titles.
std::vector<std::string> CarveBookmarks(const std::string& path, ICarveReporter* reporter)
{
    TestCarver c;
    c.DbPath = path;
    c.CarveThreads = 1;  // the listener hears the pages carved on this thread
    c.CarveReporter = reporter;
    c.SetColumnRules("bookmarks", BookmarkRules());
    EXPECT_TRUE(c.ParseDeleted("bookmarks", CBookMark::CarveOptions()));
    return CarvedTitles(c);
}

}  // namespace

TEST(CarveReport, DecisionsOnAFreedBookmarkAgreeWithThePageModel)
{
    struct Case {
        const char* name;
        bool later;  // a shorter bookmark inserted after the delete, taken from the block's end
        ECarveDecision decision;
    };
    const Case cases[] = {
        {"freed and left alone", false, ECarveDecision::Kept},
        {"a later row took the block's end", true, ECarveDecision::Cut},
    };
    for (const Case& k : cases) {
        TempDir dir;
        DbBuilder db = DbBuilder::FromSchema(dir.File("Bookmarks.db"), "Bookmarks-ios9.sql", {.pageSize = 1024});
        InsertBookmark(db, "One", "https://one.example/", 1);
        const int64_t freed =
            InsertBookmark(db, "A page kept for later", "https://two.example/" + std::string(120, 'x'), 2);
        InsertBookmark(db, "Three", "https://three.example/", 3);
        const uint32_t leaf = db.LeafPagesOf("bookmarks").at(0);
        const uint32_t at = CellOfRow(db.Path(), leaf, freed);
        db.Delete("bookmarks", "id = ?", {freed});
        uint32_t laterAt = UINT32_MAX;
        if (k.later) laterAt = CellOfRow(db.Path(), leaf, InsertBookmark(db, "Four", "https://4.example/", 4));
        db.Close();

        Recorder heard;
        const std::vector<std::string> titles = CarveBookmarks(db.Path(), &heard);
        EXPECT_EQ(CarveBookmarks(db.Path(), nullptr), titles) << k.name << ": the listener changes nothing";
        const SCarveDecision* d = nullptr;
        for (const SCarveDecision& s : heard.Seen)
            if (s.Page == leaf && s.Offset == at && s.Decision != ECarveDecision::Refused) d = &s;
        ASSERT_NE(d, nullptr) << k.name;
        EXPECT_EQ(d->Decision, k.decision) << k.name << ": " << d->Reason;
        EXPECT_EQ(d->LaterAt, laterAt) << k.name;

        // The page model finds the same first foreign byte in the row's values.
        const Blob page = dbfile::ReadPage(db.Path(), leaf);
        const pagemodel::CPageHistory history(page, leaf, 1024);
        pagemodel::SCandidate c;
        c.From = at;
        c.LeadLost = true;
        c.Header = {d->Values, d->Values};
        c.Values = {{d->Values, d->End}};
        EXPECT_EQ(history.FirstForeignByte(c).At, laterAt) << k.name;
    }
}

// A pass carved on several threads tells its listener what one thread tells, in the same order: each
// thread's decisions are handed on, on the parser's thread, among the rows as they are taken.
TEST(CarveReport, SeveralCarvingThreadsTellWhatOneTells)
{
    TempDir dir;
    DbBuilder db = DbBuilder::FromSchema(dir.File("Bookmarks.db"), "Bookmarks-ios9.sql", {.pageSize = 1024});
    std::vector<int64_t> ids;
    for (int n = 1; n <= 240; ++n)
        ids.push_back(InsertBookmark(db, "Page " + std::to_string(n) + std::string(n % 90, 't'),
                                     "https://" + std::to_string(n) + ".example/" + std::string(n % 70, 'u'), n));
    for (size_t i = 0; i < ids.size(); i += 3) db.Delete("bookmarks", "id = ?", {ids[i]});
    for (int n = 301; n <= 340; ++n) InsertBookmark(db, "New " + std::to_string(n), "https://new.example/", n);
    db.Close();

    std::vector<std::vector<SCarveDecision>> heard;
    std::vector<std::vector<std::string>> titles;
    for (const int threads : {1, 3}) {
        Recorder r;
        TestCarver c;
        c.DbPath = db.Path();
        c.CarveThreads = threads;
        c.CarveReporter = &r;
        c.SetColumnRules("bookmarks", BookmarkRules());
        ASSERT_TRUE(c.ParseDeleted("bookmarks", CBookMark::CarveOptions()));
        ASSERT_GE(c.FilePages(), 32u) << "pages enough for the threads to share (16 a run)";
        heard.push_back(r.Seen);
        titles.push_back(CarvedTitles(c));
    }
    EXPECT_EQ(titles[0], titles[1]);
    ASSERT_FALSE(heard[0].empty());
    EXPECT_EQ(heard[0], heard[1]);
    std::map<ECarveReading, int> readings;
    for (const SCarveDecision& d : heard[0]) ++readings[d.Reading];
    EXPECT_GT(readings[ECarveReading::FreeBlock], 0);
    EXPECT_GT(readings[ECarveReading::Cell], 0) << "the live cells, carved as the table was not read live";
}
