#pragma once
// Helpers of the shell tests: a device manager with a fake device layer and no backup tool, a
// settings object on a temporary file, fixture backups, and what a message box shows.

#include "../device/DeviceFakes.h"
#include "BackupBuilder.h"
#include "CScanManager.h"
#include "Configuration.h"
#include "DeviceManage.h"
#include "DeviceScanManager.h"
#include "NSMessageBox.h"
#include "WidgetTestApp.h"

#include <QTemporaryDir>

#include <memory>
#include <string>

namespace shelltest {

// A device manager whose device events the test sends; the backup tool does not exist, device
// backups would go into the temporary folder, scans end at once.
struct TestDevices {
    QTemporaryDir Dir;
    devtest::FakeDeviceLayer* Layer = nullptr;
    std::unique_ptr<DeviceManage> Manage;

    TestDevices()
    {
        auto layer = std::make_unique<devtest::FakeDeviceLayer>();
        Layer = layer.get();
        DeviceManage::Setup setup;
        setup.Layer = std::move(layer);
        setup.BackupTool = Dir.filePath("no-ambackup");
        setup.CacheBackUpRoot = Dir.filePath("cache/backup");
        Manage = std::make_unique<DeviceManage>(std::move(setup));
    }
    ~TestDevices() { Manage->Shutdown(); }

    // A device the fake layer knows, then its arrival.
    void Attach(const QString& udid, const QString& name)
    {
        devtest::FakeDeviceLayer::Device d;
        d.Values = DeviceValues{name, "SN-" + name, udid, "iPhone12,1", "15.2"};
        Layer->SetDevice(udid, d);
        Layer->Emit(DeviceEventKind::Attached, udid);
    }
    void Detach(const QString& udid) { Layer->Emit(DeviceEventKind::Detached, udid); }
};

// A device manager as the application makes it for the scan: the scan bridge with the application's
// resources (":/"), the engine's work files in a temporary folder; no device watch, no backup tool.
struct ScanningDevices {
    QTemporaryDir Dir;
    DeviceScanManager Bridge;  // outlives the manager that drives it
    std::unique_ptr<DeviceManage> Manage;

    ScanningDevices()
    {
        DeviceManage::Setup setup;
        setup.ScanRunner = &Bridge;
        setup.ResourcesFolder = QStringLiteral(":/");
        setup.BackupTool = Dir.filePath("no-ambackup");
        setup.CacheBackUpRoot = Dir.filePath("cache/backup");
        Manage = std::make_unique<DeviceManage>(std::move(setup));
        Bridge.SetHost(Manage.get());
        Bridge.SetEngineSetup(
            [this](CScanManager& engine) { engine.SetWorkFolder(Dir.filePath("work").toStdString()); });
        Bridge.SetLogSink([](const QString&) {});
    }
    ~ScanningDevices() { Manage->Shutdown(); }
};

// Settings read from and written to a temporary file (texts are not reloaded).
struct TestSettings {
    QTemporaryDir Dir;
    std::unique_ptr<Configuration> Config;

    explicit TestSettings(bool guideDone = false)
    {
        Configuration::Options options;
        options.settingsFile = Dir.filePath("UserInfo.plist");
        options.loadTexts = false;
        Config = std::make_unique<Configuration>(options);
        if (guideDone) Config->SaveGuide();
    }
    // A fresh read of the file.
    std::unique_ptr<Configuration> Reread() const
    {
        Configuration::Options options;
        options.settingsFile = Dir.filePath("UserInfo.plist");
        options.loadTexts = false;
        return std::make_unique<Configuration>(options);
    }
};

// A backup written into folder by the builder.
inline bool MakeBackup(const QString& folder, int ios, bool encrypted = false,
                       const std::string& name = "Fixture Phone")
{
    BackupBuilder builder(ios, folder.toStdString());
    builder.Device().DeviceName = name;
    builder.Device().IsEncrypted = encrypted;
    return builder.Write();
}

// The message the box shows at its next tick.
inline std::optional<MessageBoxMessage> NextMessage(NSMessageBox& box)
{
    box.Update();
    return box.shownMessage();
}

}  // namespace shelltest
