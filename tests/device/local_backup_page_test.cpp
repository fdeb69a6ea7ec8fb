// The local-backup page without widgets: the listing of a backup folder (both manifest kinds, a
// copy with Info.plist only, a folder that is no backup), the rows the table shows, a folder
// chosen by hand, and the start handed on.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>

#include <vector>

#include "BackUpFolder.h"
#include "BackupBuilder.h"
#include "DeviceFakes.h"
#include "LocalBackUpLogic.h"

using namespace devtest;

namespace {

struct StartRecorder final : NSiTunesViewDelegate {
    void iTunesStartScanEvent(const DeviceInfoPtr& backup, const CategorySelection& selection) override
    {
        Backups.push_back(backup);
        Selections.push_back(selection);
    }
    std::vector<DeviceInfoPtr> Backups;
    std::vector<CategorySelection> Selections;
};

// A backup written by the builder into folder; name and serial tell it apart.
void MakeBackup(const QString& folder, int ios, const std::string& name, const std::string& serial)
{
    BackupBuilder builder(ios, folder.toStdString());
    builder.Device().DeviceName = name;
    builder.Device().SerialNumber = serial;
    builder.Device().Date = 1650000000;
    ASSERT_TRUE(builder.Write()) << builder.LastError();
}

QString Local(qint64 unixSeconds)
{
    return QDateTime::fromSecsSinceEpoch(unixSeconds).toLocalTime().toString("yyyy-MM-dd HH:mm:ss");
}

}  // namespace

TEST(LocalBackUpPage, ListsBackupsOfBothKindsAndSkipsOtherFolders)
{
    QTemporaryDir dir;
    const QString root = dir.path() + "/MobileSync/Backup";
    MakeBackup(root + "/a-new", 14, "New Phone", "SN-NEW");
    MakeBackup(root + "/b-old", 9, "Old Phone", "SN-OLD");
    MakeBackup(root + "/c-info-only", 14, "Copied Phone", "SN-COPY");
    ASSERT_TRUE(QFile::remove(root + "/c-info-only/Manifest.plist"));
    ASSERT_TRUE(QDir().mkpath(root + "/d-not-a-backup/sub"));
    ASSERT_TRUE(WriteFile(root + "/d-not-a-backup/notes.txt", "hello"));
    ASSERT_TRUE(WriteFile(root + "/e-a-file", "not a folder"));

    LogCatcher log;
    LocalBackUpLogic page(root);
    page.LoadData();
    LocalBackUpTableModel& rows = page.Model();
    ASSERT_EQ(rows.rowCount(), 3);
    EXPECT_EQ(rows.columnCount(), 4);

    const struct {
        const char* Name;
        const char* Serial;
        const char* Folder;
        const char* Version;
    } expected[] = {
        {"New Phone", "SN-NEW", "a-new", "14.1"},
        {"Old Phone", "SN-OLD", "b-old", "9.3.5"},
        {"Copied Phone", "SN-COPY", "c-info-only", "14.1"},
    };
    for (int row = 0; row < 3; ++row) {
        const auto& e = expected[row];
        EXPECT_EQ(rows.data(rows.index(row, LocalBackUpTableModel::Name)).toString(), e.Name);
        EXPECT_EQ(rows.data(rows.index(row, LocalBackUpTableModel::Date)).toString(), Local(1650000000)) << e.Name;
        EXPECT_EQ(rows.data(rows.index(row, LocalBackUpTableModel::Serial)).toString(), e.Serial);
        EXPECT_FALSE(rows.data(rows.index(row, LocalBackUpTableModel::State)).isValid()) << "the button's column";
        EXPECT_EQ(rows.data(rows.index(row, LocalBackUpTableModel::Name), Qt::ToolTipRole).toString(),
                  QString("iPhone12,1 · iOS ") + e.Version);
        const DeviceInfoPtr backup = rows.BackUpAt(row);
        ASSERT_NE(backup, nullptr);
        EXPECT_EQ(backup->getIdentifyNumber(), e.Folder) << "analysed under its own folder name";
        EXPECT_EQ(backup->GetBackUpPath(), root);
        EXPECT_EQ(backup->getSysVersion(), e.Version);
    }
    EXPECT_FALSE(rows.index(3, 0).isValid());
    EXPECT_EQ(rows.BackUpAt(3), nullptr);
    EXPECT_EQ(log.Count("已跳过"), 1) << "one line for the one folder that is no backup";
    EXPECT_TRUE(log.Has("已跳过:" + root + "/d-not-a-backup"));

    // A missing root: no rows.
    LocalBackUpLogic missing(dir.path() + "/none");
    missing.LoadData();
    EXPECT_EQ(missing.Model().rowCount(), 0);
}

