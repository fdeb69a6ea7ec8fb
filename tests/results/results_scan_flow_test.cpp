// The whole road of the results page over a test backup, with the application's own scan
// controller and scan bridge: start the scan, follow its progress to the end, see the categories
// with their counts, select everything and save it.

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "BackupBuilder.h"
#include "BackupScanRoad.h"
#include "NSLanguageText.h"
#include "NSSalvaneView.h"
#include "PhoneAppSamples.h"
#include "QtWait.h"
#include "ResultsPageFakes.h"
#include "ResultsTestSupport.h"
#include "SalvaneCategory.h"

namespace {

using namespace salvane;

TEST(ResultsScanFlow, AScanOfABackupFillsTheListWithCountsAndItsSelectionIsSaved)
{
    BackupBuilder backup(14);
    phoneapps::AddContactsBookmarkAndPhotos(backup, {"Kept, with a comma", "https://kept.example/a,b"});
    ASSERT_TRUE(backup.Write()) << backup.LastError();
    const TreeSnapshot before = SnapshotTree(backup.Folder());
    BackupScanRoad road(backup);
    ASSERT_TRUE(road.Loaded);
    NSSalvaneView page(road.Control);
    page.StartScan(road.Info, SelectionOf({kContact, kBookmarks, kPhoto}));
    EXPECT_EQ(page.StatusPage().ProductText(), "iPhone 11");
    EXPECT_EQ(page.Look().State, ScanState::Running);

    ASSERT_TRUE(WaitUntil([&] { return page.Look().State == ScanState::Complete; }, 20000));
    EXPECT_EQ(page.Look().Value, 100);
    EXPECT_TRUE(page.StatusPage().isScanComplete());
    EXPECT_FALSE(page.ProgressTimerActive());

    auto count = [&](long c) {
        const auto& list = page.TypeList();
        return list.data(list.index(list.RowOf(c)), SalvaneTypeListModel::CountTextRole).toString();
    };
    EXPECT_EQ(count(kContact), "3");
    EXPECT_EQ(count(kBookmarks), "1");
    EXPECT_EQ(count(kPhoto), "2");
    page.SwitchThumbnailPreviewView(kContact);
    page.SelectShowDeleteEvent(true);
    EXPECT_EQ(page.Page(kContact)->ShownCount(), 1u);

    page.AllSelectDeviceNameEvent(true);
    QTemporaryDir target;
    ASSERT_TRUE(page.SalvnaeAllDataEvent());
    ASSERT_TRUE(page.SaveRecoveryFile(target.path()));
    QSignalSpy messages(&page, &NSSalvaneView::Message);
    ASSERT_TRUE(WaitUntil([&] { return !page.IsSaving(); }, 20000));
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages[0][0].value<SalvaneMessage>().kind, SalvaneMessage::Open);
    const QStringList files = TreeOf(target.path());
    EXPECT_EQ(files.size(), 6) << files.join(", ").toStdString();
    // The contacts file lies in the contacts folder.
    const QString contacts = NSLanguageText::SavePCData("Contact");
    EXPECT_TRUE(files.contains(contacts + "/" + contacts + ".csv")) << files.join(", ").toStdString();
    // The photos are copied as stored into their folder.
    const QString photos = NSLanguageText::SavePCData("Photo");
    QStringList photoBytes;
    for (const QString& name : QDir(target.filePath(photos)).entryList(QDir::Files, QDir::Name)) {
        photoBytes << QString::fromUtf8(ReadAll(target.filePath(photos + "/" + name)));
    }
    photoBytes.sort();
    EXPECT_EQ(photoBytes, (QStringList{"first", "second"}));
    const QByteArray bookmarks = ReadAll(target.filePath(NSLanguageText::SavePCData("Bookmarks") + ".csv"));
    EXPECT_TRUE(bookmarks.contains("\"https://kept.example/a,b\"")) << bookmarks.toStdString();

    // The backup is as it was.
    EXPECT_TRUE(SnapshotTree(backup.Folder()) == before);
    page.BackHome();
    EXPECT_EQ(page.TypeList().rowCount(), 0);
}

}  // namespace
