// The carver's decisions as a listener hears them (recovery/CarveReport.h): the page view's one
// answer and the family's policy, on bookmarks pages SQLite wrote from plain statements.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "CarveTestUtil.h"
#include "DbBuilder.h"
#include "recovery/PageModel.h"

using namespace carvetest;

namespace {

struct Recorder : ICarveReporter {
    std::vector<SCarveDecision> Seen;
    void Report(const SCarveDecision& d) override { Seen.push_back(d); }
};

// The bookmarks table carved with its rules and its family's options (with family false, those of a
// table of no family); the rows' titles.
std::vector<std::string> CarveBookmarks(const std::string& path, ICarveReporter* reporter, bool family = true)
{
    TestCarver c;
    c.DbPath = path;
    c.CarveThreads = 1;  // the listener hears the pages carved on this thread
    c.CarveReporter = reporter;
    c.SetColumnRules("bookmarks", BookmarkRules());
    EXPECT_TRUE(family ? c.ParseDeleted("bookmarks", CBookMark::CarveOptions()) : c.ParseDeleted("bookmarks"));
    return CarvedTitles(c);
}

// Bookmarks 1 to count: "Page n" with n % titleMod letters more, its address with urlMin + n % urlMod
// letters more; their ids.
std::vector<int64_t> InsertPages(DbBuilder& db, int count, int titleMod, int urlMin, int urlMod)
{
    std::vector<int64_t> ids;
    for (int n = 1; n <= count; ++n)
        ids.push_back(
            InsertBookmark(db, "Page " + std::to_string(n) + std::string(n % titleMod, 't'),
                           "https://" + std::to_string(n) + ".example/" + std::string(urlMin + n % urlMod, 'u'), n));
    return ids;
}

// A bookmarks leaf of 1 KiB with a long bookmark freed between two others (At: its cell) and, with
// later, a shorter one inserted since, which SQLite took from the freed block's end (LaterAt: its
// cell), deleted in turn with freedAgain.
struct SFreedBookmark {
    std::string Path;
    uint32_t Leaf = 0, At = 0, LaterAt = UINT32_MAX;
};
SFreedBookmark FreedBookmark(TempDir& dir, bool later, bool freedAgain = false)
{
    DbBuilder db = DbBuilder::FromSchema(dir.File("Bookmarks.db"), "Bookmarks-ios9.sql", {.pageSize = 1024});
    InsertBookmark(db, "One", "https://one.example/", 1);
    const int64_t freed =
        InsertBookmark(db, "A page kept for later", "https://two.example/" + std::string(120, 'x'), 2);
    InsertBookmark(db, "Three", "https://three.example/", 3);
    SFreedBookmark f;
    f.Path = db.Path();
    f.Leaf = db.LeafPagesOf("bookmarks").at(0);
    f.At = CellOfRow(db.Path(), f.Leaf, freed);
    db.Delete("bookmarks", "id = ?", {freed});
    if (later) {
        const int64_t id = InsertBookmark(db, "Four", "https://4.example/", 4);
        f.LaterAt = CellOfRow(db.Path(), f.Leaf, id);
        if (freedAgain) db.Delete("bookmarks", "id = ?", {id});
    }
    db.Close();
    return f;
}

// Bookmarks of 1 KiB leaves, a run of them deleted so that SQLite rebalanced the tree (rebuilding a
// page writes its cells anew from its end down; the old cells' bytes below the new content area
// stay), then shorter ones inserted and every second of them deleted again; the file's path.
std::string RebalancedBookmarks(TempDir& dir)
{
    DbBuilder db = DbBuilder::FromSchema(dir.File("Bookmarks.db"), "Bookmarks-ios9.sql", {.pageSize = 1024});
    const std::vector<int64_t> ids = InsertPages(db, 60, 40, 30, 50);
    for (size_t i = 10; i < 40; ++i) db.Delete("bookmarks", "id = ?", {ids[i]});
    std::vector<int64_t> fresh;
    for (int n = 61; n <= 70; ++n)
        fresh.push_back(InsertBookmark(db, "New " + std::to_string(n), "https://n.example/", n));
    for (size_t i = 0; i < fresh.size(); i += 2) db.Delete("bookmarks", "id = ?", {fresh[i]});
    db.Close();
    return db.Path();
}

// The decision heard on the freed bookmark's row (not a refused reading of its bytes), or null.
const SCarveDecision* DecisionOn(const Recorder& heard, const SFreedBookmark& f)
{
    const SCarveDecision* d = nullptr;
    for (const SCarveDecision& s : heard.Seen)
        if (s.Page == f.Leaf && s.Offset == f.At && s.Decision != ECarveDecision::Refused) d = &s;
    return d;
}

}  // namespace

