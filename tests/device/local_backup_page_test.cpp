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
#include "NSLanguageText.h"
#include "TextFormat.h"

using namespace devtest;

namespace {

// Records each start in order; index i of both vectors belongs to the same call, and an empty
// Backups shows that nothing was handed on.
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
void MakeBackup(const QString& folder, int ios, const std::string& name, const std::string& serial,
                bool encrypted = false)
{
    BackupBuilder builder(ios, folder.toStdString());
    builder.Device().DeviceName = name;
    builder.Device().SerialNumber = serial;
    // The date is fixed so that the date column can be compared with Local(1650000000).
    builder.Device().Date = 1650000000;
    builder.Device().IsEncrypted = encrypted;
    // A failed ASSERT returns from this helper only, which must therefore be void; the calling
    // test goes on without the backup.
    ASSERT_TRUE(builder.Write()) << builder.LastError();
}

// The English texts, for the tests that read the messages.
void LoadEnglishTexts() { ASSERT_TRUE(NSLanguageText::shareInstance()->LoadLanguageTextData(0)); }

// Builds the expected date in the machine's own time zone, so the test passes in any zone. For
// 1650000000 it gives "2022-04-15 05:20:00" where local time is UTC.
QString Local(qint64 unixSeconds)
{
    return QDateTime::fromSecsSinceEpoch(unixSeconds).toLocalTime().toString("yyyy-MM-dd HH:mm:ss");
}

}  // namespace

// The folder names start with a to e because the rows are compared by position: the three backups
// must come out in the order a, b, c, although their dates are equal.
TEST(LocalBackUpPage, ListsBackupsOfBothKindsAndSkipsOtherFolders)
{
    QTemporaryDir dir;
    const QString root = dir.path() + "/MobileSync/Backup";
    MakeBackup(root + "/a-new", 14, "New Phone", "SN-NEW");
    MakeBackup(root + "/b-old", 9, "Old Phone", "SN-OLD");
    MakeBackup(root + "/c-info-only", 14, "Copied Phone", "SN-COPY");
    // With this file gone the version has to come from Info.plist; the row must still show 14.1.
    ASSERT_TRUE(QFile::remove(root + "/c-info-only/Manifest.plist"));
    ASSERT_TRUE(QDir().mkpath(root + "/d-not-a-backup/sub"));
    ASSERT_TRUE(WriteFile(root + "/d-not-a-backup/notes.txt", "hello"));
    // A plain file in the root gives neither a row nor a log line, which is why one skipped line
    // is expected below and not two.
    ASSERT_TRUE(WriteFile(root + "/e-a-file", "not a folder"));

    // The catcher has to exist before LoadData, as the skipped line is written during the listing.
    LogCatcher log;
    LocalBackUpLogic page(root);
    page.LoadData();
    LocalBackUpTableModel& rows = page.Model();
    // This is an ASSERT because the loop below reads rows 0 to 2 without checking again.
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
        // The record holds the backup's path in two parts: the folder's own name as the identifier
        // and its parent as the backup path. For the first row these are "a-new" and root.
        EXPECT_EQ(backup->getIdentifyNumber(), e.Folder) << "analysed under its own folder name";
        EXPECT_EQ(backup->GetBackUpPath(), root);
        EXPECT_EQ(backup->getSysVersion(), e.Version);
    }
    // Row 3 is one past the last: the model answers with an invalid index and a null record, so
    // callers have to check for null.
    EXPECT_FALSE(rows.index(3, 0).isValid());
    EXPECT_EQ(rows.BackUpAt(3), nullptr);
    EXPECT_EQ(log.Count("已跳过"), 1) << "one line for the one folder that is no backup";
    EXPECT_TRUE(log.Has("已跳过:" + root + "/d-not-a-backup"));

    // A missing root: no rows.
    LocalBackUpLogic missing(dir.path() + "/none");
    missing.LoadData();
    EXPECT_EQ(missing.Model().rowCount(), 0);
}

