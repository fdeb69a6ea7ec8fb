// DeviceManage: what the scan needs besides the backup: the media file patterns and the WeChat
// filter from the resources, and two lookups made while WeChat results are converted.

#include <QFile>
#include <QXmlStreamReader>

#include "DeviceLog.h"
#include "DeviceManage.h"
#include "app/PlistDict.h"
#include "backup/CMbdbFileParser.h"
#include "backup/StoredFile.h"

namespace {

// Loads the media patterns and the WeChat filter from two resource files and answers lookups from
// them and from the loaded manifest. InitScanFileSuffix reads the property list into WxFilter,
// then streams conf.xml and passes each start element to XmlElementStart, which sorts the patterns
// into the photo, video and audio lists. The suffix queries and isWXChar only read what was filled
// there, so loading has to come first, which the constructor sees to. SearchWXResources depends
// instead on the manifest parser and on the backup folder and version in use.
const qint64 kMaxResourceSize = 4 * 1024 * 1024;

bool ReadResourceFile(const QString& folder, const QString& name, QByteArray& out)
{
    QFile file(folder + (folder.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + name);
    // A file above 4 MiB is refused just like one that does not open, and out is left unchanged.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxResourceSize) return false;
    out = file.readAll();
    return true;
}

// Only the pattern asked for is put in upper case, so list entries must be in upper case to match:
// "*.jpg" finds "*.JPG".
bool HasEntry(const QStringList& list, const QString& pattern)
{
    return list.contains(pattern.toUpper(), Qt::CaseSensitive);
}

// Nothing is put between the patterns, so any separator has to be part of them: "*.JPG;" and
// "*.PNG;" give "*.JPG;*.PNG;".
QString Joined(const QStringList& list) { return list.isEmpty() ? QString() : list.join(QString()); }

}  // namespace

void DeviceManage::InitScanFileSuffix()
{
    PhotoSuffix.clear();
    AudioSuffix.clear();
    VideoSuffix.clear();
    XmlParsingKey.clear();

    // User name -> text; values that are not texts are left out and so filter nothing.
    WxFilter.clear();
    QByteArray option;
    if (ReadResourceFile(ResourcesFolder, QStringLiteral("exc/Option.plist"), option)) {
        if (const std::optional<PlistRoot> root = ReadPlistRoot(option)) {
            const auto it = root->dictionaries.find(QStringLiteral("WxFilter"));
            if (it != root->dictionaries.end())
                for (const auto& [name, text] : it->second) WxFilter.insert(name, text);
        }
    }

    QByteArray conf;
    bool ok = ReadResourceFile(ResourcesFolder, QStringLiteral("exc/conf.xml"), conf) && !conf.isEmpty();
    if (ok) {
        QXmlStreamReader reader(conf);
        while (!reader.atEnd()) {
            if (reader.readNext() != QXmlStreamReader::StartElement) continue;
            const QXmlStreamAttributes attributes = reader.attributes();
            // A missing attribute becomes a null text and an empty one stays non-null;
            // XmlElementStart skips only the null one.
            XmlElementStart(reader.name().toString(), attributes.hasAttribute(QStringLiteral("FILEEXT"))
                                                          ? attributes.value(QStringLiteral("FILEEXT")).toString()
                                                          : QString());
        }
        // A parse error also ends the loop, and the patterns read before it stay in the lists.
        ok = !reader.hasError();
    }
    DeviceLog(ok ? QStringLiteral("conf.xml文件解析成功") : QStringLiteral("conf.xml文件解析失败"));
}

// A wildcard element sets the key and the "Filed" elements after it go to that key's list until
// another wildcard comes; end tags play no part. After PhotoWildcard, a FILEEXT of "*.JPG" goes to
// PhotoSuffix. With no wildcard seen yet, the pattern goes to AudioSuffix.
void DeviceManage::XmlElementStart(const QString& name, const QString& fileExt)
{
    if (name == QLatin1String("Filed")) {
        // An element without a pattern adds nothing.
        if (fileExt.isNull()) return;
        if (XmlParsingKey == QLatin1String("PhotoWildcard")) PhotoSuffix.append(fileExt);
        else if (XmlParsingKey == QLatin1String("VideoWildcard")) VideoSuffix.append(fileExt);
        else AudioSuffix.append(fileExt);
        return;
    }
    if (name == QLatin1String("VideoWildcard") || name == QLatin1String("AudioWildcard") ||
        name == QLatin1String("PhotoWildcard"))
        XmlParsingKey = name;
}

bool DeviceManage::isPhotoSuffix(const QString& pattern) const { return HasEntry(PhotoSuffix, pattern); }
bool DeviceManage::isVideoSuffix(const QString& pattern) const { return HasEntry(VideoSuffix, pattern); }
bool DeviceManage::isAudioSuffix(const QString& pattern) const { return HasEntry(AudioSuffix, pattern); }

QString DeviceManage::csPhotoSuffix() const { return Joined(PhotoSuffix); }
QString DeviceManage::csVideoSuffix() const { return Joined(VideoSuffix); }
QString DeviceManage::csAudioSuffix() const { return Joined(AudioSuffix); }

// A listed name whose text is empty counts as not listed.
bool DeviceManage::isWXChar(const QString& userName, const QString& /*wxName*/) const
{
    const auto it = WxFilter.constFind(userName);
    return it != WxFilter.constEnd() && !it.value().isEmpty();
}

QString DeviceManage::SearchWXResources(const QString& devicePath) const
{
    std::list<CMBDBItem*>* items = pFileParser->GetFileList(9);
    if (!items) return QStringLiteral("");
    const std::string wanted = devicePath.toStdString();
    const CMBDBItem* found = nullptr;
    for (const CMBDBItem* item : *items) {
        // The device path must match exactly, including case, and the first match wins.
        if (item && item->DevicePath == wanted) {
            found = item;
            break;
        }
    }
    if (!found) return QStringLiteral("");

    QString folder;
    int version = 0;
    BackUpInUse(folder, version);
    // From iOS 10 the stored files lie in sub-folders named by the first two characters.
    const std::string& id = found->FileID;
    // For the id "ab12", version 12 gives "ab/ab12" and version 9 gives "ab12"; version 0, when
    // none is known, also uses the flat form.
    const std::string stored = version < 10 ? id : id.substr(0, 2) + "/" + id;
    const std::string path = ResolveStoredFile(QFile::encodeName(folder).toStdString(), stored);
    return QFile::decodeName(QByteArray::fromStdString(path));
}

QString DeviceManage::SearchWXAccountHeadImageUrl(const QString& account) const
{
    if (!pScanRunner) return QStringLiteral("");
    return QString::fromStdString(pScanRunner->HeadImageUrlOf(account.toStdString()));
}