TEST(CarveReport, DecisionsOnAFreedBookmarkNameWhereTheLaterRowBegan)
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
        const SFreedBookmark f = FreedBookmark(dir, k.later);
        const uint32_t laterAt = f.LaterAt;

        Recorder heard;
        const std::vector<std::string> titles = CarveBookmarks(f.Path, &heard);
        EXPECT_EQ(CarveBookmarks(f.Path, nullptr), titles) << k.name << ": the listener changes nothing";
        const SCarveDecision* d = DecisionOn(heard, f);
        ASSERT_NE(d, nullptr) << k.name;
        EXPECT_EQ(d->Decision, k.decision) << k.name << ": " << d->Reason;
        // The row's own bytes end where SQLite gave the later row its cell.
        EXPECT_EQ(d->LaterAt, laterAt) << k.name;
    }
}

// The reason of a freed bookmark's decision names the evidence the carver's one question found
// where the later write began: a shorter bookmark taken from the freed row's block end since (the
// row reads on past the shrunk block's end), or taken and freed in turn (freeSpace merged it into
// the row's block, writing the header at the block's start, so the later cell keeps its own lead
// at the block's end).
TEST(CarveReport, TheReasonNamesTheLaterWritesEvidence)
{
    struct Case {
        const char* name;
        bool freedAgain;  // the later bookmark deleted too
        pagemodel::EEvidence evidence;
    };
    const Case cases[] = {
        {"a later row took the block's end", false, pagemodel::EEvidence::BlockEnd},
        {"a later row took the block's end and was freed", true, pagemodel::EEvidence::TakenFromBlockEnd},
    };
    for (const Case& k : cases) {
        TempDir dir;
        const SFreedBookmark f = FreedBookmark(dir, true, k.freedAgain);
        Recorder heard;
        CarveBookmarks(f.Path, &heard);
        const SCarveDecision* d = DecisionOn(heard, f);
        ASSERT_NE(d, nullptr) << k.name;
        EXPECT_EQ(d->Decision, ECarveDecision::Cut) << k.name;
        EXPECT_EQ(d->LaterAt, f.LaterAt) << k.name;
        EXPECT_STREQ(d->Reason, LaterWriteReason(k.evidence, ELaterOutcome::Cut)) << k.name;
    }
}

