#include "RecoveryBench.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "BackupBuilder.h"
#include "BenchRun.h"
#include "StoredRows.h"

namespace fs = std::filesystem;

namespace recbench {

// ---- generator -------------------------------------------------------------------------------

uint64_t CRng::Next()
{
    uint64_t z = (State += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

int64_t CRng::Range(int64_t lo, int64_t hi)
{
    if (hi <= lo) return lo;
    return lo + static_cast<int64_t>(Next() % static_cast<uint64_t>(hi - lo + 1));
}

bool CRng::Chance(double p) { return static_cast<double>(Next() >> 11) / 9007199254740992.0 < p; }

// ---- texts -----------------------------------------------------------------------------------

std::string Token(int n) { return "\xE2\x9F\xA8" + std::to_string(n) + "\xE2\x9F\xA9"; }  // ⟨n⟩

int TokenIn(std::string_view text)
{
    const std::string_view open = "\xE2\x9F\xA8", close = "\xE2\x9F\xA9";
    for (size_t at = text.find(open); at != std::string_view::npos; at = text.find(open, at + 1)) {
        const size_t digits = at + open.size();
        size_t end = digits;
        while (end < text.size() && end - digits < 9 && text[end] >= '0' && text[end] <= '9') ++end;
        if (end > digits && text.substr(end, close.size()) == close)
            return std::stoi(std::string(text.substr(digits, end - digits)));
    }
    return -1;
}

std::string Words(CRng& rng, size_t bytes)
{
    static const char* const kWords[] = {
        "see", "you", "tomorrow", "at", "the", "station", "thanks", "for", "dinner", "call", "me", "when",
        "land", "ok", "sounds", "good", "running", "late", "meeting", "moved", "to", "three", "o'clock",
        "did", "get", "my", "message", "photos", "from", "weekend", "happy", "birthday", "!", "?",
        "明天", "见", "谢谢", "晚饭", "我", "到了", "好的", "开会", "改到", "三点", "生日快乐", "收到",
        "café", "déjà", "vu", "über", "straße", "niño", "привет", "как", "дела", "こんにちは", "ありがとう",
        "안녕하세요", "مرحبا", "שלום", "😀", "👍", "🎉", "❤️", "🙏", "🚗",
    };
    std::string text;
    while (text.size() < bytes) {
        if (!text.empty()) text += ' ';
        text += rng.Pick(kWords);
    }
    return text;
}

size_t TextLength(CRng& rng, size_t shortMax)
{
    const int64_t r = rng.Range(0, 99);
    if (r < 70) return static_cast<size_t>(rng.Range(4, static_cast<int64_t>(shortMax)));
    if (r < 92) return static_cast<size_t>(rng.Range(static_cast<int64_t>(shortMax), 700));
    if (r < 98) return static_cast<size_t>(rng.Range(700, 2600));
    return static_cast<size_t>(rng.Range(4300, 9000));  // past a 4 KiB page: overflow pages
}

std::string Uuid(CRng& rng)
{
    const uint64_t a = rng.Next(), b = rng.Next();
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08X-%04X-4%03X-8%03X-%012llX", static_cast<unsigned>(a >> 32),
                  static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFF),
                  static_cast<unsigned>(b >> 52), static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFULL));
    return buf;
}

// ---- the database of a run ------------------------------------------------------------------

void CCategoryDb::Open(DbBuilder db)
{
    Builder = std::make_unique<DbBuilder>(std::move(db));
    Builder->Exec("PRAGMA synchronous=OFF");
}

void CCategoryDb::OpenSecond(DbBuilder db)
{
    Second = std::make_unique<DbBuilder>(std::move(db));
    Second->Exec("PRAGMA synchronous=OFF");
}

std::vector<DbBuilder*> CCategoryDb::Databases() const
{
    std::vector<DbBuilder*> all = {Builder.get()};
    if (Second) all.push_back(Second.get());
    return all;
}