TEST(LocalBackUpPage, ChosenFolderRule)
{
    QTemporaryDir dir;
    const QString udid = "00008030001a2b3c4d5e6f7081920a1b2c3d4e5f";  // the builder's identifier
    MakeBackup(dir.path() + "/Disk/Backups/" + udid, 14, "Phone", "SN");
    MakeBackup(dir.path() + "/Disk/Backups/" + udid + "-20240101", 9, "Phone", "SN");
    MakeBackup(dir.path() + "/Info only", 14, "Phone", "SN");
    QFile::remove(dir.path() + "/Info only/Manifest.plist");
    QDir().mkpath(dir.path() + "/Empty");
    WriteFile(dir.path() + "/file.txt", "x");

    const struct {
        QString Chosen;
        bool Taken;
        QString Parent;
        QString Id;
    } cases[] = {
        {dir.path() + "/Disk/Backups/" + udid, true, dir.path() + "/Disk/Backups", udid},
        {dir.path() + "/Disk/Backups/" + udid + "/", true, dir.path() + "/Disk/Backups", udid},
        {dir.path() + "/Disk/Backups/" + udid + "-20240101", true, dir.path() + "/Disk/Backups", udid + "-20240101"},
        {dir.path() + "/Info only", true, dir.path(), "Info only"},
        {dir.path() + "/Empty", false, {}, {}},
        {dir.path() + "/file.txt", false, {}, {}},
        {dir.path() + "/missing", false, {}, {}},
        {dir.path() + "/Disk/Backups", false, {}, {}},
    };
    for (const auto& c : cases) {
        LocalBackUpLogic page(dir.path());
        const bool taken = page.ChooseFolder(c.Chosen);
        EXPECT_EQ(taken, c.Taken) << c.Chosen.toStdString();
        if (!c.Taken) {
            EXPECT_EQ(page.tab(), LocalBackUpLogic::List) << "the list stays";
            EXPECT_EQ(page.SelectedBackUp(), nullptr);
            continue;
        }
        ASSERT_NE(page.SelectedBackUp(), nullptr);
        EXPECT_EQ(page.tab(), LocalBackUpLogic::Selection);
        EXPECT_EQ(page.SelectedBackUp()->GetBackUpPath(), c.Parent) << c.Chosen.toStdString();
        EXPECT_EQ(page.SelectedBackUp()->getIdentifyNumber(), c.Id) << c.Chosen.toStdString();
        EXPECT_EQ(page.SelectedBackUp()->getDeviceName(), "Phone");
    }
}

TEST(LocalBackUpPage, StartHandsTheChosenBackupOnAndReturnsToTheList)
{
    QTemporaryDir dir;
    MakeBackup(dir.path() + "/one", 14, "Phone", "SN");
    LocalBackUpLogic page(dir.path());
    StartRecorder starts;
    page.setDelegate(&starts);
    page.LoadData();
    const DeviceInfoPtr row = page.Model().BackUpAt(0);
    ASSERT_NE(row, nullptr);

    page.SelectDeviceInfo(row);
    EXPECT_EQ(page.tab(), LocalBackUpLogic::Selection);
    page.InitData();  // the back button
    EXPECT_EQ(page.tab(), LocalBackUpLogic::List);
    EXPECT_EQ(page.SelectedBackUp(), nullptr);
    EXPECT_TRUE(starts.Backups.empty());

    CategorySelection selection{};
    selection[10] = true;
    page.SelectDeviceInfo(row);
    page.BackUpStartEvent(selection);
    ASSERT_EQ(starts.Backups.size(), 1u);
    EXPECT_EQ(starts.Backups[0], row);
    EXPECT_EQ(starts.Selections[0], selection);
    EXPECT_EQ(page.tab(), LocalBackUpLogic::List);
    EXPECT_EQ(page.SelectedBackUp(), nullptr);

    page.BackUpStartEvent(selection);  // nothing chosen: nothing handed on
    EXPECT_EQ(starts.Backups.size(), 1u);
}
