#pragma once
// Threads kept for many runs of work over indices. Run(count, work) does what ParallelFor does --
// work(i) for every i in [0, count) on up to Threads() threads, the calling one among them, and
// returns when all are done -- without starting and joining threads for each run: the helpers
// are started by the first run that needs them and wait between runs until the pool is destroyed.
// Results go to a slot per index, so that they are read in index order whatever the thread count.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class CWorkPool {
public:
    // threads: the threads a run may use in all, the caller's among them (at least one).
    explicit CWorkPool(int threads);
    ~CWorkPool();
    CWorkPool(const CWorkPool&) = delete;
    CWorkPool& operator=(const CWorkPool&) = delete;

    int Threads() const { return ThreadCount; }
    // Calls work(i) for every i in [0, count) and returns once every call has returned. When a call
    // throws, the indices not yet begun are skipped and the first exception is thrown here, after
    // every thread has left the run; the pool stays usable. Runs from several threads take turns.
    void Run(size_t count, const std::function<void(size_t)>& work);

private:
    void Serve();
    // Takes indices of the run in progress until none is left or a call has thrown.
    void Take();

    const int ThreadCount;
    std::mutex RunTurn;  // one run at a time
    std::mutex Mutex;
    std::condition_variable Wake, Done;
    std::vector<std::thread> Helpers;
    // The run in progress (under Mutex; Work is null between runs).
    const std::function<void(size_t)>* Work = nullptr;
    size_t Count = 0;
    uint64_t Generation = 0;
    int Busy = 0;  // helpers inside the run
    bool Quit = false;
    std::exception_ptr Failure;
    std::atomic<size_t> Next{0};
    std::atomic<bool> Failed{false};
};
