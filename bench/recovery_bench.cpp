// recovery_bench [--smoke] [--rows N] [--seed S] [--only NAME[,NAME...]] [--baseline FILE]
//                [--write-baseline FILE] [--keep DIR]
//
// Recall and precision of the scan against ground truth, per category and deletion pattern.
// For each category (RecoveryCategories.cpp) and each pattern a database with the device's schema
// gets N generated groups of rows (default 3000; --smoke 250), then loses a share of them:
//   single  scattered single rows (about 15 %)
//   runs    runs of 3 to 30 consecutive rows (about 25 %)
//   pages   every row on every third leaf page of the category's main table
//   reuse   about 30 % deleted, then 15 % new rows written into the freed space
//   dropped (WeChat chats) every fourth conversation deleted whole: its table dropped
// with secure_delete off, as on the device. The bytes each deleted row left in the file are looked
// up, the file is wrapped in a backup and scanned by the engine, and every delivered record is
// matched to its row by the token or number the generator wrote into it. Columns:
//   items     records the database holds or held; deleted: of them deleted
//   present   deleted rows whose values all still lie in the file (a note with its body row, a
//             contact with its name); ovf: of them with overflow pages; nohdr: of them whose serial
//             types (from column 1 on) no longer precede their values
//   recovered present rows delivered as deleted with their right values (a note with its body,
//             not only its summary); recall = recovered/present, "n/a" when none is present
//   absent    rows recovered though their bytes were not found whole
//   partial   deleted rows delivered only in part (a note with its summary for its body, a contact
//             number without the name): not counted as recovered, nor as wrong
//   false     deleted records that name no row; wrong: deleted records that name a deleted row
//             but show a wrong value; cut: deleted records of a deleted row right but for a text
//             that is only the beginning of its real text; dup: a deleted row delivered again; precision = right
//             (whole or partial) records / all deleted records ("n/a" when none)
//   live_del  deleted records that name a live row, whatever their values: a copy of it
//   del_live  deleted rows delivered as live
//   live_miss live rows not delivered; live_wrong: live rows delivered with a wrong value or twice
// Categories whose scan type has no parser yet are listed as skipped.
//
// With --baseline the run fails (exit 1) on any error, live copy, deleted row delivered as live,
// live row missing or wrong; when no deleted row of a category and pattern is present; when
// present rows, recall or precision fall below the file's figures for its category and pattern,
// or false, wrong, duplicate, absent or partial records exceed them; when a category and pattern has no
// figures; and when the file names a category that does not run (no such category or pattern,
// or no parser registered). --write-baseline writes the figures reached. --keep DIR keeps each
// run's database, delivered records (JSON lines) and ground truth.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "RecoveryBench.h"
#include "ScanParserRegistry.h"

using namespace recbench;

