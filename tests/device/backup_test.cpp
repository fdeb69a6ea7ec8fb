// Backup and analysis: a fake backup tool copies a fixture backup into root/UDID, prints lines and
// exits with a chosen status; the analysis then loads the manifest of the kind the version calls
// for. Every outcome reaches the backup delegate on the main thread.

#include <gtest/gtest.h>

#include "BackUpFolder.h"
#include "BackupBuilder.h"
#include "DeviceFakes.h"

using namespace devtest;

namespace {

const char kUdid[] = "00008030-001A2B3C4D5E802E";
const char kWxDomain[] = "AppDomain-com.tencent.xin";  // where the WeChat file below lies
const char kWxPath[] = "Documents/0123456789abcdef/Img/wxid_a/1.pic";
const char kWxDevicePath[] = "/var/mobile/Applications/com.tencent.xin/Documents/0123456789abcdef/Img/wxid_a/1.pic";

enum class Kind { Db, Mbdb, None };

QString FileId() { return QString::fromStdString(BackupBuilder::FileId(kWxDomain, kWxPath)); }

// A backup folder with the manifest of that kind and one WeChat file stored where that kind of
// backup keeps it, and a "Manifest.plist" of that version (none when version is "-").
bool MakeBackup(const QString& folder, const QString& version, Kind kind, bool encrypted = false)
{
    BackupBuilder builder(kind == Kind::Db ? 14 : 9);
    if (builder.AddDeviceFile(kWxDevicePath, "image").empty() || !builder.Write()) return false;
    if (!CopyTree(QString::fromStdString(builder.Folder()), folder)) return false;
    QFile::remove(folder + "/Manifest.plist");
    if (kind == Kind::None) {
        QFile::remove(folder + "/Manifest.db");
        QFile::remove(folder + "/Manifest.mbdb");
    }
    return version == "-" || WriteFile(folder + "/Manifest.plist", ManifestPlistText(version, encrypted, kUdid));
}

struct Bench {
    QTemporaryDir Dir;
    QString Root;     // the cache backup root
    QString Fixture;  // what the fake tool copies
    QString Tool;
    std::unique_ptr<DeviceManage> Manage;
    std::unique_ptr<RecordingBackUpDelegate> Outcome;
    DeviceInfoPtr Device;

    explicit Bench(const QString& tool = QString(), const QString& root = "cache/backup")
    {
        Root = root.isNull() ? QString() : Dir.path() + "/" + root;
        Fixture = Dir.path() + "/fixture";
        Tool = tool.isNull() ? Dir.path() + "/ambackup" : tool;
        DeviceManage::Setup setup;
        setup.BackupTool = Tool;
        setup.CacheBackUpRoot = Root;
        Manage = std::make_unique<DeviceManage>(std::move(setup));
        Outcome = std::make_unique<RecordingBackUpDelegate>(Manage.get());
        Manage->setBackUpdelegate(Outcome.get());
        Device = std::make_shared<DeviceInfo>();
        Device->SaveDeviceInfo("Phone", kUdid, "SN", "iPhone10,1", DeviceHandle{kUdid}, "12.0");
        Outcome->Analyze = Device;
    }

    // The fake backup tool: records its arguments, prints two lines, copies the fixture into
    // root/UDID when there is one, and exits with the status (or dies by the signal).
    void WriteTool(int status, bool copy = true, const char* signal = nullptr)
    {
        QByteArray script = "#!/bin/sh\n"
                            "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                            QFile::encodeName(Dir.path()) +
                            "/args\"\n"
                            "echo \"Backup started\"\n";
        if (copy) script += "mkdir -p \"$5/$3\" && cp -R \"" + QFile::encodeName(Fixture) + "/.\" \"$5/$3/\"\n";
        script += "echo \"Backup ended with status " + QByteArray::number(status) + "\"\n";
        if (signal) script += "kill -" + QByteArray(signal) + " $$\n";
        script += "exit " + QByteArray::number(status) + "\n";
        WriteScript(Tool, script);
    }

    QStringList ToolArgs() const
    {
        QString text = QString::fromUtf8(ReadFile(Dir.path() + "/args"));
        if (text.endsWith('\n')) text.chop(1);
        return text.isEmpty() ? QStringList() : text.split('\n');
    }

    bool Backup()
    {
        Manage->StartBackUp(Device);
        return WaitFor([this] { return Outcome->Ended(); }, 10000);
    }
    bool Analyze(const DeviceInfoPtr& d)
    {
        const size_t before = Outcome->Calls.size();
        Manage->StartAnalyze(d);
        return WaitFor([&] { return Outcome->Calls.size() > before && Outcome->Ended(); }, 10000);
    }
};

}  // namespace

