// A person's whole path through the running application, on fixture backups of both manifest
// kinds: the driver picks the backup on the local-backup page, scans every category, opens,
// selects and saves every page. What was saved is read back and held against the backup.

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>

#include "BackupBuilder.h"
#include "CMbdbFileParser.h"
#include "DeviceManage.h"
#include "DeviceScanManager.h"
#include "JourneyBackup.h"
#include "VoiceCodec.h"
#include "JourneyDriver.h"
#include "NSLanguageText.h"
#include "ReadCsv.h"
#include "TextFormat.h"
#include "WidgetTestApp.h"
#include "results/CsvFile.h"
#include "results/PlaceholderPage.h"
#include "results/SalvaneCategory.h"
#include "results/SalvaneDelivery.h"
#include "results/SalvanePageFactory.h"

namespace {

using namespace salvane;

const char* const kUdid = "00008030001a2b3c4d5e6f7081920a1b2c3d4e5f";

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::string Sha1(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().toStdString();
}

bool IsMediaCategory(long c) { return (c >= kPhoto && c <= kMusic) || c == kWXAttachment; }

// What the scan delivers, kept as the application's scan hands it over.
struct DeliveryRecorder : ScanFileDelegate {
    std::mutex Mutex;
    std::map<long, SalvaneDelivery> Deliveries;
    template <class T>
    void Keep(long c, const T& v)
    {
        std::lock_guard lock(Mutex);
        Deliveries[c] = v;
    }
    // Everything but the media files.
    void Delivered(long c, const SalvaneDelivery& v) override
    {
        if (!IsMediaCategory(c)) Keep(c, v);
    }
};

// The backup scanned for every category on the application's road (device manager, scan bridge).
std::map<long, SalvaneDelivery> ScanDeliveries(const QString& backup)
{
    DeviceScanManager& bridge = DeviceScanManager::shareInstance();
    DeviceManage::Setup setup;
    setup.ScanRunner = &bridge;
    setup.ResourcesFolder = QStringLiteral(":/");
    DeviceManage manage(std::move(setup));
    bridge.SetHost(&manage);
    const QFileInfo folder(backup);
    manage.setBackUpUID(folder.absolutePath(), folder.fileName());
    const QString manifest = DeviceManage::ManifestFileOf(backup);
    const int version = DeviceManage::BackUpVersionOf(backup);
    EXPECT_TRUE(manage.GetFileParser()->LoadManifest(manifest.toLocal8Bit().constData(),
                                                     (backup + "/").toLocal8Bit().constData(), version));
    auto info = std::make_shared<DeviceInfo>();
    info->SaveDeviceInfo("Journey iPhone", folder.fileName(), "F2LTESTSERIAL", "iPhone12,1", DeviceHandle{},
                         QString::number(version) + ".1");
    DeliveryRecorder recorder;
    manage.setScanFileDelegate(&recorder);
    CategorySelection all{};
    all.fill(true);
    manage.StartScan(info, all);
    EXPECT_TRUE(WaitUntil([&] { return !manage.isScan(); }, 60000));
    manage.Shutdown();
    bridge.SetHost(nullptr);
    return std::move(recorder.Deliveries);
}

// One record as a saved row must show it: its deleted mark and texts that are fields of the row,
// each exactly as recovered.
struct SavedUnit {
    bool Deleted = false;
    QStringList Texts;
};

std::vector<SavedUnit> UnitsOf(long category, const SalvaneDelivery& delivery)
{
    std::vector<SavedUnit> units;
    if (IsPlaceholderCategory(category)) {
        for (const PlaceholderRow& r : PlaceholderRows(delivery)) units.push_back({r.bDelete, {r.Texts.value(0)}});
        return units;
    }
    auto text = [](const QString& t) { return t; };
    if (auto* sms = std::get_if<NSSMSDictionary>(&delivery)) {
        for (const NSSMSHeadData& c : *sms)
            for (const NSSMSData& m : c.SMSDataList) units.push_back({m.bDelete, {text(m.Content)}});
    } else if (auto* calls = std::get_if<QList<NSCallLogData>>(&delivery)) {
        for (const NSCallLogData& c : *calls) units.push_back({c.bDelete, {c.Phone}});
    } else if (auto* contacts = std::get_if<QList<NSContactData>>(&delivery)) {
        for (const NSContactData& c : *contacts) units.push_back({c.bDelete, {c.Name, c.Phone, c.Email}});
    } else if (auto* marks = std::get_if<QList<NSBookmarksData>>(&delivery)) {
        for (const NSBookmarksData& b : *marks) units.push_back({b.bDelete, {b.BookMarks, b.Address}});
    } else if (auto* reminders = std::get_if<QList<NSMemoData>>(&delivery)) {
        for (const NSMemoData& r : *reminders) units.push_back({r.bDelete, {r.Title, r.Type, r.Content}});
    } else if (auto* notes = std::get_if<QList<NSRemindersData>>(&delivery)) {
        for (const NSRemindersData& n : *notes) units.push_back({n.bDelete, {n.Title, n.Content}});
    } else if (auto* events = std::get_if<QList<NSCalendarData>>(&delivery)) {
        for (const NSCalendarData& e : *events) units.push_back({e.bDelete, {e.Title, e.Content}});
    } else if (auto* chats = std::get_if<QList<NSWXChatRecordData>>(&delivery)) {
        for (const NSWXChatRecordData& a : *chats)
            for (const NSWXChatFriendData& f : a.WXChatFriendArray)
                for (const NSWXChatSMSData& m : f.WXSMSData) units.push_back({m.bDelete, {m.Content}});
    }
    return units;
}

bool HasField(const QStringList& row, const QString& text) { return text.isEmpty() || row.contains(text); }

// The saved CSV files of a category hold exactly the delivered records: one data row each (a row
// with a deleted mark; a header line has none), the same deleted marks, the records' texts.
void ExpectCsvHoldsRecords(const JourneyCategory& c, const QString& folder, const std::vector<SavedUnit>& units)
{
    SCOPED_TRACE(c.Page.toStdString());
    const QString deleted = CsvDeleteMark(true), kept = CsvDeleteMark(false);
    std::vector<std::pair<QStringList, bool>> rows;  // data rows, whether taken by a record
    for (const QString& file : c.Files) {
        if (!file.endsWith(QStringLiteral(".csv"))) continue;
        std::string error;
        const std::vector<QStringList> read = ReadCsv(ReadAll(folder + "/" + file), error);
        EXPECT_EQ(error, "") << file.toStdString();
        for (size_t i = 0; i < read.size(); ++i) {
            const bool data = read[i].contains(deleted) || read[i].contains(kept);
            if (data) rows.emplace_back(read[i], false);
            else EXPECT_EQ(i, 0u) << file.toStdString() << ": a line without a deleted mark that is no header";
        }
    }
    ASSERT_EQ(rows.size(), units.size());
    for (const SavedUnit& u : units) {
        bool found = false;
        for (auto& [row, taken] : rows) {
            if (taken || !row.contains(u.Deleted ? deleted : kept)) continue;
            bool all = true;
            for (const QString& t : u.Texts) all = all && HasField(row, t);
            if (all) {
                taken = found = true;
                break;
            }
        }
        EXPECT_TRUE(found) << (u.Deleted ? "deleted: " : "kept: ") << u.Texts.join(" | ").toStdString();
    }
}

// A fixture backup of one manifest kind, written once for the tests of that kind.
struct Fixture {
    QTemporaryDir Dir;
    QString Backup;
    std::string Error;
    TreeSnapshot Before;
    std::set<std::string> StoredHashes;  // of every file in the backup

