#pragma once
// The application's road from a written test backup to its scan: DeviceManage with the
// application's resources (":/"), the backup's manifest loaded as the backup in use, and the scan
// bridge as its scan runner. The scan's work files go to a folder of the test; the bridge's
// diagnostics are dropped (a test may set its own engine setup and log sink after).
//
//   ScanRoad road(backup);                       // after backup.Write()
//   ASSERT_TRUE(road.Loaded);
//   road.Manage.setScanFileDelegate(&page);
//   road.Manage.StartScan(nullptr, selection);

#include <QString>
#include <QTemporaryDir>

#include "BackupBuilder.h"
#include "CMbdbFileParser.h"
#include "CScanManager.h"
#include "DeviceManage.h"
#include "DeviceScanManager.h"

struct ScanRoad {
    explicit ScanRoad(const BackupBuilder& backup) : Manage(MakeSetup(Bridge))
    {
        Bridge.SetHost(&Manage);
        Bridge.SetEngineSetup([this](CScanManager& engine) { engine.SetWorkFolder(Work.path().toStdString()); });
        Bridge.SetLogSink([](const QString&) {});
        Udid = QString::fromStdString(backup.Folder().substr(backup.Parent().size() + 1));
        Manage.setBackUpUID(QString::fromStdString(backup.Parent()), Udid);
        Loaded = Manage.GetFileParser()->LoadManifest(backup.ManifestPath().c_str(), backup.FolderSlash().c_str(),
                                                      backup.IosMajor());
    }

    static DeviceManage::Setup MakeSetup(DeviceScanManager& bridge)
    {
        DeviceManage::Setup setup;
        setup.ScanRunner = &bridge;
        setup.ResourcesFolder = QStringLiteral(":/");  // the application's own patterns and filter
        return setup;
    }

    QTemporaryDir Work;
    DeviceScanManager Bridge;
    DeviceManage Manage;
    QString Udid;
    bool Loaded = false;
};