TEST(BackUp, ScenarioTable)
{
    const struct {
        const char* Name;
        const char* Version;  // of the fixture's Manifest.plist
        Kind Manifest;
        bool Encrypted;
        int Status;
        const char* Signal;
        const char* Outcome;
        const char* Log;
    } cases[] = {
        {"iOS 12 backup with Manifest.db", "12.4.1", Kind::Db, false, 0, nullptr, "finish analyze", "分析文件打开成功"},
        {"iOS 9 backup with Manifest.mbdb", "9.3.5", Kind::Mbdb, false, 0, nullptr, "finish analyze",
         "分析文件打开成功"},
        {"10.3 is above 9.9.9: Manifest.db is looked for", "10.3", Kind::Mbdb, false, 0, nullptr, "finish loser",
         "分析文件打开失败"},
        {"an encrypted backup", "12.0", Kind::Db, true, 0, nullptr, "finish loser", "备份文件已加密"},
        {"the tool wrote nothing", "12.0", Kind::None, false, 0, nullptr, "finish loser", "分析文件打开失败"},
        // Copies without Manifest.plist: the version comes from Info.plist.
        {"no Manifest.plist, Manifest.db: iOS 14 from Info.plist", "-", Kind::Db, false, 0, nullptr, "finish analyze",
         "分析文件打开成功"},
        {"no Manifest.plist, Manifest.mbdb: iOS 9 from Info.plist", "-", Kind::Mbdb, false, 0, nullptr,
         "finish analyze", "分析文件打开成功"},
        {"no Manifest.plist and neither manifest: the folder is named", "-", Kind::None, false, 0, nullptr,
         "finish loser", "没有清单文件(Manifest.db/Manifest.mbdb):"},
        {"a failing tool, even with a whole backup in place", "12.0", Kind::Db, false, 3, nullptr, "loser",
         "退出状态3): Backup ended with status 3"},
        {"a tool ended by a signal", "12.0", Kind::Db, false, 0, "KILL", "loser", "信号9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        LogCatcher log;
        Bench b;
        ASSERT_TRUE(MakeBackup(b.Fixture, c.Version, c.Manifest, c.Encrypted));
        b.WriteTool(c.Status, true, c.Signal);
        ASSERT_TRUE(b.Backup());
        EXPECT_EQ(b.Outcome->Joined(), c.Outcome);
        EXPECT_TRUE(log.Has(c.Log)) << log.Get().join("\n").toStdString();
        EXPECT_FALSE(b.Outcome->OffMainThread);
        EXPECT_EQ(b.ToolArgs(), (QStringList{"--backup", "--target", kUdid, "--root", b.Root}));
        EXPECT_TRUE(log.Has("保存备份路径:" + b.Root));
        const bool toolOk = c.Status == 0 && !c.Signal;
        EXPECT_EQ(b.Manage->getBackUpPath(), toolOk ? b.Root + "/" + kUdid : QString());
        if (toolOk) {
            EXPECT_EQ(b.Outcome->FinishRoot, b.Root);
        }
        EXPECT_EQ(b.Manage->isBackUpLoser(), QString(c.Outcome).endsWith("analyze"));
    }
}

TEST(BackUp, AToolThatCannotStartIsAFailedBackup)
{
    LogCatcher log;
    Bench b(QDir::tempPath() + "/no-such-dir/ambackup");
    ASSERT_TRUE(b.Backup());
    EXPECT_EQ(b.Outcome->Joined(), "loser");
    EXPECT_TRUE(log.Has("备份工具无法启动"));

    // A tool file that is not executable cannot start either.
    Bench c;
    WriteFile(c.Tool, "#!/bin/sh\nexit 0\n");
    ASSERT_TRUE(c.Backup());
    EXPECT_EQ(c.Outcome->Joined(), "loser");
}

TEST(BackUp, AFailedSecondBackupNeverAnalysesTheFirst)
{
    Bench b;
    ASSERT_TRUE(MakeBackup(b.Fixture, "12.0", Kind::Db));
    b.WriteTool(0);
    ASSERT_TRUE(b.Backup());
    ASSERT_EQ(b.Outcome->Joined(), "finish analyze");

    b.Outcome->Calls.clear();
    b.WriteTool(1, false);
    ASSERT_TRUE(b.Backup());
    EXPECT_EQ(b.Outcome->Joined(), "loser");
    EXPECT_TRUE(b.Manage->getBackUpPath().isEmpty());
    // The failure is not taken for an encrypted backup.
    EXPECT_FALSE(DeviceManage::BackUpPath_UID_Get_IsEncrypted(b.Manage->getBackUpPath()));
}

TEST(BackUp, AnEncryptedBackupKeepsWhatTheLastAnalysisLoaded)
{
    Bench b;
    ASSERT_TRUE(MakeBackup(b.Dir.path() + "/local/UDID-OLD", "12.0", Kind::Db));
    auto old = LocalBackUpFromFolder(b.Dir.path() + "/local/UDID-OLD");
    ASSERT_TRUE(b.Analyze(old));
    ASSERT_EQ(b.Outcome->Joined(), "analyze");
    ASSERT_TRUE(b.Manage->isBackUpLoser());

    ASSERT_TRUE(MakeBackup(b.Dir.path() + "/local/UDID-ENC", "12.0", Kind::Db, true));
    ASSERT_TRUE(b.Analyze(LocalBackUpFromFolder(b.Dir.path() + "/local/UDID-ENC")));
    EXPECT_EQ(b.Outcome->Joined(), "analyze loser");
    EXPECT_TRUE(b.Manage->isBackUpLoser());
    // The main window asks about the folder in use to tell the user why.
    EXPECT_TRUE(DeviceManage::BackUpPath_UID_Get_IsEncrypted(b.Manage->getBackUpPath()));
}

TEST(BackUp, NoToolRunsForAUdidThatIsNoUdidOrWithoutACacheFolder)
{
    for (const char* udid : {"", "../../x", "-n", "a b"}) {
        SCOPED_TRACE(udid);
        Bench b;
        b.WriteTool(0);
        b.Device = std::make_shared<DeviceInfo>();
        b.Device->SaveDeviceInfo("Phone", udid, "SN", "iPhone10,1", DeviceHandle{"x"}, "12.0");
        ASSERT_TRUE(b.Backup());
        EXPECT_EQ(b.Outcome->Joined(), "loser");
        EXPECT_FALSE(QFile::exists(b.Dir.path() + "/args"));
    }
    Bench none{QString(), QString()};
    none.WriteTool(0);
    ASSERT_TRUE(none.Backup());
    EXPECT_EQ(none.Outcome->Joined(), "loser");
    EXPECT_FALSE(QFile::exists(none.Dir.path() + "/args"));
}

TEST(Analysis, TheManifestKindFollowsTheVersionComparedAsNumbers)
{
    const struct {
        const char* Version;  // "-": no Manifest.plist
        Kind Present;
        bool Loads;
    } cases[] = {
        {"10.3", Kind::Db, true},
        {"10.3", Kind::Mbdb, false},
        {"10.0", Kind::Db, true},
        {"9.9.9", Kind::Mbdb, true},
        {"9.9.9", Kind::Db, false},
        {"9.3.5", Kind::Mbdb, true},
        {"9.10", Kind::Db, true},
        {"", Kind::Mbdb, true},
        {"-", Kind::Mbdb, true},
        // Without Manifest.plist the version comes from Info.plist (iOS 14 for a Manifest.db).
        {"-", Kind::Db, true},
        {"12.4", Kind::None, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Version) + (c.Present == Kind::Db ? " db" : " mbdb"));
        Bench b;
        // A local backup is analysed where it lies, under its folder's name.
        const QString folder = b.Dir.path() + "/MobileSync/Backup/" + kUdid + "-20200517";
        ASSERT_TRUE(MakeBackup(folder, c.Version, c.Present));
        // Also without "Manifest.plist" the folder is a backup the lists offer (by its Info.plist).
        const auto list = ListLocalBackUps(b.Dir.path() + "/MobileSync/Backup");
        ASSERT_EQ(list.size(), 1u);
        ASSERT_TRUE(b.Analyze(list[0]));
        EXPECT_EQ(b.Outcome->Joined(), c.Loads ? "analyze" : "loser");
        EXPECT_EQ(b.Manage->getBackUpPath(), folder);
    }
}

