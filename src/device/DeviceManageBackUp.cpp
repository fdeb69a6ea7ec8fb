// DeviceManage: a fresh backup through the backup tool, and the analysis that loads a backup's
// manifest.

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

#include "BackUpFolder.h"
#include "ChildProcess.h"
#include "DeviceLog.h"
#include "DeviceManage.h"
#include "backup/BackupFolderInfo.h"
#include "backup/CMbdbFileParser.h"

namespace {

// The end of the tool's output is kept for the diagnostic line of a failed backup.
const int kOutputTail = 4096;

// Carriage returns count as line breaks, so text that was overwritten in place on a terminal is
// split too: "10%\r20%\nno space\n" gives "no space". Text without a break is returned whole.
QString LastLine(const QByteArray& tail)
{
    QString text = QString::fromUtf8(tail).trimmed();
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const qsizetype at = text.lastIndexOf(QLatin1Char('\n'));
    return at < 0 ? text : text.mid(at + 1).trimmed();
}

}  // namespace

// ---- Manifest.plist readers --------------------------------------------------------------------

QString DeviceManage::BackUpPath_UID_Get_DeviceName(const QString& folder)
{
    ManifestPlist m;
    return ReadManifestPlist(folder, m) ? m.DeviceName : QString();
}

// A manifest that cannot be read counts as not encrypted, so StartAnalyze goes on to its search
// for the manifest file and reports what is missing there.
bool DeviceManage::BackUpPath_UID_Get_IsEncrypted(const QString& folder)
{
    ManifestPlist m;
    return ReadManifestPlist(folder, m) && m.IsEncrypted;
}

QString DeviceManage::BackUpPath_UID_Get_ProductVersion(const QString& folder)
{
    ManifestPlist m;
    return ReadManifestPlist(folder, m) ? m.ProductVersion : QString();
}

QString DeviceManage::BackUpPath_UID_Get_ProductType(const QString& folder)
{
    ManifestPlist m;
    return ReadManifestPlist(folder, m) ? m.ProductType : QString();
}

// ---- versions and paths ----------------------------------------------------------------------

bool DeviceManage::isVersion(const QString& version, const QString& biggerThanVersion)
{
    // A std::string cannot tell null from empty, so a null text is passed on as a null pointer
    // instead.
    const std::string a = version.toStdString(), b = biggerThanVersion.toStdString();
    return IsVersionAbove(version.isNull() ? nullptr : &a, biggerThanVersion.isNull() ? nullptr : &b);
}

QString DeviceManage::ManifestFileOf(const QString& backupFolder)
{
    const SBackupManifest found = FindBackupManifest(QFile::encodeName(backupFolder).toStdString());
    if (!found.Path.empty()) return QFile::decodeName(QByteArray::fromStdString(found.Path));
    // None to read: the one the version asks for (the older kind without one); the load misses it.
    const bool newKind = !found.VersionFromKind && found.Version >= 10;
    // With no manifest file, version 12 from a plist gives Manifest.db and version 9 gives
    // Manifest.mbdb.
    return backupFolder + (newKind ? QStringLiteral("/Manifest.db") : QStringLiteral("/Manifest.mbdb"));
}

int DeviceManage::BackUpVersionOf(const QString& backupFolder)
{
    return FindBackupManifest(QFile::encodeName(backupFolder).toStdString()).Version;
}

QString DeviceManage::getManifestFile() const { return ManifestFileOf(getBackUpPath()); }

void DeviceManage::setBackUpUID(const QString& root, const QString& uid)
{
    // Either part missing clears the folder in use; joined anyway, an empty root and the UID "X"
    // would name "/X" at the top of the file system.
    if (root.isEmpty() || uid.isEmpty()) {
        SetBackUpPath(QString(), 0);
        return;
    }
    const QString folder = root + QLatin1Char('/') + uid;
    // The version is worked out from the disk before SetBackUpPath takes the mutex, so readers do
    // not wait for file access.
    SetBackUpPath(folder, BackUpVersionOf(folder));
}

// Folder and version change under one lock and BackUpInUse reads them under the same one, so a
// reader cannot pair a new folder with the old version and look for stored files in the wrong
// layout.
void DeviceManage::SetBackUpPath(const QString& path, int version)
{
    std::lock_guard<std::mutex> lock(BackUpPathMutex);
    BackUpPath = path;
    BackUpVersion = version;
}

void DeviceManage::BackUpInUse(QString& folder, int& version) const
{
    std::lock_guard<std::mutex> lock(BackUpPathMutex);
    // A copy of its own: the text is read on task threads while the main thread may replace it.
    folder = QString(BackUpPath.constData(), BackUpPath.size());
    version = BackUpVersion;
}

