/*
 * Drops references to objects on one worker thread, in the order they were queued. Handing over
 * and waiting meet in a mutex-guarded queue with two running counts, queued and freed, and a
 * waiter compares them. The worker starts with the first object and ends when the process-wide
 * instance is destroyed, after emptying the queue.
 */
#include "BackgroundRelease.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

class CReleaseThread {
public:
    CReleaseThread() = default;
    CReleaseThread(const CReleaseThread&) = delete;
    CReleaseThread& operator=(const CReleaseThread&) = delete;

    ~CReleaseThread()
    {
        {
            std::lock_guard<std::mutex> g(Lock);
            // Set under Lock, so the worker cannot miss it between testing its condition and going
            // to sleep.
            Closing = true;
        }
        Wake.notify_all();
        if (Worker.joinable()) Worker.join();
    }

    void Hand(std::shared_ptr<void> object)
    {
        {
            std::lock_guard<std::mutex> g(Lock);
            if (!Closing && Start()) {
                Queue.push_back(std::move(object));
                ++Handed;
            }
        }
        Wake.notify_all();
        // Outside Lock, since the destructor run here may itself hand over another object.
        object.reset();  // still here only when no thread could take it
    }

    void Wait()
    {
        std::unique_lock<std::mutex> g(Lock);
        // A snapshot, so later hand-overs do not prolong the wait: with 5 handed and 3 freed it
        // ends after two more. With nothing handed over it returns at once.
        const uint64_t until = Handed;
        Done.wait(g, [&] { return Freed >= until; });
    }

private:
    // Under Lock. False when the thread cannot be started.
    bool Start()
    {
        if (Worker.joinable()) return true;
        try {
            // The new thread blocks on Lock until Hand has queued the object and let go.
            Worker = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    void Run()
    {
        std::unique_lock<std::mutex> g(Lock);
        for (;;) {
            Wake.wait(g, [&] { return !Queue.empty() || Closing; });
            if (Queue.empty()) return;  // closing, and everything is freed
            std::shared_ptr<void> object = std::move(Queue.front());
            Queue.pop_front();
            // Unlocked while freeing, so that a long destructor does not hold up Hand.
            g.unlock();
            object.reset();
            g.lock();
            // Counted only after the reset, so a waiter never returns while the destructor is
            // still running.
            ++Freed;
            Done.notify_all();
        }
    }

    std::mutex Lock;  // guards everything below; pairs with Wake and Done
    std::condition_variable Wake;
    std::condition_variable Done;
    std::deque<std::shared_ptr<void>> Queue;
    uint64_t Handed = 0;  // objects queued so far
    uint64_t Freed = 0;   // of those, the ones freed
    bool Closing = false;
    std::thread Worker;
};

CReleaseThread& ReleaseThread()
{
    static CReleaseThread thread;
    return thread;
}

}  // namespace

void ReleaseInBackground(std::shared_ptr<void> object)
{
    if (object) ReleaseThread().Hand(std::move(object));
}

void WaitForBackgroundReleases() { ReleaseThread().Wait(); }
