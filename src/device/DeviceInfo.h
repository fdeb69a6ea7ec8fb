#pragma once
// One connected device or one local backup, as the pages hand it to each other.

#include <QString>

#include <memory>

// Names one attachment of a device as the device layer reported it (its UDID on the bus). A record
// keeps it only to recognise the attachment when it goes away; nothing is called through it.
struct DeviceHandle {
    QString Udid;
    bool IsEmpty() const { return Udid.isEmpty(); }
    bool operator==(const DeviceHandle& other) const { return Udid == other.Udid; }
};

class DeviceInfo {
public:
    DeviceInfo() = default;  // both slots empty
    ~DeviceInfo();           // writes the departure block

    DeviceInfo(const DeviceInfo&) = delete;
    DeviceInfo& operator=(const DeviceInfo&) = delete;

    // Stores the values, puts the handle into a slot and writes the arrival block.
    void SaveDeviceInfo(const QString& name, const QString& identify, const QString& serial, const QString& product,
                        const DeviceHandle& handle, const QString& version);

    // The first empty slot takes the handle; with both slots filled it is dropped.
    void SaveDeviceHandle(const DeviceHandle& handle);
    // Empties every slot that holds the handle.
    void RemoveDeviceHandle(const DeviceHandle& handle);
    // The first slot when filled, else the second (which may be empty).
    DeviceHandle getDeviceHandle() const;
    bool isDeviceHandle() const;

    QString getDeviceName() const { return DeviceName; }
    QString getIdentifyNumber() const { return IdentifyNumber; }
    QString getSerialNumber() const { return SerialNumber; }
    QString getProductType() const { return ProductType; }
    QString getSysVersion() const { return SysVersion; }

    // Local backups only: the folder that holds the backup folder, and the backup's date.
    void SetBackUpPath(const QString& path) { BackUpPath = path; }
    QString GetBackUpPath() const { return BackUpPath; }
    void SetBackUpDate(const QString& date) { BackUpDate = date; }
    QString GetBackUpDate() const { return BackUpDate; }
    // Whether the backup's Manifest.plist marked it encrypted when it was listed.
    void SetBackUpEncrypted(bool encrypted) { bBackUpEncrypted = encrypted; }
    bool IsBackUpEncrypted() const { return bBackUpEncrypted; }

    DeviceHandle DeviceHandle1;
    DeviceHandle DeviceHandle2;

private:
    void LogBlock(const QString& heading) const;

    QString IdentifyNumber;
    QString DeviceName;
    QString SerialNumber;
    QString ProductType;
    QString SysVersion;
    QString BackUpPath;
    QString BackUpDate;
    bool bBackUpEncrypted = false;
};

// Records are shared: the device list, the pages and the current-device slots hold the same one.
using DeviceInfoPtr = std::shared_ptr<DeviceInfo>;
