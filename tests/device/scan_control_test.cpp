// Scan control: one scan task at a time, its mask from the category selection, pause, resume and
// stop through the scan runner's flags, and the end report after every task.

#include <gtest/gtest.h>

#include "DeviceFakes.h"
#include "scan/EScanType.h"

using namespace devtest;

namespace {

// Switches on every slot, including 15 and 16, which have no scan type, so the mask built from it
// is exactly SCANTYPE_ALL.
CategorySelection All()
{
    CategorySelection s;
    s.fill(true);
    return s;
}

// Manage is handed plain pointers to Runner and Ends, so it is declared after them and has to be
// destroyed before them. Keep that order when adding members.
struct Scanner {
    QTemporaryDir Dir;
    FakeScanRunner Runner;
    RecordingScanDelegate Ends;
    std::unique_ptr<DeviceManage> Manage;
    QString Folder;

    explicit Scanner(bool withRunner = true)
    {
        DeviceManage::Setup setup;
        setup.ScanRunner = withRunner ? &Runner : nullptr;
        Manage = std::make_unique<DeviceManage>(std::move(setup));
        Manage->setScanFileDelegate(&Ends);
        // The folder name must match the UID passed to setBackUpUID, because the two arguments
        // together form the scan folder. The version 10.3.1 written here reaches the runner as 10.
        WriteFile(Dir.path() + "/UDID-1/Manifest.plist", ManifestPlistText("10.3.1", false));
        Manage->setBackUpUID(Dir.path(), "UDID-1");
        Folder = Dir.path() + "/UDID-1";
    }
    ~Scanner()
    {
        // A test that leaves early on a failed assertion may still have a task held in the runner.
        // Releasing it first lets that task finish, and Manage then goes while Runner and Ends
        // still exist.
        Runner.Released = true;
        Manage.reset();
    }
    // A true result says only that isScan has turned false. The end report may reach Ends a little
    // later, so the tests wait for that count separately.
    bool WaitEnd()
    {
        return WaitFor([this] { return !Manage->isScan(); });
    }
};

}  // namespace

TEST(DeviceScanControl, AScanRunsAsOneTaskAndReportsItsEnd)
{
    LogCatcher log;
    Scanner s;
    EXPECT_FALSE(s.Manage->isScan());
    s.Manage->StartScan(nullptr, All());
    EXPECT_TRUE(s.Manage->isScan());  // set before the task runs
    ASSERT_TRUE(WaitFor([&] { return s.Runner.Started.load(); }));
    // Both flags read the opposite way to their names: isScanStop is true while the scan may go on
    // and false after StopScan, and isPause is true while the scan is not paused.
    EXPECT_TRUE(s.Manage->isScanStop());
    EXPECT_TRUE(s.Manage->isPause());

    // A second start while the task runs is dropped.
    s.Manage->StartScan(nullptr, All());
    // The line is logged by the refused start, so a count of one stands for one refusal. The
    // single recorded scan checked further down shows that the second request was not queued
    // either.
    EXPECT_EQ(log.Count("扫描中..."), 1);

    // The runner is held until here so that the second start is certain to meet a running task.
    s.Runner.Released = true;
    ASSERT_TRUE(s.WaitEnd());
    EXPECT_TRUE(s.Manage->isScanStop());  // completed, not stopped
    EXPECT_TRUE(WaitFor([&] { return s.Ends.Ends == 1; }));
    EXPECT_EQ(s.Runner.Completes, 1);
    const auto scans = s.Runner.GetScans();
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_EQ(scans[0].Mask, SCANTYPE_ALL);
    // The runner gets the folder with a slash at its end, although the path set up in Scanner has
    // none.
    EXPECT_EQ(scans[0].Folder, (s.Folder + "/").toStdString());
    EXPECT_EQ(scans[0].Version, 10);
    EXPECT_TRUE(scans[0].HasManifest);
    EXPECT_EQ(log.Count("开始扫描..."), 1);
    EXPECT_EQ(log.Count("扫描结束..."), 1);

    // Once ended, a new scan may start.
    s.Manage->StartScan(nullptr, All());
    // Nothing clears Released after the first scan, so this one ends without further help.
    ASSERT_TRUE(s.WaitEnd());
    EXPECT_EQ(s.Runner.GetScans().size(), 2u);
    EXPECT_TRUE(WaitFor([&] { return s.Ends.Ends == 2; }));
}

TEST(DeviceScanControl, PauseResumeAndStop)
{
    Scanner s;
    s.Manage->StartScan(nullptr, All());
    ASSERT_TRUE(WaitFor([&] { return s.Runner.Started.load(); }));
    // False pauses and true resumes, the same reversed sense as isPause. A paused task still
    // counts as running, so isScan stays true.
    s.Manage->SetPauseScan(false);
    EXPECT_FALSE(s.Manage->isPause());
    EXPECT_TRUE(s.Manage->isScan());
    s.Manage->SetPauseScan(true);
    EXPECT_TRUE(s.Manage->isPause());

    // A stop while paused: the task leaves the pause and ends; the pause flag stays as it was.
    s.Manage->SetPauseScan(false);
    s.Manage->StopScan();
    EXPECT_FALSE(s.Manage->isScanStop());
    // Released has not been set in this test, so only the stop can have ended the task.
    ASSERT_TRUE(WaitFor([&] { return !s.Manage->isScan(); }, 3000));
    // The flags outlive the task: a stopped scan still reads as stopped after it has ended, until
    // the next StartScan sets both back to true.
    EXPECT_FALSE(s.Manage->isScanStop());
    EXPECT_FALSE(s.Manage->isPause());
    EXPECT_TRUE(WaitFor([&] { return s.Ends.Ends == 1; }));
    // The runner's completion step and the end report also come once each for a stopped scan, not
    // just for one that ran to its end.
    EXPECT_EQ(s.Runner.Completes, 1);

    // The next task starts running and unpaused again.
    s.Runner.Released = true;
    s.Manage->StartScan(nullptr, All());
    ASSERT_TRUE(s.WaitEnd());
    EXPECT_TRUE(s.Manage->isScanStop());
    EXPECT_TRUE(s.Manage->isPause());
}

