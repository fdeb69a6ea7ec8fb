// Pause, resume and stop of a running scan from another thread.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "BackgroundRelease.h"
#include "CScanControl.h"
#include "ScanFakes.h"

namespace {

using namespace std::chrono_literals;

// A receiver that pauses at every progress report, as the desktop bridge does.
class PausingReceiver : public RecordingReceiver {
public:
    // Holds a reference, so the control has to outlive the receiver; the tests declare it first.
    explicit PausingReceiver(CScanControl& control) : Control(control) {}
    void OnProgress(EScanType code, int step, int current, int total, int account) override
    {
        // Recorded before the wait, so the report at which the scan parks is already in the
        // record. The wait blocks the scan's own thread inside its callback, and that is what
        // holds the scan.
        RecordingReceiver::OnProgress(code, step, current, total, account);
        Control.WaitWhilePaused();
    }
    CScanControl& Control;
};

// An engine whose one parser reports `steps` progress steps, checking the stop flag before each.
std::unique_ptr<CScanManager> SteppingEngine(FakeManifest& manifest, IScanProgress& receiver, int steps,
                                             std::atomic<int>& done, std::chrono::microseconds perStep = 0us)
{
    auto engine = std::make_unique<CScanManager>(SCANTYPE_NOTE, "/b/", 12, &receiver, &manifest);
    // The step count and the delay are copied, because the factory runs after this function has
    // returned. The counter is a reference and must outlive the engine.
    engine->SetParserFactory(SCANTYPE_NOTE, [steps, &done, perStep](const SParserContext& context, CScanResults&, int) {
        auto p = std::make_unique<FakeParser>();
        p->OnParse = [context, steps, &done, perStep] {
            for (int i = 1; i <= steps && !context.IsStop(); ++i) {
                context.ReportProgress(1, i, steps, false);
                // Counted after the report returns: a step held by a pause inside ReportProgress
                // is not counted until the scan resumes.
                ++done;
                if (perStep > 0us) std::this_thread::sleep_for(perStep);
            }
        };
        return std::unique_ptr<CScanParser>(std::move(p));
    });
    return engine;
}

// An engine whose one parser runs onParse and, when the engine is freed, onDestroy.
std::unique_ptr<CScanManager> HookedEngine(FakeManifest& manifest, IScanProgress& receiver,
                                           std::function<void()> onParse, std::function<void()> onDestroy)
{
    auto engine = std::make_unique<CScanManager>(SCANTYPE_NOTE, "/b/", 12, &receiver, &manifest);
    engine->SetParserFactory(SCANTYPE_NOTE, [onParse, onDestroy](const SParserContext&, CScanResults& results, int) {
        // One record, so that a test can see that the engine holds something before it is
        // released.
        results.Records<SMemo>().AddTail(new SMemo);
        auto p = std::make_unique<FakeParser>();
        p->OnParse = onParse;
        p->OnDestroy = onDestroy;
        return std::unique_ptr<CScanParser>(std::move(p));
    });
    return engine;
}

// Polls once a millisecond and gives up after the limit, so a condition that never comes true
// fails the test instead of hanging it.
template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 5000ms)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(ScanControl, StopWithoutEngineOnlyClearsTheFlag)
{
    CScanControl control;
    control.StopScan();
    EXPECT_FALSE(control.IsScanning());
    EXPECT_EQ(control.Engine(), nullptr);

    control.SetScanState(true);
    EXPECT_TRUE(control.IsScanning());
    EXPECT_TRUE(control.IsRunning());
    control.StopScan();
    EXPECT_FALSE(control.IsScanning());
    EXPECT_TRUE(control.IsRunning());  // a stop leaves the pause flag alone
    // The gate refuses although IsRunning is still true: a cleared scan state is enough to end the
    // wait with "do not go on".
    EXPECT_FALSE(control.CanContinue());
}

