// The backup benchmarks read folders as the application does: a copy of a backup without
// Manifest.plist (only Info.plist, the manifest and the stored files) needs no version argument,
// and a folder with neither manifest ends with an error naming it. scan_bench --explain names the
// carver's decisions on a page.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "BackupBuilder.h"
#include "DbBuilder.h"

namespace {

struct SRun {
    int Status = -1;
    std::string Output;  // standard output and error
};

SRun RunProgram(const std::string& program, const std::string& arguments)
{
    SRun run;
    const std::string command = "'" + program + "' " + arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) run.Output.append(chunk, n);
    const int status = ::pclose(pipe);
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// A backup of that version with one SMS database (not a real one: the scan finds no messages).
void MakeBackup(BackupBuilder& backup)
{
    backup.AddDeviceFile("/var/mobile/Library/SMS/sms.db", "not a database");
    backup.AddDeviceFile("/var/mobile/Media/DCIM/100APPLE/IMG_0001.JPG", "picture");
    ASSERT_TRUE(backup.Write()) << backup.LastError();
}

}  // namespace

TEST(BenchPrograms, FoldersWithoutManifestPlistNeedNoVersion)
{
    for (int version : {9, 14}) {
        for (bool infoPlist : {true, false}) {
            SCOPED_TRACE(std::to_string(version) + (infoPlist ? " with Info.plist" : " without either list"));
            BackupBuilder backup(version);
            MakeBackup(backup);
            std::filesystem::remove(backup.Folder() + "/Manifest.plist");
            if (!infoPlist) std::filesystem::remove(backup.Folder() + "/Info.plist");

            const SRun manifest = RunProgram(IOSR_MANIFEST_BENCH, "'" + backup.Folder() + "'");
            EXPECT_EQ(manifest.Status, 0) << manifest.Output;
            EXPECT_NE(manifest.Output.find("items\t2\n"), std::string::npos) << manifest.Output;
            const SRun scan = RunProgram(IOSR_SCAN_BENCH, "'" + backup.Folder() + "'");
            EXPECT_EQ(scan.Status, 0) << scan.Output;
            // The picture is listed: the manifest was read.
            EXPECT_NE(scan.Output.find("SCANTYPE_PHOTO\t1\t0\n"), std::string::npos) << scan.Output;
            EXPECT_NE(scan.Output.find("elapsed_ms\t"), std::string::npos) << scan.Output;
        }
    }
}

TEST(BenchPrograms, AFolderWithNeitherManifestIsNamed)
{
    BackupBuilder backup(14);
    MakeBackup(backup);
    std::filesystem::remove(backup.ManifestPath());
    for (const char* program : {IOSR_MANIFEST_BENCH, IOSR_SCAN_BENCH}) {
        const SRun run = RunProgram(program, backup.Folder());
        EXPECT_EQ(run.Status, 1) << program;
        EXPECT_NE(run.Output.find(backup.Folder()), std::string::npos) << run.Output;
        EXPECT_NE(run.Output.find("Manifest.db"), std::string::npos) << run.Output;
    }
}

// The churn workload of the recovery benchmark gives the same figures whether its runs go one
// after the other or several at once in processes of their own, and prints the held-out seeds
// apart.
TEST(BenchPrograms, RecoveryChurnRunsAlikeInProcesses)
{
    // The figures without the scan's time (the 21st column; its width varies with the time, and
    // the column after it may be blank, so a row is compared word by word).
    auto figures = [](const std::string& output) {
        constexpr size_t kScanTimeColumn = 20;
        std::string out;
        size_t at = 0;
        for (size_t end; (end = output.find('\n', at)) != std::string::npos; at = end + 1) {
            std::istringstream words(output.substr(at, end - at));
            std::string word;
            for (size_t column = 0; words >> word; ++column) {
                if (column != kScanTimeColumn || word.find_first_not_of("0123456789") != std::string::npos)
                    out += word + " ";
            }
            out += "\n";
        }
        return out;
    };
    const std::string arguments = "--workload churn --only calls-old --rows 40 --seeds 5-5";
    const SRun one = RunProgram(IOSR_RECOVERY_BENCH, arguments + " --jobs 1");
    const SRun several = RunProgram(IOSR_RECOVERY_BENCH, arguments + " --jobs 3");
    EXPECT_EQ(one.Status, 0) << one.Output;
    EXPECT_EQ(several.Status, 0) << several.Output;
    EXPECT_EQ(figures(one.Output), figures(several.Output));
    EXPECT_NE(one.Output.find("held-out seeds 9001-9002"), std::string::npos) << one.Output;
    EXPECT_NE(one.Output.find("calls-old        4k-secure"), std::string::npos) << one.Output;
    EXPECT_EQ(one.Output.find("error"), std::string::npos) << one.Output;
}

TEST(BenchPrograms, ExplainNamesTheDecisionsOfAPage)
{
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "iosr_explain_page";
    std::filesystem::remove_all(dir);
    const std::string path = (dir / "Bookmarks.db").string();
    DbBuilder db = DbBuilder::FromSchema(path, "Bookmarks-ios9.sql", {.pageSize = 1024});
    for (int n = 1; n <= 3; ++n)
        db.Insert("bookmarks", {{"special_id", 0},
                                {"parent", 1},
                                {"type", 0},
                                {"title", "Page " + std::to_string(n)},
                                {"url", "https://" + std::to_string(n) + ".example/"},
                                {"num_children", 0},
                                {"order_index", n},
                                {"external_uuid", "0000000" + std::to_string(n) + "-0000-4000-8000-000000000000"}});
    db.Delete("bookmarks", "title = ?", {"Page 2"});
    const uint32_t leaf = db.LeafPagesOf("bookmarks").at(0);
    db.Close();

    const SRun page = RunProgram(IOSR_SCAN_BENCH, "--explain '" + path + "' " + std::to_string(leaf));
    EXPECT_EQ(page.Status, 0) << page.Output;
    EXPECT_NE(page.Output.find("\tkept\twhole\t"), std::string::npos) << page.Output;
    EXPECT_NE(page.Output.find("# bookmarks free block kept: 1\n"), std::string::npos) << page.Output;
    // The schema's page is no leaf of the bookmarks' table, but their pass reads its free room: what
    // it refused there is told with its reason.
    const SRun schema = RunProgram(IOSR_SCAN_BENCH, "--explain '" + path + "' 1");
    EXPECT_EQ(schema.Status, 0) << schema.Output;
    EXPECT_NE(schema.Output.find("\treading\trefused\t"), std::string::npos) << schema.Output;
    // A page no pass read anything on is named.
    const SRun none = RunProgram(IOSR_SCAN_BENCH, "--explain '" + path + "' 999");
    EXPECT_EQ(none.Status, 1) << none.Output;
    EXPECT_NE(none.Output.find("page 999 is no leaf"), std::string::npos) << none.Output;
    std::filesystem::remove_all(dir);
}
