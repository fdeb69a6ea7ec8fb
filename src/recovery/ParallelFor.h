#pragma once
// Runs work(i) for every i in [0, count) on up to `threads` threads, the calling one among them,
// and returns when all are done. Each index is worked on once, by whichever thread takes it next;
// work must touch only what belongs to its index (results go to a slot per index, so that the
// caller reads them in index order, whatever the thread count).

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

template <typename F>
void ParallelFor(size_t count, int threads, F work)
{
    std::atomic<size_t> next{0};
    auto loop = [&] {
        for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) work(i);
    };
    const size_t helpers = std::min(count, static_cast<size_t>(std::max(threads, 1))) - (count > 0 ? 1 : 0);
    std::vector<std::thread> pool;
    pool.reserve(helpers);
    for (size_t t = 0; t < helpers; ++t) pool.emplace_back(loop);
    loop();
    for (std::thread& t : pool) t.join();
}
