#include "BackUpFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <climits>
#include <memory>

#include <plist/plist.h>

#include "AppPaths.h"

namespace {

// Real manifests stay well below this; a larger file is not a manifest we want to parse whole.
const qint64 kMaxManifestPlistSize = 64 * 1024 * 1024;

// Seconds from 1970-01-01 to 2001-01-01, the epoch of property-list dates.
const qint64 kPlistEpoch = 978307200;

struct PlistDeleter {
    void operator()(plist_t p) const
    {
        if (p) plist_free(p);
    }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

QString StringValue(plist_t dict, const char* key)
{
    if (!dict) return QString();
    plist_t node = plist_dict_get_item(dict, key);
    if (!node || plist_get_node_type(node) != PLIST_STRING) return QString();
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    if (!text) return QString();
    QString value = QString::fromUtf8(text, static_cast<qsizetype>(length));
    if (value.isNull()) value = QLatin1String("");  // an empty value is a value
    return value;
}

bool TruthValue(plist_t node)
{
    if (!node) return false;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return b != 0;
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return v != 0;
    }
    case PLIST_STRING: {
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        if (!text || length == 0) return false;
        const char c = text[0];
        return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
    }
    default:
        return false;
    }
}

}  // namespace

bool ReadManifestPlist(const QString& backupFolder, ManifestPlist& out)
{
    out = ManifestPlist();
    if (backupFolder.isEmpty()) return false;
    QFile file(backupFolder + QStringLiteral("/Manifest.plist"));
    if (!QFileInfo(file.fileName()).isFile() || !file.open(QIODevice::ReadOnly)) return false;
    if (file.size() <= 0 || file.size() > kMaxManifestPlistSize) return false;
    const QByteArray data = file.readAll();
    if (data.isEmpty()) return false;

    plist_t raw = nullptr;
    plist_from_memory(data.constData(), static_cast<uint32_t>(data.size()), &raw);
    PlistPtr root(raw);
    if (!raw || plist_get_node_type(raw) != PLIST_DICT) return false;

    out.IsEncrypted = TruthValue(plist_dict_get_item(raw, "IsEncrypted"));
    plist_t lockdown = plist_dict_get_item(raw, "Lockdown");
    if (lockdown && plist_get_node_type(lockdown) != PLIST_DICT) lockdown = nullptr;
    out.DeviceName = StringValue(lockdown, "DeviceName");
    out.ProductVersion = StringValue(lockdown, "ProductVersion");
    out.ProductType = StringValue(lockdown, "ProductType");
    out.SerialNumber = StringValue(lockdown, "SerialNumber");
    out.UniqueDeviceID = StringValue(lockdown, "UniqueDeviceID");

    out.Date = QLatin1String("");
    plist_t date = plist_dict_get_item(raw, "Date");
    if (date && plist_get_node_type(date) == PLIST_DATE) {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(date, &sec, &usec);
        out.Date = QDateTime::fromSecsSinceEpoch(kPlistEpoch + sec).toLocalTime().toString(
            QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    return true;
}

bool IsSafeUdid(const QString& udid)
{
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
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

int LeadingInt(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t') || text[i] == QLatin1Char('\n') ||
                     text[i] == QLatin1Char('\r')))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    long long value = 0;
    for (; i < n && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
        value = value * 10 + (text[i].unicode() - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

QString DefaultCacheBackUpRoot()
{
    const QString cache = AppCacheFolder();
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
                         m.ProductType.isNull() ? QLatin1String("") : m.ProductType, DeviceHandle(),
                         m.ProductVersion);
    info->SetBackUpPath(parent);
    info->SetBackUpDate(m.Date);
    return info;
}
}  // namespace

std::vector<DeviceInfoPtr> ListLocalBackUps(const QString& root)
{
    std::vector<DeviceInfoPtr> list;
    if (root.isEmpty()) return list;
    const QDir dir(root);
    const QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        if (!IsPlainFolderName(name)) continue;
        ManifestPlist m;
        if (!ReadManifestPlist(root + QLatin1Char('/') + name, m)) continue;
        list.push_back(MakeLocalRecord(root, name, m));
    }
    return list;
}

DeviceInfoPtr LocalBackUpFromFolder(const QString& chosenFolder)
{
    if (chosenFolder.isEmpty()) return nullptr;
    const QFileInfo info(QDir::cleanPath(QDir(chosenFolder).absolutePath()));
    if (!info.isDir()) return nullptr;
    const QString name = info.fileName();
    if (!IsPlainFolderName(name)) return nullptr;
    ManifestPlist m;
    if (!ReadManifestPlist(info.absoluteFilePath(), m)) return nullptr;
    return MakeLocalRecord(info.absolutePath(), name, m);
}
