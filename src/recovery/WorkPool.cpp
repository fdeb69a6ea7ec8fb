#include "WorkPool.h"

#include <algorithm>
#include <system_error>

#include "FreedMemory.h"

CWorkPool::CWorkPool(int threads) : ThreadCount(std::max(threads, 1)) {}

CWorkPool::~CWorkPool()
{
    {
        std::lock_guard<std::mutex> lock(Mutex);
        Quit = true;
    }
    Wake.notify_all();
    for (std::thread& t : Helpers) t.join();
}

void CWorkPool::Run(size_t count, const std::function<void(size_t)>& work)
{
    if (count == 0) return;
    std::lock_guard<std::mutex> turn(RunTurn);
    const size_t wanted = std::min(count, static_cast<size_t>(ThreadCount)) - 1;
    try {
        while (Helpers.size() < wanted) Helpers.emplace_back([this] { Serve(); });
    } catch (const std::system_error&) {
        // No more threads to be had: the run goes on with those there are.
    }
    if (Helpers.empty()) {
        for (size_t i = 0; i < count; ++i) work(i);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(Mutex);
        Work = &work;
        Count = count;
        Failure = nullptr;
        Next.store(0, std::memory_order_relaxed);
        Failed.store(false, std::memory_order_relaxed);
        ++Generation;
    }
    Wake.notify_all();
    Take();
    std::exception_ptr failure;
    {
        // Every index is taken once the caller's Take returns; those still being worked on belong
        // to helpers counted in Busy. A helper that wakes after this sees no run and waits again.
        std::unique_lock<std::mutex> lock(Mutex);
        Done.wait(lock, [this] { return Busy == 0; });
        Work = nullptr;
        failure = Failure;
        Failure = nullptr;
    }
    if (failure) std::rethrow_exception(failure);
}

void CWorkPool::Take()
{
    for (size_t i;
         !Failed.load(std::memory_order_relaxed) && (i = Next.fetch_add(1, std::memory_order_relaxed)) < Count;) {
        try {
            (*Work)(i);
        } catch (...) {
            std::lock_guard<std::mutex> lock(Mutex);
            if (!Failure) Failure = std::current_exception();
            Failed.store(true, std::memory_order_relaxed);
        }
    }
}

void CWorkPool::Serve()
{
    // A helper allocates little, mostly what its work hands back (texts that outlive the pool): a
    // thread cache would only take regions ahead, on pages of their own, for each size it meets.
    StopThreadCache();
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(Mutex);
    for (;;) {
        Wake.wait(lock, [&] { return Quit || (Work && Generation != seen); });
        if (Quit) return;
        seen = Generation;
        ++Busy;
        lock.unlock();
        Take();
        lock.lock();
        if (--Busy == 0) Done.notify_all();
    }
}
