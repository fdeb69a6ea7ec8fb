#pragma once
// The application's road from a test backup to the results page: the scan bridge and DeviceManage
// with the application's resources (":/"), the backup's manifest loaded as the backup in use, and a
// device record of the backup's phone. The scan's work files go to a folder of the test.
//
//   BackupScanRoad road(backup);                 // after backup.Write()
//   ASSERT_TRUE(road.Loaded);
//   NSSalvaneView page(road.Control);
//   page.StartScan(road.Info, selection);

#include <memory>

#include "../bridge/ScanRoad.h"
#include "NSSalvaneView.h"

struct BackupScanRoad : ScanRoad {
    explicit BackupScanRoad(const BackupBuilder& backup) : ScanRoad(backup), Control(Manage)
    {
        Info = std::make_shared<DeviceInfo>();
        Info->SaveDeviceInfo("Test iPhone", Udid, "F2LTESTSERIAL", "iPhone12,1", DeviceHandle{},
                             QStringLiteral("%1.1").arg(backup.IosMajor()));
    }

    DeviceManageScanControl Control;
    DeviceInfoPtr Info;
};
