// Pause, resume and stop of scans run through DeviceManage and the bridge, requested from the main
// thread at random moments while the scan thread works: every stop ends the scan (none is lost or
// undone), a pause holds it, a resume lets it finish whole, and every finished engine is freed.
// This file also runs under ThreadSanitizer (scripts/test.sh).

#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "../scan/ScanFakes.h"
#include "BridgeTestSupport.h"
#include "DeviceManage.h"
#include "scan/BackgroundRelease.h"

using namespace bridgetest;
using namespace std::chrono_literals;

namespace {

const EScanType kCategories[] = {SCANTYPE_SAFARI, SCANTYPE_NOTE, SCANTYPE_CONTACT, SCANTYPE_SMS};

// DeviceManage with the bridge, whose engines get parsers that add one record per progress step:
// `Steps` steps each, or endless until the engine is stopped.
struct ScanRig {
    DeviceScanManager Bridge;
    RecordingDelegate Page;
    std::unique_ptr<DeviceManage> Manage;
    std::atomic<bool> Endless{false};
    int Steps = 40;
    std::atomic<int> Made{0};   // parsers made
    std::atomic<int> Alive{0};  // parsers not yet destroyed (they die with their engine)

    ScanRig()
    {
        DeviceManage::Setup setup;
        setup.ScanRunner = &Bridge;
        Manage = std::make_unique<DeviceManage>(std::move(setup));
        Manage->setScanFileDelegate(&Page);
        Bridge.SetHost(Manage.get());
        Bridge.SetLogSink([](const QString&) {});
        Bridge.SetEngineSetup([this](CScanManager& engine) {
            for (EScanType t : kCategories)
                engine.SetParserFactory(t, [this, t](const SParserContext& context, CScanResults& results, int) {
                    return MakeParser(context, results, t);
                });
        });
    }
    ~ScanRig()
    {
        Manage->StopScan();
        Manage.reset();  // waits for the task
    }

    std::unique_ptr<CScanParser> MakeParser(const SParserContext& context, CScanResults& results, EScanType type)
    {
        ++Made;
        ++Alive;
        auto p = std::make_unique<FakeParser>();
        p->OnDestroy = [this] { --Alive; };
        p->OnParse = [this, context, owner = &results, type] {
            const bool endless = Endless.load();
            for (int i = 1; (endless || i <= Steps) && !context.IsStop(); ++i) {
                AddRecord(*owner, type, i);
                context.ReportProgress(1, i, endless ? i + 1 : Steps, false);
                std::this_thread::sleep_for(20us);
            }
        };
        return p;
    }
    static void AddRecord(CScanResults& e, EScanType type, int i)
    {
        const std::string n = std::to_string(i);
        switch (type) {
        case SCANTYPE_SAFARI: {
            SBookMark* b = Append(e.Records<SBookMark>());
            b->Title = "b" + n;
            b->Url = "https://" + n;
            break;
        }
        case SCANTYPE_NOTE: Append(e.Records<SMemo>())->Title = "n" + n; break;
        case SCANTYPE_CONTACT: Append(e.Records<SContact>())->Name = "c" + n; break;
        default: {
            SSMSHead* h = Append(e.Records<SSMSHead>());
            h->Phone = n;
            SSMSItem* m = Append(h->Messages);
            m->Text = "m" + n;
            break;
        }
        }
    }

    void Start()
    {
        CategorySelection selection{};
        for (int slot : {5, 7, 8, 10}) selection[static_cast<size_t>(slot)] = true;  // SMS, contacts, Safari, notes
        Manage->StartScan(nullptr, selection);
    }
    // The scan's end reported, and its engine, which the release thread frees, gone.
    bool WaitEnd(int ends)
    {
        const bool ended = WaitFor([&] { return Page.EndCount() == ends && !Manage->isScan(); }, 5000);
        WaitForBackgroundReleases();
        return ended;
    }
};

}  // namespace

TEST(BridgePauseStop, AStopRightAfterTheStartIsNeverLost)
{
    ScanRig rig;
    rig.Endless = true;  // only a stop ends these scans
    for (int round = 1; round <= 20; ++round) {
        const int made = rig.Made.load();
        rig.Start();
        // Usually before the scan task has begun, at times just after its engine started.
        rig.Manage->StopScan();
        ASSERT_TRUE(rig.WaitEnd(round)) << "round " << round << ": the stop was lost";
        EXPECT_FALSE(rig.Manage->isScanStop());
        // The engine, if it got that far, stopped in its first parser.
        EXPECT_LE(rig.Made.load() - made, 1) << "round " << round;
    }
    EXPECT_EQ(rig.Alive.load(), 0);
}