// A pass carved on several threads tells its listener what one thread tells, in the same order: each
// thread's decisions are handed on, on the parser's thread, among the rows as they are taken.
TEST(CarveReport, SeveralCarvingThreadsTellWhatOneTells)
{
    TempDir dir;
    DbBuilder db = DbBuilder::FromSchema(dir.File("Bookmarks.db"), "Bookmarks-ios9.sql", {.pageSize = 1024});
    const std::vector<int64_t> ids = InsertPages(db, 240, 90, 0, 70);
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

// Bookmarks of 1 KiB leaves, a run of them deleted so that SQLite rebalanced the tree (rebuilding a
// page writes its cells anew from its end down; the old cells' bytes below the new content area
// stay), then shorter ones inserted and every second of them deleted again: stale cells whose tail
// the page's cells took since, or a cell written and freed since, whose block header lies among
// their values. With the bookmarks' policy each keeps the columns stored before that write, and its
// reason names the evidence: the bytes the page references now (a cell the page points to begins
// there), or the block header of a cell freed since (its block ends where a cell the page points to
// begins, or at the page's end). A policy that keeps no part of such a row cuts none.
TEST(CarveReport, AStaleCellsReasonNamesTheLaterWritesEvidence)
{
    TempDir dir;
    const std::string path = RebalancedBookmarks(dir);

    for (const bool family : {true, false}) {
        Recorder heard;
        CarveBookmarks(path, &heard, family);
        std::map<pagemodel::EEvidence, int> cut;
        for (const SCarveDecision& d : heard.Seen) {
            if (d.Reading != ECarveReading::Cell || d.Decision != ECarveDecision::Cut) continue;
            ASSERT_TRUE(d.LaterAt > d.Values && d.LaterAt < d.End) << d.Offset << ": among its values";
            const Blob page = dbfile::ReadPage(path, static_cast<uint32_t>(d.Page));
            const std::vector<uint16_t> cells = dbfile::ParsePage(page, static_cast<uint32_t>(d.Page)).cellOffsets;
            const auto pointed = [&](uint32_t at) { return std::find(cells.begin(), cells.end(), at) != cells.end(); };
            if (d.Reason == std::string_view(LaterWriteReason(pagemodel::EEvidence::Referenced, ELaterOutcome::Cut))) {
                EXPECT_TRUE(pointed(d.LaterAt)) << d.Offset;
                ++cut[pagemodel::EEvidence::Referenced];
            } else {
                ASSERT_STREQ(d.Reason, LaterWriteReason(pagemodel::EEvidence::BlockHeader, ELaterOutcome::Cut))
                    << d.Offset;
                const uint32_t blockEnd = d.LaterAt + (uint32_t{page[d.LaterAt + 2]} << 8 | page[d.LaterAt + 3]);
                EXPECT_TRUE(pointed(blockEnd) || blockEnd == page.size()) << d.Offset << ": block to " << blockEnd;
                ++cut[pagemodel::EEvidence::BlockHeader];
            }
        }
        if (family) {
            EXPECT_GT(cut[pagemodel::EEvidence::Referenced], 0);
            EXPECT_GT(cut[pagemodel::EEvidence::BlockHeader], 0);
        } else {
            EXPECT_TRUE(cut.empty());
        }
    }
}

namespace {

struct RefusalRecorder : Recorder {
    // Per decision heard, the refusals told since the one before it.
    std::vector<std::vector<SCarveRefusal>> Before;
    std::vector<SCarveRefusal> Pending;
    void Report(const SCarveDecision& d) override
    {
        Recorder::Report(d);
        Before.push_back(std::move(Pending));
        Pending.clear();
    }
    void Refused(const SCarveRefusal& r) override { Pending.push_back(r); }
};

}  // namespace

// Every reading the carver refuses says why when a listener is attached: a refused decision on a
// free block or a cell comes after a refusal told for its candidate (or for one of its values,
// whose candidate the step that found it does not know), with a reason, on the same page. The
// pages: bookmarks deleted in a run (a rebalance leaves stale cells below the new content), shorter
// ones inserted and deleted again (blocks whose tail a later cell took, block headers among stale
// values); a freed bookmark whose block's end a shorter one took since (freed in turn, or not),
// each carved with the bookmarks' policy and with one that keeps no part of such a row.
TEST(CarveReport, EveryRefusedReadingToldItsReason)
{
    TempDir rebalanced, freed, freedAgain;
    const std::string paths[] = {RebalancedBookmarks(rebalanced), FreedBookmark(freed, true).Path,
                                 FreedBookmark(freedAgain, true, true).Path};

    // A free-block row refused as keeping nothing before a later write: the step that would keep its
    // part names why it kept none (the family's policy keeps no part, or no stored value lies
    // before that write), at the write's first byte.
    const std::set<ERefusal> partBefore = {ERefusal::PolicyKeepsNone, ERefusal::NoTextToCut, ERefusal::CutTextRefused,
                                           ERefusal::NothingKeptBefore};
    auto keptNothing = [](const SCarveDecision& d) {
        if (d.Reading != ECarveReading::FreeBlock) return false;
        for (size_t k = 0; k <= static_cast<size_t>(pagemodel::EEvidence::LeadAcross); ++k)
            if (d.Reason ==
                std::string_view(LaterWriteReason(static_cast<pagemodel::EEvidence>(k), ELaterOutcome::NothingBefore)))
                return true;
        return false;
    };
    int refused = 0;
    std::map<bool, int> nothingKept;
    std::map<ERefusal, int> reasons;
    const std::pair<std::string, bool> runs[] = {{paths[0], true},  {paths[0], false}, {paths[1], true},
                                                 {paths[1], false}, {paths[2], true},  {paths[2], false}};
    for (const auto& [path, family] : runs) {
        RefusalRecorder heard;
        CarveBookmarks(path, &heard, family);
        ASSERT_EQ(heard.Before.size(), heard.Seen.size());
        for (size_t i = 0; i < heard.Seen.size(); ++i) {
            for (const SCarveRefusal& r : heard.Before[i]) {
                EXPECT_NE(r.Why, ERefusal::None);
                ++reasons[r.Why];
            }
            const SCarveDecision& d = heard.Seen[i];
            if (d.Decision != ECarveDecision::Refused) continue;
            ++refused;
            const auto& told = heard.Before[i];
            const bool named = std::any_of(told.begin(), told.end(), [&](const SCarveRefusal& r) {
                return r.Page == d.Page && (r.Candidate == d.Offset || r.Candidate == SCarveRefusal::kNoOffset) &&
                       r.Why != ERefusal::None;
            });
            EXPECT_TRUE(named) << "page " << d.Page << " at " << d.Offset << ": " << d.Reason;
            if (!keptNothing(d)) continue;
            ++nothingKept[family];
            const bool why = std::any_of(told.begin(), told.end(), [&](const SCarveRefusal& r) {
                return r.Page == d.Page && partBefore.count(r.Why) && r.At == d.LaterAt &&
                       (r.Why == ERefusal::PolicyKeepsNone) == !family;
            });
            EXPECT_TRUE(why) << "page " << d.Page << " at " << d.Offset << ": " << d.Reason;
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(reasons.size(), 2u);
    EXPECT_GT(nothingKept[false], 0) << "a policy that keeps no part refuses a row a later write took";
}
