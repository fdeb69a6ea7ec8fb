// The media pages: day keys and their order, grouping, header texts, search, and the selection by
// file, by day, by the page's box and by the results page, across one grid or two.

#include <gtest/gtest.h>

#include "MediaTestSupport.h"
#include "NSLanguageText.h"
#include "NSSalvaneMediaPage.h"
#include "results/SalvaneCategory.h"
#include "results/SalvanePageFactory.h"

#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace {

using mediatest::Reports;
using mediatest::StoredFiles;

TEST(MediaDays, DayKeysSortNewestFirstAcrossYearsWithTheUnknownDayLast)
{
    struct Case {
        const char* A;
        const char* B;
        bool ABefore;
    };
    // The order must be strict, as a sort requires: equal keys, two empty ones included, give
    // false both ways. The empty key needs its own rule, because as plain text it is less than any
    // date and newest first would put it last by chance of spelling, not by meaning.
    const Case cases[] = {
        {"2017-01-01", "2016-12-31", true},  // January of the next year before December
        {"2016-12-31", "2017-01-01", false},
        {"2016-05-02", "2016-05-01", true},
        {"2016-05-01", "2016-05-01", false},  // equal keys: neither first
        {"2016-05-01", "", true},             // the unknown day last
        {"", "1970-01-01", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DayKeyBefore(QString::fromLatin1(c.A), QString::fromLatin1(c.B)), c.ABefore) << c.A << " / " << c.B;
    }
}

TEST(MediaDays, ARecordIsCopiedWithoutMarkOrThumbnailAndKeyedByItsLocalDay)
{
    NSDeletedFile f;
    f.FileName = "000001.jpg";
    f.Suffix = "*.jpg;";
    // Set so that the false mark in the copy shows that From drops it and does not carry it over.
    f.DeleteMark = true;
    f.mtime = f.atime = f.ctime = QDateTime(QDate(2016, 12, 31), QTime(0, 0));
    const NSFileData d = NSFileData::From(f);
    EXPECT_FALSE(d.DeleteMark);
    EXPECT_TRUE(d.thumbnail.isNull());
    EXPECT_EQ(d.Suffix, "*.jpg;");
    EXPECT_EQ(getTimeKey(d), "2016-12-31");
    // The other two times stay valid, so the empty key shows that the day comes from mtime with no
    // fallback to them.
    f.mtime = QDateTime();
    EXPECT_EQ(getTimeKey(NSFileData::From(f)), QString());
}

TEST(MediaDays, GroupingKeepsArrivalOrderInADayAndShowsTheUnknownDayLast)
{
    StoredFiles backup;
    // The days are interleaved and the undated file sits in the middle, so neither the order of
    // the days nor the place of the unknown day can come from arrival order.
    const QList<NSDeletedFile> files = {
        backup.Add("a.jpg", "a", QDate(2016, 12, 31)), backup.Add("b.jpg", "b", QDate()),
        backup.Add("c.jpg", "c", QDate(2017, 1, 1)),   backup.Add("d.jpg", "d", QDate(2016, 12, 31)),
        backup.Add("e.jpg", "e", QDate(2017, 1, 1)),
    };
    MediaDayList list;
    list.Load(files);
    // The keys of days 0 to 2 are read next, so a wrong count must stop the test here.
    ASSERT_EQ(list.ShownDayCount(), 3);
    const QStringList keys = {list.ShownDayKey(0), list.ShownDayKey(1), list.ShownDayKey(2)};
    EXPECT_EQ(keys, (QStringList{"2017-01-01", "2016-12-31", ""}));
    // A shown place is turned into a record number by ShownFile, and File then takes that number.
    // The two kinds of index differ: day 0, item 1 is e.jpg, the fifth record.
    auto names = [&](qsizetype day) {
        QStringList out;
        for (qsizetype i = 0; i < list.ShownDaySize(day); ++i) out << list.File(list.ShownFile(day, i)).FileName;
        return out;
    };
    EXPECT_EQ(names(0), (QStringList{"c.jpg", "e.jpg"}));
    EXPECT_EQ(names(1), (QStringList{"a.jpg", "d.jpg"}));
    EXPECT_EQ(names(2), (QStringList{"b.jpg"}));
    EXPECT_EQ(list.Count(), 5);
}

