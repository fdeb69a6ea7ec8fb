// The call-history page: lengths of any size, the kind in the same words on screen and in the
// file, the saved file, and selecting every call.

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>

#include "NSLanguageText.h"
#include "NSSalvaneCallLogView.h"
#include "ResultsTestSupport.h"
#include "SalvaneRecordTexts.h"
#include "WidgetTestApp.h"

namespace {

// Makes one record for the tests below. The time is in seconds since 1970 and 0 means no date, the
// length is in seconds, and type 1 reads as "Outgoing" and type 0 as "Incoming".
NSCallLogData Call(const QString& name, const QString& phone, qint64 time, qint64 length, qint32 type,
                   bool deleted = false)
{
    NSCallLogData c;
    c.Name = name;
    c.Phone = phone;
    c.lDataTime = time;
    c.lDuration = length;
    c.nType = type;
    c.bDelete = deleted;
    return c;
}

TEST(CallLogPage, LengthsOfAnySizeWithoutLooping)
{
    struct Case {
        qint64 Seconds;
        const char* Text;
    };
    // The hours field grows past two digits instead of wrapping into days: 360000 / 3600 gives 100
    // hours. INT64_MAX leaves 1807 seconds after its whole hours, which is 30:07. Negative
    // lengths, down to INT64_MIN, read as zero.
    const Case cases[] = {
        {0, "00:00:00"},     {59, "00:00:59"},        {60, "00:01:00"},
        {125, "00:02:05"},   {3599, "00:59:59"},      {3600, "01:00:00"},
        {86400, "24:00:00"}, {360000, "100:00:00"},   {INT64_MAX, "2562047788015215:30:07"},
        {-5, "00:00:00"},    {INT64_MIN, "00:00:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(CallDurationText(c.Seconds), c.Text) << c.Seconds;
}

// Qt takes a plain function as message handler, so Catch can reach its list only through globals.
QtMessageHandler gPrevious = nullptr;
QStringList gWarnings;
void Catch(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    // Other kinds of message are dropped while Catch is installed; nothing is passed on to the
    // previous handler.
    if (type == QtWarningMsg) gWarnings << text;
}

TEST(CallLogPage, ANegativeLengthShowsZeroAndIsLogged)
{
    NSSalvaneCallLogView page;
    page.StartUpdateUI();
    gWarnings.clear();
    gPrevious = qInstallMessageHandler(Catch);
    // Only one of the two lengths is negative, so the warning has to speak of 1 calls, not 2.
    page.AddSalvaneFile(QList<NSCallLogData>{Call("a", "1", 1462107845, -5, 0), Call("b", "2", 1462107845, 5, 0)});
    // The old handler goes back before the checks, because a failed ASSERT leaves the test at once
    // and would leave Catch installed for later tests.
    qInstallMessageHandler(gPrevious);
    ASSERT_EQ(gWarnings.size(), 1);
    EXPECT_TRUE(gWarnings[0].contains("1 calls")) << gWarnings[0].toStdString();
    EXPECT_EQ(NSSalvaneCallLogView::RowTexts(page.Records()[0])[4], "00:00:00");
}

TEST(CallLogPage, TheKindReadsTheSameOnScreenAndInTheFileInEveryEdition)
{
    for (qint64 edition : {0, 1, 2}) {
        // The edition outlives the test, which is why it is set back to 0 after the loop.
        SetTestEdition(edition);
        const NSCallLogData received = Call("", "1", 0, 0, 0);
        const NSCallLogData placed = Call("", "1", 0, 0, 1);
        EXPECT_EQ(NSSalvaneCallLogView::RowTexts(received)[3], NSSalvaneCallLogView::CsvRow(received)[3]) << edition;
        EXPECT_EQ(NSSalvaneCallLogView::RowTexts(placed)[3], NSSalvaneCallLogView::CsvRow(placed)[3]) << edition;
        // Without this check the two comparisons above would also pass if both kinds had the same
        // word.
        EXPECT_NE(NSSalvaneCallLogView::RowTexts(received)[3], NSSalvaneCallLogView::RowTexts(placed)[3]) << edition;
    }
    SetTestEdition(0);
    EXPECT_EQ(NSSalvaneCallLogView::RowTexts(Call("", "1", 0, 0, 1))[3], "Outgoing");
    EXPECT_EQ(NSSalvaneCallLogView::RowTexts(Call("", "1", 0, 0, 0))[3], "Incoming");
}

// A call without caller ID has no number: its row and its line in the file say "Unknown" in the
// edition's words, as for a call without a name.
TEST(CallLogPage, ACallWithoutNumberOrNameReadsUnknownInEveryEdition)
{
    for (qint64 edition : {0, 1, 2}) {
        SetTestEdition(edition);
        const QString unknown = NSLanguageText::TitleText("Unknown");
        // An empty word would let the comparisons below pass with blank cells.
        ASSERT_FALSE(unknown.isEmpty()) << edition;
        const NSCallLogData withheld = Call("", "", 1462107845, 5, 0, true);
        for (const QStringList& texts :
             {NSSalvaneCallLogView::RowTexts(withheld), NSSalvaneCallLogView::CsvRow(withheld)}) {
            EXPECT_EQ(texts[0], unknown) << edition;
            EXPECT_EQ(texts[1], unknown) << edition;
        }
        // The fallback works field by field: a known name stays and only the missing number is
        // replaced.
        const QStringList named = NSSalvaneCallLogView::RowTexts(Call("Otto", "", 0, 0, 0));
        EXPECT_EQ(named.mid(0, 2), QStringList({"Otto", unknown})) << edition;
    }
    // Shows that edition 1 really has a word of its own; otherwise the loop would pass even if
    // TitleText just gave its key back.
    SetTestEdition(1);
    EXPECT_NE(NSLanguageText::TitleText("Unknown"), "Unknown");
    SetTestEdition(0);
}

TEST(CallLogPage, GoldenFileInTheOrderOfTicking)
{
    FixedTimeZone zone("UTC0");
    NSSalvaneCallLogView page;
    page.StartUpdateUI();
    // 1462060800 is 2016-05-01 00:00:00 UTC, so the second call falls at 15:30:00. The first lies
    // 47045 seconds after that midnight, which is 13:04:05. Bob's time of 0 becomes an empty field
    // in the file.
    page.AddSalvaneFile(QList<NSCallLogData>{Call("Smith, John", "+86 138 0000 1111", 1462107845, 62, 1),
                                             Call("", "10086", 1462060800 + 15 * 3600 + 30 * 60, 360000, 0, true),
                                             Call("Bob", "", 0, 5, 0)});
    EXPECT_EQ(NSSalvaneCallLogView::RowTexts(page.Records()[1]),
              QStringList({"Unknown", "10086", "2016-05-01 15:30:00", "Incoming", "100:00:00"}));
    // Ticked as 1, 0, 2 on purpose: the saved rows must follow this order, not the order of
    // loading.
    page.SetShownSelected(1, true);
    page.SetShownSelected(0, true);
    page.SetShownSelected(2, true);
    QTemporaryDir dir;
    const SalvaneSaveResult r = page.SalvaneAllSelect(dir.path());
    ASSERT_TRUE(r.ok());
    const QString file = dir.filePath("Call history.csv");
    EXPECT_EQ(r.FilesWritten, QStringList{file});
    EXPECT_EQ(ReadAll(file), "Name,Number,Time,Type,Duration,Status\n"
                             "Unknown,10086,2016-05-01 15:30:00,Incoming,100:00:00,Deleted\n"
                             "\"Smith, John\",+86 138 0000 1111,2016-05-01 13:04:05,Outgoing,00:01:02,Not deleted\n"
                             "Bob,Unknown,,Incoming,00:00:05,Not deleted\n");
}

TEST(CallLogPage, AllSelectTakesEveryCallAndThePageBoxTheShownOnes)
{
    NSSalvaneCallLogView page;
    RecordingDelegate reports;
    page.setDelegate(&reports);
    page.StartUpdateUI();
    page.AddSalvaneFile(QList<NSCallLogData>{Call("Ann", "138", 1, 1, 0), Call("Ben", "139", 1, 1, 0, true),
                                             Call("Cy", "1380", 1, 1, 0)});
    page.SearchKey(QStringLiteral("138"));
    page.SetShowDeleteFile(true);  // no deleted call matches: nothing shown
    EXPECT_EQ(page.ShownCount(), 0u);
    // Selects all three records although the search and the filter leave no row on screen.
    page.AllSelect();
    EXPECT_EQ(page.SelectedRecords(), (std::vector<qsizetype>{0, 1, 2}));
    // The search for 138 is still in force, so records 0 and 2 are shown; ticking the page box
    // then drops record 1 from the selection.
    page.SetShowDeleteFile(false);
    page.AllSelectButtonEvent(true);
    EXPECT_EQ(page.SelectedRecords(), (std::vector<qsizetype>{0, 2}));
    // One report is expected for the whole sequence, for category 6 with false; a second one would
    // fail the test.
    const std::vector<std::pair<long, bool>> once = {{6, false}};
    EXPECT_EQ(reports.Selections, once);
}

}  // namespace
