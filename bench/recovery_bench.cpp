// recovery_bench [--smoke] [--rows N] [--seed S | --seeds A-B] [--only NAME[,NAME...]] [--baseline FILE]
//                [--write-baseline FILE] [--keep DIR] [--workload patterns|churn] [--jobs N]
//                [--header-text zeroed|random|format4|first]
//
// Recall and precision of the scan against ground truth, per category and deletion pattern.
// For each category (RecoveryCategories.cpp) and each pattern a database with the device's schema
// gets N generated groups of rows (default 3000; --smoke 250), then loses a share of them:
//   single  scattered single rows (about 15 %)
//   runs    runs of 3 to 30 consecutive rows (about 25 %)
//   pages   every row on every third leaf page of the category's main table
//   reuse   about 30 % deleted, then 15 % new rows written into the freed space
//   dropped (WeChat chats) every fourth conversation deleted whole: its table dropped
//   shrink  (SMS chats) on pages of 1 to 8 KiB, all conversations but about one in 200 deleted
//           whole with their chats and handles, one by one: the tables shrink back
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
//   no_addr   deleted records of a deleted message delivered without its partner's address;
//             wrong_addr: with another partner's address
// Categories whose scan type has no parser yet are listed as skipped. --seeds A-B runs every seed
// of the range and prints the figures summed over them; --jobs N runs N categories at once (each
// run in a process of its own).
//
// --workload churn: in place of the patterns, each category's database lives through many
// transactions, each mixing deletes (scattered rows, runs), UPDATEs that give rows texts of other
// lengths (messages, bookmarks, calendar items), and inserts into the space just freed, under
// each setup of ChurnSetups(): page sizes 1,024 to 65,536, auto_vacuum NONE or INCREMENTAL (with
// incremental_vacuum runs), WAL checkpointed before the file is read, and secure_delete ON (a
// deleted row's cell is zeroed: what stays is only a copy a page move left; no record may be
// false); for the SMS chats also 1,024 and 8,192 with a last transaction that deletes nearly every
// conversation left (the tables shrink back). Its column "earlier" counts deleted
// records showing a deleted row as it was before an UPDATE (right in the precision, not
// recovered). Its rows (default 600) are inserted over the transactions. It runs the seeds
// asked for (default 1-2), then the held-out seeds 9001-9002
// (kHeldOutSeedFirst .. kHeldOutSeedLast holds 9001-9010), whose figures are printed apart: no
// carving rule may be tuned on a held-out seed, nor judged first on one; they tell whether a rule
// made on the others holds. Churn runs take no baseline.
//
// With --baseline the run fails (exit 1) on any error, live copy, deleted row delivered as live,
// live row missing or wrong; when no deleted row of a category and pattern is present; when
// present rows, recall or precision fall below the file's figures for its category and pattern,
// or false, wrong, duplicate, absent or partial records exceed them; when a category and pattern has no
// figures; and when the file names a category that does not run (no such category or pattern,
// or no parser registered). --write-baseline writes the figures reached. --keep DIR keeps each
// run's database, delivered records (JSON lines) and ground truth, in DIR/SEED/CATEGORY-PATTERN.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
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

void PrintHeader(bool churn)
{
    std::printf("%-16s %-12s %6s %6s %7s %4s %5s %9s %7s %6s %7s %5s %5s %4s %4s %9s %8s %8s %9s %10s %8s %7s %10s%s\n",
                "category", churn ? "setup" : "pattern", "items", "deleted", "present", "ovf", "nohdr", "recovered",
                "recall", "absent", "partial", "false", "wrong", "cut", "dup", "precision", "live_del", "del_live",
                "live_miss", "live_wrong", "scan_ms", "no_addr", "wrong_addr", churn ? " earlier" : "");
}