TEST(BridgePauseStop, StopsAtRandomMomentsAlwaysEndTheScan)
{
    ScanRig rig;
    rig.Endless = true;  // only a stop ends these scans
    std::mt19937 random(20240611);
    for (int round = 1; round <= 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const size_t callsBefore = rig.Page.GetCalls().size();
        rig.Start();
        // Random pauses and resumes, then the stop, each after a random wait.
        const int toggles = std::uniform_int_distribution<int>(0, 3)(random);
        for (int t = 0; t < toggles; ++t) {
            std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random)));
            rig.Manage->SetPauseScan(t % 2 == 1);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random)));
        rig.Manage->StopScan();
        ASSERT_TRUE(rig.WaitEnd(round)) << "a stop did not reach the scan";
        EXPECT_FALSE(rig.Manage->isScanStop());
        EXPECT_EQ(rig.Alive.load(), 0) << "the engine of the ended scan was not freed";

        // What this scan delivered: categories in the engine's order, each at most once, then the
        // end; the progress ends complete.
        const std::vector<std::string> calls = rig.Page.GetCalls();
        std::vector<std::string> results;
        for (size_t i = callsBefore; i < calls.size(); ++i)
            if (calls[i].rfind("Scanning", 0) != 0) results.push_back(calls[i].substr(0, calls[i].find(' ')));
        ASSERT_FALSE(results.empty());
        EXPECT_EQ(results.back(), "ScanEnd");
        const std::vector<std::string> order = {"ScanBookmarks", "ScanMemo", "ScanContact", "ScanSMS", "ScanEnd"};
        size_t at = 0;
        for (const std::string& r : results) {
            while (at < order.size() && order[at] != r) ++at;
            EXPECT_LT(at, order.size()) << r << " out of order";
            ++at;
        }
        EXPECT_EQ(calls[calls.size() - 2], "Scanning 100 100 " + Title("ScanComplete").toStdString());
    }
}

TEST(BridgePauseStop, PausesAtRandomMomentsHoldTheScanAndResumesLetItFinishWhole)
{
    ScanRig rig;
    rig.Steps = 60;
    std::mt19937 random(7);
    for (int round = 1; round <= 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const size_t resultsBefore = rig.Page.ResultCalls().size();
        rig.Start();
        for (int t = 0; t < 3 && rig.Manage->isScan(); ++t) {
            std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 2000)(random)));
            rig.Manage->SetPauseScan(false);
            EXPECT_FALSE(rig.Manage->isPause());
            // Paused: once the scan has reached its next pause point, nothing more arrives.
            size_t held = rig.Page.GetCalls().size();
            for (int settle = 0; settle < 50; ++settle) {
                std::this_thread::sleep_for(20ms);
                const size_t now = rig.Page.GetCalls().size();
                if (now == held) break;
                held = now;
            }
            std::this_thread::sleep_for(40ms);
            EXPECT_EQ(rig.Page.GetCalls().size(), held) << "the scan went on while paused";
            rig.Manage->SetPauseScan(true);
        }
        ASSERT_TRUE(rig.WaitEnd(round));
        EXPECT_TRUE(rig.Manage->isScanStop());  // completed, not stopped
        EXPECT_EQ(rig.Alive.load(), 0);

        const std::vector<std::string> results = rig.Page.ResultCalls();
        const std::vector<std::string> mine(results.begin() + static_cast<std::ptrdiff_t>(resultsBefore),
                                            results.end());
        EXPECT_EQ(mine, (std::vector<std::string>{"ScanBookmarks 60", "ScanMemo 60", "ScanContact 60", "ScanSMS 60",
                                                  "ScanEnd"}));
    }
}

TEST(BridgePauseStop, AStopEndsAPausedScanPromptly)
{
    ScanRig rig;
    rig.Endless = true;
    rig.Start();
    ASSERT_TRUE(WaitFor([&] { return rig.Made.load() > 0; }));
    rig.Manage->SetPauseScan(false);
    std::this_thread::sleep_for(20ms);
    const auto start = std::chrono::steady_clock::now();
    rig.Manage->StopScan();
    ASSERT_TRUE(rig.WaitEnd(1));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);
    EXPECT_FALSE(rig.Manage->isPause());  // a stop leaves the pause flag alone
}