bool CCategoryDb::AddToBackup(BackupBuilder& backup, const SCategorySpec& spec)
{
    return !backup.AddDeviceFileFrom(spec.DevicePath, Builder->Path()).empty();
}

STruthItem& CCategoryDb::AddItem(std::string key, int group)
{
    STruthItem item;
    item.Key = std::move(key);
    item.Group = group;
    TruthItems.push_back(std::move(item));
    return TruthItems.back();
}

void CCategoryDb::DeleteGroup(int group)
{
    const std::vector<DbBuilder*> dbs = Databases();
    std::set<SRowRef> done;
    for (const STruthItem& item : TruthItems) {
        if (item.Group != group) continue;
        for (const SRowRef& row : item.Rows)
            if (done.insert(row).second)
                dbs.at(static_cast<size_t>(row.Db))->Delete(row.Table, "ROWID = ?", {static_cast<long long>(row.RowId)});
    }
}

// ---- patterns --------------------------------------------------------------------------------

std::vector<EPattern> PatternsOf(const SCategorySpec& spec)
{
    std::vector<EPattern> all = {EPattern::Single, EPattern::Runs, EPattern::Pages, EPattern::Reuse};
    if (spec.DropsTables) all.push_back(EPattern::Dropped);
    return all;
}

const char* PatternName(EPattern pattern)
{
    switch (pattern) {
    case EPattern::Single: return "single";
    case EPattern::Runs: return "runs";
    case EPattern::Pages: return "pages";
    case EPattern::Reuse: return "reuse";
    case EPattern::Dropped: return "dropped";
    }
    return "";
}