std::string Share(bool has, double value)
{
    if (!has) return "n/a";
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

std::string RunName(const SRunResult& r) { return r.Setup.empty() ? PatternName(r.Pattern) : r.Setup; }

void PrintRow(const SRunResult& r)
{
    const std::string name = RunName(r);
    if (!r.Error.empty()) {
        std::printf("%-16s %-12s error: %s\n", r.Category.c_str(), name.c_str(), r.Error.c_str());
        return;
    }
    std::printf("%-16s %-12s %6d %7d %7d %4d %5d %9d %7s %6d %7d %5d %5d %4d %4d %9s %8d %8d %9d %10d %8.0f %7d %10d",
                r.Category.c_str(), name.c_str(), r.Items, r.Deleted, r.Present, r.PresentOverflow, r.PresentNoHeader,
                r.Recovered, Share(r.HasRecall(), r.Recall()).c_str(), r.RecoveredAbsent, r.Partial, r.False, r.Wrong,
                r.Cut, r.Duplicates, Share(r.HasPrecision(), r.Precision()).c_str(), r.LiveAsDeleted, r.DeletedAsLive,
                r.LiveMissing, r.LiveWrong, r.ScanMs, r.NoAddress, r.WrongAddress);
    if (!r.Setup.empty()) std::printf(" %8d", r.Earlier);
    std::printf("\n");
}

// "A-B" or "A": the seeds of a range.
bool ParseSeeds(const std::string& text, uint64_t& first, uint64_t& last)
{
    char* end = nullptr;
    first = std::strtoull(text.c_str(), &end, 10);
    last = first;
    if (end && *end == '-') last = std::strtoull(end + 1, &end, 10);
    return end && *end == '\0' && !text.empty() && first <= last;
}

// One run of the benchmark: a category in a pattern or a churn setup, for one seed.
struct SRunJob {
    const SCategoryBenchSetup* Category = nullptr;
    EPattern Pattern = EPattern::Single;
    const SChurnSetup* Setup = nullptr;
    uint64_t Seed = 1;
};

SRunResult Run(const SRunJob& job, SRunOptions options, const std::filesystem::path& work)
{
    options.Seed = job.Seed;
    const std::string name = job.Setup ? std::string("churn-") + job.Setup->Name : PatternName(job.Pattern);
    options.WorkFolder =
        (work / (std::string(job.Category->Name) + "-" + name + "-" + std::to_string(job.Seed))).string();
    return job.Setup ? RunChurn(*job.Category, *job.Setup, options) : RunCategory(*job.Category, job.Pattern, options);
}

// The figures of a run as one line of numbers (from a job's process), and back.
std::string Encode(const SRunResult& r)
{
    char line[512];
    std::snprintf(line, sizeof line, "%d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %.3f", r.Items,
                  r.Deleted, r.Present, r.PresentOverflow, r.PresentNoHeader, r.Recovered, r.RecoveredAbsent, r.False,
                  r.Wrong, r.Cut, r.Earlier, r.Duplicates, r.Partial, r.LiveAsDeleted, r.DeletedAsLive, r.LiveMissing,
                  r.LiveWrong, r.NoAddress, r.WrongAddress, r.ScanMs);
    return line + (r.Error.empty() ? std::string() : " " + r.Error);
}

void Decode(const std::string& line, SRunResult& r)
{
    std::istringstream in(line);
    if (!(in >> r.Items >> r.Deleted >> r.Present >> r.PresentOverflow >> r.PresentNoHeader >> r.Recovered >>
          r.RecoveredAbsent >> r.False >> r.Wrong >> r.Cut >> r.Earlier >> r.Duplicates >> r.Partial >>
          r.LiveAsDeleted >> r.DeletedAsLive >> r.LiveMissing >> r.LiveWrong >> r.NoAddress >> r.WrongAddress >>
          r.ScanMs)) {
        r.Error = "the run's process gave no figures";
        return;
    }
    std::getline(in >> std::ws, r.Error);
}

// Runs every job, `jobs` at once each in a process of its own (the scan engine is run by one
// thread per process), and gives their results in the jobs' order.
std::vector<SRunResult> RunAll(const std::vector<SRunJob>& all, const SRunOptions& options,
                               const std::filesystem::path& work, int jobs)
{
    std::vector<SRunResult> results(all.size());
    if (jobs <= 1) {
        for (size_t i = 0; i < all.size(); ++i) results[i] = Run(all[i], options, work);
        return results;
    }
    std::fflush(stdout);
    struct SChild {
        pid_t Pid;
        int Fd;
        size_t Job;
    };
    std::vector<SChild> running;
    size_t next = 0;
    auto finish = [&](const SChild& c) {
        std::string line;
        char buf[512];
        for (ssize_t n; (n = ::read(c.Fd, buf, sizeof buf)) > 0;) line.append(buf, static_cast<size_t>(n));
        ::close(c.Fd);
        int status = 0;
        ::waitpid(c.Pid, &status, 0);
        Decode(line, results[c.Job]);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) results[c.Job].Error = "the run's process failed";
    };
    while (next < all.size() || !running.empty()) {
        while (next < all.size() && running.size() < static_cast<size_t>(jobs)) {
            int fds[2];
            if (::pipe(fds) != 0) {
                results[next++].Error = "cannot start a process";
                continue;
            }
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(fds[0]);
                const std::string line = Encode(Run(all[next], options, work));
                const ssize_t written = ::write(fds[1], line.data(), line.size());
                ::_exit(written == static_cast<ssize_t>(line.size()) ? 0 : 1);
            }
            ::close(fds[1]);
            if (pid < 0) {
                ::close(fds[0]);
                results[next++].Error = "cannot start a process";
                continue;
            }
            running.push_back({pid, fds[0], next++});
        }
        // The oldest first: its result is read to its end, then its process is reaped.
        finish(running.front());
        running.erase(running.begin());
    }
    return results;
}

}  // namespace

