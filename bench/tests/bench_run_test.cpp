// The category benchmarks' shared run: a reference that fails is reported as failed, never turned
// into a time and a ratio.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "BenchRun.h"
#include "DbBuilder.h"

namespace {

// Sets PATH for the life of the object.
class ScopedPath {
public:
    explicit ScopedPath(const char* value)
    {
        const char* old = std::getenv("PATH");
        Had = old != nullptr;
        if (old) Old = old;
        setenv("PATH", value, 1);
    }
    ~ScopedPath()
    {
        if (Had) setenv("PATH", Old.c_str(), 1);
        else unsetenv("PATH");
    }

private:
    bool Had = false;
    std::string Old;
};

class NullReceiver : public IScanProgress {
public:
    void OnScanData(const ScanDelivery&) override {}
    void OnProgress(EScanType, int, int, int, int) override {}
};

// A small backup with one SMS database; the reference runs sql over it.
bench::SCategoryBench SmallBench(NullReceiver& receiver, std::string sql)
{
    bench::SCategoryBench run;
    run.Count = 3;
    run.Usage = "";
    run.Mask = SCANTYPE_SMS;
    run.Receiver = &receiver;
    run.Make = [sql](BackupBuilder& backup, long, int) {
        const std::string built = backup.Parent() + "/bench-run-source.db";
        {
            DbBuilder db = DbBuilder::FromSchema(built, "sms-ios13.sql");
        }
        bench::SGenerated out;
        out.Database = backup.AddDeviceFileFrom("/var/mobile/Library/SMS/sms.db", built);
        std::remove(built.c_str());
        out.ReferenceSql = sql;
        out.Counts = {{"made", 3}};
        return out;
    };
    return run;
}

int RunBench(const bench::SCategoryBench& run, std::string& output)
{
    char name[] = "bench";
    char* argv[] = {name, nullptr};
    testing::internal::CaptureStdout();
    const int status = bench::RunCategoryBench(1, argv, run);
    output = testing::internal::GetCapturedStdout();
    return status;
}

}  // namespace

TEST(BenchRun, FailedReferenceExitsWithoutRatio)
{
    NullReceiver receiver;
    std::string out;
    {
        // No sqlite3 shell on the PATH.
        ScopedPath path("/nonexistent-bench-path");
        EXPECT_EQ(RunBench(SmallBench(receiver, "select * from message"), out), 1);
        EXPECT_NE(out.find("scan_s\t"), std::string::npos) << out;
        EXPECT_EQ(out.find("sqlite3_select_s"), std::string::npos) << out;
        EXPECT_EQ(out.find("ratio"), std::string::npos) << out;
    }
    // The shell runs but its SQL fails.
    EXPECT_EQ(RunBench(SmallBench(receiver, "select * from no_such_table"), out), 1);
    EXPECT_EQ(out.find("ratio"), std::string::npos) << out;
    // A reference that works gives its time and the ratio.
    EXPECT_EQ(RunBench(SmallBench(receiver, "select * from message"), out), 0);
    EXPECT_NE(out.find("made\t3\n"), std::string::npos) << out;
    EXPECT_NE(out.find("sqlite3_select_s\t"), std::string::npos) << out;
    EXPECT_NE(out.find("ratio\t"), std::string::npos) << out;
}
