// The backup progress page without widgets: the pacing of the simulated value, the frames of the
// animation, and whole runs against DeviceManage with a fake backup tool and fixture backups.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BackUpFolder.h"
#include "BackUpPageLogic.h"
#include "BackupBuilder.h"
#include "DeviceFakes.h"

using namespace devtest;

namespace {

using Outcome = BackUpPacing::Outcome;

// Ticks until the value reaches `value` (or the limit); the number of ticks.
int TicksTo(BackUpPacing& pace, int value, int limit = 2000)
{
    int ticks = 0;
    // The limit ends the loop when the value stops rising, so a stalled pacing gives a wrong count
    // instead of a test that hangs. A value already reached gives 0 ticks.
    while (pace.Value() < value && ticks < limit) {
        EXPECT_EQ(pace.Tick(), Outcome::Working);
        ++ticks;
    }
    return ticks;
}

// Keeps the calls in the order they came. Joined makes one text of them, so a second report shows
// up as "failure failure" and one comparison checks both the kind and the number of reports.
struct OutcomeRecorder final : NSBackUpViewDelegate {
    void BackUpFinishEvent(const DeviceInfoPtr& device, const CategorySelection& selection) override
    {
        Calls.push_back("finish");
        Device = device;
        Selection = selection;
    }
    void BackUpFailure() override { Calls.push_back("failure"); }
    std::string Joined() const
    {
        std::string s;
        for (const std::string& c : Calls) s += (s.empty() ? "" : " ") + c;
        return s;
    }
    std::vector<std::string> Calls;
    DeviceInfoPtr Device;
    CategorySelection Selection{};
};

const char kUdid[] = "00008030-001A2B3C4D5E802E";

}  // namespace

TEST(BackUpPacing, WhileTheWorkRuns)
{
    BackUpPacing pace;
    pace.Reset();
    // From 0 to 51 there are 51 steps of 2 ticks, which makes 102. The 30 steps to 81 take 5 ticks
    // each, 150, and the 18 steps to 99 take 10 each, 180.
    EXPECT_EQ(TicksTo(pace, 51), 102);
    EXPECT_EQ(TicksTo(pace, 81), 150);
    EXPECT_EQ(TicksTo(pace, 99), 180) << "99 after 432 ticks in all";
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(pace.Tick(), Outcome::Working);
    EXPECT_EQ(pace.Value(), 99) << "the value holds until the work ends";
}

TEST(BackUpPacing, StepPeriodsAtTheirEdges)
{
    // The ticks from v to v + 1: 2 up to 50 inclusive, 5 above 50 up to 80, 10 above 80.
    const struct {
        int From;
        int Ticks;
    } cases[] = {{0, 2}, {50, 2}, {51, 5}, {80, 5}, {81, 10}, {98, 10}};
    for (const auto& c : cases) {
        BackUpPacing pace;
        // The value has only just risen when TicksTo returns, so no ticks of the next period are
        // used up and the second call measures a whole period.
        TicksTo(pace, c.From);
        EXPECT_EQ(TicksTo(pace, c.From + 1), c.Ticks) << "from " << c.From;
    }
}

TEST(BackUpPacing, FinishingRun)
{
    const struct {
        int At;                   // the value when the work ends
        std::vector<int> Values;  // after each finishing tick
    } cases[] = {
        {0, {33, 66, 99, 100}}, {40, {60, 80, 100}}, {99, {100}}, {98, {99, 100}},  // a third of 2 is 0, raised to 1
    };
    for (const auto& c : cases) {
        BackUpPacing pace;
        TicksTo(pace, c.At);
        // The step is a third of what is left at this moment and stays fixed. From 40 it is 60 / 3
        // = 20, giving 60, 80 and 100; worked out anew on each tick it would shrink to 13 after
        // the first. From 0 it is 33, and the fourth step is capped at 100.
        pace.AnalyzeFinish();
        std::vector<int> values;
        for (size_t i = 0; i < c.Values.size(); ++i) {
            ASSERT_EQ(pace.Tick(), Outcome::Working) << c.At;
            values.push_back(pace.Value());
        }
        EXPECT_EQ(values, c.Values) << "ended at " << c.At;
        EXPECT_EQ(pace.Tick(), Outcome::Success) << "reported on the tick that finds 100";
        // The outcome stays the same on further ticks, so whoever drives the pacing must make sure
        // that it is reported once.
        EXPECT_EQ(pace.Tick(), Outcome::Success);
    }
}

TEST(BackUpPacing, FailureIsReportedOnTheNextTickWhateverTheValue)
{
    for (int at : {0, 57, 99}) {
        BackUpPacing pace;
        TicksTo(pace, at);
        // Failure takes precedence over finishing and over the value reached, and it lasts until
        // Reset, which clears both flags and the value.
        pace.BackUpLoser();
        EXPECT_EQ(pace.Tick(), Outcome::Failure) << at;
        pace.AnalyzeFinish();  // a late success report changes nothing
        EXPECT_EQ(pace.Tick(), Outcome::Failure) << at;
        pace.Reset();
        EXPECT_FALSE(pace.Failed());
        EXPECT_FALSE(pace.Finished());
        EXPECT_EQ(pace.Value(), 0);
        EXPECT_EQ(pace.Tick(), Outcome::Working) << "a new start runs its full course";
    }
}

