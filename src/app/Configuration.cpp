/*
 * Combines two sources of settings: a plist of saved texts, which can be changed, and the
 * "Configuration" resource table with built-in defaults, which is only read. The constructor loads
 * both, settles the edition, then loads its texts and derives the machine code. Saved values go
 * through ReadData and WriteData, where mutex_ guards the map and each change rewrites the whole
 * file. ChooseEdition switches the edition at run time and saves it the same way.
 */
#include "Configuration.h"

#include "AppPaths.h"
#include "NSLanguageText.h"
#include "PlistDict.h"
#include "TimeText.h"
#include "backup/StringExtensions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>
#include <limits>

namespace {

const QString kGuideKey = QStringLiteral("Guide_Key");
const QString kStatInstallationKey = QStringLiteral("StatInstallation_Key");
const QString kEditionKey = QStringLiteral("Edition_Key");

// A settings file this large is not ours; it is treated as damaged.
constexpr qint64 kMaxSettingsFileSize = 1 << 20;

// Values taken when the "Configuration" table lacks a key or holds an empty text.
struct Default {
    const char* key;
    const char* value;
};
constexpr Default kDefaults[] = {
    {"Partner_Cn", "0"},
    {"Partner_En", "0"},
    {"Language", "0"},
    {"URL_DerArozadav_Package_CN", "https://www.example.com/download/desktop-recovery/zh-cn"},
    {"DerArozadav_PackageName_CN", "Desktop Data Recovery"},
    {"URL_DerArozadav_Package_CF", "https://www.example.com/download/desktop-recovery/zh-tw"},
    {"DerArozadav_PackageName_CF", "Desktop Data Recovery"},
    {"URL_DerArozadav_Package_EN", "https://www.example.com/download/desktop-recovery/en"},
    {"DerArozadav_PackageName_EN", "Desktop Data Recovery"},
};

// Looks in the table first, then in kDefaults, and gives "" for a key in neither. An empty text in
// the table counts as missing here, whereas ConfigValue returns it as it stands.
QString ConfigText(const std::map<QString, QString>& table, const char* key)
{
    const auto it = table.find(QString::fromLatin1(key));
    if (it != table.end() && !it->second.isEmpty()) return it->second;
    for (const Default& d : kDefaults) {
        if (qstrcmp(d.key, key) == 0) return QString::fromUtf8(d.value);
    }
    return QString();
}

// Gives nothing when the file cannot be opened (an empty path included), is too large or does not
// parse; the constructor then starts with empty settings.
std::optional<std::map<QString, QString>> ReadSettingsFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxSettingsFileSize) return std::nullopt;
    const auto root = ReadPlistRoot(file.read(kMaxSettingsFileSize));
    if (!root) return std::nullopt;
    return root->texts;
}

QString ReadTextFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    // Trimming drops the newline that ends a sysfs value; with it, the comparison of the type with
    // "1" would fail.
    return QString::fromUtf8(file.read(4096)).trimmed();
}

}  // namespace

Configuration* Configuration::shareInstance()
{
    // Built at the first call; the language makes this initialisation safe when several threads
    // arrive together.
    static Configuration instance;
    return &instance;
}

Configuration::Configuration() : Configuration(Options{}) {}

// The order of the steps matters: the saved edition can be looked up only once the settings are
// read, and UseEdition needs both the final edition and the loaded table.
Configuration::Configuration(const Options& options)
{
    // 1. Settings path.
    saveFileDataPath_ = options.settingsFile;
    if (saveFileDataPath_.isEmpty()) {
        // Without a cache folder the path stays empty: settings then last only as long as the
        // object, and every write returns false.
        const QString folder = AppCacheFolder();
        if (!folder.isEmpty()) saveFileDataPath_ = folder + QStringLiteral("/UserInfo.plist");
    }

    // 2. Settings file; an absent or damaged one starts empty and is written at once.
    if (auto saved = ReadSettingsFile(saveFileDataPath_)) {
        dicSaveData_ = std::move(*saved);
    } else {
        std::lock_guard<std::mutex> lock(mutex_);
        WriteFileLocked();
    }

    // 3. and 4. The "Configuration" table.
    bool ok = false;
    const QByteArray data = ReadResource(QStringLiteral("Configuration.plist"), &ok);
    // If the table cannot be read or parsed, configTable_ stays empty and ConfigText serves the
    // defaults.
    if (ok) {
        if (auto root = ReadPlistRoot(data)) configTable_ = std::move(root->texts);
    }
    partnerCn_ = ConfigText(configTable_, "Partner_Cn");
    partnerEn_ = ConfigText(configTable_, "Partner_En");
    // The slots run CN, CF, EN, but editions are numbered 1 for CN, 2 for CF and anything else for
    // EN, so an edition's number is not its slot.
    packages_[0] = {ConfigText(configTable_, "URL_DerArozadav_Package_CN"),
                    ConfigText(configTable_, "DerArozadav_PackageName_CN")};
    packages_[1] = {ConfigText(configTable_, "URL_DerArozadav_Package_CF"),
                    ConfigText(configTable_, "DerArozadav_PackageName_CF")};
    packages_[2] = {ConfigText(configTable_, "URL_DerArozadav_Package_EN"),
                    ConfigText(configTable_, "DerArozadav_PackageName_EN")};
    // The edition the person chose at an earlier start, else the table's.
    language_ = TextIntegerValue(ConfigText(configTable_, "Language"));
    if (const std::optional<QString> chosen = ReadData(kEditionKey)) {
        // A saved text other than 0, 1 or 2 is ignored and the table's edition stays in force.
        if (const std::optional<qint64> edition = EditionNumber(*chosen)) language_ = *edition;
    }

    // 5. and 6. The edition's text table and tutorial page.
    loadTexts_ = options.loadTexts;
    UseEdition();

    // 7. Machine code.
    const QString mac = options.netFolder.isEmpty() ? macAddress() : MacAddressFromNetFolder(options.netFolder);
    // The hash is taken over the decimal text, so a change to MacAddressText changes the codes.
    // With no usable interface the text is "0:0:0:0:0:0", which gives the same code on every such
    // computer.
    machineCode_ = QString::fromStdString(MyExtensions::md5(mac.toStdString()));
}

