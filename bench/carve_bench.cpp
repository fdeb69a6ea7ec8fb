// Carving throughput:   carve_bench [--carve-only] [--options] [--digest] DB [TABLE ...]
//   (default tables: bookmarks, bookmark_title_words)
// For each table: one full carving pass over every page of the file (the bookmarks parser's rules
// for "bookmarks", none for other tables), the rows carved, MB/s (wall, and per CPU second of all threads), and the
// time of "select * from TABLE" on the same file for comparison (SQLite alone). The file is read once before anything
// is timed, so that each pass finds it in the page cache alike. Then the whole bookmarks category through the scan
// engine (live read, carving, conversion, delivery) when the file has that table. Tab-separated lines; peak_rss_kb
// last. With --digest each pass also prints a digest of its rows (page, cell extent, rowid and every value, in the
// order taken), so that two builds can be compared row for row (it adds to the pass's time). --carve-only leaves out
// the reference reads and the category (for profilers);
// --options runs each table again under every pass option set the parsers use.

#include <sys/resource.h>
#include <unistd.h>

#include <ctime>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "CBookMark.h"
#include "CCommonInterFace.h"
#include "CScanManager.h"
#include "ReadOnlyDb.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// CPU time of the process (every carving thread): the figure that other work on the machine
// disturbs least; divided into the file's size it is the speed per core.
double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

long PeakRssKb()
{
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

// A carver of no category: one table's pass, as a parser runs it.
class BenchCarver : public CCommonInterFace {
public:
    SParseReport Parse() override { return {}; }
    using CCommonInterFace::DbPath;
    using CCommonInterFace::ParseDeleted;
    using CCommonInterFace::Rows;
    using CCommonInterFace::SetColumnRules;
    // FNV-1a over every row taken, with where it lay.
    bool Digesting = false;
    uint64_t Digest = 1469598103934665603ull;
    void Mix(const void* data, size_t size)
    {
        const auto* b = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) Digest = (Digest ^ b[i]) * 1099511628211ull;
    }
    void OnRowCarved(SCarvedRow* row, const SCarvedCell& cell) override
    {
        if (!Digesting) return;
        const uint32_t where[5] = {cell.Page, cell.Offset, cell.EndOffset, static_cast<uint32_t>(cell.RowId),
                                   static_cast<uint32_t>(cell.Flag)};
        Mix(where, sizeof where);
        for (int i = 0; i < row->ColumnCount; ++i) {
            const uint8_t kind = row->Types[i];
            Mix(&kind, 1);
            Mix(&row->Sizes[i], sizeof row->Sizes[i]);
            if (IsTextKind(kind)) {
                const std::string_view b = row->Blob(i);
                Mix(b.data(), b.size());
            } else {
                Mix(&row->Values[i], sizeof row->Values[i]);
            }
        }
    }
};