TEST(DeviceScanControl, StopBeforeAnyScanDoesNothing)
{
    Scanner s;
    s.Manage->StopScan();
    s.Manage->SetPauseScan(true);
    // False is also what a stopped scan gives, so this flag alone cannot tell the two apart. The
    // checks on isScan and on the end count show that no task was started.
    EXPECT_FALSE(s.Manage->isScanStop());
    EXPECT_FALSE(s.Manage->isScan());
    EXPECT_EQ(s.Ends.Ends, 0);
}

TEST(DeviceScanControl, TheMaskComesFromSlotsWhoseTextIsExactlyOne)
{
    // Position in the list is the slot number. In the photos case, slots 0, 5 and 7 hold "1",
    // giving 0x80 | 0x1 | 0x4 = 0x85. Lists shorter than 17 leave the remaining slots off, so an
    // empty list gives 0.
    const struct {
        const char* Name;
        QStringList Texts;
        unsigned Mask;
    } cases[] = {
        {"WeChat chats only",
         {"0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "1", "0", "0", "0"},
         0x2000},
        {"WhatsApp only: an empty mask still runs a task",
         {"0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "1", "1"},
         0},
        {"texts other than 1 do not count",
         {"01", " 1", "1 ", "yes", "true", "", "2", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"},
         0},
        {"photos, SMS, contacts", {"1", "0", "0", "0", "0", "1", "0", "1"}, 0x80 | 0x1 | 0x4},
        {"everything", {"1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1"}, 0x7fff},
        {"nothing", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh Scanner for each case keeps the recorded scans and end reports at one.
        Scanner s;
        s.Runner.Released = true;
        s.Manage->StartScan(nullptr, SelectionFromTexts(c.Texts));
        ASSERT_TRUE(s.WaitEnd());
        const auto scans = s.Runner.GetScans();
        ASSERT_EQ(scans.size(), 1u);
        EXPECT_EQ(scans[0].Mask, c.Mask);
        EXPECT_TRUE(WaitFor([&] { return s.Ends.Ends == 1; }));
    }
}

TEST(DeviceScanControl, EachSlotChoosesItsCategory)
{
    // Indexed by slot, and slot order is not bit order: slot 0 gives 0x80 while slot 5 gives 0x1.
    // Together the 15 values make 0x7fff.
    const unsigned bits[15] = {0x80, 0x100, 0x200, 0x400, 0x800,  0x1,    0x2,   0x4,
                               0x8,  0x10,  0x20,  0x40,  0x1000, 0x2000, 0x4000};
    for (int slot = 0; slot < 17; ++slot) {
        CategorySelection selection{};
        selection[static_cast<size_t>(slot)] = true;
        // The comparison with 15 also keeps the index inside the table, which has no entries for
        // slots 15 and 16.
        EXPECT_EQ(ScanMaskOf(selection), slot < 15 ? bits[slot] : 0u) << slot;
    }
    // Slots 0..14 give every category; 15 and 16 (no scan type) give nothing.
    CategorySelection all{};
    all.fill(true);
    EXPECT_EQ(ScanMaskOf(all), unsigned(SCANTYPE_ALL));
    CategorySelection some{};
    // Slot 5 adds 0x1 and slot 8 adds 0x8, so the mask is 0x9; the other two slots leave it
    // unchanged.
    for (size_t slot : {5, 8, 15, 16}) some[slot] = true;
    EXPECT_EQ(ScanMaskOf(some), unsigned(SCANTYPE_SMS | SCANTYPE_SAFARI));
}

TEST(DeviceScanControl, WithoutAScanRunnerTheTaskEndsAtOnce)
{
    Scanner s(false);
    s.Manage->StartScan(nullptr, All());
    ASSERT_TRUE(s.WaitEnd());
    EXPECT_TRUE(WaitFor([&] { return s.Ends.Ends == 1; }));
    // No runner means no running state to report, so this is false although nobody asked for a
    // stop. The end report still comes.
    EXPECT_FALSE(s.Manage->isScanStop());
}

TEST(DeviceScanControl, NoBackupOrAnalysisStartsWhileAScanRuns)
{
    LogCatcher log;
    Scanner s;
    RecordingBackUpDelegate outcome(s.Manage.get());
    s.Manage->setBackUpdelegate(&outcome);
    s.Manage->StartScan(nullptr, All());
    // Released stays unset for the whole test, so the scan is still running when both requests
    // arrive.
    ASSERT_TRUE(WaitFor([&] { return s.Runner.Started.load(); }));

    auto local = std::make_shared<DeviceInfo>();
    local->SaveDeviceInfo("n", "UDID-1", "s", "p", DeviceHandle(), "10.3.1");
    local->SetBackUpPath(s.Dir.path());
    s.Manage->StartAnalyze(local);
    s.Manage->StartBackUp(local);
    ASSERT_TRUE(WaitFor([&] { return outcome.Calls.size() == 2; }));
    // Each refused request answers its delegate with one "loser", and the log lines below tell
    // which of the two was refused.
    EXPECT_EQ(outcome.Joined(), "loser loser");
    EXPECT_TRUE(log.Has("分析未开始"));
    EXPECT_TRUE(log.Has("备份未开始"));
    // The folder in use is the scan's, untouched.
    EXPECT_EQ(s.Manage->getBackUpPath(), s.Folder);
}