// Brings everything that depends on language_ into line with it, so it has to run after each
// change of that field. Numbers other than 1 and 2 take the EN tutorial; a key missing from the
// table leaves the address without a value.
void Configuration::UseEdition()
{
    if (loadTexts_) NSLanguageText::shareInstance()->LoadLanguageTextData(language_);
    const QString tutorialKey = language_ == 1   ? QStringLiteral("URL_Tutorial_CN")
                                : language_ == 2 ? QStringLiteral("URL_Tutorial_CF")
                                                 : QStringLiteral("URL_Tutorial_EN");
    urlTutorial_ = ConfigValue(tutorialKey);
}

// Stricter than TextIntegerValue: " 2 " gives 2, but "02", "2x" and "3" give nothing.
std::optional<qint64> Configuration::EditionNumber(const QString& text)
{
    const QString t = text.trimmed();
    if (t == QLatin1String("0")) return 0;
    if (t == QLatin1String("1")) return 1;
    if (t == QLatin1String("2")) return 2;
    return std::nullopt;
}

// An edition outside 0 to 2 changes nothing. A valid one is in use before it is saved, so false
// can also mean that the switch worked but the file could not be written.
bool Configuration::ChooseEdition(qint64 edition)
{
    if (edition < 0 || edition > 2) return false;
    language_ = edition;
    UseEdition();
    return WriteData(QString::number(edition), kEditionKey);
}

std::optional<QString> Configuration::ReadData(const QString& key) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = dicSaveData_.find(key);
    if (it == dicSaveData_.end()) return std::nullopt;
    // Returned as a copy, so the caller's text stays valid after the lock is released.
    return it->second;
}

bool Configuration::WriteData(const QString& value, const QString& key)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The map keeps the new value even if the write fails, and the next successful write stores it
    // too.
    dicSaveData_[key] = value;
    return WriteFileLocked();
}

// The caller must hold mutex_, since the whole map is read here. QSaveFile writes to a temporary
// file and replaces the real one in commit(), so a failure before that leaves the earlier settings
// in place.
bool Configuration::WriteFileLocked()
{
    if (saveFileDataPath_.isEmpty()) return false;
    const QFileInfo info(saveFileDataPath_);
    if (!QDir().mkpath(info.absolutePath())) {
        std::fprintf(stderr, "settings folder cannot be made: %s\n", qPrintable(info.absolutePath()));
        return false;
    }
    const QByteArray data = WritePlistTexts(dicSaveData_);
    QSaveFile file(saveFileDataPath_);
    // The buffer is flushed here and checked: a failed last flush inside commit() is not reported by
    // it, and a cut-off file would replace the settings.
    if (data.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.flush()) {
        file.cancelWriting();
        std::fprintf(stderr, "settings file cannot be written: %s\n", qPrintable(saveFileDataPath_));
        return false;
    }
    if (!file.commit()) {
        std::fprintf(stderr, "settings file cannot be written: %s\n", qPrintable(saveFileDataPath_));
        return false;
    }
    return true;
}

// Only the presence of the key matters, not its value: true until SaveGuide has stored something.
bool Configuration::isGuide() const { return !ReadData(kGuideKey).has_value(); }

void Configuration::SaveGuide() { WriteData(QStringLiteral("1"), kGuideKey); }

bool Configuration::isStatInstallation() const
{
    const auto value = ReadData(kStatInstallationKey);
    return value && TextBoolValue(*value);
}