class MediaPageTest : public ::testing::Test {
protected:
    // The delegate is set before the delivery so that the count report it causes is recorded in
    // Sent.
    void Deliver(NSSalvaneMediaPage& page, const SalvaneDelivery& d)
    {
        page.setDelegate(&Sent);
        page.StartUpdateUI();
        page.AddSalvaneFile(d);
    }
    StoredFiles Backup;
    // The fixture outlives the page a test makes in its body, so the page's delegate stays valid
    // as long as the page does. Reports pile up here until a test clears them.
    Reports Sent;
};

TEST_F(MediaPageTest, HeaderTextCountsOnlyTheMatchesDuringASearch)
{
    NSSalvanePhotoView page;
    Deliver(page, QList<NSDeletedFile>{Backup.Add("IMG_0001.JPG", "1"), Backup.Add("img_0002.png", "2"),
                                       Backup.Add("other.gif", "3"), Backup.Add("x.jpg", "4", QDate())});
    EXPECT_EQ(page.HeaderText(0, 0), "2016-05-01 (3)");
    EXPECT_EQ(page.HeaderText(0, 1), NSLanguageText::TitleText("UnknownDay") + " (1)");
    // The key is kept in lower case and matched without regard to case, so it finds both
    // IMG_0001.JPG and img_0002.png. x.jpg does not match, and its day, left without files, goes
    // from the grid.
    page.SearchKey("IMG");
    EXPECT_EQ(page.GetSearchKey(), "img");
    ASSERT_EQ(page.Grid(0).ShownDayCount(), 1);
    EXPECT_EQ(page.HeaderText(0, 0), "2016-05-01 (2)");
    EXPECT_EQ(page.ShownCount(), 2u);
    page.SearchKey("nothing");
    EXPECT_EQ(page.Grid(0).ShownDayCount(), 0);
    EXPECT_EQ(page.StatusText(), QString());  // a search without a match shows an empty grid
    page.SearchKey("");
    EXPECT_EQ(page.ShownCount(), 4u);
}

TEST_F(MediaPageTest, EmptyDeliveryCountsZeroAndSaysNothingFound)
{
    NSSalvaneVideoView page;
    Deliver(page, QList<NSDeletedFile>{});
    // An empty result is still reported, once and with zero, so the receiver learns that the page
    // is done.
    EXPECT_EQ(Sent.Counts, (std::vector<std::pair<long, unsigned long>>{{salvane::kVideo, 0}}));
    EXPECT_EQ(page.StatusText(), NSLanguageText::TitleText("ScanNotData"));
}

// Selection, one step at a time, on a photo page of two days (2 + 1 files) and one file of an
// unknown day: after each step, the days' boxes, the page's box and the reports sent so far.
TEST_F(MediaPageTest, SelectionTable)
{
    NSSalvanePhotoView page;
    Deliver(page, QList<NSDeletedFile>{
                      Backup.Add("a1.jpg", "a1", QDate(2016, 5, 2)), Backup.Add("a2.jpg", "a2", QDate(2016, 5, 2)),
                      Backup.Add("b1.jpg", "b1", QDate(2016, 5, 1)), Backup.Add("u1.jpg", "u1", QDate())});
    // Records by delivery order: 0 a1, 1 a2, 2 b1, 3 u1. Shown days: 0 (a1, a2), 1 (b1), 2 (u1).
    struct Step {
        const char* What;
        // The actions hold the page by reference and change it in place.
        std::function<void()> Do;
        std::vector<bool> DayBoxes;
        bool PageBox;
        std::vector<bool> Reported;  // ViewisAllSelect values sent by this step
    };
    // The steps build on one another: a row starts from the state the row before it left, so
    // moving or adding one changes what later rows must expect. A click that changes nothing sends
    // no report. The page's own box reports, while AllSelect and ClearSelect, called by the
    // results page, do not report back to it.
    const std::vector<Step> steps = {
        {"tick a1", [&] { page.SetFileSelected(0, 0, true); }, {false, false, false}, false, {false}},
        {"tick a1 again: nothing", [&] { page.SetFileSelected(0, 0, true); }, {false, false, false}, false, {}},
        {"tick a2, the day's last file, ticks its header",
         [&] { page.SetFileSelected(0, 1, true); },
         {true, false, false},
         false,
         {false}},
        {"untick a1 unticks the header",
         [&] { page.SetFileSelected(0, 0, false); },
         {false, false, false},
         false,
         {false}},
        {"tick day 0 with a2 already selected",
         [&] { page.SetDaySelected(0, 0, true); },
         {true, false, false},
         false,
         {false}},
        {"tick day 1 and the unknown day: all selected",
         [&] {
             // Days are given by shown place, files by record number: here 1 is the day of b1,
             // while in the next step file 2 is b1. The first call reports false because u1 is
             // still open, the second true.
             page.SetDaySelected(0, 1, true);
             page.SetDaySelected(0, 2, true);
         },
         {true, true, true},
         true,
         {false, true}},
        {"untick b1", [&] { page.SetFileSelected(0, 2, false); }, {true, false, true}, false, {false}},
        {"page box off", [&] { page.AllSelectButtonEvent(false); }, {false, false, false}, false, {false}},
        {"results page selects all: no report", [&] { page.AllSelect(); }, {true, true, true}, true, {}},
        {"results page clears: no report", [&] { page.ClearSelect(); }, {false, false, false}, false, {}},
    };
    for (const Step& s : steps) {
        // Cleared before the step, so that what is compared below was sent by this step alone.
        Sent.Selections.clear();
        s.Do();
        std::vector<bool> boxes;
        for (qsizetype d = 0; d < page.Grid(0).ShownDayCount(); ++d) boxes.push_back(page.DayAllSelected(0, d));
        EXPECT_EQ(boxes, s.DayBoxes) << s.What;
        EXPECT_EQ(page.AllSelectButtonState(), s.PageBox) << s.What;
        std::vector<bool> reported;
        for (const auto& [category, all] : Sent.Selections) {
            EXPECT_EQ(category, salvane::kPhoto);
            reported.push_back(all);
        }
        EXPECT_EQ(reported, s.Reported) << s.What;
    }
    // The one count came from the delivery; changing the selection sends no further counts.
    EXPECT_EQ(Sent.Counts.size(), 1u);
}

