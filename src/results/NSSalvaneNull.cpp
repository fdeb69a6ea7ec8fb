/*
 * Keeps the values behind the scan status page and turns product types into model names.
 * SetDeviceInfo opens a scan: it replaces the four values and puts the completed flag and the
 * damage text back to their starting state. SetManifestDamage can then add its text, and
 * ScanEndText switches to the completed look. Changes are announced with LookChanged, which
 * carries no data, so a view reads the getters again. For one scan SetDeviceInfo has to come
 * first, because it would wipe a damage text set before it.
 */
#include "NSSalvaneNull.h"

#include <QHash>

#include "app/NSLanguageText.h"
#include "app/TextFormat.h"

namespace {

// Holds bare pointers to string literals, so the table needs no Qt strings at program start;
// DeviceModelName converts them when it is first called.
struct ModelName {
    const char* ProductType;
    const char* Name;
};

// The product types of the devices the application knows, with their model names.
const ModelName kModelNames[] = {
    {"iPhone1,1", "iPhone 1G"},
    {"iPhone1,2", "iPhone 3G"},
    {"iPhone2,1", "iPhone 3GS"},
    {"iPhone3,1", "iPhone 4"},
    {"iPhone3,2", "Verizon iPhone 4"},
    {"iPhone4,1", "iPhone 4S"},
    {"iPhone5,1", "iPhone 5"},
    {"iPhone5,2", "iPhone 5"},
    {"iPhone5,3", "iPhone 5C"},
    {"iPhone5,4", "iPhone 5C"},
    {"iPhone6,1", "iPhone 5S"},
    {"iPhone6,2", "iPhone 5S"},
    {"iPhone7,1", "iPhone 6 Plus"},
    {"iPhone7,2", "iPhone 6"},
    {"iPhone8,1", "iPhone 6s"},
    {"iPhone8,2", "iPhone 6s Plus"},
    {"iPhone8,3", "iPhone ES"},
    {"iPhone8,4", "iPhone ES"},
    {"iPhone9,1", "iPhone 7"},
    {"iPhone9,2", "iPhone 7 Plus"},
    {"iPod1,1", "iPod Touch 1G"},
    {"iPod2,1", "iPod Touch 2G"},
    {"iPod3,1", "iPod Touch 3G"},
    {"iPod4,1", "iPod Touch 4G"},
    {"iPod5,1", "iPod Touch 5G"},
    {"iPod7,1", "iPod Touch 6G"},
    {"iPad1,1", "iPad"},
    {"iPad2,1", "iPad 2 (WiFi)"},
    {"iPad2,2", "iPad 2 (GSM)"},
    {"iPad2,3", "iPad 2 (CDMA)"},
    {"iPad2,4", "iPad 2 (32nm)"},
    {"iPad2,5", "iPad mini (WiFi)"},
    {"iPad2,6", "iPad mini (GSM)"},
    {"iPad2,7", "iPad mini (CDMA)"},
    {"iPad3,1", "iPad 3 (WiFi)"},
    {"iPad3,2", "iPad 3 (CDMA)"},
    {"iPad3,3", "iPad 3 (4G)"},
    {"iPad3,4", "iPad 4 (WiFi)"},
    {"iPad3,5", "iPad 4 (4G)"},
    {"iPad3,6", "iPad 4 (CDMA)"},
    {"iPad4,1", "iPad Air"},
    {"iPad4,2", "iPad Air"},
    {"iPad4,3", "iPad Air"},
    {"iPad5,3", "iPad Air 2"},
    {"iPad5,4", "iPad Air 2"},
    {"i386", "Simulator"},
    {"x86_64", "Simulator"},
    {"iPad4,4", "iPad mini 2"},
    {"iPad4,5", "iPad mini 2"},
    {"iPad4,6", "iPad mini 2"},
    {"iPad4,7", "iPad mini 3"},
    {"iPad4,8", "iPad mini 3"},
    {"iPad4,9", "iPad mini 3"},
    {"iPad5,1", "iPad mini 4"},
    {"iPad5,2", "iPad mini 4"},
    // Devices released later.
    {"iPhone10,1", "iPhone 8"},
    {"iPhone10,4", "iPhone 8"},
    {"iPhone10,2", "iPhone 8 Plus"},
    {"iPhone10,5", "iPhone 8 Plus"},
    {"iPhone10,3", "iPhone X"},
    {"iPhone10,6", "iPhone X"},
    {"iPhone11,2", "iPhone XS"},
    {"iPhone11,4", "iPhone XS Max"},
    {"iPhone11,6", "iPhone XS Max"},
    {"iPhone11,8", "iPhone XR"},
    {"iPhone12,1", "iPhone 11"},
    {"iPhone12,3", "iPhone 11 Pro"},
    {"iPhone12,5", "iPhone 11 Pro Max"},
    {"iPhone12,8", "iPhone SE (2nd generation)"},
    {"iPhone13,1", "iPhone 12 mini"},
    {"iPhone13,2", "iPhone 12"},
    {"iPhone13,3", "iPhone 12 Pro"},
    {"iPhone13,4", "iPhone 12 Pro Max"},
    {"iPhone14,4", "iPhone 13 mini"},
    {"iPhone14,5", "iPhone 13"},
    {"iPhone14,2", "iPhone 13 Pro"},
    {"iPhone14,3", "iPhone 13 Pro Max"},
    {"iPhone14,6", "iPhone SE (3rd generation)"},
    {"iPhone14,7", "iPhone 14"},
    {"iPhone14,8", "iPhone 14 Plus"},
    {"iPhone15,2", "iPhone 14 Pro"},
    {"iPhone15,3", "iPhone 14 Pro Max"},
    {"iPhone15,4", "iPhone 15"},
    {"iPhone15,5", "iPhone 15 Plus"},
    {"iPhone16,1", "iPhone 15 Pro"},
    {"iPhone16,2", "iPhone 15 Pro Max"},
    {"iPhone17,3", "iPhone 16"},
    {"iPhone17,4", "iPhone 16 Plus"},
    {"iPhone17,1", "iPhone 16 Pro"},
    {"iPhone17,2", "iPhone 16 Pro Max"},
    {"iPhone17,5", "iPhone 16e"},
    {"iPod9,1", "iPod Touch 7G"},
};

}  // namespace

