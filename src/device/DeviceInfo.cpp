/*
 * Keeps the values of one device or backup together with up to two attachment handles, and logs a
 * block when the values are saved and when the record is destroyed. Handles are added and removed
 * without touching the values, so a record can outlive its attachments.
 */
#include "DeviceInfo.h"

#include "DeviceLog.h"

DeviceInfo::~DeviceInfo() { LogBlock(QStringLiteral("移除设备")); }

void DeviceInfo::SaveDeviceInfo(const QString& name, const QString& identify, const QString& serial,
                                const QString& product, const DeviceHandle& handle, const QString& version)
{
    DeviceName = name;
    IdentifyNumber = identify;
    SerialNumber = serial;
    ProductType = product;
    SysVersion = version;
    SaveDeviceHandle(handle);
    LogBlock(QStringLiteral("添加设备"));
}

void DeviceInfo::SaveDeviceHandle(const DeviceHandle& handle)
{
    // With A in the first slot and B in the second, a third handle C is dropped. After A is
    // removed, getDeviceHandle returns B, and the next handle goes into the first slot.
    if (DeviceHandle1.IsEmpty()) DeviceHandle1 = handle;
    else if (DeviceHandle2.IsEmpty()) DeviceHandle2 = handle;
}

void DeviceInfo::RemoveDeviceHandle(const DeviceHandle& handle)
{
    if (DeviceHandle1 == handle) DeviceHandle1 = DeviceHandle();
    if (DeviceHandle2 == handle) DeviceHandle2 = DeviceHandle();
}

DeviceHandle DeviceInfo::getDeviceHandle() const { return DeviceHandle1.IsEmpty() ? DeviceHandle2 : DeviceHandle1; }

bool DeviceInfo::isDeviceHandle() const { return !DeviceHandle1.IsEmpty() || !DeviceHandle2.IsEmpty(); }

void DeviceInfo::LogBlock(const QString& heading) const
{
    const QString rule(77, QLatin1Char('='));
    DeviceLog(rule);
    DeviceLog(heading);
    DeviceLog(QStringLiteral("设备名称:%1").arg(DeviceName));
    DeviceLog(QStringLiteral("设备id:%1").arg(IdentifyNumber));
    DeviceLog(QStringLiteral("产品版本:%1").arg(SysVersion));
    DeviceLog(QStringLiteral("产品类型:%1").arg(ProductType));
    DeviceLog(QStringLiteral("系统版本:%1").arg(SysVersion));
    DeviceLog(rule);
}