QString DeviceManage::getBackUpPath() const
{
    QString folder;
    int version = 0;
    BackUpInUse(folder, version);
    return folder;
}

// ---- backup ------------------------------------------------------------------------------------

void DeviceManage::BackUpFailed(const QString& line)
{
    DeviceLog(line);
    Post([this] {
        // No folder is in use after a failed backup: an older backup that may lie in the same
        // folder is neither analysed nor taken for this one.
        SetBackUpPath(QString(), 0);
        if (pBackUpDelegate) pBackUpDelegate->BackUpLoser();
    });
}

void DeviceManage::StartBackUp(const DeviceInfoPtr& device)
{
    if (!device) return;
    // The exchange comes last, so a running scan or analysis refuses the call without touching the
    // flag. If the exchange finds it set, the flag belongs to the other backup and stays. The
    // refusal does not go through BackUpFailed, which would clear the folder the running work
    // uses.
    if (isScanThread || isAnalyzing || isBackingUp.exchange(true)) {
        DeviceLog(QStringLiteral("备份未开始: 扫描、分析或备份正在进行"));
        Post([this] {
            if (pBackUpDelegate) pBackUpDelegate->BackUpLoser();
        });
        return;
    }
    const QString udid = device->getIdentifyNumber();
    const QString root = getSaveBackUpPath();
    if (!IsSafeUdid(udid)) {
        // From here on this call owns the flag, so every way out has to clear it or later backups
        // and analyses would be refused.
        isBackingUp = false;
        BackUpFailed(QStringLiteral("备份失败: 设备UDID无效:%1").arg(udid));
        return;
    }
    if (root.isEmpty()) {
        isBackingUp = false;
        BackUpFailed(QStringLiteral("备份失败: 没有缓存文件夹"));
        return;
    }
    DeviceLog(QStringLiteral("保存备份路径:%1").arg(root));

    const std::vector<std::string> argv = {
        QFile::encodeName(BackupTool).toStdString(), "--backup", "--target", udid.toStdString(), "--root",
        QFile::encodeName(root).toStdString()};
    RunTask([this, argv, root] {
        ChildProcess tool;
        bool started = false;
        {
            // The check, the start and the storing of the id form one step under ToolMutex.
            // Shutdown sets bShuttingDown before it takes this mutex, so either the tool is not
            // started or its id is there to be signalled; otherwise Shutdown could wait for a tool
            // that nobody told to stop.
            std::lock_guard<std::mutex> lock(ToolMutex);
            if (!bShuttingDown && tool.Start(argv, true, false)) {
                started = true;
                ToolPid = tool.Pid();
            }
        }
        if (!started) {
            isBackingUp = false;
            BackUpFailed(QStringLiteral("备份工具无法启动:%1 (%2)")
                             .arg(QString::fromStdString(argv[0]),
                                  QString::fromLocal8Bit(std::strerror(tool.LastStatus().SpawnError))));
            return;
        }
        QByteArray tail;
        // The output is drained before Wait, since a child blocked on a full pipe would never
        // exit.
        tool.ReadOutputToEnd([&tail](const char* data, size_t n) {
            tail.append(data, static_cast<qsizetype>(n));
            // Only the newest bytes stay: 4000 held plus 500 new make 4500, and the first 404 are
            // removed.
            if (tail.size() > kOutputTail) tail.remove(0, tail.size() - kOutputTail);
        });
        {
            // Forget the process before reaping it, so that no signal can reach a reused id.
            std::lock_guard<std::mutex> lock(ToolMutex);
            ToolPid = -1;
        }
        const ChildProcess::Status status = tool.Wait();
        // Cleared before the outcome is posted, so a delegate that starts the analysis from
        // BackUpFinish is not refused by StartAnalyze.
        isBackingUp = false;
        if (!status.Succeeded()) {
            const QString how = status.Signal ? QStringLiteral("信号%1").arg(status.Signal)
                                              : QStringLiteral("退出状态%1").arg(status.ExitCode);
            BackUpFailed(QStringLiteral("备份失败(%1): %2").arg(how, LastLine(tail)));
            return;
        }
        Post([this, root] {
            if (pBackUpDelegate) pBackUpDelegate->BackUpFinish(root);
        });
    });
}

// ---- analysis ----------------------------------------------------------------------------------