QString DeviceModelName(const QString& productType)
{
    // Built on the first call and kept until the program ends. C++ runs the initialiser of a local
    // static once even when threads call at the same time, and later calls only look up.
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        // Insert replaces the value of a key that is already there, so if a product type were
        // listed twice the later row would win. Otherwise the order of the rows has no effect.
        for (const ModelName& m : kModelNames)
            t.insert(QString::fromLatin1(m.ProductType), QString::fromLatin1(m.Name));
        return t;
    }();
    // The argument is also the fallback: "iPhone4,1" gives "iPhone 4S", "iphone4,1" finds no row
    // and comes back unchanged, and an empty type stays empty.
    return table.value(productType, productType);
}

NSSalvaneNull::NSSalvaneNull(QObject* parent) : QObject(parent)
{
    // Looked up once for all four fields; the assignment chain below shares the one string.
    const QString unknown = NSLanguageText::TitleText("Unknown");
    TextProductType = TextDeviceName = TextSysVersion = TextSerialNumber = unknown;
}

// Depends on the completed flag alone, so a stopped scan and a finished one get the same picture.
QString NSSalvaneNull::TitleImage() const
{
    return bComplete ? QStringLiteral("default_title2.png") : QStringLiteral("default_title.png");
}

// Goes by the flag of the latest SetDeviceInfo. Before the first scan the flag is false, which
// gives the connection text.
QString NSSalvaneNull::ScanNoteText() const
{
    return bLocalBackUp ? NSLanguageText::TitleText("LocalBackUpScanText")
                        : NSLanguageText::TitleText("ConnectionText");
}

// Every field is set before the single signal at the end, so a view that follows it does not see
// values of two scans mixed.
void NSSalvaneNull::SetDeviceInfo(const QString& deviceName, const QString& productType, const QString& sysVersion,
                                  const QString& serialNumber, bool localBackUp)
{
    bLocalBackUp = localBackUp;
    // Only the translated name is kept; the raw product type cannot be read back from the page.
    TextProductType = DeviceModelName(productType);
    TextDeviceName = deviceName;
    TextSysVersion = sysVersion;
    TextSerialNumber = serialNumber;
    // Without this reset and the clearing below, a second scan would open with the completed look
    // and the damage text of the one before.
    bComplete = false;
    DamageText.clear();
    emit LookChanged();
}

void NSSalvaneNull::SetManifestDamage(const QString& manifestName, qint64 entries)
{
    // Name and count are worked into the finished text here and not stored by themselves. A second
    // report replaces the first.
    DamageText = FormatText(NSLanguageText::TitleText("ManifestDamagedText"), manifestName, entries);
    emit LookChanged();
}

void NSSalvaneNull::ScanEndText()
{
    // A repeated end report changes nothing and sends no signal. The flag goes back to false in
    // SetDeviceInfo.
    if (bComplete) return;
    bComplete = true;
    emit LookChanged();
}