namespace {

// Groups 0..count-1 chosen one by one, about `share` of them, never two neighbours.
std::vector<int> SingleGroups(int count, double share, CRng& rng)
{
    std::vector<int> out;
    for (int g = 0; g < count; ++g)
        if ((out.empty() || out.back() < g - 1) && rng.Chance(share * 1.25)) out.push_back(g);
    return out;
}

// Runs of 3 to 30 consecutive groups until about `share` of them.
std::vector<int> RunGroups(int count, double share, CRng& rng)
{
    std::vector<bool> chosen(static_cast<size_t>(count), false);
    const int want = static_cast<int>(count * share);
    int have = 0;
    for (int tries = 0; have < want && tries < count; ++tries) {
        const int len = static_cast<int>(rng.Range(3, 30));
        const int start = static_cast<int>(rng.Range(0, std::max(0, count - len)));
        for (int g = start; g < start + len && g < count && have < want; ++g)
            if (!chosen[g]) chosen[g] = true, ++have;
    }
    std::vector<int> out;
    for (int g = 0; g < count; ++g)
        if (chosen[g]) out.push_back(g);
    return out;
}

// The stored rows of every (database, table) the items name, read before anything is deleted.
using StoredTables = std::map<std::pair<int, std::string>, std::map<int64_t, SStoredRow>>;

const SStoredRow* FindStored(const StoredTables& stored, const SRowRef& ref)
{
    auto t = stored.find({ref.Db, ref.Table});
    if (t == stored.end()) return nullptr;
    auto r = t->second.find(ref.RowId);
    return r == t->second.end() ? nullptr : &r->second;
}

// Every group whose main row lies on every third leaf page (per database) holding main rows.
std::vector<int> PageGroups(CCategoryDb& db, const StoredTables& stored)
{
    std::set<std::pair<int, uint32_t>> leaves;
    for (const STruthItem& item : db.Items())
        if (const SStoredRow* row = item.Rows.empty() ? nullptr : FindStored(stored, item.Rows[0]))
            leaves.insert({item.Rows[0].Db, row->LeafPage});
    std::set<std::pair<int, uint32_t>> emptied;
    size_t i = 0;
    for (const auto& leaf : leaves)
        if (i++ % 3 == 1) emptied.insert(leaf);
    std::set<int> groups;
    for (const STruthItem& item : db.Items())
        if (const SStoredRow* row = item.Rows.empty() ? nullptr : FindStored(stored, item.Rows[0]))
            if (emptied.count({item.Rows[0].Db, row->LeafPage})) groups.insert(item.Group);
    return std::vector<int>(groups.begin(), groups.end());
}

// Deleted records are matched by key; live ones only mark their item seen.
void Match(CCategoryDb& db, const std::vector<SDumpRecord>& records, SRunResult& result)
{
    std::unordered_map<std::string, STruthItem*> byKey;
    for (STruthItem& item : db.Items()) byKey.emplace(item.Key, &item);
    auto matches = [](const SDumpRecord& r, const STruthItem& item) {
        for (const SExpected& e : item.Expected) {
            const SDumpField* f = r.Find(e.Field);
            if (!f) return false;
            if (e.IsText) {
                if (f->Kind != SDumpField::EKind::Text) return false;
                const bool alternative = !e.OrText.empty() && f->Text == e.OrText;
                if (f->Text != e.Text && !alternative && !(e.EmptyOk && f->Text.empty())) return false;
            } else if (f->Kind == SDumpField::EKind::Text || f->Int != e.Int) {
                return false;
            }
        }
        return true;
    };
    for (const SDumpRecord& r : records) {
        const std::string key = db.KeyOf(r);
        auto it = key.empty() ? byKey.end() : byKey.find(key);
        STruthItem* item = it == byKey.end() ? nullptr : it->second;
        if (!r.Deleted) {
            if (!item) continue;  // a fixed row (a folder, a list)
            if (item->Deleted) ++result.DeletedAsLive;
            else item->SeenLive = true;
            continue;
        }
        // A record that names an item with other values is a wrong one, whether the item is live
        // (a damaged stale copy of it) or deleted.
        if (!item) ++result.False;
        else if (!matches(r, *item)) ++result.Wrong;
        else if (!item->Deleted) ++result.LiveAsDeleted;
        else if (item->Recovered) ++result.Duplicates;
        else item->Recovered = true;
    }
}

class CCollector : public IScanProgress {
public:
    explicit CCollector(EScanType type) : Type(type) {}
    void OnScanData(EScanType code, const void* first) override
    {
        if (code != Type) return;
        ForEachDumpRecord(code, first, [this](const SDumpRecord& r) { Records.push_back(r); });
    }
    void OnProgress(EScanType, int, int, int, int) override {}
    EScanType Type;
    std::vector<SDumpRecord> Records;
};

void KeepFiles(const SRunOptions& options, const SCategorySpec& spec, EPattern pattern, CCategoryDb& db,
               const std::vector<SDumpRecord>& records)
{
    const fs::path dir = fs::path(options.KeepFolder) / (std::string(spec.Name) + "-" + PatternName(pattern));
    std::error_code ec;
    fs::create_directories(dir, ec);
    for (const DbBuilder* d : db.Databases())
        fs::copy_file(d->Path(), dir / fs::path(d->Path()).filename(), fs::copy_options::overwrite_existing, ec);
    std::ofstream json(dir / "records.jsonl", std::ios::binary);
    for (const SDumpRecord& r : records) json << DumpJsonLine(r) << '\n';
    std::ofstream truth(dir / "truth.tsv", std::ios::binary);
    truth << "key\tgroup\tdeleted\tpresent\toverflow\trecovered\tseen_live\trows\texpected\n";
    for (const STruthItem& i : db.Items()) {
        truth << i.Key << '\t' << i.Group << '\t' << i.Deleted << '\t' << i.Present << '\t' << i.Overflow << '\t'
              << i.Recovered << '\t' << i.SeenLive << '\t';
        for (size_t k = 0; k < i.Rows.size(); ++k)
            truth << (i.Rows[k].Db ? "2:" : "") << i.Rows[k].Table << ':' << i.Rows[k].RowId
                  << (k < i.RowsPresent.size() && i.RowsPresent[k] ? "+ " : " ");
        truth << '\t';
        std::vector<SDumpField> expected;
        for (const SExpected& e : i.Expected) {
            expected.push_back({e.Field, e.IsText ? SDumpField::EKind::Text : SDumpField::EKind::Int, e.Text, e.Int});
            if (!e.OrText.empty()) expected.push_back({e.Field + "|or", SDumpField::EKind::Text, e.OrText, 0});
        }
        SDumpRecord values;
        values.Fields = std::move(expected);
        truth << DumpJsonLine(values) << '\n';
    }
}

}  // namespace