    explicit Fixture(int ios) : Backup(Dir.filePath(QStringLiteral("backups/") + kUdid))
    {
        VoiceCodec::SetFolder(QStringLiteral(IOSR_VOICE_CODEC_DIR));
        Error = WriteJourneyBackup(Backup.toStdString(), ios);
        Before = SnapshotTree(Backup.toStdString());
        for (const auto& [path, entry] : Before)
            if (entry.Type == 'f') StoredHashes.insert(entry.Sha1);
    }
};

Fixture& FixtureOf(int ios)
{
    static std::map<int, std::unique_ptr<Fixture>> made;
    auto& f = made[ios];
    if (!f) f = std::make_unique<Fixture>(ios);
    return *f;
}

JourneyOptions Options(const Fixture& f, const QString& out, int edition)
{
    JourneyOptions options;
    options.Backup = f.Backup;
    options.OutDir = out;
    options.Edition = edition;
    options.TimeoutMs = 120000;
    return options;
}

class JourneyPath : public ::testing::TestWithParam<int> {};

// Every category of the backup reaches its page, is selected whole and saved; every saved media
// file is the stored file byte for byte (a WeChat voice message an AMR file with its header, or
// an MP3); the backup is left as it was.
TEST_P(JourneyPath, EveryCategoryIsShownSelectedAndSavedWhole)
{
    Fixture& f = FixtureOf(GetParam());
    ASSERT_EQ(f.Error, "");
    QTemporaryDir out;
    Journey journey(Options(f, out.path(), 1));  // the Chinese edition offers WeChat
    ASSERT_TRUE(journey.Run()) << journey.Report().Text().toStdString();
    const JourneyReport& report = journey.Report();

    std::set<long> seen;
    bool mp3 = false;  // WeChat's SILK voice saved as MP3
    for (const JourneyCategory& c : report.Categories) {
        seen.insert(c.Category);
        SCOPED_TRACE(c.Page.toStdString());
        EXPECT_GT(c.Shown, 0u);
        EXPECT_EQ(c.Failures, 0);
        EXPECT_GT(c.FilesWritten, 0);
        if (c.Selected >= 0) {
            EXPECT_EQ((unsigned long)c.Selected, c.Shown);
        }
        if (!IsMediaCategory(c.Category)) continue;
        EXPECT_EQ(c.FilesWritten, c.Selected);
        for (const QString& file : c.Files) {
            const QByteArray saved = ReadAll(out.filePath(QStringLiteral("saved/") + file));
            if (f.StoredHashes.count(Sha1(saved))) continue;
            if (c.Category == kWXAttachment && file.endsWith(QStringLiteral(".amr"))) {
                EXPECT_TRUE(saved.startsWith("#!AMR\n")) << file.toStdString();
                EXPECT_EQ(f.StoredHashes.count(Sha1(saved.mid(6))), 1u) << file.toStdString();
            } else if (c.Category == kWXAttachment && file.endsWith(QStringLiteral(".mp3"))) {
                mp3 = true;
                // An MP3 stream (an ID3 tag or a frame sync first) of a second of sound.
                const bool sync = saved.size() > 1 && uchar(saved[0]) == 0xFF && (uchar(saved[1]) & 0xE0) == 0xE0;
                EXPECT_TRUE(saved.startsWith("ID3") || sync) << file.toStdString();
                EXPECT_GT(saved.size(), 1000) << file.toStdString();
            } else {
                ADD_FAILURE() << file.toStdString() << " is no stored file of the backup";
            }
        }
    }
    for (long c = kPhoto; c <= kWXAttachment; ++c) EXPECT_EQ(seen.count(c), 1u) << JourneyPageName(c).toStdString();
    EXPECT_TRUE(mp3) << "no WeChat voice message was saved as MP3";
    journey.Close();

    // The saved CSV files against what the scan delivers.
    const std::map<long, SalvaneDelivery> delivered = ScanDeliveries(f.Backup);
    for (const JourneyCategory& c : report.Categories) {
        if (IsMediaCategory(c.Category)) continue;
        if (c.Category == kWXAddressBook && !IsPlaceholderCategory(c.Category)) continue;  // its own layout
        const auto it = delivered.find(c.Category);
        ASSERT_NE(it, delivered.end()) << c.Page.toStdString();
        ExpectCsvHoldsRecords(c, out.filePath(QStringLiteral("saved")), UnitsOf(c.Category, it->second));
    }
    EXPECT_EQ(DescribeTreeDifference(f.Before, SnapshotTree(f.Backup.toStdString())), "");
}

// A second save into the same folder writes new files beside the first save's, which stay as
// they were: both saves are complete.
TEST_P(JourneyPath, SavingTwiceIntoOneFolderKeepsBothSaves)
{
    Fixture& f = FixtureOf(GetParam());
    ASSERT_EQ(f.Error, "");
    QTemporaryDir out;
    JourneyOptions options = Options(f, out.path(), 2);
    options.Shots = false;
    Journey journey(options);
    ASSERT_TRUE(journey.Run()) << journey.Report().Text().toStdString();
    const QString folder = out.filePath(QStringLiteral("saved"));
    std::map<QString, std::string> first;
    std::map<long, int> firstCounts;
    for (const JourneyCategory& c : journey.Report().Categories) {
        firstCounts[c.Category] = c.FilesWritten;
        for (const QString& file : c.Files) first[file] = Sha1(ReadAll(folder + "/" + file));
    }
    ASSERT_FALSE(first.empty());

    ASSERT_TRUE(journey.Save(folder)) << journey.Report().Text().toStdString();
    for (const JourneyCategory& c : journey.Report().Categories) {
        SCOPED_TRACE(c.Page.toStdString());
        EXPECT_EQ(c.FilesWritten, firstCounts[c.Category]);
        EXPECT_EQ(c.Failures, 0);
        for (const QString& file : c.Files) {
            EXPECT_EQ(first.count(file), 0u) << file.toStdString() << " was written by both saves";
            EXPECT_TRUE(QFile::exists(folder + "/" + file)) << file.toStdString();
        }
    }
    for (const auto& [file, hash] : first) EXPECT_EQ(Sha1(ReadAll(folder + "/" + file)), hash) << file.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Manifests, JourneyPath, ::testing::Values(14, 9), [](const ::testing::TestParamInfo<int>& p) {
    return p.param >= 10 ? "ManifestDb" : "ManifestMbdb";
});

// Backups that are not whole: every category reaches its page and shows its count (none where the
// backup holds nothing of it), the media the manifest lists but the copy lacks are not listed and
// their pages say how many they lack, a manifest cut off inside an entry gives what the entries
// before the cut list and the status page says it is damaged, and everything listed is saved
// without a failure.
struct GapCase {
    const char* Name;
    JourneyGap Gap;
    int Ios;
    std::map<long, unsigned long> Shown;  // the categories with records; every other shows none
    std::map<long, int> Missing;          // the pages that say how many listed files the copy lacks
};

class JourneyGaps : public ::testing::TestWithParam<GapCase> {};

TEST_P(JourneyGaps, EveryCategoryIsCountedAndWhatIsListedIsSaved)
{
    const GapCase& c = GetParam();
    QTemporaryDir dir;
    const QString backup = dir.filePath(QStringLiteral("backups/") + kUdid);
    ASSERT_EQ(WriteGapJourneyBackup(backup.toStdString(), c.Ios, c.Gap), "");
    const TreeSnapshot before = SnapshotTree(backup.toStdString());
    JourneyOptions options;
    options.Backup = backup;
    options.OutDir = dir.filePath(QStringLiteral("out"));
    options.Edition = 1;  // with WeChat
    options.Shots = false;
    options.TimeoutMs = 120000;
    Journey journey(options);
    ASSERT_TRUE(journey.Run()) << journey.Report().Text().toStdString();
    std::map<long, unsigned long> shown;
    for (const JourneyCategory& category : journey.Report().Categories) {
        SCOPED_TRACE(category.Page.toStdString());
        EXPECT_EQ(category.Failures, 0);
        if (category.Shown > 0) shown[category.Category] = category.Shown;
        EXPECT_EQ(category.FilesWritten > 0, category.Shown > 0);
        if (IsMediaCategory(category.Category)) {
            EXPECT_EQ((unsigned long)category.FilesWritten, category.Shown);
        }
    }
    EXPECT_EQ(shown, c.Shown);
    EXPECT_GE(journey.Report().Categories.size(), size_t(kWXAttachment + 1));
    // What the pages say of the backup, in the edition's words.
    for (const JourneyCategory& category : journey.Report().Categories) {
        const auto missing = c.Missing.find(category.Category);
        EXPECT_EQ(category.Note, missing == c.Missing.end()
                                     ? QString()
                                     : FormatText(NSLanguageText::TitleText("MissingFilesText"), missing->second))
            << category.Page.toStdString();
    }
    CMbdbFileParser manifest;
    manifest.TraceItems = false;
    const std::string manifestPath = DeviceManage::ManifestFileOf(backup).toStdString();
    manifest.LoadManifest(manifestPath.c_str(), backup.toStdString().c_str(), c.Ios);
    const QString damage =
        FormatText(NSLanguageText::TitleText("ManifestDamagedText"),
                   QFileInfo(QString::fromStdString(manifestPath)).fileName(), qint64(manifest.EntriesRead));
    EXPECT_EQ(journey.Report().StatusNote, c.Gap == JourneyGap::CutManifest ? damage : QString());
    journey.Close();
    EXPECT_EQ(DescribeTreeDifference(before, SnapshotTree(backup.toStdString())), "");
}

INSTANTIATE_TEST_SUITE_P(
    Backups, JourneyGaps,
    ::testing::Values(
        GapCase{"CalendarOnlyManifestDb", JourneyGap::CalendarOnly, 14, {{kCalendar, 2}, {kReminders, 1}}, {}},
        GapCase{"CalendarOnlyManifestMbdb", JourneyGap::CalendarOnly, 9, {{kCalendar, 2}, {kReminders, 1}}, {}},
        GapCase{"AbsentMediaManifestDb",
                JourneyGap::AbsentMedia,
                14,
                {{kPhoto, 1}, {kSMSAttachment, 1}, {kSMS, 1}, {kCalendar, 2}, {kReminders, 1}},
                {{kPhoto, 2}, {kVideo, 1}, {kMusic, 1}, {kSMSAttachment, 1}}},
        GapCase{"CutManifestMbdb", JourneyGap::CutManifest, 9, {{kPhoto, 1}, {kCalendar, 2}, {kReminders, 1}}, {}}),
    [](const ::testing::TestParamInfo<GapCase>& p) { return std::string(p.param.Name); });

// The path in every edition, a deleted-only path among them: the same records reach the pages.
TEST(JourneyEditions, EveryEditionShowsTheSameRecords)
{
    Fixture& f = FixtureOf(14);
    ASSERT_EQ(f.Error, "");
    std::map<long, unsigned long> shown[3];
    for (int edition : {0, 1, 2}) {
        QTemporaryDir out;
        JourneyOptions options = Options(f, out.path(), edition);
        options.DeletedOnly = edition == 2;
        options.Shots = edition == 0;
        Journey journey(options);
        ASSERT_TRUE(journey.Run()) << edition << "\n" << journey.Report().Text().toStdString();
        for (const JourneyCategory& c : journey.Report().Categories) {
            shown[edition][c.Category] = c.Shown;
            if (options.DeletedOnly && c.Deleted >= 0) {
                EXPECT_EQ(c.Selected, c.Deleted) << c.Page.toStdString();
            }
        }
        if (options.Shots) {
            for (const JourneyCategory& c : journey.Report().Categories)
                EXPECT_TRUE(QFile::exists(out.filePath(QStringLiteral("shots/") + c.Page + ".png")))
                    << c.Page.toStdString();
            EXPECT_TRUE(QFile::exists(out.filePath(QStringLiteral("shots/local-backups.png"))));
        }
    }
    // English offers no WeChat; otherwise every edition sees the same.
    for (long c : {kWXAddressBook, kWXChat, kWXAttachment}) {
        EXPECT_EQ(shown[0].count(c), 0u);
        shown[1].erase(c);
        shown[2].erase(c);
    }
    EXPECT_EQ(shown[0], shown[1]);
    EXPECT_EQ(shown[1], shown[2]);
}

}  // namespace