bool DeviceManage::LoadManifest(const SBackupManifest& found, const QString& folder)
{
    // The parser is reused between analyses, so entries of the previous backup have to go before
    // the new ones are read.
    pFileParser->Clear();
    bManifestReleased = false;
    return pFileParser->LoadManifest(found.Path.c_str(), QFile::encodeName(folder).constData(), found.Version);
}

// Unlike BackUpFailed, this leaves the folder in use as it is. The problem is captured by value
// because the posted call outlives the caller's reference.
void DeviceManage::AnalyzeFailed(const QString& line, const BackUpFolderCheck& problem)
{
    DeviceLog(line);
    Post([this, problem] {
        LastAnalyzeProblem = problem;
        if (pBackUpDelegate) pBackUpDelegate->BackUpLoser();
    });
}

void DeviceManage::StartAnalyze(const DeviceInfoPtr& device)
{
    if (!device) return;
    // A local backup is analysed where it lies, under its folder's name; a device backup in the
    // cache backup root under the device's UDID.
    const bool local = !device->GetBackUpPath().isEmpty();
    const QString root = local ? device->GetBackUpPath() : getSaveBackUpPath();
    const QString uid = device->getIdentifyNumber();
    LastAnalyzeProblem = BackUpFolderCheck();
    // Made up front because each refusal before the task starts reports it; root "/b" and UID "X"
    // give "/b/X".
    const BackUpFolderCheck notRead{BackUpProblem::NotRead, root + QLatin1Char('/') + uid, QString()};
    if (isScanThread || isBackingUp) {
        AnalyzeFailed(QStringLiteral("分析未开始: 扫描或备份正在进行"), notRead);
        return;
    }
    // Claims the analysis. A refused call leaves the flag to the analysis that set it; after a
    // successful claim every exit below clears it.
    if (isAnalyzing.exchange(true)) {
        AnalyzeFailed(QStringLiteral("分析未开始: 另一分析正在进行"), notRead);
        return;
    }

    // A local backup may have any plain folder name, while a cached one must be named by a valid
    // UDID. An unusable name is passed on as empty, which makes setBackUpUID clear the path and
    // leads to the failure just below.
    const bool usable = local ? IsPlainFolderName(uid) : IsSafeUdid(uid);
    setBackUpUID(root, usable ? uid : QString());
    const QString folder = getBackUpPath();
    if (folder.isEmpty()) {
        isAnalyzing = false;
        AnalyzeFailed(QStringLiteral("分析文件打开失败: 备份文件夹无效"), notRead);
        return;
    }

    // The task works on its own copy of the folder, so a later change of the folder in use does
    // not redirect it halfway.
    RunTask([this, folder] {
        if (BackUpPath_UID_Get_IsEncrypted(folder)) {
            isAnalyzing = false;
            AnalyzeFailed(QStringLiteral("备份文件已加密"), {BackUpProblem::Encrypted, folder, QString()});
            return;
        }
        // The version from Manifest.plist, else from Info.plist, else by the manifest file there is.
        const SBackupManifest found = FindBackupManifest(QFile::encodeName(folder).toStdString());
        if (found.Path.empty()) {
            isAnalyzing = false;
            AnalyzeFailed(
                QStringLiteral("分析文件打开失败: 备份文件夹中没有清单文件(Manifest.db/Manifest.mbdb):%1").arg(folder),
                CheckBackUpFolder(folder));
            return;
        }
        const QString manifest = QFile::decodeName(QByteArray::fromStdString(found.Path));
        const bool loaded = LoadManifest(found, folder);
        // The result is stored before isAnalyzing goes down, so whoever sees the analysis ended
        // also sees its outcome. Both come before the post, so a delegate may start another
        // analysis from AnalyzeFinish.
        bBackUpLoaded = loaded;
        isAnalyzing = false;
        if (!loaded) {
            AnalyzeFailed(QStringLiteral("分析文件打开失败:%1").arg(manifest),
                          {BackUpProblem::ManifestUnreadable, folder, QFileInfo(manifest).fileName()});
            return;
        }
        const CMbdbFileParser& parser = *pFileParser;
        // A damaged manifest still counts as loaded: the entries before the damage are kept and
        // AnalyzeFinish is sent, with only the log line telling the difference.
        if (parser.Damaged) {
            DeviceLog(
                QStringLiteral("分析文件已损坏，只读取了损坏之前的%1个条目:%2").arg(parser.EntriesRead).arg(manifest));
        } else {
            DeviceLog(QStringLiteral("分析文件打开成功:%1").arg(manifest));
        }
        Post([this] {
            if (pBackUpDelegate) pBackUpDelegate->AnalyzeFinish();
        });
    });
}
