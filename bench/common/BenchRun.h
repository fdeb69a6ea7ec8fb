#pragma once
// What the category benchmarks share: their command line, timing, the scan of a generated backup
// as the application runs it, and the sqlite3 shell as the reference.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "BackupBuilder.h"
#include "EScanType.h"
#include "IScanProgress.h"

struct sqlite3;

namespace bench {

// "[COUNT] [PERCENT] [--keep]": fills what is given; false (after printing usage) on bad values.
bool ParseCountPercentKeep(int argc, char** argv, long& count, int& percent, bool& keep, const char* usage);

// Seconds since a point in time.
double Seconds(std::chrono::steady_clock::time_point since);

// The largest memory the process has held so far (resident set), in KiB.
long PeakMemoryKiB();

// Writes the backup's manifest; loads it and runs one engine over the backup for mask, as a device
// of that iOS version, reporting to receiver. The elapsed seconds (manifest included), or -1 after
// printing what failed. workFolder, when given, is the engine's work folder (for the files a scan
// writes, such as contact photos).
double ScanBackup(BackupBuilder& backup, int version, uint32_t mask, IScanProgress& receiver,
                  const std::string& workFolder = "");

// Counts the conversations a conversation category (SMS, WeChat chats) delivers, and their live
// and deleted messages.
template <EScanType Code>
class CConversationCounter : public IScanProgress {
public:
    long Conversations = 0, Live = 0, Deleted = 0;
    void OnScanData(const ScanDelivery& delivery) override
    {
        for (auto* c = FirstOf<Code>(delivery); c; c = c->Next) {
            ++Conversations;
            for (auto* m = c->Messages.GetHead(); m; m = m->Next) ++(m->Deleted ? Deleted : Live);
        }
    }
    void OnProgress(EScanType, int, int, int, int) override {}
};

// Ends the program with a message when rc is no success code of SQLite.
void CheckSqlite(int rc, sqlite3* db, const char* what);

// A message text of 20 to about 140 bytes made from n ("Message n: see you ...").
std::string SampleText(long n);

// Runs the sqlite3 shell on the database with that SQL, output to /dev/null; the elapsed seconds,
// or -1 (after printing why) when the shell failed or is not there. The path must be one of the
// benchmark's own files (it is put in single quotes).
double TimeSqliteShell(const std::string& database, const std::string& sql);

// What a category benchmark's generator made in the backup.
struct SGenerated {
    std::vector<std::pair<std::string, long>> Counts;  // printed first, in this order
    std::string Database;      // the stored file the reference reads; "" when it could not be stored
    std::string ReferenceSql;  // what the sqlite3 shell runs over it
};

// A category benchmark over a generated backup, judged against the sqlite3 shell reading the
// same rows.
struct SCategoryBench {
    long Count = 0;   // the default of COUNT
    int Percent = 0;  // the default of PERCENT
    const char* Usage = "";
    int Version = 14;  // the backup's iOS version
    uint32_t Mask = 0;
    // Fills the backup (not yet written) with count items, percent of them deleted.
    std::function<SGenerated(BackupBuilder& backup, long count, int percent)> Make;
    IScanProgress* Receiver = nullptr;
    std::function<void()> PrintReceived;  // the receiver's lines, after the generator's counts
};

// The whole run of such a benchmark: "[COUNT] [PERCENT] [--keep]", the backup generated, scanned
// as the application does and the reference timed; prints the counts, the receiver's lines,
// generate_s, scan_s, sqlite3_select_s and ratio (and the kept backup's folder). Exit status 0;
// 1 when the scan or the reference failed (then neither the reference time nor a ratio is
// printed); 2 for a bad command line.
int RunCategoryBench(int argc, char** argv, const SCategoryBench& bench);

}  // namespace bench