double SRunResult::Precision() const
{
    const int recovered = Recovered + RecoveredAbsent;
    const int all = recovered + False + Wrong + Duplicates + LiveAsDeleted;
    return all ? static_cast<double>(recovered) / all : 1.0;
}

SRunResult RunCategory(const SCategorySpec& spec, EPattern pattern, const SRunOptions& options)
{
    SRunResult result;
    result.Category = spec.Name;
    result.Pattern = pattern;
    // One stream per category and pattern, the same on every run.
    uint64_t seed = 14695981039346656037ULL;  // FNV-1a of the name
    for (const char* c = spec.Name; *c; ++c) seed = (seed ^ static_cast<unsigned char>(*c)) * 1099511628211ULL;
    CRng rng(seed + options.Seed * 1000003 + static_cast<uint64_t>(pattern) * 7919);
    std::error_code ec;
    fs::create_directories(options.WorkFolder, ec);
    const std::string dbPath = (fs::path(options.WorkFolder) / fs::path(spec.DevicePath).filename()).string();
    std::unique_ptr<CCategoryDb> db = spec.Make();
    try {
        db->Create(dbPath, rng);
        const std::vector<DbBuilder*> dbs = db->Databases();
        auto transaction = [&](const char* sql) {
            for (DbBuilder* d : dbs) d->Exec(sql);
        };
        transaction("BEGIN");
        for (int g = 0; g < options.Groups; ++g) db->InsertGroup(g, rng);
        transaction("COMMIT");

        // The bytes of every row as stored, before anything is deleted.
        StoredTables stored;
        for (const STruthItem& item : db->Items())
            for (const SRowRef& row : item.Rows) stored[{row.Db, row.Table}];
        for (auto& [table, rows] : stored) {
            DbBuilder& d = *dbs.at(static_cast<size_t>(table.first));
            rows = ReadStoredRows(d.Path(), d.RootPage(table.second));
        }

        std::vector<int> doomed;
        switch (pattern) {
        case EPattern::Single: doomed = SingleGroups(options.Groups, 0.15, rng); break;
        case EPattern::Runs: doomed = RunGroups(options.Groups, 0.25, rng); break;
        case EPattern::Pages: doomed = PageGroups(*db, stored); break;
        case EPattern::Dropped: break;  // in the delete transaction below
        case EPattern::Reuse: {
            doomed = SingleGroups(options.Groups, 0.12, rng);
            const std::vector<int> runs = RunGroups(options.Groups, 0.18, rng);
            doomed.insert(doomed.end(), runs.begin(), runs.end());
            std::sort(doomed.begin(), doomed.end());
            doomed.erase(std::unique(doomed.begin(), doomed.end()), doomed.end());
            break;
        }
        }
        transaction("BEGIN");
        if (pattern == EPattern::Dropped) doomed = db->DropTables(rng);
        for (int g : doomed)
            if (pattern != EPattern::Dropped) db->DeleteGroup(g);
        transaction("COMMIT");
        const std::set<int> doomedSet(doomed.begin(), doomed.end());
        for (STruthItem& item : db->Items()) item.Deleted = doomedSet.count(item.Group) > 0;
        if (pattern == EPattern::Reuse) {
            // New rows into the freed space: live, never to be reported as deleted.
            transaction("BEGIN");
            const int more = options.Groups * 15 / 100;
            for (int g = options.Groups; g < options.Groups + more; ++g) db->InsertGroup(g, rng);
            transaction("COMMIT");
        }
        for (DbBuilder* d : dbs) d->Close();

        // The ground truth: which deleted rows still lie in the files.
        std::vector<CFileBytes> files;
        for (DbBuilder* d : dbs) files.emplace_back(d->Path());
        for (STruthItem& item : db->Items()) {
            if (!item.Deleted) continue;
            item.RowsPresent.assign(item.Rows.size(), false);
            for (size_t i = 0; i < item.Rows.size(); ++i) {
                const SStoredRow* row = FindStored(stored, item.Rows[i]);
                if (!row) continue;
                const CFileBytes& file = files.at(static_cast<size_t>(item.Rows[i].Db));
                if (row->Overflow()) item.Overflow = true;
                item.RowsPresent[i] = file.Holds(*row);
                if (item.RowsPresent[i]) item.Present = true;
                if (item.RowsPresent[i] && file.HoldsWithHeader(*row)) item.Decodable = true;
            }
        }
    } catch (const std::exception& e) {
        result.Error = e.what();
        return result;
    }

    // The scan, as the application runs it: a backup, its manifest, the engine.
    CCollector collector(spec.Type);
    {
        BackupBuilder backup(spec.IosMajor);
        if (!db->AddToBackup(backup, spec)) {
            result.Error = "cannot write the backup";
            return result;
        }
        const double seconds =
            bench::ScanBackup(backup, spec.IosMajor, spec.Type, collector, (fs::path(options.WorkFolder) / "work").string());
        if (seconds < 0) {
            result.Error = "cannot scan the backup";
            return result;
        }
        result.ScanMs = seconds * 1000;
    }

    Match(*db, collector.Records, result);
    for (const STruthItem& item : db->Items()) {
        ++result.Items;
        if (!item.Deleted) {
            if (!item.SeenLive) ++result.LiveMissing;
            continue;
        }
        ++result.Deleted;
        if (item.Present) {
            ++result.Present;
            if (item.Overflow) ++result.PresentOverflow;
            if (!item.Decodable) ++result.PresentNoHeader;
            if (item.Recovered) ++result.Recovered;
        } else if (item.Recovered) {
            ++result.RecoveredAbsent;
        }
    }
    if (!options.KeepFolder.empty()) KeepFiles(options, spec, pattern, *db, collector.Records);
    fs::remove_all(options.WorkFolder, ec);
    return result;
}