// A folder chosen by hand is split as a listed one is, into parent and own name. The name need not
// be a UDID: one with a date suffix or a space is taken as well, since the contents decide. The
// parent of several backups is itself refused.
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

    // Parent and Id are read for taken folders only, so the refused cases leave them empty.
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
        // Each case gets a new page, so a folder taken in one case can't pass for the selection of
        // the next.
        LocalBackUpLogic page(dir.path());
        // The second case ends in a slash and must give the same parent and name as the first;
        // split at its last slash as it stands, the path would have an empty name.
        const BackUpFolderCheck check = page.ChooseFolder(c.Chosen);
        EXPECT_EQ(check.Problem, c.Taken ? BackUpProblem::None : BackUpProblem::NoBackUp) << c.Chosen.toStdString();
        if (!c.Taken) {
            // The folder comes back in its cleaned form, so a comparison with the text as chosen
            // would fail for a path with a trailing slash.
            EXPECT_EQ(check.Folder, QDir::cleanPath(c.Chosen)) << "the message names the folder";
            EXPECT_EQ(page.tab(), LocalBackUpLogic::List) << "the list stays";
            EXPECT_EQ(page.SelectedBackUp(), nullptr);
            // The checks below dereference the selected backup, which is null after a refusal.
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
    // The shared pointer is kept so that the same record can be selected twice and compared by
    // identity with the one handed on.
    const DeviceInfoPtr row = page.Model().BackUpAt(0);
    ASSERT_NE(row, nullptr);

    page.SelectDeviceInfo(row);
    EXPECT_EQ(page.tab(), LocalBackUpLogic::Selection);
    // Going back drops the selection without calling the delegate, so a start needs a new choice.
    page.InitData();  // the back button
    EXPECT_EQ(page.tab(), LocalBackUpLogic::List);
    EXPECT_EQ(page.SelectedBackUp(), nullptr);
    EXPECT_TRUE(starts.Backups.empty());

    CategorySelection selection{};
    selection[10] = true;
    page.SelectDeviceInfo(row);
    // One start uses the selection up: the record goes to the delegate, then the page is back on
    // its list with nothing selected.
    page.BackUpStartEvent(selection);
    ASSERT_EQ(starts.Backups.size(), 1u);
    EXPECT_EQ(starts.Backups[0], row);
    EXPECT_EQ(starts.Selections[0], selection);
    EXPECT_EQ(page.tab(), LocalBackUpLogic::List);
    EXPECT_EQ(page.SelectedBackUp(), nullptr);

    // A second start, such as a double click, finds no selection and leaves the count at 1.
    page.BackUpStartEvent(selection);  // nothing chosen: nothing handed on
    EXPECT_EQ(starts.Backups.size(), 1u);
}

TEST(LocalBackUpPage, EncryptedBackupIsMarkedAndRefusedWhenChosen)
{
    // The texts have to be loaded first, because the marks and messages below are compared with
    // entries of the language data.
    LoadEnglishTexts();
    QTemporaryDir dir;
    MakeBackup(dir.path() + "/a-plain", 14, "Plain Phone", "SN-P");
    MakeBackup(dir.path() + "/b-locked", 14, "Locked Phone", "SN-L", true);
    // This one is listed unencrypted and is rewritten as encrypted later in the test, while its
    // row is still shown.
    MakeBackup(dir.path() + "/c-later", 14, "Later Phone", "SN-C");
    LocalBackUpLogic page(dir.path());
    StartRecorder starts;
    page.setDelegate(&starts);
    page.LoadData();
    LocalBackUpTableModel& rows = page.Model();
    ASSERT_EQ(rows.rowCount(), 3);
    const QModelIndex plainState = rows.index(0, LocalBackUpTableModel::State);
    const QModelIndex lockedState = rows.index(1, LocalBackUpTableModel::State);
    // The mark has a role of its own, apart from the display text: the plain row gives an invalid
    // value there, the locked row the text to show.
    const int mark = LocalBackUpTableModel::EncryptedMarkRole;
    EXPECT_FALSE(rows.data(plainState, mark).isValid());
    EXPECT_EQ(rows.data(lockedState, mark).toString(), NSLanguageText::UiText("iTunesEncryptedCell"));
    // Without this check a missing text would go unnoticed, as two empty strings also compare
    // equal.
    EXPECT_FALSE(rows.data(lockedState, mark).toString().isEmpty());
    EXPECT_FALSE(rows.data(lockedState).isValid()) << "no text under the button";
    EXPECT_TRUE(rows.data(lockedState, Qt::ToolTipRole).toString().contains(dir.path() + "/b-locked"));

    // Chosen from the list or by hand: refused at once, the list stays, nothing is handed on.
    const QString locked = dir.path() + "/b-locked";
    // Both calls run while the list is built, before the first pass of the loop. The checks of the
    // tab and the selection therefore see the page after both refusals, while each pass has its
    // own check result.
    for (const BackUpFolderCheck& check : {page.SelectDeviceInfo(rows.BackUpAt(1)), page.ChooseFolder(locked)}) {
        EXPECT_EQ(check.Problem, BackUpProblem::Encrypted);
        EXPECT_EQ(check.Folder, locked);
        EXPECT_EQ(page.tab(), LocalBackUpLogic::List);
        EXPECT_EQ(page.SelectedBackUp(), nullptr);
        const LocalBackUpMessage message = MessageOfBackUpProblem(check);
        EXPECT_TRUE(message.Encrypted) << "the message with the tutorial button";
        EXPECT_EQ(message.Text, FormatText(NSLanguageText::TitleText("LocalEncryptedTitle"), locked));
    }
    // The refusals left nothing selected, so this start has nothing to hand on.
    page.BackUpStartEvent(CategorySelection{});
    EXPECT_TRUE(starts.Backups.empty());

    // A backup encrypted after it was listed is refused too, and its row is marked from then on.
    MakeBackup(dir.path() + "/c-later", 14, "Later Phone", "SN-C", true);
    int redrawn = 0;
    // Connected only now, so the counter starts after the listing and sees just the change made by
    // the next selection.
    QObject::connect(&rows, &QAbstractItemModel::dataChanged, [&redrawn] { ++redrawn; });
    // The record still dates from the listing, so this refusal shows that selecting reads the
    // folder again and doesn't rely on what was listed.
    EXPECT_EQ(page.SelectDeviceInfo(rows.BackUpAt(2)).Problem, BackUpProblem::Encrypted);
    EXPECT_EQ(redrawn, 1);
    EXPECT_EQ(rows.data(rows.index(2, LocalBackUpTableModel::State), mark).toString(),
              NSLanguageText::UiText("iTunesEncryptedCell"));
    EXPECT_EQ(page.tab(), LocalBackUpLogic::List);

    // Earlier refusals don't block the page: a plain backup can still be selected from the same
    // list.
    EXPECT_EQ(page.SelectDeviceInfo(rows.BackUpAt(0)).Problem, BackUpProblem::None);
    EXPECT_EQ(page.tab(), LocalBackUpLogic::Selection);
}