// ---- the page ----------------------------------------------------------------------------------

struct PageBench {
    QTemporaryDir Dir;
    std::unique_ptr<DeviceManage> Manage;
    std::unique_ptr<BackUpPageLogic> Page;
    OutcomeRecorder Outcomes;
    DeviceInfoPtr Device;
    CategorySelection Selection{};

    explicit PageBench(const QString& tool, int frames = 8)
    {
        DeviceManage::Setup setup;
        setup.BackupTool = tool;
        // The backups of the test go below its own temporary folder, not into the user's cache.
        setup.CacheBackUpRoot = Dir.path() + "/cache/backup";
        Manage = std::make_unique<DeviceManage>(std::move(setup));
        Page = std::make_unique<BackUpPageLogic>(*Manage, frames);
        Page->setDelegate(&Outcomes);
        Device = std::make_shared<DeviceInfo>();
        Device->SaveDeviceInfo("Phone", kUdid, "SN", "iPhone10,1", DeviceHandle{kUdid}, "14.1");
        // Two categories are switched on so that the selection handed back at the end differs from
        // a default one.
        Selection[5] = Selection[6] = true;
    }
    ~PageBench()
    {
        // Page is released here by hand. Outcomes is declared after it and would otherwise be
        // destroyed first, leaving the page with a pointer to a delegate that is gone. Manage is
        // destroyed later still, because the page was built on a reference to it.
        Manage->Shutdown();
        Page.reset();
    }
    // Runs pacing ticks (without waiting a second for each) until an outcome was reported.
    bool RunToOutcome()
    {
        // Stops at the first report. After 200 rounds without one it gives up and returns false,
        // so a lost outcome fails the test instead of blocking it.
        for (int i = 0; i < 200 && Outcomes.Calls.empty(); ++i) {
            Settle(5);
            Page->UpdateBackUp();
        }
        return !Outcomes.Calls.empty();
    }
};

TEST(BackUpPage, AnimationFramesLoopAndNoFramesShowNothing)
{
    PageBench eight(QStringLiteral("/nonexistent/ambackup"), 3);
    std::vector<int> frames;
    eight.Page->StartAnalyze(nullptr, eight.Selection);  // refused at once; the frames still play
    frames.push_back(eight.Page->Frame());
    for (int i = 0; i < 6; ++i) {
        eight.Page->UpdateProgreImageView();
        frames.push_back(eight.Page->Frame());
    }
    EXPECT_EQ(frames, (std::vector<int>{0, 1, 2, 0, 1, 2, 0}));

    PageBench none(QStringLiteral("/nonexistent/ambackup"), 0);
    none.Page->StartAnalyze(nullptr, none.Selection);
    for (int i = 0; i < 4; ++i) {
        none.Page->UpdateProgreImageView();
        // With no frames there is no valid index, so the frame stays at -1 through the start and
        // all updates.
        EXPECT_EQ(none.Page->Frame(), -1);
    }
}

TEST(BackUpPage, ToolThatCannotStartEndsTheBackupAtOnce)
{
    LogCatcher log;
    PageBench bench(QStringLiteral("/nonexistent/ambackup"));
    bench.Page->StartBackUp(bench.Device, bench.Selection);
    // StartBackUp returns with the page at work and its timers running, although the tool cannot
    // start. The failure arrives afterwards as a flag in the pacing, and the next tick turns it
    // into the call to the delegate.
    EXPECT_FALSE(bench.Page->IsAnalyzing());
    EXPECT_TRUE(bench.Page->ExplainVisible());
    EXPECT_TRUE(bench.Page->Working());
    EXPECT_TRUE(bench.Page->TimersRunning());
    ASSERT_TRUE(WaitFor([&] { return bench.Page->Pacing().Failed(); }));
    bench.Page->UpdateBackUp();
    EXPECT_EQ(bench.Outcomes.Joined(), "failure") << "reported on the first tick, not after waiting at 99";
    EXPECT_FALSE(bench.Page->Working());
    EXPECT_FALSE(bench.Page->TimersRunning()) << "both timers stop with the report";
    EXPECT_TRUE(log.Has("备份工具无法启动"));
    // Leaves time for anything still pending, then ticks once more by hand. Neither may add a
    // second report.
    Settle(30);
    bench.Page->UpdateBackUp();
    EXPECT_EQ(bench.Outcomes.Joined(), "failure") << "one report only";
}

