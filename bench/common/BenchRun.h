#pragma once
// What the category benchmarks share: their command line, timing, the scan of a generated backup
// as the application runs it, and the sqlite3 shell as the reference.

#include <chrono>
#include <string>

#include "BackupBuilder.h"
#include "IScanProgress.h"

namespace bench {

// "[COUNT] [PERCENT] [--keep]": fills what is given; false (after printing usage) on bad values.
bool ParseCountPercentKeep(int argc, char** argv, long& count, int& percent, bool& keep, const char* usage);

// Seconds since a point in time.
double Seconds(std::chrono::steady_clock::time_point since);

// Writes the backup's manifest; loads it and runs one engine over the backup for mask, as a device
// of that iOS version, reporting to receiver. The elapsed seconds (manifest included), or -1 after
// printing what failed. workFolder, when given, is the engine's work folder (for the files a scan
// writes, such as contact photos).
double ScanBackup(BackupBuilder& backup, int version, uint32_t mask, IScanProgress& receiver,
                  const std::string& workFolder = "");

// Runs the sqlite3 shell on the database with that SQL, output to /dev/null; the elapsed seconds.
// The path must be one of the benchmark's own files (it is put in single quotes).
double TimeSqliteShell(const std::string& database, const std::string& sql);

}  // namespace bench
