#include "CScanControl.h"

#include <chrono>

#include "BackgroundRelease.h"
#include "CScanManager.h"

CScanControl::CScanControl() = default;

CScanControl::~CScanControl()
{
    // The engines released before may still be freed on the release thread; what they point at
    // (the receiver, the manifest) must outlive them.
    pEngine.reset();
    WaitForBackgroundReleases();
}

void CScanControl::SetScanState(bool on)
{
    {
        std::lock_guard<std::mutex> g(Lock);
        bScanning.store(on, std::memory_order_relaxed);
        bRunning.store(on, std::memory_order_relaxed);
    }
    Wake.notify_all();
}

void CScanControl::SetRunning(bool running)
{
    {
        std::lock_guard<std::mutex> g(Lock);
        bRunning.store(running, std::memory_order_relaxed);
    }
    Wake.notify_all();
}

void CScanControl::WaitWhilePaused()
{
    std::unique_lock<std::mutex> g(Lock);
    while (IsScanning() && !IsRunning()) Wake.wait_for(g, std::chrono::seconds(1));
}

bool CScanControl::CanContinue()
{
    WaitWhilePaused();
    return IsScanning();
}

void CScanControl::StopScan()
{
    {
        std::lock_guard<std::mutex> g(Lock);
        bScanning.store(false, std::memory_order_relaxed);
        if (pEngine) pEngine->Stop();
    }
    Wake.notify_all();
}

void CScanControl::RunScan(std::unique_ptr<CScanManager> engine)
{
    if (!engine) return;
    std::shared_ptr<CScanManager> current = std::move(engine);  // kept alive for its run
    std::shared_ptr<CScanManager> previous;
    {
        std::lock_guard<std::mutex> g(Lock);
        previous = std::move(pEngine);
        pEngine = current;
        // A stop that came after the caller's last CanContinue must not be lost.
        if (!IsScanning()) current->Stop();
    }
    previous.reset();  // outside the lock: freeing a large scan takes a while
    // A scan never runs beside the freeing of an earlier one: the memory of both would be held at
    // once.
    WaitForBackgroundReleases();
    current->Run();
}

void CScanControl::ReleaseEngine()
{
    std::shared_ptr<CScanManager> finished;
    {
        std::lock_guard<std::mutex> g(Lock);
        finished = std::move(pEngine);
    }
    // Its records are freed on the release thread, so that the scan's end is reported at once.
    ReleaseInBackground(std::move(finished));
}

CScanManager* CScanControl::Engine() const
{
    std::lock_guard<std::mutex> g(Lock);
    return pEngine.get();
}
