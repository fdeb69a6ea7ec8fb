#include "CScanControl.h"

#include <chrono>

#include "CScanManager.h"

CScanControl::CScanControl() = default;
CScanControl::~CScanControl() = default;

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
    current->Run();
}

void CScanControl::ReleaseEngine()
{
    std::shared_ptr<CScanManager> finished;
    {
        std::lock_guard<std::mutex> g(Lock);
        finished = std::move(pEngine);
    }
    finished.reset();  // outside the lock, as in RunScan
}

CScanManager* CScanControl::Engine() const
{
    std::lock_guard<std::mutex> g(Lock);
    return pEngine.get();
}