// ---- baseline --------------------------------------------------------------------------------

bool ReadBaseline(const std::string& path, Baseline& baseline, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream fields(line);
        std::string category, pattern;
        SBaselineEntry entry;
        if (!(fields >> category)) continue;  // blank
        if (!(fields >> pattern >> entry.MinRecall >> entry.MaxFalse)) {
            error = path + ":" + std::to_string(n) + ": expected \"category pattern min_recall max_false\"";
            return false;
        }
        baseline[{category, pattern}] = entry;
    }
    return true;
}

bool WriteBaseline(const std::string& path, const std::vector<SRunResult>& results)
{
    std::ofstream out(path);
    out << "# Reached by recovery_bench --smoke (the least recall of deleted rows still in the file, and\n"
           "# the most false and wrong deleted records) per category and deletion pattern. The smoke run\n"
           "# fails below the recall or above the count; raise the figures as carving improves.\n"
           "# category pattern min_recall max_false\n";
    for (const SRunResult& r : results) {
        if (!r.Error.empty()) continue;
        char recall[32];
        // Rounded down, so that the figure just reached passes.
        std::snprintf(recall, sizeof recall, "%.3f", static_cast<double>(static_cast<int64_t>(r.Recall() * 1000)) / 1000);
        out << r.Category << ' ' << PatternName(r.Pattern) << ' ' << recall << ' ' << r.False + r.Wrong << '\n';
    }
    return static_cast<bool>(out);
}

}  // namespace recbench