TEST(BackUpPage, DeviceBackupThenAnalysisThenSuccess)
{
    QTemporaryDir fixtureDir;
    const QString fixture = fixtureDir.path() + "/fixture";
    {
        // The inner block ends the builder's life before the fake tool copies its files.
        BackupBuilder builder(14, fixture.toStdString());
        builder.Device().UniqueDeviceID = kUdid;
        ASSERT_TRUE(builder.Write()) << builder.LastError();
    }
    const QString tool = fixtureDir.path() + "/ambackup";
    // The fake relies on the order of the arguments it is called with: $3 is the UDID and $5 the
    // root, as in "--backup --target UDID --root ROOT". It copies the fixture to ROOT/UDID, where
    // the analysis then looks for the backup.
    ASSERT_TRUE(WriteScript(tool, "#!/bin/sh\nmkdir -p \"$5/$3\" && cp -R \"" + QFile::encodeName(fixture) +
                                      "/.\" \"$5/$3/\"\n"));
    PageBench bench(tool);
    bench.Page->StartBackUp(bench.Device, bench.Selection);
    ASSERT_TRUE(WaitFor([&] { return bench.Page->Pacing().Finished(); }, 10000))
        << "the end of the backup starts its analysis, whose end is seen by the page";
    EXPECT_FALSE(bench.Page->Pacing().Failed());
    // The work has ended, but the value still has to run up to 100. The success is reported on the
    // tick after that.
    ASSERT_TRUE(bench.RunToOutcome());
    EXPECT_EQ(bench.Outcomes.Joined(), "finish");
    EXPECT_EQ(bench.Outcomes.Device, bench.Device);
    EXPECT_EQ(bench.Outcomes.Selection, bench.Selection);
    EXPECT_EQ(bench.Manage->getBackUpPath(), bench.Dir.path() + "/cache/backup/" + kUdid);
}

TEST(BackUpPage, LocalBackupAnalysisPlainAndEncrypted)
{
    for (bool encrypted : {false, true}) {
        QTemporaryDir root;
        {
            BackupBuilder builder(9, (root.path() + "/backup-copy").toStdString());
            builder.Device().IsEncrypted = encrypted;
            ASSERT_TRUE(builder.Write()) << builder.LastError();
        }
        const DeviceInfoPtr local = LocalBackUpFromFolder(root.path() + "/backup-copy");
        ASSERT_NE(local, nullptr);
        // The tool does not exist, so a successful run also shows that analysing a local backup
        // does not start it.
        PageBench bench(QStringLiteral("/nonexistent/ambackup"));
        bench.Page->StartAnalyze(local, bench.Selection);
        EXPECT_TRUE(bench.Page->IsAnalyzing());
        EXPECT_FALSE(bench.Page->ExplainVisible());
        ASSERT_TRUE(bench.RunToOutcome()) << encrypted;
        EXPECT_EQ(bench.Outcomes.Joined(), encrypted ? "failure" : "finish");
        if (!encrypted) {
            EXPECT_EQ(bench.Outcomes.Device, local);
        }
        const BackUpFolderCheck problem = bench.Manage->AnalyzeProblem();
        EXPECT_EQ(problem.Problem, encrypted ? BackUpProblem::Encrypted : BackUpProblem::None);
        if (encrypted) {
            EXPECT_EQ(problem.Folder, root.path() + "/backup-copy");
        }

        // After a failure a new start runs again from clear flags.
        bench.Outcomes.Calls.clear();
        bench.Page->StartAnalyze(local, bench.Selection);
        EXPECT_FALSE(bench.Page->Pacing().Failed());
        EXPECT_EQ(bench.Page->Pacing().Value(), 0);
        EXPECT_EQ(bench.Page->Frame(), 0) << "the animation starts again from its first frame";
        ASSERT_TRUE(bench.RunToOutcome());
        EXPECT_EQ(bench.Outcomes.Joined(), encrypted ? "failure" : "finish");
    }
}

TEST(BackUpPage, LocalBackupWhoseManifestIsDamagedFailsAtOnceNamingTheFile)
{
    QTemporaryDir root;
    const QString folder = root.path() + "/backup-copy";
    {
        BackupBuilder builder(14, folder.toStdString());
        ASSERT_TRUE(builder.Write()) << builder.LastError();
    }
    // Manifest.plist stays intact, so the folder is still accepted as a backup. The damage is
    // noticed only when the analysis opens the database, which has lost its SQLite header.
    ASSERT_TRUE(WriteFile(folder + "/Manifest.db", QByteArray(4096, 'x')));
    const DeviceInfoPtr local = LocalBackUpFromFolder(folder);
    ASSERT_NE(local, nullptr);
    PageBench bench(QStringLiteral("/nonexistent/ambackup"));
    bench.Page->StartAnalyze(local, bench.Selection);
    // No pacing tick runs: the failure is reported as soon as the analysis sends it.
    ASSERT_TRUE(WaitFor([&] { return !bench.Outcomes.Calls.empty(); }));
    EXPECT_EQ(bench.Outcomes.Joined(), "failure");
    EXPECT_FALSE(bench.Page->Working());
    EXPECT_FALSE(bench.Page->TimersRunning());
    const BackUpFolderCheck problem = bench.Manage->AnalyzeProblem();
    EXPECT_EQ(problem.Problem, BackUpProblem::ManifestUnreadable);
    EXPECT_EQ(problem.Folder, folder);
    // The file is named relative to the folder, which is reported separately.
    EXPECT_EQ(problem.File, "Manifest.db");

    // A later tick reports nothing more.
    bench.Page->UpdateBackUp();
    EXPECT_EQ(bench.Outcomes.Joined(), "failure");
}
