/*
 * Recognises backup folders on the local disk, tells what is wrong with one, and turns usable ones
 * into device records. ReadBackUpDescription is the common gate: it merges the two property lists
 * of a folder and decides whether the folder counts as a backup at all. The check, the listing of
 * a root and the record for a single chosen folder all go through it. A record keeps the parent
 * path and the folder name apart, and LocalBackUpFolder joins them again.
 */
#include "BackUpFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <climits>
#include <memory>

#include "DeviceLog.h"
#include "app/AppPaths.h"
#include "backup/BackupFolderInfo.h"
#include "backup/CMbdbFileParser.h"

namespace {

// A missing value becomes a null QString and a present one never does, so absent and empty stay
// distinguishable until MakeLocalRecord replaces some of the nulls.
QString FromText(const std::optional<std::string>& text)
{
    if (!text) return QString();
    QString value = QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size()));
    if (value.isNull()) value = QLatin1String("");  // an empty value is a value
    return value;
}

QString DateText(const std::optional<int64_t>& unixSeconds)
{
    // A missing date gives "", while 0 is a real date: "1970-01-01 00:00:00" where local time is
    // UTC.
    if (!unixSeconds) return QLatin1String("");
    return QDateTime::fromSecsSinceEpoch(*unixSeconds).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

ManifestPlist FromLists(const SManifestPlist& m)
{
    ManifestPlist out;
    out.IsEncrypted = m.IsEncrypted;
    out.DeviceName = FromText(m.DeviceName);
    out.ProductVersion = FromText(m.ProductVersion);
    out.ProductType = FromText(m.ProductType);
    out.SerialNumber = FromText(m.SerialNumber);
    out.UniqueDeviceID = FromText(m.UniqueDeviceID);
    out.Date = DateText(m.Date);
    return out;
}

std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

bool ReadManifestPlist(const QString& backupFolder, ManifestPlist& out)
{
    // Cleared first, so that a failed read does not leave the caller with values of an earlier
    // folder.
    out = ManifestPlist();
    SManifestPlist m;
    if (backupFolder.isEmpty() || !ReadManifestPlistFile(LocalPath(backupFolder), m)) return false;
    out = FromLists(m);
    return true;
}

bool ReadBackUpDescription(const QString& backupFolder, ManifestPlist& out)
{
    out = ManifestPlist();
    if (backupFolder.isEmpty()) return false;
    const std::string folder = LocalPath(backupFolder);
    SManifestPlist manifest, info;
    const bool hasManifest = ReadManifestPlistFile(folder, manifest);
    const bool hasInfo = ReadInfoPlistFile(folder, info);
    // One readable property list or a manifest database is enough. The database is searched for
    // only when both lists fail, and success may then come with all texts empty or null.
    if (!hasManifest && !hasInfo && FindBackupManifest(folder).Path.empty()) return false;
    // What Manifest.plist lacks comes from Info.plist.
    for (auto field : {&SManifestPlist::DeviceName, &SManifestPlist::ProductVersion, &SManifestPlist::ProductType,
                       &SManifestPlist::SerialNumber, &SManifestPlist::UniqueDeviceID})
        if (!(manifest.*field)) manifest.*field = info.*field;
    // The date has its own type and so stands outside the loop. IsEncrypted is not merged:
    // Info.plist has no say in it.
    if (!manifest.Date) manifest.Date = info.Date;
    out = FromLists(manifest);
    return true;
}

// The tests run from coarse to fine and the first failure is the one reported. When none fails,
// Problem keeps its initial value.
BackUpFolderCheck CheckBackUpFolder(const QString& folder)
{
    BackUpFolderCheck check;
    check.Folder = folder;
    const QFileInfo info(folder);
    ManifestPlist m;
    if (folder.isEmpty() || !info.isDir()) {
        check.Problem = BackUpProblem::NoBackUp;
        return check;
    }
    if (!ReadBackUpDescription(folder, m)) {
        // A list that exists although no description could be read is reported as unreadable,
        // Manifest.plist before Info.plist. With neither there, the folder is no backup.
        for (const char* name : {"Manifest.plist", "Info.plist"}) {
            if (QFileInfo::exists(folder + QLatin1Char('/') + QLatin1String(name))) {
                check.Problem = BackUpProblem::ManifestUnreadable;
                check.File = QLatin1String(name);
                return check;
            }
        }
        check.Problem = BackUpProblem::NoBackUp;
        return check;
    }
    // Tested before the manifest database, so an encrypted backup is reported as such even if its
    // database is missing.
    if (m.IsEncrypted) {
        check.Problem = BackUpProblem::Encrypted;
        return check;
    }
    const std::string path = LocalPath(folder);
    const SBackupManifest found = FindBackupManifest(path);
    if (found.Path.empty()) {
        // The kind the version asks for; the newer one when no list tells a version.
        static const std::string kLastOldVersion = "9.9.9";
        const std::optional<std::string> version = BackupProductVersion(path);
        // Version "9.3.5" is not above "9.9.9" and names Manifest.mbdb. With no version, or with
        // VersionFromKind set, the name is Manifest.db.
        const bool oldKind = !found.VersionFromKind && version && !IsVersionAbove(&*version, &kLastOldVersion);
        check.Problem = BackUpProblem::NoManifest;
        check.File = oldKind ? QStringLiteral("Manifest.mbdb") : QStringLiteral("Manifest.db");
    } else if (!ManifestLooksReadable(found.Path.c_str())) {
        check.Problem = BackUpProblem::ManifestUnreadable;
        check.File = QFileInfo(QFile::decodeName(QByteArray::fromStdString(found.Path))).fileName();
    }
    return check;
}

bool IsSafeUdid(const QString& udid)
{
    // A '-' is accepted inside but not in front: "ab-12" passes, "-ab12" fails. Only ASCII letters
    // and digits are allowed besides, so no path separator or dot gets through.
    if (udid.isEmpty() || udid[0] == QLatin1Char('-')) return false;
    for (QChar c : udid) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-';
        if (!ok) return false;
    }
    return true;
}

