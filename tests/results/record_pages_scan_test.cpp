// The seven pages of the phone's own apps over the scan of a test backup, as the application fills
// them: each shows the backup's records with the deleted ones marked, and saves all of them.

#include <QImageReader>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "NSSalvaneSMSView.h"
#include "ReadCsv.h"
#include "RecordPagesFixture.h"
#include "ResultsTestSupport.h"
#include "SalvanePageFactory.h"
#include "WidgetTestApp.h"

namespace {

using namespace salvane;

// Fills pages from one scanned test backup and checks their counts, the rows of a conversation and
// the files they save. The scan runs once for the suite and is shared through the static Scan;
// each call of Filled makes a new page from it, in the order delegate, loading state, delivery.
// The pages of one test report to the same Reports, so a test that compares counts has to clear it
// between pages, and no page may outlive the fixture.
class RecordPagesScan : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Scan = new recordpages::ScannedBackup;
        // Scan is already assigned here, so its Error can be printed and the teardown deletes it
        // after a failed run too.
        ASSERT_TRUE(Scan->Run()) << Scan->Error;
    }
    static void TearDownTestSuite()
    {
        delete Scan;
        Scan = nullptr;
    }
    std::unique_ptr<NSSalvaneCategoryPage> Filled(long category)
    {
        auto page = MakeSalvanePage(category);
        page->setDelegate(&Reports);
        page->StartUpdateUI();
        page->AddSalvaneFile(Scan->Delivery(category));
        return page;
    }
    static recordpages::ScannedBackup* Scan;
    RecordingDelegate Reports;
};

recordpages::ScannedBackup* RecordPagesScan::Scan = nullptr;

TEST_F(RecordPagesScan, EveryPageCountsItsRecordsAndMarksTheDeletedOnes)
{
    struct Case {
        long Category;
        unsigned long Records, Deleted;
    };
    // These figures describe the test backup and have to follow a change of its records. Where
    // Deleted is 0, the filter must leave the page empty.
    const Case cases[] = {
        {kSMS, 3, 1},       {kCallLog, 3, 1}, {kContact, 3, 1},  {kBookmarks, 3, 1},
        {kReminders, 2, 0}, {kMemo, 2, 0},    {kCalendar, 2, 1},
    };
    for (const Case& c : cases) {
        Reports.Counts.clear();
        auto page = Filled(c.Category);
        const std::vector<std::pair<long, unsigned long>> once = {{c.Category, c.Records}};
        EXPECT_EQ(Reports.Counts, once) << c.Category;
        EXPECT_EQ(page->StatusText(), QString()) << c.Category;
        page->SetShowDeleteFile(true);
        EXPECT_EQ(page->ShownCount(), c.Deleted) << c.Category;
    }
}

TEST_F(RecordPagesScan, TheConversationShowsReceivedSentDeletedAndTimeRows)
{
    auto page = Filled(kSMS);
    // The cast is unchecked: it relies on the factory making an NSSalvaneSMSView for this
    // category.
    auto& sms = static_cast<NSSalvaneSMSView&>(*page);
    // The row is looked up by its number, so the test doesn't depend on the order of the
    // conversations; -1 means not found.
    qsizetype alice = -1;
    for (qsizetype row = 0; row < qsizetype(sms.ShownCount()); ++row)
        if (sms.ShownRecordAt(row).Key == "13800001111") alice = row;
    ASSERT_GE(alice, 0);
    // Selects the conversation whose rows are read below, so it has to come before MessageRows.
    sms.SelectShowInfo(alice);
    QStringList rows;
    for (qsizetype i = 0; i < qsizetype(sms.MessageRows().size()); ++i) {
        const NSSalvaneSMSView::Row r = sms.MessageRow(i);
        // Each row becomes a short code: T, S or R for time, sent or received, then D if deleted.
        // A deleted sent message reads "SD Don't tell...", and a time row is just "T " because its
        // content is left out.
        const char* kind = r.Alignment() == SMSALIGN_TIME ? "T" : r.Alignment() == SMSALIGN_SENT ? "S" : "R";
        rows << QString::fromLatin1(kind) + (r.bDelete() ? "D " : " ") +
                    (r.Alignment() == SMSALIGN_TIME ? QString() : r.Content());
    }
    // Five messages and five time rows.
    EXPECT_EQ(rows.size(), 10) << rows.join(" | ").toStdString();
    EXPECT_TRUE(rows.contains("R Are we still on for dinner tonight?")) << rows.join(" | ").toStdString();
    EXPECT_TRUE(rows.contains("S Yes! 7pm at the usual place.")) << rows.join(" | ").toStdString();
    EXPECT_TRUE(rows.contains("SD Don't tell anyone about the surprise party")) << rows.join(" | ").toStdString();
    EXPECT_EQ(rows.count("T "), 5);
}

