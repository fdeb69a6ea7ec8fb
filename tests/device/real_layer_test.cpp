// The device layer over libimobiledevice, on a machine without a device (and usually without
// usbmuxd): it starts and stops cleanly and says so in one line.

#include <gtest/gtest.h>

#include "DeviceFakes.h"
#include "LibimobiledeviceLayer.h"

using namespace devtest;

TEST(RealDeviceLayer, StartsAndStopsCleanlyWithOneDiagnosticLine)
{
    LogCatcher log;
    std::atomic<int> events{0};
    {
        LibimobiledeviceLayer layer;
        ASSERT_TRUE(layer.Subscribe([&events](const DeviceEvent&) { ++events; }));
        EXPECT_TRUE(layer.Subscribe([](const DeviceEvent&) {}));  // already watching
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        layer.Unsubscribe();
        layer.Unsubscribe();
        // A second watch may start once the first has ended.
        ASSERT_TRUE(layer.Subscribe([](const DeviceEvent&) {}));
    }
    const QStringList lines = log.Get();
    ASSERT_EQ(lines.size(), 2) << lines.join("\n").toStdString();
    EXPECT_TRUE(lines[0].startsWith("设备监视已启动"));
}

TEST(RealDeviceLayer, ASessionWithAnAbsentDeviceFailsAtConnect)
{
    LibimobiledeviceLayer layer;
    DeviceValues values;
    values.DeviceName = "stale";
    EXPECT_EQ(layer.ReadDevice(DeviceHandle{"00008030-000000000000000E"}, values), ConnectStep::Connect);
    EXPECT_TRUE(values.DeviceName.isEmpty());
}

TEST(RealDeviceLayer, TheSharedInstanceWatchesThroughIt)
{
    DeviceManage* manage = DeviceManage::shareInstance();
    ASSERT_NE(manage, nullptr);
    EXPECT_EQ(manage, DeviceManage::shareInstance());
    // Made with the compiled-in resources and the cache folder.
    EXPECT_TRUE(manage->isPhotoSuffix("*.jpg;"));
    EXPECT_TRUE(manage->getSaveBackUpPath().endsWith("/iosrecover/backup"));
    EXPECT_TRUE(DeviceManage::DefaultBackupTool().endsWith("/resources/ambackup"));
    manage->Shutdown();
}