bool IsPlainFolderName(const QString& name)
{
    // Joined to a root, "." would name the root itself and ".." its parent, so neither counts as a
    // folder name.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

int LeadingInt(const QString& text) { return LeadingInteger(text.toStdString()); }

QString DefaultCacheBackUpRoot()
{
    const QString cache = AppCacheFolder();
    // Without this test an empty cache path would give "/backup", a folder at the top of the file
    // system.
    if (cache.isEmpty()) return QString();
    return cache + QStringLiteral("/backup");
}

QString DefaultLocalBackUpRoot()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty()) return QString();
    return data + QStringLiteral("/MobileSync/Backup");
}

namespace {
DeviceInfoPtr MakeLocalRecord(const QString& parent, const QString& name, const ManifestPlist& m)
{
    auto info = std::make_shared<DeviceInfo>();
    info->SaveDeviceInfo(m.DeviceName.isNull() ? QLatin1String("") : m.DeviceName, name,
                         m.SerialNumber.isNull() ? QLatin1String("") : m.SerialNumber,
                         m.ProductType.isNull() ? QLatin1String("") : m.ProductType, DeviceHandle(), m.ProductVersion);
    // This must be the parent, not the backup folder itself, because LocalBackUpFolder appends the
    // identify number to it.
    info->SetBackUpPath(parent);
    info->SetBackUpDate(m.Date);
    info->SetBackUpEncrypted(m.IsEncrypted);
    return info;
}
}  // namespace

std::vector<DeviceInfoPtr> ListLocalBackUps(const QString& root)
{
    std::vector<DeviceInfoPtr> list;
    // QDir takes an empty path as the current directory, which would be listed instead.
    if (root.isEmpty()) return list;
    const QDir dir(root);
    const QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        if (!IsPlainFolderName(name)) continue;
        ManifestPlist m;
        if (!ReadBackUpDescription(root + QLatin1Char('/') + name, m)) {
            DeviceLog(QStringLiteral("不是备份文件夹，已跳过:%1/%2").arg(root, name));
            continue;
        }
        list.push_back(MakeLocalRecord(root, name, m));
    }
    return list;
}

QString LocalBackUpFolder(const DeviceInfo& backup)
{
    return backup.GetBackUpPath() + QLatin1Char('/') + backup.getIdentifyNumber();
}

DeviceInfoPtr LocalBackUpFromFolder(const QString& chosenFolder)
{
    if (chosenFolder.isEmpty()) return nullptr;
    // Made absolute and cleaned so that the last part is a real name: "/x/abc/../def/" gives
    // parent "/x" and name "def". For "/" the name is empty and the folder is refused below.
    const QFileInfo info(QDir::cleanPath(QDir(chosenFolder).absolutePath()));
    if (!info.isDir()) return nullptr;
    const QString name = info.fileName();
    if (!IsPlainFolderName(name)) return nullptr;
    ManifestPlist m;
    if (!ReadBackUpDescription(info.absoluteFilePath(), m)) return nullptr;
    return MakeLocalRecord(info.absolutePath(), name, m);
}
