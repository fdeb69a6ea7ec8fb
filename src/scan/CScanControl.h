#pragma once
// The flags by which another thread (the desktop's main thread) pauses, resumes and stops the scan
// that runs on the scan thread, and the engine of the current scan, so that a stop reaches it.
//
// Scan thread:  SetScanState(true); if (CanContinue()) RunScan(engine); ...
//               and, in its IScanProgress::OnProgress (and wherever else the scan may pause),
//               WaitWhilePaused().
// Other thread: SetRunning(false) pauses, SetRunning(true) resumes, StopScan() stops.
// Nothing here blocks the other thread for longer than a flag change.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

class CScanManager;

class CScanControl {
public:
    CScanControl();
    ~CScanControl();

    CScanControl(const CScanControl&) = delete;
    CScanControl& operator=(const CScanControl&) = delete;

    // Both flags (scanning, running) take the value. The scan task calls it with true first.
    void SetScanState(bool on);
    // True from SetScanState(true) until a stop request.
    bool IsScanning() const { return bScanning.load(std::memory_order_relaxed); }
    // false pauses, true resumes.
    void SetRunning(bool running);
    bool IsRunning() const { return bRunning.load(std::memory_order_relaxed); }

    // The pause gate: returns once the scan runs or has been stopped; while paused it waits,
    // waking at once on a resume or stop (and at least once a second).
    void WaitWhilePaused();
    // WaitWhilePaused, then IsScanning.
    bool CanContinue();

    // Clears the scanning flag and sets the stop flag of the current engine, if there is one;
    // without an engine only the flag changes. Any thread.
    void StopScan();

    // Keeps engine as the current engine (releasing the previous one) and runs it on the calling
    // thread. A stop requested since SetScanState(true) reaches the new engine before it runs.
    // The engine stays current, with its records, until the next RunScan or ReleaseEngine.
    void RunScan(std::unique_ptr<CScanManager> engine);

    // Frees the current engine once its run has ended (its records are no longer needed); a later
    // stop then only clears the flag. Scan thread. The engine is handed to the release thread
    // (BackgroundRelease.h): this returns at once, the next RunScan and the destructor wait until
    // it is freed.
    void ReleaseEngine();

    // The current engine (the last one run and not released), null before the first. For the scan
    // thread: another thread must not use the result across a RunScan or ReleaseEngine.
    CScanManager* Engine() const;

private:
    std::atomic<bool> bScanning{false};
    std::atomic<bool> bRunning{false};
    mutable std::mutex Lock;  // guards pEngine and pairs with Wake
    std::condition_variable Wake;
    std::shared_ptr<CScanManager> pEngine;  // replaced and stopped only under Lock
};
