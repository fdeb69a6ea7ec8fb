/*
 * Supplies the sample phone and backups that pages are drawn from. GalleryDevice builds a device
 * in memory, while WriteGalleryBackups calls WriteGalleryBackup once per sample to lay out folders
 * under one root on disk. The device and the first backup share their identifier and serial
 * number. The root must be writable, since a backup that can't be written is left out silently.
 */
#pragma once
// Devices and local backups for the gallery's pages. The backups are folders with a
// "Manifest.plist" only, which is all the backup list reads.

#include <QDir>
#include <QFile>
#include <QString>

#include <memory>

#include "DeviceInfo.h"

// A connected phone, named in the edition's language.
inline DeviceInfoPtr GalleryDevice(int edition)
{
    auto device = std::make_shared<DeviceInfo>();
    device->SaveDeviceInfo(edition == 0 ? QStringLiteral("Emma's iPhone") : QStringLiteral("小雨的 iPhone"),
                           QStringLiteral("00008110-000A1B2C3D4E801E"), QStringLiteral("F4GXK2L9Q1"),
                           QStringLiteral("iPhone14,2"), DeviceHandle{}, QStringLiteral("17.4.1"));
    return device;
}

// The folder name is also written as the UniqueDeviceID, so for a dated folder the identifier in
// the file carries the "-20231102" suffix too.
inline void WriteGalleryBackup(const QString& root, const QString& folder, const QString& name, const QString& serial,
                               const QString& date, const QString& version, bool encrypted = false)
{
    QDir().mkpath(root + "/" + folder);
    QFile file(root + "/" + folder + "/Manifest.plist");
    if (!file.open(QIODevice::WriteOnly)) return;
    // One arg() call fills all six places at once, so a "%1" inside a device name stays as it is.
    // Only the name is escaped for XML; the other values must not contain "<" or "&".
    file.write(
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n"
                       "<key>IsEncrypted</key><%6/>\n<key>Date</key><date>%1</date>\n"
                       "<key>Lockdown</key><dict>\n<key>DeviceName</key><string>%2</string>\n"
                       "<key>SerialNumber</key><string>%3</string>\n<key>ProductType</key><string>iPhone14,2</string>\n"
                       "<key>ProductVersion</key><string>%4</string>\n<key>UniqueDeviceID</key><string>%5</string>\n"
                       "</dict></dict></plist>\n")
            .arg(date, name.toHtmlEscaped(), serial, version, folder,
                 encrypted ? QStringLiteral("true") : QStringLiteral("false"))
            .toUtf8());
}

// Four backups of three phones, one of them encrypted.
inline void WriteGalleryBackups(const QString& root)
{
    WriteGalleryBackup(root, "00008110-000A1B2C3D4E801E", "Emma's iPhone", "F4GXK2L9Q1", "2024-05-17T08:30:00Z",
                       "17.4.1");
    WriteGalleryBackup(root, "00008110-000A1B2C3D4E801E-20231102", "Emma's iPhone", "F4GXK2L9Q1",
                       "2023-11-02T19:05:00Z", "17.1");
    WriteGalleryBackup(root, "a3f09c1e5d7b2468ace13579bdf02468ace13579", "iPhone 8", "C39VL0QHJC6F",
                       "2021-02-14T10:12:00Z", "14.4");
    WriteGalleryBackup(root, "00008101-001C25E83A0B001E", "Work iPhone", "DX3QK8L2PL", "2023-03-09T16:45:00Z", "16.3.1",
                       true);
}
