#pragma once
// The application's road from a test backup to the results page: the scan bridge and DeviceManage
// with the application's resources (":/"), the backup's manifest loaded as the backup in use, and a
// device record of the backup's phone. The scan's work files go to a folder of the test.
//
//   BackupScanRoad road(backup);                 // after backup.Write()
//   ASSERT_TRUE(road.Loaded);
//   NSSalvaneView page(road.Control);
//   page.StartScan(road.Info, selection);

#include <QString>
#include <QTemporaryDir>

#include <memory>

#include "BackupBuilder.h"
#include "CMbdbFileParser.h"
#include "CScanManager.h"
#include "DeviceScanManager.h"
#include "NSSalvaneView.h"

struct BackupScanRoad {
    explicit BackupScanRoad(const BackupBuilder& backup) : Manage(MakeSetup(Bridge)), Control(Manage)
    {
        Bridge.SetHost(&Manage);
        Bridge.SetEngineSetup([this](CScanManager& engine) { engine.SetWorkFolder(Work.path().toStdString()); });
        Bridge.SetLogSink([](const QString&) {});
        Udid = QString::fromStdString(backup.Folder().substr(backup.Parent().size() + 1));
        Manage.setBackUpUID(QString::fromStdString(backup.Parent()), Udid);
        Loaded = Manage.GetFileParser()->LoadManifest(backup.ManifestPath().c_str(), backup.FolderSlash().c_str(),
                                                      backup.IosMajor());
        Info = std::make_shared<DeviceInfo>();
        Info->SaveDeviceInfo("Test iPhone", Udid, "F2LTESTSERIAL", "iPhone12,1", DeviceHandle{},
                             QStringLiteral("%1.1").arg(backup.IosMajor()));
    }

    static DeviceManage::Setup MakeSetup(DeviceScanManager& bridge)
    {
        DeviceManage::Setup setup;
        setup.ScanRunner = &bridge;
        setup.ResourcesFolder = QStringLiteral(":/");
        return setup;
    }

    QTemporaryDir Work;
    DeviceScanManager Bridge;
    DeviceManage Manage;
    DeviceManageScanControl Control;
    QString Udid;
    DeviceInfoPtr Info;
    bool Loaded = false;
};
