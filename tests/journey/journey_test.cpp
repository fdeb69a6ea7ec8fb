// A person's whole path through the running application, on fixture backups of both manifest
// kinds: the driver picks the backup on the local-backup page, scans every category, opens,
// selects and saves every page. What was saved is read back and held against the backup.

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "BackupBuilder.h"
#include "JourneyBackup.h"
#include "JourneyDriver.h"
#include "WidgetTestApp.h"
#include "results/SalvaneCategory.h"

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

bool IsMediaCategory(long c)
{
    return (c >= kPhoto && c <= kMusic) || c == kWXAttachment;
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
    for (const JourneyCategory& c : report.Categories) {
        seen.insert(c.Category);
        SCOPED_TRACE(c.Page.toStdString());
        EXPECT_GT(c.Shown, 0u);
        EXPECT_EQ(c.Failures, 0);
        EXPECT_GT(c.FilesWritten, 0);
        if (c.Selected >= 0) EXPECT_EQ((unsigned long)c.Selected, c.Shown);
        if (!IsMediaCategory(c.Category)) continue;
        EXPECT_EQ(c.FilesWritten, c.Selected);
        for (const QString& file : c.Files) {
            const QByteArray saved = ReadAll(out.filePath(QStringLiteral("saved/") + file));
            if (f.StoredHashes.count(Sha1(saved))) continue;
            if (c.Category == kWXAttachment && file.endsWith(QStringLiteral(".amr"))) {
                EXPECT_TRUE(saved.startsWith("#!AMR\n")) << file.toStdString();
                EXPECT_EQ(f.StoredHashes.count(Sha1(saved.mid(6))), 1u) << file.toStdString();
            } else if (c.Category == kWXAttachment && file.endsWith(QStringLiteral(".mp3"))) {
                EXPECT_TRUE(saved.startsWith("ID3") || (saved.size() > 1 && uchar(saved[0]) == 0xFF))
                    << file.toStdString();
            } else {
                ADD_FAILURE() << file.toStdString() << " is no stored file of the backup";
            }
        }
    }
    for (long c = kPhoto; c <= kWXAttachment; ++c) EXPECT_EQ(seen.count(c), 1u) << JourneyPageName(c).toStdString();
    journey.Close();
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

INSTANTIATE_TEST_SUITE_P(Manifests, JourneyPath, ::testing::Values(14, 9),
                         [](const ::testing::TestParamInfo<int>& p) { return p.param >= 10 ? "ManifestDb" : "ManifestMbdb"; });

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
            if (options.DeletedOnly && c.Deleted >= 0) EXPECT_EQ(c.Selected, c.Deleted) << c.Page.toStdString();
        }
        if (options.Shots) {
            for (const JourneyCategory& c : journey.Report().Categories)
                EXPECT_TRUE(QFile::exists(out.filePath(QStringLiteral("shots/") + c.Page + ".png"))) << c.Page.toStdString();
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