TEST_F(RecordPagesScan, EveryPageSavesItsWholeSelection)
{
    QTemporaryDir dir;
    // All seven pages save into the same folder, so the listing below also shows that they don't
    // overwrite one another's files.
    for (long c : {kSMS, kCallLog, kContact, kBookmarks, kReminders, kMemo, kCalendar}) {
        auto page = Filled(c);
        page->AllSelect();
        const SalvaneSaveResult r = page->SalvaneAllSelect(dir.path());
        EXPECT_TRUE(r.ok()) << c;
        EXPECT_FALSE(r.FilesWritten.isEmpty()) << c;
    }
    // The contact with a photo gets its picture beside the contacts file.
    QStringList tree = TreeOf(dir.path());
    const QStringList pictures = tree.filter(QRegularExpression("^Contacts/.*\\.png$"));
    ASSERT_EQ(pictures.size(), 1) << tree.join(", ").toStdString();
    EXPECT_TRUE(pictures[0].contains("13800001111")) << pictures[0].toStdString();
    // The format is empty when the file can't be read as an image, so this tests more than the
    // suffix.
    EXPECT_EQ(QImageReader(dir.filePath(pictures[0])).format(), "png");
    // Only part of the picture's name is checked, so it is taken out before the exact comparison.
    tree.removeAll(pictures[0]);
    // Folders are listed as well as files, and the joined string makes the order count.
    EXPECT_EQ(tree.join(", "),
              "Bookmarks.csv, Calendar.csv, Call history.csv, Contacts, Contacts/Contacts.csv, Messages, "
              "Messages/10086.csv, Messages/13800001111.csv, Messages/someone@example.com.csv, "
              "Notes.csv, Reminders.csv");
    const QByteArray alice = ReadAll(dir.filePath("Messages/13800001111.csv"));
    std::string error;
    const std::vector<QStringList> rows = ReadCsv(alice, error);
    EXPECT_EQ(error, "");
    // Line breaks inside a quoted field don't start a new row, so the long message still counts as
    // one.
    ASSERT_EQ(rows.size(), 6u);  // the header and five messages
    // The long message keeps its line breaks as they were.
    const QString address = "Here is the address for Saturday:\n221B Baker Street, second floor,\r\nthe door on the "
                            "left. Ring twice and wait, the bell is slow.";
    // Column 5, counted from 0, holds the message text; value() gives an empty string for a
    // shorter row. The expected text mixes \n and \r\n, so a save that unified them would fail.
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const QStringList& row) { return row.value(5) == address; }))
        << alice.toStdString();
    // Compared as raw bytes: a text without a comma stands unquoted, while the bookmark fields
    // below, which hold commas, are quoted.
    EXPECT_TRUE(alice.contains(",Sent,Deleted,Don't tell anyone about the surprise party\n")) << alice.toStdString();
    EXPECT_TRUE(
        ReadAll(dir.filePath("Bookmarks.csv")).contains("\"Search, with a comma\",\"https://search.example/?q=a,b\""));
}

}  // namespace
