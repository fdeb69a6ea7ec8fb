/*
 * Runs a category benchmark from command line to printed figures: a caller's generator fills a
 * backup, one engine scans it, and the sqlite3 shell then reads the generated database as the
 * reference. Failures travel as negative times, which the runner turns into its exit status, while
 * a SQLite error ends the process at once. Timed spans use the steady clock, and generating,
 * scanning and the reference read are timed apart.
 */
#include "BenchRun.h"

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "BackgroundRelease.h"
#include "CScanManager.h"
#include "backup/CMbdbFileParser.h"

namespace bench {

// Values not given keep what the caller put in them, and those defaults are checked too, so a
// default count of 0 makes COUNT mandatory. --keep may stand anywhere, as it takes no position.
bool ParseCountPercentKeep(int argc, char** argv, long& count, int& percent, bool& keep, const char* usage)
{
    int position = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--keep") == 0) keep = true;
        else if (position++ == 0) count = std::atol(argv[i]);
        else percent = std::atoi(argv[i]);
    }
    if (count > 0 && percent >= 0 && percent <= 100) return true;
    std::fprintf(stderr, "usage: %s %s\n", argv[0], usage);
    return false;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

long PeakMemoryKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double ScanBackup(BackupBuilder& backup, int version, uint32_t mask, IScanProgress& receiver,
                  const std::string& workFolder)
{
    if (!backup.Write()) {
        std::fprintf(stderr, "cannot write the backup: %s\n", backup.LastError().c_str());
        return -1;
    }
    const auto start = std::chrono::steady_clock::now();
    CMbdbFileParser parser;
    parser.TraceItems = false;
    if (!parser.LoadManifest(backup.ManifestPath().c_str(), backup.Folder().c_str(), version)) {
        std::fprintf(stderr, "cannot read the manifest\n");
        return -1;
    }
    // As the application does: the WeChat accounts are looked up when a WeChat category is chosen.
    if (mask & (SCANTYPE_WXCONTACT | SCANTYPE_WXCHAT)) parser.SearchWXAccount();
    // On the heap because ownership passes to the release thread below.
    auto engine = std::make_unique<CScanManager>(mask, backup.Folder().c_str(), version, &receiver, &parser);
    if (!workFolder.empty()) engine->SetWorkFolder(workFolder);
    engine->Run();
    // As the application does once the results are delivered: the engine is freed on the release
    // thread. What is measured after the scan does not run beside that.
    ReleaseInBackground(std::move(engine));
    // Read before the wait, so that the time spent waiting for the engine to be freed is not
    // counted as scan time.
    const double scanned = Seconds(start);
    // The engine was given the address of the local parser, so its release has to finish before
    // this function returns.
    WaitForBackgroundReleases();
    return scanned;
}

void CheckSqlite(int rc, sqlite3* db, const char* what)
{
    // Stepping a statement reports SQLITE_ROW or SQLITE_DONE on success, so these pass as well as
    // SQLITE_OK.
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// The same n gives the same text, so runs are comparable: n = 1 takes 2 + 1 = 3 words, at indexes
// 1, 8 and 15, giving "Message 1: you dinner sounds".
std::string SampleText(long n)
{
    static const char* words[] = {"see", "you",    "tomorrow", "at",      "the",  "station", "thanks",
                                  "for", "dinner", "call",     "me",      "when", "you",     "land",
                                  "ok",  "sounds", "good",     "running", "late"};
    std::string text = "Message " + std::to_string(n) + ":";
    const int count = 2 + static_cast<int>((n * 2654435761u) % 20);
    for (int i = 0; i < count; ++i) {
        text += ' ';
        // The step of 7 shares no factor with the 19 entries, so an index comes back only after 19
        // words.
        text += words[(n + i * 7) % (sizeof words / sizeof *words)];
    }
    return text;
}

double TimeSqliteShell(const std::string& database, const std::string& sql)
{
    // The SQL stands in double quotes, which leaves single quotes free for its text literals. The
    // time includes starting the shell and the program.
    const std::string command = "sqlite3 '" + database + "' \"" + sql + "\" > /dev/null";
    const auto start = std::chrono::steady_clock::now();
    const int rc = std::system(command.c_str());
    const double elapsed = Seconds(start);
    if (rc != 0) {
        // A status of -1 means no child process could be made; exit code 127 is how the shell
        // reports a command it cannot find.
        std::fprintf(stderr, "the reference failed: the sqlite3 shell %s (status %d)\n",
                     rc == -1 || (WIFEXITED(rc) && WEXITSTATUS(rc) == 127) ? "cannot be run" : "failed", rc);
        return -1;
    }
    return elapsed;
}

int RunCategoryBench(int argc, char** argv, const SCategoryBench& bench)
{
    long count = bench.Count;
    int percent = bench.Percent;
    bool keep = false;
    if (!ParseCountPercentKeep(argc, argv, count, percent, keep, bench.Usage)) return 2;

    BackupBuilder backup(bench.Version);
    backup.KeepFolder(keep);
    const auto genStart = std::chrono::steady_clock::now();
    const SGenerated made = bench.Make(backup, count, percent);
    const double generated = Seconds(genStart);
    if (made.Database.empty()) {
        std::fprintf(stderr, "the generated database could not be stored in the backup\n");
        return 1;
    }

    const double scanned = ScanBackup(backup, bench.Version, bench.Mask, *bench.Receiver);
    if (scanned < 0) return 1;
    const double selected = TimeSqliteShell(made.Database, made.ReferenceSql);

    for (const auto& [name, value] : made.Counts) std::printf("%s\t%ld\n", name.c_str(), value);
    if (bench.PrintReceived) bench.PrintReceived();
    std::printf("generate_s\t%.3f\n", generated);
    std::printf("scan_s\t%.3f\n", scanned);
    // A failed reference gives -1, which would make the ratio meaningless.
    if (selected > 0) {
        std::printf("sqlite3_select_s\t%.3f\n", selected);
        std::printf("ratio\t%.2f\n", scanned / selected);
    }
    if (keep) std::printf("backup\t%s\n", backup.Folder().c_str());
    return selected > 0 ? 0 : 1;
}

}  // namespace bench