TEST(ScanControl, PauseHoldsTheScanAndResumeLetsItFinish)
{
    CScanControl control;
    FakeManifest manifest;
    PausingReceiver receiver(control);
    std::atomic<int> done{0};
    control.SetScanState(true);
    control.SetRunning(false);  // paused before the first step

    std::thread scan([&] {
        // The gate blocks here while paused and returns true after the resume. The engine is built
        // after that, so no step can run before it.
        ASSERT_TRUE(control.CanContinue());
        control.RunScan(SteppingEngine(manifest, receiver, 300, done, 1ms));
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(done.load(), 0);  // still at the gate

    control.SetRunning(true);
    // Five of 300 steps, each followed by a pause of a millisecond, leave the scan well short of
    // its end when the next pause arrives.
    ASSERT_TRUE(WaitFor([&] { return done.load() >= 5; }));
    control.SetRunning(false);
    // The scan parks at its next progress report: the count stops moving.
    ASSERT_TRUE(WaitFor([&] {
        // A step takes little more than a millisecond, so a scan still moving would change the
        // count within the 20 ms between the two readings.
        const int before = done.load();
        std::this_thread::sleep_for(20ms);
        return done.load() == before;
    }));
    const int parked = done.load();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(done.load(), parked);
    // Fewer than 300 shows that the count stands still because of the pause and not because the
    // scan has ended.
    EXPECT_LT(parked, 300);

    control.SetRunning(true);
    scan.join();
    EXPECT_EQ(done.load(), 300);
    EXPECT_EQ(receiver.Codes(), (std::vector<EScanType>{SCANTYPE_NOTE, SCANTYPE_NONE}));
    EXPECT_TRUE(control.IsScanning());  // ended without a stop
}

TEST(ScanControl, StopOfAPausedScanEndsItPromptly)
{
    CScanControl control;
    FakeManifest manifest;
    PausingReceiver receiver(control);
    std::atomic<int> done{0};
    control.SetScanState(true);

    std::thread scan([&] {
        if (control.CanContinue()) control.RunScan(SteppingEngine(manifest, receiver, 1000000, done));
    });
    ASSERT_TRUE(WaitFor([&] { return done.load() >= 3; }));
    control.SetRunning(false);
    // The stop below is meant to reach an engine at work, so wait until the control gives one out.
    ASSERT_TRUE(WaitFor([&] { return control.Engine() != nullptr; }));

    const auto start = std::chrono::steady_clock::now();
    // The scan thread may be blocked inside its progress report at this moment. The join returns
    // only if the stop also wakes that wait; no one sets the scan running again.
    control.StopScan();
    scan.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);
    EXPECT_LT(done.load(), 1000000);
    EXPECT_FALSE(control.IsScanning());
    // A stopped engine stays with the control until it is replaced or released, so its state can
    // still be asked.
    EXPECT_TRUE(control.Engine()->IsStop());
    // The category that was running is delivered, then the end report.
    EXPECT_EQ(receiver.Codes(), (std::vector<EScanType>{SCANTYPE_NOTE, SCANTYPE_NONE}));
}

TEST(ScanControl, StopBetweenGateAndEngineReachesTheNewEngine)
{
    CScanControl control;
    FakeManifest manifest;
    RecordingReceiver receiver;
    std::atomic<int> done{0};
    control.SetScanState(true);
    ASSERT_TRUE(control.CanContinue());
    control.StopScan();  // arrives after the gate, before the engine exists
    // RunScan has to carry the earlier stop over to the engine it is given. The parser then never
    // starts, the counter stays at 0, and only the end report is sent.
    control.RunScan(SteppingEngine(manifest, receiver, 10, done));
    EXPECT_EQ(done.load(), 0);
    EXPECT_EQ(receiver.Codes(), (std::vector<EScanType>{SCANTYPE_NONE}));
}

TEST(ScanControl, ANewScanReplacesTheEngineOfTheLastOne)
{
    CScanControl control;
    FakeManifest manifest;
    RecordingReceiver receiver;
    std::atomic<int> done{0};
    control.SetScanState(true);
    control.RunScan(SteppingEngine(manifest, receiver, 2, done));
    CScanManager* first = control.Engine();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Records<SMemo>().Count, 0);

    control.SetScanState(true);
    control.RunScan(SteppingEngine(manifest, receiver, 2, done));
    EXPECT_NE(control.Engine(), nullptr);
    // Two steps from each of the two scans; the counter is shared by both engines.
    EXPECT_EQ(done.load(), 4);
    control.StopScan();  // reaches the current engine only
    EXPECT_TRUE(control.Engine()->IsStop());
}

