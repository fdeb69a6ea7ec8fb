#pragma once
// The scan status page (category 17): the model name, device name, system version and serial
// number of the device or backup being scanned, the texts shown while the scan runs, and the
// completed look once it has ended. It has no records, no selection and saves nothing.
//
// Logic without widgets; CreateView makes its thin widget. Main thread.

#include <QObject>
#include <QString>

class QWidget;

// The model name of a product type ("iPhone9,2" -> "iPhone 7 Plus"), compared exactly (case
// included); a product type the table lacks is returned as it is.
QString DeviceModelName(const QString& productType);

class NSSalvaneNull : public QObject {
    Q_OBJECT

public:
    explicit NSSalvaneNull(QObject* parent = nullptr);

    // The four values: the "Title" text "Unknown" before the first scan; a missing value is "".
    QString ProductText() const { return TextProductType; }
    QString DeviceNameText() const { return TextDeviceName; }
    QString SysVersionText() const { return TextSysVersion; }
    QString SerialNumberText() const { return TextSerialNumber; }

    // Whether the completed look is shown (false while a scan runs and before the first one).
    bool isScanComplete() const { return bComplete; }
    // The title picture: "default_title.png" while scanning, "default_title2.png" once ended.
    QString TitleImage() const;

    // A scan starts: the values of its device or backup, and the scanning look. localBackUp: a
    // backup that lies on this computer, read without a device.
    void SetDeviceInfo(const QString& deviceName, const QString& productType, const QString& sysVersion,
                       const QString& serialNumber, bool localBackUp = false);
    // The note under the scanning texts: keep the device connected, or, for a local backup, that
    // its folder is only read.
    QString ScanNoteText() const;
    // The scan has ended (stopped or not): the completed look.
    void ScanEndText();
    // The backup's manifest (manifestName) is damaged and only its first `entries` entries were
    // read: the page says so under the device's values until the next scan starts.
    void SetManifestDamage(const QString& manifestName, qint64 entries);
    // That text ("ManifestDamagedText"); "" when the manifest of the scan is whole.
    QString ManifestDamageText() const { return DamageText; }

    QWidget* CreateView(QWidget* parent);

signals:
    void LookChanged();

private:
    QString TextProductType;
    QString TextDeviceName;
    QString TextSysVersion;
    QString TextSerialNumber;
    bool bComplete = false;
    bool bLocalBackUp = false;
    QString DamageText;
};