int main(int argc, char** argv)
{
    SRunOptions options;
    bool smoke = false, rowsGiven = false, seedsGiven = false, churn = false;
    uint64_t firstSeed = 1, lastSeed = 1;
    int jobs = 1;
    std::string baselinePath, writeBaselinePath;
    std::set<std::string> only;
    bool usage = false;
    for (int i = 1; i < argc && !usage; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--smoke") smoke = true;
        else if (a == "--rows" && hasValue) options.Groups = std::atoi(argv[++i]), rowsGiven = true;
        else if (a == "--seed" && hasValue)
            firstSeed = lastSeed = std::strtoull(argv[++i], nullptr, 10), seedsGiven = true;
        else if (a == "--seeds" && hasValue) usage = !ParseSeeds(argv[++i], firstSeed, lastSeed), seedsGiven = true;
        else if (a == "--only" && hasValue) only = SplitNames(argv[++i]);
        else if (a == "--baseline" && hasValue) baselinePath = argv[++i];
        else if (a == "--write-baseline" && hasValue) writeBaselinePath = argv[++i];
        else if (a == "--keep" && hasValue) options.KeepFolder = argv[++i];
        else if (a == "--header-text" && hasValue) {
            options.HeaderTextDamage = argv[++i];
            usage = !IsHeaderTextDamage(options.HeaderTextDamage);
        } else if (a == "--jobs" && hasValue) jobs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--workload" && hasValue) {
            const std::string w = argv[++i];
            churn = w == "churn";
            usage = !churn && w != "patterns";
        } else usage = true;
    }
    if (usage) {
        std::fprintf(
            stderr,
            "usage: %s [--smoke] [--rows N] [--seed S | --seeds A-B] [--only NAME[,NAME...]] [--baseline FILE] "
            "[--write-baseline FILE] [--keep DIR] [--workload patterns|churn] [--jobs N] "
            "[--header-text zeroed|random|format4|first]\n",
            argv[0]);
        return 2;
    }
    if (smoke && !rowsGiven) options.Groups = 250;
    if (options.Groups < 10) {
        std::fprintf(stderr, "recovery_bench: --rows must be at least 10\n");
        return 2;
    }
    if (churn && (!baselinePath.empty() || !writeBaselinePath.empty())) {
        std::fprintf(stderr, "recovery_bench: the churn workload takes no baseline\n");
        return 2;
    }
    if (churn && !seedsGiven) firstSeed = 1, lastSeed = 2;
    if (churn && !rowsGiven) options.Groups = smoke ? 200 : 600;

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
        failures = BaselineCategoriesNotRun(
            baseline, RecoveryCategories(), [](EScanType type) { return FindScanParser(type) != nullptr; }, only);
    // The churn workload runs the held-out seeds after the others, and prints them apart.
    std::vector<std::pair<uint64_t, uint64_t>> ranges = {{firstSeed, lastSeed}};
    if (churn) {
        if (firstSeed <= kHeldOutSeedLast && lastSeed >= kHeldOutSeedFirst)
            std::printf("note: seeds %llu-%llu are held out: no rule may be tuned on them\n",
                        static_cast<unsigned long long>(kHeldOutSeedFirst),
                        static_cast<unsigned long long>(kHeldOutSeedLast));
        else ranges.push_back({kHeldOutSeedFirst, kHeldOutSeedFirst + 1});
    }
    for (size_t k = 0; k < ranges.size(); ++k) {
        const auto [first, last] = ranges[k];
        if (churn || first != last)
            std::printf("%s%sseeds %llu-%llu\n", k ? "\n" : "", k ? "held-out " : "",
                        static_cast<unsigned long long>(first), static_cast<unsigned long long>(last));
        PrintHeader(churn);
        // Every run of the range: category, pattern or setup, seed; summed over the seeds.
        std::vector<SRunJob> all;
        std::vector<SRunResult> sums;
        for (const SCategoryBenchSetup& categorySetup : RecoveryCategories()) {
            if (!only.empty() && !only.count(categorySetup.Name)) continue;
            if (!FindScanParser(categorySetup.Type)) {
                std::printf("%-16s skipped: no parser for %s\n", categorySetup.Name, ScanTypeName(categorySetup.Type));
                continue;
            }
            std::vector<SRunJob> kinds;
            if (churn) {
                for (const SChurnSetup& setup : ChurnSetups())
                    if (!setup.Shrink || categorySetup.ShrinksConversations)
                        kinds.push_back({&categorySetup, EPattern::Single, &setup});
            } else {
                for (EPattern pattern : PatternsOf(categorySetup)) kinds.push_back({&categorySetup, pattern, nullptr});
            }
            for (const SRunJob& kind : kinds) {
                SRunResult sum;
                sum.Category = categorySetup.Name;
                sum.Pattern = kind.Pattern;
                sum.Setup = kind.Setup ? kind.Setup->Name : "";
                sums.push_back(sum);
                for (uint64_t seed = first; seed <= last; ++seed) {
                    SRunJob job = kind;
                    job.Seed = seed;
                    all.push_back(job);
                }
            }
        }
        const std::vector<SRunResult> runs = RunAll(all, options, work, jobs);
        const size_t seeds = static_cast<size_t>(last - first + 1);
        for (size_t i = 0; i < sums.size(); ++i) {
            SRunResult& r = sums[i];
            for (size_t s = 0; s < seeds; ++s) AddFigures(r, runs[i * seeds + s]);
            PrintRow(r);
            std::fflush(stdout);
            if (churn) continue;
            const std::string where = r.Category + " " + PatternName(r.Pattern);
            auto it = baseline.find({r.Category, PatternName(r.Pattern)});
            for (const std::string& f :
                 JudgeRun(r, it == baseline.end() ? nullptr : &it->second, !baselinePath.empty()))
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