TEST(BackgroundRelease, FreesOnOneOtherThreadInTheOrderHandedOver)
{
    std::mutex m;
    std::vector<std::pair<int, std::thread::id>> freed;
    auto item = [&](int n) {
        // The deleter notes the number and the thread that frees it. It refers to the mutex and
        // the vector of this test, so the releases must be finished before the test returns.
        return std::shared_ptr<int>(new int(n), [&](int* p) {
            std::lock_guard<std::mutex> g(m);
            freed.emplace_back(*p, std::this_thread::get_id());
            delete p;
        });
    };
    for (int n = 1; n <= 5; ++n) ReleaseInBackground(item(n));
    // A null pointer is accepted and leaves no trace: five entries are expected below, not six.
    ReleaseInBackground(nullptr);
    // Waits before taking the lock, because the deleters need the same mutex; the other way round
    // both sides would wait for each other.
    WaitForBackgroundReleases();
    std::lock_guard<std::mutex> g(m);
    ASSERT_EQ(freed.size(), 5u);
    for (int n = 1; n <= 5; ++n) {
        EXPECT_EQ(freed[static_cast<size_t>(n - 1)].first, n);
        EXPECT_EQ(freed[static_cast<size_t>(n - 1)].second, freed[0].second);
    }
    EXPECT_NE(freed[0].second, std::this_thread::get_id());
}

TEST(ScanControl, AReleasedEngineIsFreedOffTheScanThread)
{
    FakeManifest manifest;
    RecordingReceiver receiver;
    std::promise<void> gate;
    // A shared future can be copied, which the hook needs: it is kept in a std::function, and that
    // takes copyable callables only.
    std::shared_future<void> open = gate.get_future().share();
    std::atomic<bool> freed{false};
    std::thread::id freedOn;
    {
        CScanControl control;
        control.SetScanState(true);
        control.RunScan(HookedEngine(manifest, receiver, nullptr, [&, open] {
            // The limit of 5 s is longer than the 2 s allowed below. A release that waited for the
            // freeing would fail that check instead of blocking for good.
            open.wait_for(5s);  // held until the test has seen the release return
            freedOn = std::this_thread::get_id();
            // Set last, after the thread id has been stored, so whoever sees the flag set also
            // sees the id.
            freed = true;
        }));
        ASSERT_EQ(control.Engine()->Records<SMemo>().Count, 1);
        const auto start = std::chrono::steady_clock::now();
        control.ReleaseEngine();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);  // did not wait for the freeing
        EXPECT_EQ(control.Engine(), nullptr);
        EXPECT_FALSE(freed.load());
        // Opened before the block ends, since the control's destructor waits for the hook that is
        // held by this gate.
        gate.set_value();
        // The control's end waits for the engines it released.
    }
    EXPECT_TRUE(freed.load());
    EXPECT_NE(freedOn, std::this_thread::get_id());
    EXPECT_EQ(receiver.Codes(), (std::vector<EScanType>{SCANTYPE_NOTE, SCANTYPE_NONE}));
}

TEST(ScanControl, ANewScanStartsOnceTheLastReleasedEngineIsFreed)
{
    CScanControl control;
    FakeManifest manifest;
    RecordingReceiver receiver;
    std::atomic<bool> firstFreed{false};
    // Starts at -1, which would mean that the second parser never ran; 0 means it ran before the
    // first engine was freed, 1 after.
    std::atomic<int> parsedAfterFree{-1};
    control.SetScanState(true);
    control.RunScan(HookedEngine(manifest, receiver, nullptr, [&] {
        // Slow on purpose: a second scan that did not wait would parse within these 100 ms and
        // store 0.
        std::this_thread::sleep_for(100ms);
        firstFreed = true;
    }));
    control.ReleaseEngine();
    control.RunScan(HookedEngine(
        manifest, receiver, [&] { parsedAfterFree = firstFreed.load() ? 1 : 0; }, nullptr));
    EXPECT_EQ(parsedAfterFree.load(), 1);
}

}  // namespace