TEST_F(MediaPageTest, SelectAllDuringASearchTakesHiddenFilesWhileADayBoxTakesOnlyTheMatches)
{
    NSSalvanePhotoView page;
    Deliver(page,
            QList<NSDeletedFile>{Backup.Add("cat.jpg", "1"), Backup.Add("dog.jpg", "2"), Backup.Add("cat2.jpg", "3")});
    // Shows records 0 and 2 and hides record 1, the dog.
    page.SearchKey("cat");
    page.SetDaySelected(0, 0, true);
    EXPECT_EQ(page.Grid(0).SelectedCount(), 2);
    EXPECT_FALSE(page.Grid(0).IsSelected(1));
    // The report speaks for the whole category, and two of three files are selected, so it is
    // false. The page's box below looks at the shown files and is ticked at the same moment.
    EXPECT_EQ(Sent.Selections.back(), (std::pair<long, bool>{salvane::kPhoto, false}));
    EXPECT_TRUE(page.DayAllSelected(0, 0));
    EXPECT_TRUE(page.AllSelectButtonState());  // every shown file
    page.ClearSelect();
    page.AllSelect();
    EXPECT_EQ(page.Grid(0).SelectedCount(), 3);  // the hidden dog too
    page.SearchKey("");
    EXPECT_TRUE(page.DayAllSelected(0, 0));
    // AllSelect sent no report, so the dog is unticked and ticked again to bring one about with
    // the full selection in place.
    page.SetFileSelected(0, 1, false);
    page.SetFileSelected(0, 1, true);
    EXPECT_EQ(Sent.Selections.back(), (std::pair<long, bool>{salvane::kPhoto, true}));
}

