#pragma once
// DeviceScanManager: the scan bridge between the scan engine and the desktop side. There is one
// (shareInstance); DeviceManage drives it as its IScanRunner and is its IScanBridgeHost.
//
// For each scan it takes a snapshot of the backup's own WeChat accounts, makes a new engine with the
// media file patterns and runs it on the calling thread (the scan task). As the engine's
// IScanProgress it turns every category's results into record objects and hands them to the
// results page (ScanFileDelegate), and every progress report into a percentage and a text. The
// engine lets each category's own records go once they are converted and no later category looks
// into them (CScanManager::SetReleaseDelivered), and the messages of SMS and WeChat chats one by one
// as the bridge converts them (OnScanDataToTake), so that a large scan's records are not held twice.
//
// Threads. The scan thread calls StartScan, ScanComplete and, through the engine, OnScanData and
// OnProgress; every call of the results page happens there. Any thread may call SetScanState,
// SetRunning, StopScan, IsScanning, IsRunning and HeadImageUrlOf:
// - the flags and the engine live in a CScanControl: the engine is replaced under its mutex, a
//   stop requested after SetScanState(true) always reaches the engine that runs (or keeps it from
//   being made), and the engine is freed when its run ends;
// - the own-account list is an immutable snapshot, replaced whole at the start of each scan;
// - the progress figures and text are guarded by a mutex of their own.
// Record objects are values: once handed over, the scan thread never touches them again.

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CategoryTable.h"
#include "IScanBridgeHost.h"
#include "IScanRunner.h"
#include "ScanFileDelegate.h"
#include "WxConversions.h"
#include "scan/CScanControl.h"
#include "scan/IScanProgress.h"

class CScanManager;
class IFileParser;

class DeviceScanManager final : public IScanProgress, public IScanRunner {
public:
    // The application's one bridge.
    static DeviceScanManager& shareInstance();

    DeviceScanManager();
    ~DeviceScanManager();
    DeviceScanManager(const DeviceScanManager&) = delete;
    DeviceScanManager& operator=(const DeviceScanManager&) = delete;

    // The controller whose results page, patterns and filter the bridge uses; null: none (results
    // are built and dropped, the default patterns are used, nothing is filtered).
    void SetHost(IScanBridgeHost* host) { pHost.store(host); }
    IScanBridgeHost* Host() const { return pHost.load(); }

    // ---- IScanRunner --------------------------------------------------------------------------
    // Both flags take the value; with true the progress also restarts at 0 of 100.
    void SetScanState(bool state) override;
    // The pause gate, then whether no stop was requested.
    bool CanContinue() override;
    // One whole scan on the calling thread; returns after the engine's end report.
    void StartScan(IFileParser* manifest, unsigned mask, const char* folder, int version) override;
    // The progress becomes complete (100 %) with the "ScanComplete" text, and is reported.
    void ScanComplete() override;
    void StopScan() override { Control.StopScan(); }
    void SetRunning(bool run) override { Control.SetRunning(run); }
    bool IsRunning() override { return Control.IsRunning(); }
    bool IsScanning() override { return Control.IsScanning(); }
    // The avatar address of the last scan's own account of that name; "" when none.
    std::string HeadImageUrlOf(const std::string& account) override;

    // Returns once the scan runs or has been stopped; while paused it waits (waking at once on a
    // resume or a stop).
    void WaitWhilePaused() { Control.WaitWhilePaused(); }

    // Sends the current percentage and text to the results page.
    void UpdateProgress();
    // The current percentage: current / total × 100 cut toward zero, within 0..100; with a total
    // of 0 it is 0, or 100 once the scan is complete.
    int ProgressPercent() const;
    QString ProgressText() const;

    // The own WeChat accounts of the last scan, in the backup's account order.
    std::shared_ptr<const std::vector<SWxOwnData>> WxOwnDataList() const;

    // ---- IScanProgress ------------------------------------------------------------------------
    // Each list is converted by the overload of Receive for its category.
    void OnScanData(const ScanDelivery& delivery) override;
    void OnProgress(EScanType code, int step, int current, int total, int accountIndex) override;
    // Handed on to the results page by category (ScanFileDelegate::FilesMissing).
    void OnMissingFiles(EScanType code, int64_t count) override;
    // The conversations are converted as by OnScanData, each message let go once it is converted.
    void OnScanDataToTake(const ScanDeliveryToTake& delivery) override;

    // ---- for tests ----------------------------------------------------------------------------
    // Runs on each new engine before its run (to set its parsers or work folder). Set it while no
    // scan runs.
    void SetEngineSetup(std::function<void(CScanManager&)> setup) { EngineSetup = std::move(setup); }
    // Where diagnostic lines go; empty: standard error. Set it while no scan runs.
    void SetLogSink(std::function<void(const QString&)> sink) { LogSink = std::move(sink); }

private:
    ScanFileDelegate* Delegate() const;
    void Log(const QString& line) const;
    QString FindWxResource(const QString& devicePath);
    // What the WeChat conversions use of the bridge: the pause gate, the log, the host's filter and
    // the backup's WeChat files.
    SWxConversionEnv WxConversionEnv();

    // What the conversions use of the bridge for this scan.
    SConversionEnv ConversionEnv();
    // A category's list: converted by its row of the category table (CategoryTable.h) and handed
    // to the results page; the end of the run: the progress once more.
    void Receive(const SScanEnd&);
    template <EScanType Code>
    void Receive(const SScanList<Code>& list);
    template <EScanType Code>
    void Receive(const SScanListToTake<Code>& list);
    template <long Category>
    void Hand(const RecordsOf<Category>& records, const char* doneLog);

    CScanControl Control;
    std::atomic<IScanBridgeHost*> pHost{nullptr};

    mutable std::mutex AccountsMutex;
    std::shared_ptr<const std::vector<SWxOwnData>> Accounts;

    mutable std::mutex ProgressMutex;
    float CurrentProgress = 0;
    float TotalProgress = 0;
    bool bComplete = false;
    QString Text;

    // Scan thread only: the running scan's backup folder ("/" at the end), manifest and version,
    // and the index of its WeChat files, made when the first attachment is looked up.
    QString BackUpPath;
    IFileParser* pManifest = nullptr;
    int Version = 0;
    std::unique_ptr<CWxResourceIndex> ResourceIndex;

    std::function<void(CScanManager&)> EngineSetup;
    std::function<void(const QString&)> LogSink;
};