void Configuration::SaveStatInstallation() { WriteData(QStringLiteral("1"), kStatInstallationKey); }

bool Configuration::isStatActive() const { return isStatActive(QDate::currentDate()); }

bool Configuration::isStatActive(const QDate& today) const
{
    const auto value = ReadData(kStatInstallationKey);
    // Compares texts, not dates: the saved value must equal SlashDateText(today) exactly.
    return value && *value == SlashDateText(today);
}

void Configuration::SaveStatActive() { SaveStatActive(QDate::currentDate()); }

void Configuration::SaveStatActive(const QDate& today) { WriteData(SlashDateText(today), kStatInstallationKey); }

// Returns what the table holds, without the built-in defaults; an absent key gives no value.
std::optional<QString> Configuration::ConfigValue(const QString& key) const
{
    const auto it = configTable_.find(key);
    if (it == configTable_.end()) return std::nullopt;
    return it->second;
}

QString Configuration::macAddress() { return MacAddressFromNetFolder(QStringLiteral("/sys/class/net")); }

QString Configuration::MacAddressFromNetFolder(const QString& netFolder)
{
    // Stays all zeros when the folder is missing or no interface qualifies.
    std::array<std::uint8_t, 6> bytes{};
    const QDir dir(netFolder);
    // Interfaces by name; the first physical one (it has a device) of Ethernet type (1) with a
    // readable address wins, so the same computer always gives the same text.
    const QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString& name : names) {
        const QString base = dir.filePath(name) + QLatin1Char('/');
        // Loopback and purely virtual interfaces have no "device" entry in sysfs.
        if (!QFileInfo::exists(base + QStringLiteral("device"))) continue;
        if (ReadTextFile(base + QStringLiteral("type")) != QStringLiteral("1")) continue;
        const QStringList parts = ReadTextFile(base + QStringLiteral("address")).split(QLatin1Char(':'));
        if (parts.size() != 6) continue;
        std::array<std::uint8_t, 6> found{};
        bool valid = true;
        for (int i = 0; i < 6 && valid; ++i) {
            const uint v = parts[i].toUInt(&valid, 16);
            // The length check refuses parts such as "001", which toUInt would read as 1. The
            // first bad part ends the loop.
            valid = valid && parts[i].size() <= 2 && v <= 0xff;
            found[i] = static_cast<std::uint8_t>(v);
        }
        if (!valid) continue;
        // Copied only once all six parts are valid, so a half-read address cannot reach the
        // result.
        bytes = found;
        break;
    }
    return MacAddressText(bytes);
}

// Writes each byte in decimal without padding: 00:1a:2b:3c:4d:5e becomes "0:26:43:60:77:94".
QString Configuration::MacAddressText(const std::array<std::uint8_t, 6>& bytes)
{
    QStringList parts;
    for (std::uint8_t b : bytes) parts.append(QString::number(b));
    return parts.join(QLatin1Char(':'));
}

// Skips leading spaces, one sign and any zeros, then lets the next character decide: " +007" is
// true by its 7 and "true" by its t, while "0", "no" and "" are false.
bool Configuration::TextBoolValue(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text.at(i).isSpace()) ++i;
    if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) ++i;
    while (i < n && text.at(i) == QLatin1Char('0')) ++i;
    if (i >= n) return false;
    const char16_t c = text.at(i).unicode();
    return (c >= u'1' && c <= u'9') || c == u'Y' || c == u'y' || c == u'T' || c == u't';
}

// Reads the number a text starts with and ignores what follows: " -42abc" gives -42, and a text
// without leading digits gives 0. Values out of range are clamped to the nearest limit.
qint64 Configuration::TextIntegerValue(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text.at(i).isSpace()) ++i;
    bool negative = false;
    if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    constexpr quint64 kMaxMagnitude = static_cast<quint64>(std::numeric_limits<qint64>::max());
    quint64 value = 0;
    bool saturated = false;
    for (; i < n && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i) {
        const quint64 digit = text.at(i).unicode() - u'0';
        // Tested before multiplying, so value never exceeds 2^63 = 9223372036854775808. With
        // 922337203685477580 read so far, a digit 8 still fits, as (2^63 - 8) / 10 equals that
        // number, but a 9 saturates.
        if (value > (kMaxMagnitude + 1 - digit) / 10) {
            saturated = true;
            break;
        }
        value = value * 10 + digit;
    }
    if (negative) {
        // A magnitude of exactly 2^63 is the minimum itself; returning it here avoids converting a
        // number that qint64 cannot hold as a positive value.
        if (saturated || value > kMaxMagnitude) return std::numeric_limits<qint64>::min();
        return -static_cast<qint64>(value);
    }
    if (saturated || value > kMaxMagnitude) return std::numeric_limits<qint64>::max();
    return static_cast<qint64>(value);
}
