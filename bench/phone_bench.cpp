// phone_bench CATEGORY [GROUPS=20000] [DELETED_PERCENT=15] [--keep]
//
// The whole scan of one phone category (bookmarks, calendar, reminders, notes-store, notes-old,
// contacts-ios9, contacts-ios15, calls-store, calls-old: the generators of recovery_bench) against
// the sqlite3 shell reading every row of the tables the category reads. GROUPS groups of rows are
// written, then DELETED_PERCENT of them, scattered, deleted (secure_delete off). Prints the
// database's size, the records delivered (live, deleted), generate_s, scan_s, sqlite3_select_s and
// their ratio; with --keep the backup folder stays for scan_bench.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchRun.h"
#include "RecordDump.h"
#include "RecoveryBench.h"

namespace {

// What the category reads live: the reference reads every row of these.
const std::map<std::string, const char*> kReference = {
    {"bookmarks", "select * from bookmarks"},
    {"calendar", "select * from CalendarItem; select * from Location"},
    {"reminders", "select * from CalendarItem; select * from Calendar; select * from Alarm; select * from Location"},
    {"notes-store", "select * from ZICCLOUDSYNCINGOBJECT; select * from ZICNOTEDATA"},
    {"notes-old", "select * from ZNOTE; select * from ZNOTEBODY"},
    {"contacts-ios9", "select * from ABPerson; select * from ABMultiValue"},
    {"contacts-ios15", "select * from ABPerson; select * from ABMultiValue"},
    {"calls-store", "select * from ZCALLRECORD"},
    {"calls-old", "select * from call"},
};

class CCounter : public IScanProgress {
public:
    explicit CCounter(EScanType type) : Type(type) {}
    long Live = 0, Deleted = 0;
    void OnScanData(const ScanDelivery& delivery) override
    {
        if (CodeOf(delivery) != Type) return;
        ForEachDumpRecord(
            delivery, [this](const SDumpRecord& r) { ++(r.Deleted ? Deleted : Live); }, EDumpDetail::DeletedOnly);
    }
    void OnProgress(EScanType, int, int, int, int) override {}

private:
    EScanType Type;
};

}  // namespace

int main(int argc, char** argv)
{
    const char* usage = "CATEGORY [GROUPS=20000] [DELETED_PERCENT=15] [--keep]";
    if (argc < 2 || !kReference.count(argv[1])) {
        std::fprintf(stderr, "usage: %s %s\n", argv[0], usage);
        return 2;
    }
    const std::string name = argv[1];
    const recbench::SCategoryBenchSetup* categorySetup = nullptr;
    for (const recbench::SCategoryBenchSetup& s : recbench::RecoveryCategories())
        if (name == s.Name) categorySetup = &s;
    if (!categorySetup) {
        std::fprintf(stderr, "no generator for %s\n", name.c_str());
        return 2;
    }
    CCounter receiver(categorySetup->Type);
    bench::SCategoryBench run;
    run.Count = 20000;
    run.Percent = 15;
    run.Usage = usage;
    run.Version = categorySetup->IosMajor;
    run.Mask = categorySetup->Type;
    std::unique_ptr<recbench::CCategoryDb> db = categorySetup->Make();
    const std::string work =
        (std::filesystem::temp_directory_path() / ("phone_bench_" + std::to_string(::getpid()))).string();
    run.Make = [&](BackupBuilder& backup, long groups, int percent) {
        bench::SGenerated out;
        std::filesystem::create_directories(work);
        recbench::CRng rng(20240601);
        const std::string path =
            (std::filesystem::path(work) / std::filesystem::path(categorySetup->DevicePath).filename()).string();
        db->Create(path, rng);
        const std::vector<DbBuilder*> dbs = db->Databases();
        auto transaction = [&](const char* sql) {
            for (DbBuilder* d : dbs) d->Exec(sql);
        };
        transaction("BEGIN");
        for (int g = 0; g < groups; ++g) db->InsertGroup(g, rng);
        transaction("COMMIT");
        long deleted = 0;
        transaction("BEGIN");
        for (int g = 0; g < groups; ++g)
            if (rng.Chance(percent / 100.0)) {
                db->DeleteGroup(g);
                ++deleted;
            }
        transaction("COMMIT");
        for (DbBuilder* d : dbs) d->Close();
        if (!db->AddToBackup(backup, *categorySetup)) return out;
        out.Database = dbs.front()->Path();
        out.ReferenceSql = kReference.at(name);
        out.Counts = {{"groups_written", groups},
                      {"groups_deleted", deleted},
                      {"database_kb", static_cast<long>(std::filesystem::file_size(out.Database) / 1024)}};
        return out;
    };
    run.Receiver = &receiver;
    run.PrintReceived = [&] { std::printf("records\t%ld\t%ld\n", receiver.Live, receiver.Deleted); };
    // The shell over the first database of argv[1 ..] (the category's name is not a count).
    std::vector<char*> rest = {argv[0]};
    for (int i = 2; i < argc; ++i) rest.push_back(argv[i]);
    const int rc = bench::RunCategoryBench(static_cast<int>(rest.size()), rest.data(), run);
    std::error_code ec;
    std::filesystem::remove_all(work, ec);
    return rc;
}
