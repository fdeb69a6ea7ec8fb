#pragma once
// How the scan bridge is driven: its two flags (scanning: no stop requested; running: not paused),
// the pause gate, and one whole scan run on the calling thread. The bridge implements it and owns
// it here, below the device library, whose scan control (DeviceManage) drives it; tests put a fake
// in its place.

#include <string>

class IFileParser;

class IScanRunner {
public:
    // Sets both flags to the value; with true also resets the progress to 0 of 100.
    virtual void SetScanState(bool state) = 0;
    // Waits while the scan is paused and not stopped; then whether no stop was requested.
    virtual bool CanContinue() = 0;
    // Runs one whole scan of the loaded manifest on the calling thread and returns at its end.
    // folder is the backup folder as UTF-8, ending in "/".
    virtual void StartScan(IFileParser* manifest, unsigned mask, const char* folder, int version) = 0;
    // Marks the progress complete and reports it.
    virtual void ScanComplete() = 0;
    // Clears the scanning flag and stops the running engine, if any. Any thread.
    virtual void StopScan() = 0;
    // true resumes, false pauses. Any thread.
    virtual void SetRunning(bool run) = 0;
    virtual bool IsRunning() = 0;
    virtual bool IsScanning() = 0;
    // The avatar address of one of the backup's own WeChat accounts of the last scan, "" when
    // the last scan found no account of that name.
    virtual std::string HeadImageUrlOf(const std::string& account) = 0;

protected:
    ~IScanRunner() = default;
};