// Steps through every row of "select * from TABLE" touching each value: SQLite alone, as a
// reference (no checks of ours before it).
double SelectAllSeconds(const std::string& path, const std::string& table, long& rows)
{
    auto start = Clock::now();
    rows = 0;
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    size_t bytes = 0;
    if (sqlite3_open_v2(ReadOnlyDatabaseUri(path).c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) ==
            SQLITE_OK &&
        sqlite3_prepare_v2(db, ("select * from " + QuoteIdentifier(table)).c_str(), -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            ++rows;
            for (int i = 0; i < sqlite3_column_count(st); ++i)
                bytes += static_cast<size_t>(sqlite3_column_bytes(st, i));
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    if (bytes == 42) std::fputs("", stderr);
    return Seconds(start);
}

// Reads the whole file once, so that every timed pass finds it in the page cache alike.
void WarmFile(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return;
    std::vector<char> chunk(1 << 20);
    size_t sum = 0;
    while (size_t n = std::fread(chunk.data(), 1, chunk.size(), f)) sum += static_cast<unsigned char>(chunk[n - 1]);
    std::fclose(f);
    if (sum == 42) std::fputs("", stderr);
}

class NullReceiver : public IScanProgress {
public:
    long Live = 0, Deleted = 0;
    void OnScanData(const ScanDelivery& delivery) override
    {
        if (CodeOf(delivery) != SCANTYPE_SAFARI) return;
        for (auto* b = FirstOf<SCANTYPE_SAFARI>(delivery); b; b = b->Next) (b->Deleted ? Deleted : Live)++;
    }
    void OnProgress(EScanType, int, int, int, int) override {}
};

// A manifest whose one file is the database, linked into a scratch backup folder.
class OneFile : public IFileParser {
public:
    bool GetBackUpFileName(int category, const char* devicePath, char* out) override
    {
        out[0] = 0;
        if (category != 5) return false;
        std::snprintf(out, 260, "%s", "d1f062e2da26192a6625d968274bfda8d07821e4");
        return true;
    }
    std::list<CMBDBItem*>* GetFileList(int) override { return nullptr; }
    CRecordList<SWxAccount>* SearchWXAccount() override { return &Accounts; }
    CRecordList<SWxAccount>* GetWXAccountList() override { return &Accounts; }
    CRecordList<SWxAccount> Accounts;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: carve_bench DB [TABLE ...]\n");
        return 2;
    }
    bool carveOnly = false, variants = false, digest = false;
    int arg = 1;
    for (; arg < argc && argv[arg][0] == '-'; ++arg) {
        if (std::string(argv[arg]) == "--carve-only") carveOnly = true;
        else if (std::string(argv[arg]) == "--options") variants = true;
        else if (std::string(argv[arg]) == "--digest") digest = true;
    }
    if (arg >= argc) {
        std::fprintf(stderr, "usage: carve_bench [--carve-only] [--options] [--digest] DB [TABLE ...]\n");
        return 2;
    }
    const std::string path = std::filesystem::absolute(argv[arg]).string();
    std::vector<std::string> tables;
    for (int i = arg + 1; i < argc; ++i) tables.push_back(argv[i]);
    if (tables.empty()) tables = {"bookmarks", "bookmark_title_words"};
    const double mb = static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
    // Every pass below (reference and carving) reads a file already in the page cache: none warms
    // it for the one after it.
    WarmFile(path);
    std::printf("file_mb\t%.1f\n", mb);
    std::printf(
        "table\tcarved_rows\tcarve_s\tcarve_mb_per_s\tcarve_cpu_s\tmb_per_cpu_s\tselect_all_s\tselect_rows\tdigest\n");
    // The option sets the parsers' passes use (the first: the family's own pass).
    std::vector<std::pair<const char*, SCarveOptions>> optionSets = {{"", SCarveOptions()}};
    if (variants) {
        SCarveOptions o;
        o.Column0 = EColumn0::ReadFirst;
        optionSets.emplace_back("+first", o);
        o = SCarveOptions();
        o.WholeBlobs = true;
        o.SignExtend = false;
        optionSets.emplace_back("+blobs", o);
        o = SCarveOptions();
        o.FreeBlocks = false;
        optionSets.emplace_back("+cells", o);
    }
    for (const std::string& table : tables) {
        long selectRows = 0;
        const double sel = carveOnly ? 0.0 : SelectAllSeconds(path, table, selectRows);
        for (auto [suffix, options] : optionSets) {
            // The bookmarks table's own pass carves with the bookmarks parser's options.
            if (*suffix == '\0' && table == "bookmarks") options = CBookMark::CarveOptions();
            BenchCarver c;
            c.DbPath = path;
            c.Digesting = digest;
            // The rules a parser of these tables would declare.
            if (table == "bookmarks") c.SetColumnRules(table, CBookMark::ColumnRules());
            if (table == "bookmark_title_words")
                c.SetColumnRules(table, {RuleNonZero("bookmark_id"), RuleText("word"), RuleNumber("word_index")});
            auto start = Clock::now();
            double cpu = ThreadCpuSeconds();
            bool ok = c.ParseDeleted(table, options);
            double s = Seconds(start);
            cpu = ThreadCpuSeconds() - cpu;
            std::printf("%s%s\t%d\t%.3f\t%.1f\t%.3f\t%.1f\t%.3f\t%ld\t%016llx%s\n", table.c_str(), suffix, c.Rows.Count,
                        s, mb / s, cpu, mb / cpu, sel, selectRows, static_cast<unsigned long long>(c.Digest),
                        ok ? "" : "\t(carving failed)");
        }
    }
    if (carveOnly) return 0;

    // The whole bookmarks category through the engine.
    long selectRows = 0;
    double sel = SelectAllSeconds(path, "bookmarks", selectRows);
    const auto folder = std::filesystem::temp_directory_path() / ("carve_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink(path, folder / "d1f062e2da26192a6625d968274bfda8d07821e4");
    OneFile manifest;
    NullReceiver receiver;
    auto start = Clock::now();
    {
        CScanManager engine(SCANTYPE_SAFARI, folder.string().c_str(), 9, &receiver, &manifest);
        engine.Run();
    }
    double s = Seconds(start);
    std::filesystem::remove_all(folder);
    std::printf("SCANTYPE_SAFARI\t%ld\t%ld\n", receiver.Live, receiver.Deleted);
    std::printf("category_s\t%.3f\nselect_all_s\t%.3f\ncategory_vs_select\t%.1f\n", s, sel, sel > 0 ? s / sel : 0.0);
    std::printf("peak_rss_kb\t%ld\n", PeakRssKb());
    return 0;
}