// Each folder is a sound backup with one kind of damage, so the table can tie every problem to the
// file it names and the text it shows.
TEST(LocalBackUpPage, FolderProblemsAndTheirMessages)
{
    LoadEnglishTexts();
    QTemporaryDir dir;
    const QString d = dir.path();
    MakeBackup(d + "/plain", 14, "Phone", "SN");
    MakeBackup(d + "/locked", 9, "Phone", "SN", true);
    MakeBackup(d + "/no-db", 14, "Phone", "SN");
    // The version decides which manifest is missed: an iOS 14 backup has to name Manifest.db, the
    // iOS 9 one below Manifest.mbdb.
    ASSERT_TRUE(QFile::remove(d + "/no-db/Manifest.db"));
    MakeBackup(d + "/no-mbdb", 9, "Phone", "SN");
    ASSERT_TRUE(QFile::remove(d + "/no-mbdb/Manifest.mbdb"));
    MakeBackup(d + "/damaged-list", 14, "Phone", "SN");
    // The text breaks off inside a key, so the file is there but can't be parsed. That differs
    // from a missing Manifest.plist, for which Info.plist can stand in.
    ASSERT_TRUE(WriteFile(d + "/damaged-list/Manifest.plist", "<?xml version=\"1.0\"?><plist><dict><key>"));
    ASSERT_TRUE(QFile::remove(d + "/damaged-list/Info.plist"));
    // Manifest.db is missing too, yet the expected problem names Manifest.plist: the unreadable
    // list is reported before the manifest is looked at.
    ASSERT_TRUE(QFile::remove(d + "/damaged-list/Manifest.db"));
    ASSERT_TRUE(QDir().mkpath(d + "/empty"));
    // Manifests that are there but damaged: random bytes, the only entry cut off, a later entry
    // cut off (its first entries read: it is taken, and its scan says what was read).
    MakeBackup(d + "/random-db", 14, "Phone", "SN");
    // The literal gives 15 bytes, and the first byte of the loop is 0, which completes SQLite's
    // 16-byte file header. The file therefore looks like a database at its start and fails only on
    // what follows. The bytes come from a formula, so each run writes the same file.
    QByteArray junk("SQLite format 3");
    for (int i = 0; i < 4096; ++i) junk.append(char((i * 7919) >> 3));
    ASSERT_TRUE(WriteFile(d + "/random-db/Manifest.db", junk));
    MakeBackup(d + "/cut-mbdb", 9, "Phone", "SN");
    // The header, then an entry cut off in its path: a domain of 10 bytes, a path said to be 10.
    QByteArray cut("mbdb\x05", 5);
    // The first zero ends the six-byte header. Each length is two bytes, high byte first, so 0 and
    // 0x0A mean 10: "HomeDomain" fills that, but "Library" has 7 bytes and the path ends 3 short.
    // Zeros are appended singly because a zero inside a plain literal would end the string.
    cut.append('\0').append('\0').append('\x0A').append("HomeDomain").append('\0').append('\x0A').append("Library");
    ASSERT_TRUE(WriteFile(d + "/cut-mbdb/Manifest.mbdb", cut));
    MakeBackup(d + "/cut-later", 9, "Phone", "SN");
    {
        // This builder writes over the folder made just above, so that the manifest has more than
        // one entry and a first one stays whole.
        BackupBuilder builder(9, (d + "/cut-later").toStdString());
        builder.AddFile("HomeDomain", "Library/SMS/sms.db", "x");
        builder.AddFile("MediaDomain", "Media/DCIM/100APPLE/IMG_0001.JPG", "y");
        ASSERT_TRUE(builder.Write()) << builder.LastError();
        QFile f(d + "/cut-later/Manifest.mbdb");
        // Seven bytes are less than one entry, so the cut falls in the last entry and those before
        // it can still be read.
        ASSERT_TRUE(f.resize(f.size() - 7));
    }

    // File is empty where the problem lies with the folder as a whole, and Key is null where the
    // backup is taken and there is no message to compare.
    const struct {
        const char* Folder;
        BackUpProblem Problem;
        const char* File;
        const char* Key;  // the message's text
    } cases[] = {
        {"plain", BackUpProblem::None, "", nullptr},
        {"locked", BackUpProblem::Encrypted, "", "LocalEncryptedTitle"},
        {"no-db", BackUpProblem::NoManifest, "Manifest.db", "LocalNoManifestTitle"},
        {"no-mbdb", BackUpProblem::NoManifest, "Manifest.mbdb", "LocalNoManifestTitle"},
        {"damaged-list", BackUpProblem::ManifestUnreadable, "Manifest.plist", "LocalBadManifestTitle"},
        {"random-db", BackUpProblem::ManifestUnreadable, "Manifest.db", "LocalBadManifestTitle"},
        {"cut-mbdb", BackUpProblem::ManifestUnreadable, "Manifest.mbdb", "LocalBadManifestTitle"},
        {"cut-later", BackUpProblem::None, "", nullptr},
        {"empty", BackUpProblem::NoBackUp, "", "LocalNotBackUpTitle"},
        {"missing", BackUpProblem::NoBackUp, "", "LocalNotBackUpTitle"},
    };
    for (const auto& c : cases) {
        const QString folder = d + "/" + c.Folder;
        const BackUpFolderCheck check = CheckBackUpFolder(folder);
        EXPECT_EQ(check.Problem, c.Problem) << c.Folder;
        EXPECT_EQ(check.Folder, folder);
        EXPECT_EQ(check.File, c.File) << c.Folder;
        if (!c.Key) continue;
        const QString text = MessageOfBackUpProblem(check).Text;
        // The file name is passed for every key and is simply empty where the check names none.
        EXPECT_EQ(text, FormatText(NSLanguageText::TitleText(c.Key), folder, check.File)) << c.Folder;
        EXPECT_TRUE(text.contains(folder)) << "names the folder: " << text.toStdString();
        if (!check.File.isEmpty()) {
            EXPECT_TRUE(text.contains(check.File)) << text.toStdString();
        }
        // The folder is taken out of a copy first, since a temporary path could itself contain the
        // word and fail the check.
        EXPECT_FALSE(QString(text).remove(folder).contains("device", Qt::CaseInsensitive))
            << "nothing of a device: " << text.toStdString();
    }
    // Chosen by hand, a damaged manifest is refused at once: the page stays on its list.
    LocalBackUpLogic page(d);
    // Both choices go to one page, so the second also shows that a refusal doesn't stop a later
    // folder from being taken.
    EXPECT_EQ(page.ChooseFolder(d + "/random-db").Problem, BackUpProblem::ManifestUnreadable);
    EXPECT_EQ(page.tab(), LocalBackUpLogic::List);
    EXPECT_EQ(page.ChooseFolder(d + "/cut-later").Problem, BackUpProblem::None);
    EXPECT_EQ(page.tab(), LocalBackUpLogic::Selection);
    // A folder that was not read at all (another run in progress).
    const QString notRead = MessageOfBackUpProblem({BackUpProblem::NotRead, d + "/plain", {}}).Text;
    EXPECT_EQ(notRead, FormatText(NSLanguageText::TitleText("LocalBackUpFailureTitle"), d + "/plain"));
}
