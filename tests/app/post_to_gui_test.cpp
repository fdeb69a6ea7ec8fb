// Handing calls to the main thread: they run there, later, in the order posted, and a receiver
// that is gone drops them.

#include "PostToGui.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "QtWait.h"

// Closures posted with PostToGui sit in the receiver's queue until the main thread turns its event
// loop, in WaitUntil or processEvents. The tests count or flag the runs in plain variables,
// without locks, because the closures run on the thread that reads them. The last test also
// follows a closure's lifetime through the use count of a shared_ptr it captured.
TEST(PostToGui, CallsFromOtherThreadsRunOnTheReceiversThreadInTheOrderPosted)
{
    QObject receiver;
    constexpr int kThreads = 3;
    constexpr int kCalls = 200;
    std::vector<std::pair<int, int>> ran;  // (thread, call), touched on the main thread only
    int offThread = 0;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i)
                PostToGui(&receiver, [&, t, i] {
                    if (QThread::currentThread() != receiver.thread()) ++offThread;
                    ran.emplace_back(t, i);
                });
        });
    for (std::thread& p : posters) p.join();
    ASSERT_TRUE(WaitUntil([&] { return ran.size() == size_t(kThreads * kCalls); }));
    EXPECT_EQ(offThread, 0);
    std::vector<int> next(kThreads, 0);
    // Calls of different threads may interleave, so order is checked per thread: next[t] is the
    // call number due from thread t.
    for (const auto& [t, i] : ran) EXPECT_EQ(i, next[size_t(t)]++) << "thread " << t;
}

TEST(PostToGui, RunsInALaterTurnNotInsideThePost)
{
    QObject receiver;
    int ran = 0;
    PostToGui(&receiver, [&] { ++ran; });
    EXPECT_EQ(ran, 0);
    ASSERT_TRUE(WaitUntil([&] { return ran == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 1);
}

TEST(PostToGui, AReceiverDeletedFirstDropsTheCallAndFreesWhatItHolds)
{
    auto receiver = std::make_unique<QObject>();
    auto held = std::make_shared<int>(7);
    bool ran = false;
    std::thread poster([&, held] { PostToGui(receiver.get(), [&ran, held] { ran = true; }); });
    // After the join the thread's own copy of held is gone, which the count of 2 relies on.
    poster.join();
    EXPECT_EQ(held.use_count(), 2);  // the queued call holds it
    // Deleting a QObject removes its pending events, so the closure is freed here, before any
    // further turn.
    receiver.reset();
    EXPECT_EQ(held.use_count(), 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}