TEST(Analysis, WeChatFilesAreFoundWhereTheBackupKindKeepsThem)
{
    for (const auto& [version, kind] : {std::pair{"9.3.5", Kind::Mbdb}, std::pair{"14.2", Kind::Db}}) {
        SCOPED_TRACE(version);
        Bench b;
        const QString folder = b.Dir.path() + "/Backups/" + kUdid;
        ASSERT_TRUE(MakeBackup(folder, version, kind));
        const TreeSnapshot before = SnapshotTree(folder.toStdString());
        ASSERT_TRUE(b.Analyze(LocalBackUpFromFolder(folder)));
        ASSERT_EQ(b.Outcome->Joined(), "analyze");
        // The analysis reads the backup in place and changes nothing in it.
        EXPECT_EQ(DescribeTreeDifference(before, SnapshotTree(folder.toStdString())), "");
        const QString id = FileId();
        const QString stored = kind == Kind::Db ? id.left(2) + "/" + id : id;
        EXPECT_EQ(b.Manage->SearchWXResources(kWxDevicePath), folder + "/" + stored);
        // Only a whole device path matches; a listed file the backup does not hold gives "".
        EXPECT_EQ(b.Manage->SearchWXResources(QString(kWxDevicePath).chopped(4)), "");
        EXPECT_EQ(b.Manage->SearchWXResources("/var/mobile/Applications/com.tencent.xin/Documents"), "");
        QFile::remove(folder + "/" + stored);
        EXPECT_EQ(b.Manage->SearchWXResources(kWxDevicePath), "");
    }
}
