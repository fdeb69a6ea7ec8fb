// A pool kept for many runs gives each run's results in index order whatever its thread count,
// leaves no call running when a run returns, and survives a call that throws.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "WorkPool.h"

namespace {

// A result that takes some work to make, so that several threads take part in a run.
uint64_t Mix(size_t i, size_t round)
{
    uint64_t h = 1469598103934665603ull ^ (i * 31 + round);
    for (int k = 0; k < 200 + static_cast<int>(i % 7) * 50; ++k) h = (h ^ static_cast<uint64_t>(k)) * 1099511628211ull;
    return h;
}

TEST(WorkPool, EveryRunGivesItsResultsInIndexOrderOnAnyNumberOfThreads)
{
    // Runs of every size reuse the same threads: empty, one index, fewer indices than threads, and
    // many more; each index is worked on exactly once, and no call is still running when Run returns.
    const std::vector<size_t> sizes = {0, 1, 3, 8, 257, 1000, 2, 5000, 0, 1};
    std::vector<std::vector<uint64_t>> wanted;
    for (size_t round = 0; round < sizes.size(); ++round) {
        wanted.emplace_back(sizes[round]);
        for (size_t i = 0; i < sizes[round]; ++i) wanted.back()[i] = Mix(i, round);
    }
    for (const int threads : {1, 2, 8}) {
        SCOPED_TRACE(threads);
        CWorkPool pool(threads);
        EXPECT_EQ(pool.Threads(), threads);
        for (size_t round = 0; round < sizes.size(); ++round) {
            std::vector<uint64_t> got(sizes[round]);
            std::vector<std::atomic<int>> calls(sizes[round]);
            std::atomic<int> running{0};
            pool.Run(sizes[round], [&](size_t i) {
                running.fetch_add(1);
                got[i] = Mix(i, round);
                calls[i].fetch_add(1);
                running.fetch_sub(1);
            });
            EXPECT_EQ(running.load(), 0);
            EXPECT_EQ(got, wanted[round]) << "round " << round;
            for (size_t i = 0; i < calls.size(); ++i) ASSERT_EQ(calls[i].load(), 1) << "index " << i;
        }
    }
}

TEST(WorkPool, RunsUseSeveralThreadsAndTheCallersAmongThem)
{
    // Each call waits until four threads are inside the run at once: a pool of four must get there.
    CWorkPool pool(4);
    for (int round = 0; round < 3; ++round) {
        std::atomic<int> inside{0};
        std::atomic<bool> callerWorked{false};
        const std::thread::id caller = std::this_thread::get_id();
        pool.Run(4, [&](size_t) {
            if (std::this_thread::get_id() == caller) callerWorked = true;
            inside.fetch_add(1);
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (inside.load() < 4 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        });
        EXPECT_EQ(inside.load(), 4);
        EXPECT_TRUE(callerWorked.load());
    }
}

TEST(WorkPool, ACallThatThrowsStopsTheRunAndIsThrownToTheCaller)
{
    for (const int threads : {1, 8}) {
        SCOPED_TRACE(threads);
        CWorkPool pool(threads);
        const size_t count = 20000;
        std::atomic<int> running{0};
        std::atomic<size_t> done{0};
        try {
            pool.Run(count, [&](size_t i) {
                running.fetch_add(1);
                if (i == 100) {
                    running.fetch_sub(1);
                    throw std::runtime_error("index 100");
                }
                std::this_thread::sleep_for(std::chrono::microseconds(20));
                done.fetch_add(1);
                running.fetch_sub(1);
            });
            ADD_FAILURE() << "the failure was not thrown";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "index 100");
        }
        // Every thread has left the run, and the indices after the failure were skipped.
        EXPECT_EQ(running.load(), 0);
        EXPECT_LT(done.load(), count - 1);
        const size_t doneThen = done.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(done.load(), doneThen);

        // The next run is whole.
        std::vector<size_t> got(500);
        pool.Run(got.size(), [&](size_t i) { got[i] = i * i; });
        for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], i * i);
    }
}

TEST(WorkPool, RunsFromSeveralThreadsTakeTurnsAndAPoolEndsWhereverItStopped)
{
    // Two threads share a pool, as the reading and the converting side of a parse may; pools are
    // destroyed after no run, after one small run, and right after many runs.
    CWorkPool shared(4);
    std::vector<uint64_t> sums(2);
    auto user = [&](size_t who) {
        for (int round = 0; round < 200; ++round) {
            std::vector<uint64_t> got(64);
            shared.Run(got.size(), [&](size_t i) { got[i] = Mix(i, who); });
            sums[who] += std::accumulate(got.begin(), got.end(), uint64_t{0});
        }
    };
    std::thread other(user, 1);
    user(0);
    other.join();
    for (size_t who = 0; who < 2; ++who) {
        uint64_t one = 0;
        for (size_t i = 0; i < 64; ++i) one += Mix(i, who);
        EXPECT_EQ(sums[who], one * 200);
    }

    {
        CWorkPool unused(8);
    }
    {
        CWorkPool small(8);
        int got = 0;
        small.Run(1, [&](size_t) { got = 7; });
        EXPECT_EQ(got, 7);
    }
    for (int k = 0; k < 50; ++k) {
        CWorkPool pool(8);
        std::atomic<size_t> total{0};
        for (int round = 0; round < 3; ++round) pool.Run(16, [&](size_t i) { total.fetch_add(i); });
        EXPECT_EQ(total.load(), 3u * 120u);
    }
}

}  // namespace