namespace {

std::set<std::string> SplitNames(const std::string& list)
{
    std::set<std::string> names;
    std::stringstream in(list);
    std::string name;
    while (std::getline(in, name, ','))
        if (!name.empty()) names.insert(name);
    return names;
}

void PrintHeader()
{
    std::printf("%-16s %-7s %6s %6s %7s %4s %5s %9s %7s %6s %7s %5s %5s %4s %4s %9s %8s %8s %9s %10s %8s\n", "category",
                "pattern", "items", "deleted", "present", "ovf", "nohdr", "recovered", "recall", "absent", "partial", "false", "wrong", "cut", "dup",
                "precision", "live_del", "del_live", "live_miss", "live_wrong", "scan_ms");
}

std::string Share(bool has, double value)
{
    if (!has) return "n/a";
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

void PrintRow(const SRunResult& r)
{
    if (!r.Error.empty()) {
        std::printf("%-16s %-7s error: %s\n", r.Category.c_str(), PatternName(r.Pattern), r.Error.c_str());
        return;
    }
    std::printf("%-16s %-7s %6d %7d %7d %4d %5d %9d %7s %6d %7d %5d %5d %4d %4d %9s %8d %8d %9d %10d %8.0f\n",
                r.Category.c_str(), PatternName(r.Pattern), r.Items, r.Deleted, r.Present, r.PresentOverflow,
                r.PresentNoHeader, r.Recovered, Share(r.HasRecall(), r.Recall()).c_str(), r.RecoveredAbsent, r.Partial, r.False,
                r.Wrong, r.Cut, r.Duplicates, Share(r.HasPrecision(), r.Precision()).c_str(), r.LiveAsDeleted,
                r.DeletedAsLive, r.LiveMissing, r.LiveWrong, r.ScanMs);
}

}  // namespace

int main(int argc, char** argv)
{
    SRunOptions options;
    bool smoke = false;
    bool rowsGiven = false;
    std::string baselinePath, writeBaselinePath;
    std::set<std::string> only;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--smoke") smoke = true;
        else if (a == "--rows" && hasValue) options.Groups = std::atoi(argv[++i]), rowsGiven = true;
        else if (a == "--seed" && hasValue) options.Seed = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--only" && hasValue) only = SplitNames(argv[++i]);
        else if (a == "--baseline" && hasValue) baselinePath = argv[++i];
        else if (a == "--write-baseline" && hasValue) writeBaselinePath = argv[++i];
        else if (a == "--keep" && hasValue) options.KeepFolder = argv[++i];
        else {
            std::fprintf(stderr,
                         "usage: %s [--smoke] [--rows N] [--seed S] [--only NAME[,NAME...]] [--baseline FILE] "
                         "[--write-baseline FILE] [--keep DIR]\n",
                         argv[0]);
            return 2;
        }
    }
    if (smoke && !rowsGiven) options.Groups = 250;
    if (options.Groups < 10) {
        std::fprintf(stderr, "recovery_bench: --rows must be at least 10\n");
        return 2;
    }

    Baseline baseline;
    std::string error;
    if (!baselinePath.empty() && !ReadBaseline(baselinePath, baseline, error)) {
        std::fprintf(stderr, "recovery_bench: %s\n", error.c_str());
        return 2;
    }

    const std::filesystem::path work =
        std::filesystem::temp_directory_path() / ("iosr-recovery-bench-" + std::to_string(::getpid()));
    std::vector<SRunResult> results;
    std::vector<std::string> failures;
    if (!baselinePath.empty())
        failures = BaselineCategoriesNotRun(baseline, RecoveryCategories(),
                                            [](EScanType type) { return FindScanParser(type) != nullptr; }, only);
    PrintHeader();
    for (const SCategorySpec& spec : RecoveryCategories()) {
        if (!only.empty() && !only.count(spec.Name)) continue;
        if (!FindScanParser(spec.Type)) {
            std::printf("%-16s skipped: no parser for %s\n", spec.Name, ScanTypeName(spec.Type));
            continue;
        }
        for (EPattern pattern : PatternsOf(spec)) {
            SRunOptions run = options;
            run.WorkFolder = (work / (std::string(spec.Name) + "-" + PatternName(pattern))).string();
            SRunResult r = RunCategory(spec, pattern, run);
            PrintRow(r);
            std::fflush(stdout);
            const std::string where = std::string(spec.Name) + " " + PatternName(pattern);
            auto it = baseline.find({spec.Name, PatternName(pattern)});
            for (const std::string& f : JudgeRun(r, it == baseline.end() ? nullptr : &it->second, !baselinePath.empty()))
                failures.push_back(where + ": " + f);
            results.push_back(std::move(r));
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(work, ec);

    if (!writeBaselinePath.empty() && !WriteBaseline(writeBaselinePath, results)) {
        std::fprintf(stderr, "recovery_bench: cannot write %s\n", writeBaselinePath.c_str());
        return 1;
    }
    for (const std::string& f : failures) std::printf("FAIL %s\n", f.c_str());
    return failures.empty() ? 0 : 1;
}