TEST_F(MediaPageTest, AttachmentPageCountsAndSelectsAcrossBothGrids)
{
    NSSalvaneAttachmentView page(salvane::kWXAttachment);
    // The same day in both grids.
    Deliver(page, SalvaneAttachments{{Backup.Add("p1.jpg", "p"), Backup.Add("p2.jpg", "p", QDate(2016, 4, 1))},
                                     {Backup.Add("v1.mp4", "v"), Backup.Add("a1.aud", "a")}});
    // One report for the page, with the files of both grids added up: 2 + 2.
    EXPECT_EQ(Sent.Counts, (std::vector<std::pair<long, unsigned long>>{{salvane::kWXAttachment, 4}}));
    EXPECT_EQ(page.GridCount(), 2);
    EXPECT_EQ(page.SegmentKey(0), "AttachmentPhoto");
    EXPECT_EQ(page.SegmentKey(1), "AttachmentVideo");
    // Every day header of the picture grid: not everything, the media grid still has files.
    page.SetDaySelected(0, 0, true);
    // This completes the picture grid, which has two days.
    page.SetDaySelected(0, 1, true);
    EXPECT_EQ(Sent.Selections.back(), (std::pair<long, bool>{salvane::kWXAttachment, false}));
    page.ClearSelect();
    // A header of the media grid selects media only, although the picture grid has that day.
    page.SelectTabViewEvent(1);
    EXPECT_EQ(page.CurrentGrid(), 1);
    // Day numbers belong to a grid. Day 0 here is 2016-05-01, which is also a day of the picture
    // grid, yet two files become selected and both are media.
    page.SetDaySelected(1, 0, true);
    EXPECT_EQ(page.Grid(0).SelectedCount(), 0);
    EXPECT_EQ(page.Grid(1).SelectedCount(), 2);
    // With the media grid already full, these two days bring the selection to four of four, and
    // the last report turns true.
    page.SetDaySelected(0, 0, true);
    page.SetDaySelected(0, 1, true);
    EXPECT_EQ(Sent.Selections.back(), (std::pair<long, bool>{salvane::kWXAttachment, true}));
    // A search that only media names match leaves the picture grid without days.
    page.SearchKey(".aud");
    EXPECT_EQ(page.Grid(0).ShownDayCount(), 0);
    EXPECT_EQ(page.Grid(1).ShownCount(), 1);
    EXPECT_EQ(page.CurrentGrid(), 1);  // the search keeps the tab
}

TEST_F(MediaPageTest, AttachmentPageWithOnlyVoiceSelectsAllAndTheEmptyGridSaysNothingFound)
{
    NSSalvaneAttachmentView page(salvane::kSMSAttachment);
    Deliver(page, SalvaneAttachments{{}, {Backup.Add("000001.amr", "a"), Backup.Add("000002.amr", "b")}});
    // The page has files, so its own status is empty; a grid without files has a text of its own.
    EXPECT_EQ(page.StatusText(), QString());
    EXPECT_EQ(page.GridStatusText(0), NSLanguageText::TitleText("ScanNotData"));
    EXPECT_EQ(page.GridStatusText(1), QString());
    // The empty picture grid must not keep the page from counting as selected.
    page.AllSelect();
    EXPECT_TRUE(page.Grid(1).AllSelected());
    EXPECT_TRUE(page.isSelectData());
}

TEST_F(MediaPageTest, ThePageTableMakesEachMediaPageAndEachSavesIntoItsOwnFolder)
{
    struct Case {
        long Category;
        // Handed to the text table as written, so the spelling must match the table's key.
        const char* Key;
    };
    for (const Case& c :
         {Case{salvane::kPhoto, "Photo"}, Case{salvane::kVideo, "Video"}, Case{salvane::kMusic, "Music"},
          Case{salvane::kSMSAttachment, "SMSAppttachment"}, Case{salvane::kMemoAttachment, "MemoAppttachment"},
          Case{salvane::kWXAttachment, "WXAppttachment"}}) {
        EXPECT_FALSE(IsPlaceholderCategory(c.Category)) << c.Category;
        std::unique_ptr<NSSalvaneCategoryPage> made = MakeSalvanePage(c.Category);
        // The factory returns the base class. The cast gives a plain view of it, and made keeps
        // the ownership.
        auto* page = dynamic_cast<NSSalvaneMediaPage*>(made.get());
        ASSERT_NE(page, nullptr) << c.Category;
        EXPECT_EQ(page->Category(), c.Category);
        EXPECT_FALSE(page->HasShowDeleteFile());
        const NSDeletedFile f = Backup.Add("000001.jpg", "picture");
        // The delivery must have the form the page takes: a plain list for one grid, a pair of
        // lists for two.
        if (page->GridCount() == 1) {
            Deliver(*page, QList<NSDeletedFile>{f});
        } else {
            Deliver(*page, SalvaneAttachments{{f}, {}});
        }
        page->AllSelect();
        // A new folder for each category, so a file saved by an earlier page cannot stand in for
        // this one's.
        QTemporaryDir target;
        // SaveSelection returns a function, which is then called with the target folder.
        const SalvaneSaveResult result = page->SaveSelection()(target.path());
        EXPECT_TRUE(result.ok());
        const QString folder = NSLanguageText::SavePCData(c.Key);
        // With an empty folder text the path below would no longer show that the page has a folder
        // of its own.
        ASSERT_FALSE(folder.isEmpty());
        EXPECT_EQ(result.FilesWritten, QStringList{target.path() + "/" + folder + "/000001.jpg"}) << c.Key;
    }
}

}  // namespace
