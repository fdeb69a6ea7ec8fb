/*
 * Measures how well the scan recovers deleted rows. A run fills databases with items whose values
 * are known, deletes some by a pattern (RunCategory) or over many mixed transactions (RunChurn),
 * notes which deleted rows still lie in the files, scans them as a backup and scores the delivered
 * records. The list of STruthItems in CCategoryDb is the shared state: building, MarkPresent,
 * MatchRecords and CountItems fill or read it in that order. Stored bytes must be read before the
 * deletes, and the databases closed before MarkPresent. The baseline functions at the end store
 * the figures reached and judge later runs by them.
 */
#include "RecoveryBench.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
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
    // SplitMix64: the state moves by a fixed step and a scrambled copy of it is returned, so equal
    // seeds give equal sequences on every platform. The runs depend on that to be repeatable.
    uint64_t z = (State += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Both ends are included: Range(3, 30) takes the remainder by 28, which is 0 to 27, and adds 3.
// The span plus one has to fit an int64_t.
int64_t CRng::Range(int64_t lo, int64_t hi)
{
    // An empty or one-value range draws no number, so the stream does not advance.
    if (hi <= lo) return lo;
    return lo + static_cast<int64_t>(Next() % static_cast<uint64_t>(hi - lo + 1));
}

// The upper 53 bits divided by 2 to the 53rd give a double from 0 up to but not including 1. So p
// = 0 is never met and p = 1 is met every time.
bool CRng::Chance(double p) { return static_cast<double>(Next() >> 11) / 9007199254740992.0 < p; }

// ---- texts -----------------------------------------------------------------------------------

std::string Token(int n) { return "\xE2\x9F\xA8" + std::to_string(n) + "\xE2\x9F\xA9"; }  // ⟨n⟩

// Finds the number of the first complete token in a text, or -1. A token that lost its closing
// bracket does not count, so a text cut inside it names no item.
int TokenIn(std::string_view text)
{
    const std::string_view open = "\xE2\x9F\xA8", close = "\xE2\x9F\xA9";
    for (size_t at = text.find(open); at != std::string_view::npos; at = text.find(open, at + 1)) {
        const size_t digits = at + open.size();
        // At most nine digits are read, so that std::stoi cannot overflow an int. A longer number
        // is no token, since a digit then stands where the closing bracket has to be.
        size_t end = digits;
        while (end < text.size() && end - digits < 9 && text[end] >= '0' && text[end] <= '9') ++end;
        if (end > digits && text.substr(end, close.size()) == close)
            return std::stoi(std::string(text.substr(digits, end - digits)));
    }
    return -1;
}

// Gives at least the asked number of bytes, unless that is 0, and ends with a whole word so that
// no UTF-8 sequence is split. For 5 bytes, "see" is too short and "see you" with 7 is returned.
std::string Words(CRng& rng, size_t bytes)
{
    static const char* const kWords[] = {
        "see",     "you",        "tomorrow",   "at",         "the",      "station", "thanks", "for",     "dinner",
        "call",    "me",         "when",       "land",       "ok",       "sounds",  "good",   "running", "late",
        "meeting", "moved",      "to",         "three",      "o'clock",  "did",     "get",    "my",      "message",
        "photos",  "from",       "weekend",    "happy",      "birthday", "!",       "?",      "明天",    "见",
        "谢谢",    "晚饭",       "我",         "到了",       "好的",     "开会",    "改到",   "三点",    "生日快乐",
        "收到",    "café",       "déjà",       "vu",         "über",     "straße",  "niño",   "привет",  "как",
        "дела",    "こんにちは", "ありがとう", "안녕하세요", "مرحبا",    "שלום",    "😀",      "👍",       "🎉",
        "❤️",  "🙏",          "🚗",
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
    // Of 100 draws, 0 to 69 give a short text, 70 to 91 a medium one, 92 to 97 a long one, and 98
    // and 99 a very long one. With a shortMax above 700 the medium range is empty and Range
    // answers shortMax.
    const int64_t r = rng.Range(0, 99);
    if (r < 70) return static_cast<size_t>(rng.Range(4, static_cast<int64_t>(shortMax)));
    if (r < 92) return static_cast<size_t>(rng.Range(static_cast<int64_t>(shortMax), 700));
    if (r < 98) return static_cast<size_t>(rng.Range(700, 2600));
    return static_cast<size_t>(rng.Range(4300, 9000));  // past a 4 KiB page: overflow pages
}

std::string Uuid(CRng& rng)
{
    // Two draws supply the digits. The 4 and the 8 in the format are fixed and mark a version 4
    // UUID; the 36 characters and the NUL fit the buffer.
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
    // The files are scratch data, so SQLite need not wait for the disk at each commit. The setting
    // matters only for a crash of the system or a power loss.
    Builder->Exec("PRAGMA synchronous=OFF");
}

void CCategoryDb::OpenSecond(DbBuilder db)
{
    Second = std::make_unique<DbBuilder>(std::move(db));
    Second->Exec("PRAGMA synchronous=OFF");
}

// The position in this list is the Db number of an SRowRef: 0 for the first database, 1 for the
// second. Open must have run, as the first entry is added without a test.
std::vector<DbBuilder*> CCategoryDb::Databases() const
{
    std::vector<DbBuilder*> all = {Builder.get()};
    if (Second) all.push_back(Second.get());
    return all;
}

// Puts the first database alone into the backup, under the category's device path. False means
// that the backup gave back an empty answer for it.
bool CCategoryDb::AddToBackup(BackupBuilder& backup, const SCategoryBenchSetup& categorySetup)
{
    return !backup.AddDeviceFileFrom(categorySetup.DevicePath, Builder->Path()).empty();
}

STruthItem& CCategoryDb::AddItem(std::string key, int group)
{
    STruthItem item;
    item.Key = std::move(key);
    item.Group = group;
    // emplace keeps the entry already there, so a group with several items stays tied to its first
    // one. An index is kept instead of a pointer, which stays right while the list grows.
    FirstItemOfGroup.emplace(group, TruthItems.size());
    TruthItems.push_back(std::move(item));
    return TruthItems.back();
}

STruthItem* CCategoryDb::ItemOf(int group)
{
    auto it = FirstItemOfGroup.find(group);
    return it == FirstItemOfGroup.end() ? nullptr : &TruthItems[it->second];
}

// Changes one text of a group's first item, in its main row (Rows[0]), and records the change in
// the ground truth. The row has to lie in the first database. The table and column names become
// part of the SQL, so they must be plain identifiers; the text itself is bound.
bool CCategoryDb::UpdateText(int group, const char* table, const char* column, const char* field,
                             const std::string& text)
{
    STruthItem* item = ItemOf(group);
    // Nothing is written and no earlier version is noted for an unknown group or an item without
    // rows.
    if (!item || item->Rows.empty()) return false;
    Builder->Run(std::string("UPDATE ") + table + " SET " + column + " = ?1 WHERE ROWID = ?2",
                 {text, static_cast<long long>(item->Rows[0].RowId)});
    Revise(*item, field, text);
    return true;
}

void CCategoryDb::Revise(STruthItem& item, const char* field, const std::string& text)
{
    // The old values are saved before the change. MatchRecords uses them to tell a record of an
    // earlier version of the row from a wrong one.
    item.Earlier.push_back(item.Expected);
    for (SExpected& e : item.Expected)
        if (e.Field == field) e.Text = text;
}

void CCategoryDb::DeleteGroup(int group)
{
    const std::vector<DbBuilder*> dbs = Databases();
    // Items of a group may share a row, for example the one of a common conversation. The set lets
    // each row be deleted once.
    std::set<SRowRef> done;
    for (const STruthItem& item : TruthItems) {
        if (item.Group != group) continue;
        for (const SRowRef& row : item.Rows)
            if (done.insert(row).second)
                dbs.at(static_cast<size_t>(row.Db))
                    ->Delete(row.Table, "ROWID = ?", {static_cast<long long>(row.RowId)});
    }
}

// ---- patterns --------------------------------------------------------------------------------

std::vector<EPattern> PatternsOf(const SCategoryBenchSetup& categorySetup)
{
    // The four patterns that work for every category come first; the other two depend on what the
    // category's tables allow.
    std::vector<EPattern> all = {EPattern::Single, EPattern::Runs, EPattern::Pages, EPattern::Reuse};
    if (categorySetup.DropsTables) all.push_back(EPattern::Dropped);
    if (categorySetup.ShrinksConversations) all.push_back(EPattern::Shrink);
    return all;
}

// These names are the keys of the baseline file and part of the folder names of kept files, so a
// changed name no longer finds its old figures.
const char* PatternName(EPattern pattern)
{
    switch (pattern) {
    case EPattern::Single: return "single";
    case EPattern::Runs: return "runs";
    case EPattern::Pages: return "pages";
    case EPattern::Reuse: return "reuse";
    case EPattern::Dropped: return "dropped";
    case EPattern::Shrink: return "shrink";
    }
    return "";
}

namespace {

// Groups 0..count-1 chosen one by one, about `share` of them, never two neighbours.
std::vector<int> SingleGroups(int count, double share, CRng& rng)
{
    // Skipping the neighbour of a chosen group lowers the share, and the factor 1.25 makes up for
    // it. For a share of 0.15 the chance is 0.1875, which gives 0.1875 / 1.1875, about 0.158 of
    // the groups.
    std::vector<int> out;
    for (int g = 0; g < count; ++g)
        if ((out.empty() || out.back() < g - 1) && rng.Chance(share * 1.25)) out.push_back(g);
    return out;
}

// Every group but about one in 200 and the last three, in a random order: the tables the groups
// fill shrink back to a page or two, whatever the order of the deletes.
std::vector<int> ShrinkGroups(int count, CRng& rng)
{
    std::vector<int> out;
    // With 1000 groups, 997 are candidates and about 992 of them are chosen. With three groups or
    // fewer the list is empty.
    for (int g = 0; g < count - 3; ++g)
        if (!rng.Chance(0.005)) out.push_back(g);
    // A Fisher-Yates shuffle: each place from the last down swaps with a random one at or before
    // it.
    for (size_t i = out.size(); i > 1; --i)
        std::swap(out[i - 1], out[static_cast<size_t>(rng.Range(0, static_cast<int64_t>(i) - 1))]);
    return out;
}

// Runs of 3 to 30 consecutive groups until about `share` of them.
std::vector<int> RunGroups(int count, double share, CRng& rng)
{
    std::vector<bool> chosen(static_cast<size_t>(count), false);
    // For 400 groups and a share of 0.25 this is 100. The last run is cut short when the number is
    // reached, so it is never exceeded.
    const int want = static_cast<int>(count * share);
    int have = 0;
    // Runs may overlap, and only newly chosen groups count. The limit on tries ends the loop even
    // when the runs keep hitting groups already chosen.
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

// Null when the table was not read or held no such row. The pointer leads into the given map and
// is good only as long as that map is.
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
    // A set, so the leaves are in order of database and page number and each is listed once,
    // however many main rows it holds.
    std::set<std::pair<int, uint32_t>> leaves;
    for (const STruthItem& item : db.Items())
        if (const SStoredRow* row = item.Rows.empty() ? nullptr : FindStored(stored, item.Rows[0]))
            leaves.insert({item.Rows[0].Db, row->LeafPage});
    std::set<std::pair<int, uint32_t>> emptied;
    size_t i = 0;
    // Takes the second leaf, then the fifth, the eighth and so on: of seven leaves the second and
    // the fifth. A single leaf is not taken, so a small table may give no groups.
    for (const auto& leaf : leaves)
        if (i++ % 3 == 1) emptied.insert(leaf);
    // One item on a chosen leaf dooms its whole group, also the group's rows on other pages.
    std::set<int> groups;
    for (const STruthItem& item : db.Items())
        if (const SStoredRow* row = item.Rows.empty() ? nullptr : FindStored(stored, item.Rows[0]))
            if (emptied.count({item.Rows[0].Db, row->LeafPage})) groups.insert(item.Group);
    return std::vector<int>(groups.begin(), groups.end());
}

// Gathers the records of one scan type. The records are copied, because the walk reuses the one it
// hands out and the matching starts after the scan has ended.
class CCollector : public IScanProgress {
public:
    explicit CCollector(EScanType type) : Type(type) {}
    void OnScanData(const ScanDelivery& delivery) override
    {
        if (CodeOf(delivery) != Type) return;
        ForEachDumpRecord(delivery, [this](const SDumpRecord& r) { Records.push_back(r); });
    }
    void OnProgress(EScanType, int, int, int, int) override {}
    EScanType Type;
    std::vector<SDumpRecord> Records;
};

// Saves what is needed to look into a run afterwards: the databases, the delivered records and the
// ground truth. The error codes of the folder and the copies are not looked at, so a failure here
// does not fail the run.
void KeepFiles(const SRunOptions& options, const std::string& name, CCategoryDb& db,
               const std::vector<SDumpRecord>& records)
{
    const fs::path dir = fs::path(options.KeepFolder) / std::to_string(options.Seed) / name;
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
        // A row is listed as table:rowid, with 2: in front for the second database and a plus
        // behind when its bytes are still in the file. Live items have no entries in RowsPresent,
        // hence the test of the size.
        for (size_t k = 0; k < i.Rows.size(); ++k)
            truth << (i.Rows[k].Db ? "2:" : "") << i.Rows[k].Table << ':' << i.Rows[k].RowId
                  << (k < i.RowsPresent.size() && i.RowsPresent[k] ? "+ " : " ");
        truth << '\t';
        std::vector<SDumpField> expected;
        for (const SExpected& e : i.Expected) {
            expected.push_back({e.Field, e.IsText ? SDumpField::EKind::Text : SDumpField::EKind::Int, e.Text, e.Int});
            if (!e.PartialText.empty())
                expected.push_back({e.Field + "|partial", SDumpField::EKind::Text, e.PartialText, 0});
        }
        // Uses the record writer for its escapes: tabs and line breaks inside a text come out as
        // \t and \n and cannot break the table. The type and deleted flag in this JSON are the
        // defaults of an empty record and tell nothing about the item.
        SDumpRecord values;
        values.Fields = std::move(expected);
        truth << DumpJsonLine(values) << '\n';
    }
}

// Which deleted items still lie in the files (their Present, Decodable, Overflow and RowsPresent),
// each row's bytes as stored right before its delete given by storedOf (item, index in its Rows;
// null when unknown).
void MarkPresent(CCategoryDb& db, const std::function<const SStoredRow*(size_t, size_t)>& storedOf)
{
    // Reads the files by their paths, so everything has to be written to the main files before
    // this point.
    std::vector<CFileBytes> files;
    for (DbBuilder* d : db.Databases()) files.emplace_back(d->Path());
    for (size_t k = 0; k < db.Items().size(); ++k) {
        STruthItem& item = db.Items()[k];
        if (!item.Deleted) continue;
        item.RowsPresent.assign(item.Rows.size(), false);
        std::vector<bool> withHeader(item.Rows.size(), false);
        for (size_t i = 0; i < item.Rows.size(); ++i) {
            const SStoredRow* row = storedOf(k, i);
            // A row without known bytes counts as not present.
            if (!row) continue;
            const CFileBytes& file = files.at(static_cast<size_t>(item.Rows[i].Db));
            if (row->Overflow()) item.Overflow = true;
            item.RowsPresent[i] = file.Holds(*row);
            // The stricter test is made only for rows that passed the first one, so a decodable
            // row is a present one too.
            withHeader[i] = item.RowsPresent[i] && file.HoldsWithHeader(*row);
        }
        // Each set names rows that are enough together. With the sets {0,1} and {0,2} an item is
        // present when row 0 and one of the other two remain. Without any sets, each row is enough
        // by itself.
        std::vector<std::vector<size_t>> sets = item.RowSets;
        if (sets.empty())
            for (size_t i = 0; i < item.Rows.size(); ++i) sets.push_back({i});
        for (const std::vector<size_t>& set : sets) {
            bool present = !set.empty(), decodable = !set.empty();
            for (size_t i : set) {
                // An index beyond the item's rows makes the set fail instead of reading past the
                // end.
                present = present && i < item.Rows.size() && item.RowsPresent[i];
                decodable = decodable && i < item.Rows.size() && withHeader[i];
            }
            item.Present = item.Present || present;
            item.Decodable = item.Decodable || decodable;
        }
    }
}

// The scan of the closed databases, as the application runs it (a backup, its manifest, the
// engine), and the match of its records; false with result.Error set when it cannot run.
bool ScanAndMatch(const SCategoryBenchSetup& categorySetup, CCategoryDb& db, const SRunOptions& options,
                  const std::string& name, SRunResult& result)
{
    // Declared outside the block below, so the records outlive the backup, which is gone before
    // the matching begins.
    CCollector collector(categorySetup.Type);
    {
        BackupBuilder backup(categorySetup.IosMajor);
        if (!db.AddToBackup(backup, categorySetup)) {
            result.Error = "cannot write the backup";
            return false;
        }
        // The damage is done to the copies in the backup. The databases that MarkPresent read and
        // KeepFiles saves stay as they were.
        if (!options.HeaderTextDamage.empty() && !DamageHeaderTexts(backup.Folder(), options.HeaderTextDamage)) {
            result.Error = "cannot damage the backup's databases";
            return false;
        }
        const double seconds = bench::ScanBackup(backup, categorySetup.IosMajor, categorySetup.Type, collector,
                                                 (fs::path(options.WorkFolder) / "work").string());
        // A negative time is how the scan reports that it could not run.
        if (seconds < 0) {
            result.Error = "cannot scan the backup";
            return false;
        }
        result.ScanMs = seconds * 1000;
    }
    // MatchRecords sets the marks on the items that CountItems then adds up, so the order matters.
    MatchRecords(db, collector.Records, result);
    CountItems(db, result);
    if (!options.KeepFolder.empty()) KeepFiles(options, name, db, collector.Records);
    std::error_code ec;
    // The databases lie in this folder too, so KeepFiles has to come before it.
    fs::remove_all(options.WorkFolder, ec);
    return true;
}

// One stream per category and run kind (a pattern, a churn setup), the same on every run.
CRng RunRng(const SCategoryBenchSetup& categorySetup, uint64_t seed, uint64_t kind)
{
    // Hashing the name ties the stream to the category and not to its place in a list: adding a
    // category leaves the numbers of the others as they were.
    uint64_t h = 14695981039346656037ULL;  // FNV-1a of the name
    for (const char* c = categorySetup.Name; *c; ++c) h = (h ^ static_cast<unsigned char>(*c)) * 1099511628211ULL;
    return CRng(h + seed * 1000003 + kind * 7919);
}

}  // namespace

// Callers should ask this first, since DamageHeaderTexts handles a kind it does not know like
// "first".
bool IsHeaderTextDamage(const std::string& kind)
{
    return kind == "zeroed" || kind == "random" || kind == "format4" || kind == "first";
}

bool DamageHeaderTexts(const std::string& folder, const std::string& kind)
{
    static constexpr char kText[] = "SQLite format 3";  // with its NUL: 16 bytes
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder, ec)) {
        // Manifest.db is the index of the backup, and the scan needs it to find the other files.
        if (!entry.is_regular_file() || entry.path().filename() == "Manifest.db") continue;
        std::fstream file(entry.path(), std::ios::in | std::ios::out | std::ios::binary);
        char text[16] = {};
        // Files shorter than 16 bytes or without the SQLite header text are passed over, so the
        // other files of the backup stay untouched.
        if (!file.read(text, sizeof text) || std::memcmp(text, kText, sizeof text) != 0) continue;
        if (kind == "zeroed") {
            std::memset(text, 0, sizeof text);
        } else if (kind == "random") {
            // The generator starts anew with the same seed for each file, so all files get the
            // same bytes, on every run.
            CRng random(16);
            for (char& c : text) c = static_cast<char>(random.Next());
        } else if (kind == "format4") {
            // Index 14 is the 3 at the end of the text, which becomes "SQLite format 4".
            text[14] = '4';
        } else {
            text[0] = 'X';
        }
        // The read moved the position shared by reading and writing. Going back to the start puts
        // the new text over the old one, and a stream needs a seek between a read and a write.
        file.seekp(0);
        if (!file.write(text, sizeof text) || !file.flush()) return false;
    }
    // A folder that cannot be opened answers false. One without any database answers true.
    return !ec;
}

// Counts each record delivered as deleted once. An item shown whole twice and in part once adds 1
// to Recovered and 2 to Duplicates, which makes its three records. The address figures are left
// out, since they describe records already counted here.
int SRunResult::DeletedRecords() const
{
    return Recovered + RecoveredAbsent + Partial + Earlier + False + Wrong + Cut + Duplicates + LiveAsDeleted;
}

// The share of records that show a real deleted row, whole, in part or in an earlier version. With
// 90 recovered, 5 partial and 5 false records it is 95 / 100 = 0.95. Without records it is 0.0,
// and HasPrecision tells that case apart.
double SRunResult::Precision() const
{
    const int all = DeletedRecords();
    return all ? static_cast<double>(Recovered + RecoveredAbsent + Partial + Earlier) / all : 0.0;
}

// Adds up counts, not shares, so the precision of a sum weighs each run by its number of records.
// The first error stays; the category, pattern and setup of the sum are not touched. A new count
// in SRunResult has to be added here as well.
void AddFigures(SRunResult& sum, const SRunResult& run)
{
    if (sum.Error.empty()) sum.Error = run.Error;
    sum.Items += run.Items;
    sum.Deleted += run.Deleted;
    sum.Present += run.Present;
    sum.PresentOverflow += run.PresentOverflow;
    sum.PresentNoHeader += run.PresentNoHeader;
    sum.Recovered += run.Recovered;
    sum.RecoveredAbsent += run.RecoveredAbsent;
    sum.False += run.False;
    sum.Wrong += run.Wrong;
    sum.Cut += run.Cut;
    sum.Earlier += run.Earlier;
    sum.Duplicates += run.Duplicates;
    sum.Partial += run.Partial;
    sum.LiveAsDeleted += run.LiveAsDeleted;
    sum.DeletedAsLive += run.DeletedAsLive;
    sum.LiveMissing += run.LiveMissing;
    sum.LiveWrong += run.LiveWrong;
    sum.NoAddress += run.NoAddress;
    sum.WrongAddress += run.WrongAddress;
    sum.ScanMs += run.ScanMs;
}

void MatchRecords(CCategoryDb& db, const std::vector<SDumpRecord>& records, SRunResult& result)
{
    // Maps keys to pointers into the item list, so the list must not grow while this runs. Of two
    // items with the same key, the first is found.
    std::unordered_map<std::string, STruthItem*> byKey;
    for (STruthItem& item : db.Items()) byKey.emplace(item.Key, &item);
    enum EMatch { WRONG, CUT, PARTIAL, WHOLE };
    // Compares a record with the expected values. One missing field or one wrong number makes it
    // WRONG at once; otherwise a cut text outweighs a partial one, and WHOLE needs all fields to
    // agree.
    auto match = [](const SDumpRecord& r, const STruthItem& item) {
        EMatch m = WHOLE;
        bool cut = false;
        for (const SExpected& e : item.Expected) {
            const SDumpField* f = r.Find(e.Field);
            if (!f) return WRONG;
            if (!e.IsText) {
                // A flag passes as a number here, because Bool fields keep theirs in Int as 0 or
                // 1.
                if (f->Kind == SDumpField::EKind::Text || f->Int != e.Int) return WRONG;
                continue;
            }
            if (f->Kind != SDumpField::EKind::Text) return WRONG;
            if (f->Text == e.Text || (e.EmptyOk && f->Text.empty())) continue;
            // For an expected "see you tomorrow", a record with "see you" is CUT, as its 7 bytes
            // begin the expected 16. A text that differs anywhere else is WRONG. The item's own
            // partial text is tested first, so it counts as PARTIAL even when it is also a
            // beginning.
            if ((!e.PartialText.empty() && f->Text == e.PartialText) || (e.EmptyPartial && f->Text.empty()))
                m = PARTIAL;
            else if (!f->Text.empty() && f->Text.size() < e.Text.size() &&
                     e.Text.compare(0, f->Text.size(), f->Text) == 0)
                cut = true;  // the beginning of its text, shown as if it were all of it
            else return WRONG;
        }
        return cut ? CUT : m;
    };
    // A record cut before what names its item: the beginning of a deleted item's text with that
    // item's numbers (an item without numbers is not looked for).
    auto CutBeforeItsName = [&](const SDumpRecord& r) {
        for (const STruthItem& item : db.Items()) {
            if (!item.Deleted) continue;
            // Without a number to compare, a short text could be the beginning of many items by
            // chance.
            const bool numbers =
                std::any_of(item.Expected.begin(), item.Expected.end(), [](const SExpected& e) { return !e.IsText; });
            if (numbers && match(r, item) == CUT) return true;
        }
        return false;
    };
    std::unordered_map<STruthItem*, std::pair<int, int>> shown;  // deleted item: whole, partial records
    for (const SDumpRecord& r : records) {
        const std::string key = db.KeyOf(r);
        // An empty key means that the record names no item.
        auto it = key.empty() ? byKey.end() : byKey.find(key);
        STruthItem* item = it == byKey.end() ? nullptr : it->second;
        // Live records: one that names a deleted item is an error, and so is a second one for the
        // same item or one with a wrong value. SeenLive is set by a whole match only, so an item
        // delivered just with wrong values also counts as missing in CountItems.
        if (!r.Deleted) {
            if (!item) continue;  // a fixed row (a folder, a list)
            if (item->Deleted) ++result.DeletedAsLive;
            else if (item->SeenLive || match(r, *item) != WHOLE) ++result.LiveWrong;
            else item->SeenLive = true;
            continue;
        }
        // A deleted record that names a live item is a copy of it (a stale one, or one whose
        // other values were misread), never a deleted row, whatever values it shows.
        if (!item) {
            // The search through all items is made only for deleted records that name none.
            ++(CutBeforeItsName(r) ? result.Cut : result.False);
            continue;
        }
        if (!item->Deleted) {
            ++result.LiveAsDeleted;
            continue;
        }
        const EMatch m = match(r, *item);
        // Counted beside the match result, so a record may appear here and under Wrong as well.
        // Items without a number are left out, as an empty Phone is right for them.
        for (const SExpected& e : item->Expected) {
            const SDumpField* f = e.Field == "Phone" && !e.Text.empty() ? r.Find(e.Field) : nullptr;
            if (!f || f->Kind != SDumpField::EKind::Text) continue;
            if (f->Text.empty()) ++result.NoAddress;
            else if (f->Text != e.Text) ++result.WrongAddress;
        }
        // Earlier versions are tried only when the current values do not fit at all, and they have
        // to match whole.
        const bool earlier =
            m == WRONG && std::any_of(item->Earlier.begin(), item->Earlier.end(), [&](const auto& values) {
                STruthItem version;
                // match reads nothing of an item but Expected, so an otherwise empty one will do.
                version.Expected = values;
                return match(r, version) == WHOLE;
            });
        if (earlier) ++result.Earlier;
        else if (m == WRONG) ++result.Wrong;
        else if (m == CUT) ++result.Cut;
        else ++(m == WHOLE ? shown[item].first : shown[item].second);
    }
    // Done after all records are seen, because a whole record may follow a partial one of the same
    // item. Two whole and one partial record give one recovered item and two duplicates. An item
    // is in the map only with at least one record, so the sum does not fall below 0.
    for (auto& [item, counts] : shown) {
        const auto [whole, partial] = counts;
        item->Recovered = whole > 0;
        item->PartialOnly = whole == 0 && partial > 0;
        result.Duplicates += whole + partial - 1;
    }
}

void CountItems(CCategoryDb& db, SRunResult& result)
{
    for (const STruthItem& item : db.Items()) {
        ++result.Items;
        if (!item.Deleted) {
            if (!item.SeenLive) ++result.LiveMissing;
            continue;
        }
        ++result.Deleted;
        // Counted whether or not the row is still in the file, unlike Recovered, which is kept to
        // present rows so that it can be set against Present.
        if (item.PartialOnly) ++result.Partial;
        if (item.Present) {
            ++result.Present;
            if (item.Overflow) ++result.PresentOverflow;
            if (!item.Decodable) ++result.PresentNoHeader;
            if (item.Recovered) ++result.Recovered;
        } else if (item.Recovered) {
            // A whole record although no complete row set was found in the files: counted apart,
            // so that it does not raise the recall.
            ++result.RecoveredAbsent;
        }
    }
}

// Runs one deletion pattern: create and fill, read the stored bytes, delete, close, mark what is
// left, scan and match. All choices come from one random stream, so an added or moved draw changes
// everything after it for the same seed.
SRunResult RunCategory(const SCategoryBenchSetup& categorySetup, EPattern pattern, const SRunOptions& options)
{
    SRunResult result;
    result.Category = categorySetup.Name;
    result.Pattern = pattern;
    CRng rng = RunRng(categorySetup, options.Seed, static_cast<uint64_t>(pattern));
    std::error_code ec;
    fs::create_directories(options.WorkFolder, ec);
    const std::string dbPath = (fs::path(options.WorkFolder) / fs::path(categorySetup.DevicePath).filename()).string();
    std::unique_ptr<CCategoryDb> db = categorySetup.Make();
    try {
        db->Create(dbPath, rng);
        const std::vector<DbBuilder*> dbs = db->Databases();
        if (pattern == EPattern::Shrink) {
            // Pages of 1, 2, 4 or 8 KiB, taking effect through a VACUUM.
            const int pageSize = 1024 << rng.Range(0, 3);
            for (DbBuilder* d : dbs) {
                d->Exec("PRAGMA page_size=" + std::to_string(pageSize));
                d->Exec("VACUUM");
                // SQLite ignores a page size it cannot apply without an error, so the value is
                // read back.
                if (d->QueryInt("PRAGMA page_size") != pageSize)
                    throw std::runtime_error("the page size " + std::to_string(pageSize) + " did not take effect");
            }
        }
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
        // Each table is read once, by its file path and root page, after the COMMIT has put the
        // rows into the file.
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
        case EPattern::Shrink: doomed = ShrinkGroups(options.Groups, rng); break;
        // Scattered groups and runs together, for holes of different sizes. The two lists can
        // overlap, so they are sorted and freed of repeats.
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
        // DropTables does the deleting itself and returns the groups that went with the tables, so
        // the loop below has nothing to do for this pattern.
        if (pattern == EPattern::Dropped) doomed = db->DropTables(rng);
        for (int g : doomed)
            if (pattern != EPattern::Dropped) db->DeleteGroup(g);
        transaction("COMMIT");
        const std::set<int> doomedSet(doomed.begin(), doomed.end());
        // Set before the new rows of the Reuse pattern are added, so it covers just the items that
        // were there for the deletes.
        for (STruthItem& item : db->Items()) item.Deleted = doomedSet.count(item.Group) > 0;
        if (pattern == EPattern::Reuse) {
            // New rows into the freed space: live, never to be reported as deleted.
            transaction("BEGIN");
            // With 400 groups this adds 60, numbered 400 to 459, so the new numbers cannot meet a
            // deleted group.
            const int more = options.Groups * 15 / 100;
            for (int g = options.Groups; g < options.Groups + more; ++g) db->InsertGroup(g, rng);
            transaction("COMMIT");
        }
        // Closing comes before the files are read as bytes, so that nothing is left waiting in the
        // connection.
        for (DbBuilder* d : dbs) d->Close();

        // The ground truth: which deleted rows still lie in the files.
        MarkPresent(*db, [&](size_t item, size_t i) { return FindStored(stored, db->Items()[item].Rows[i]); });
    } catch (const std::exception& e) {
        // Any failure while building the databases ends the run with its message and without
        // figures.
        result.Error = e.what();
        return result;
    }
    // The answer needs no test here: a failure is already in result.Error.
    ScanAndMatch(categorySetup, *db, options, std::string(categorySetup.Name) + "-" + PatternName(pattern), result);
    return result;
}

// ---- the churn workload ----------------------------------------------------------------------

const std::vector<SChurnSetup>& ChurnSetups()
{
    // The values after the page size are Incremental, Wal, SecureDelete and Shrink. RunChurn takes
    // an entry's position as part of its seed, so new setups belong at the end; one put in between
    // changes the data of those behind it.
    static const std::vector<SChurnSetup> setups = {
        {"1k", 1024},
        {"2k-incr", 2048, true},
        {"4k", 4096},
        {"4k-secure", 4096, false, false, true},
        {"8k-wal", 8192, false, true},
        {"16k-incr", 16384, true},
        {"32k-incr-wal", 32768, true, true},
        {"64k", 65536},
        {"1k-shrink", 1024, false, false, false, true},
        {"8k-shrink", 8192, false, false, false, true},
    };
    return setups;
}

// Runs many transactions that delete, update and insert in turn, so that freed space is used again
// and again. The rows of a deleted item are compared with their bytes from right before the
// delete, which may differ from those first inserted.
SRunResult RunChurn(const SCategoryBenchSetup& categorySetup, const SChurnSetup& setup, const SRunOptions& options)
{
    SRunResult result;
    result.Category = categorySetup.Name;
    result.Setup = setup.Name;
    // The setup has to be an element of ChurnSetups() itself, since its position is worked out
    // from its address; a copy would give a meaningless number. Adding 100 keeps these streams
    // apart from those of the patterns.
    const auto index = static_cast<uint64_t>(&setup - ChurnSetups().data());
    CRng rng = RunRng(categorySetup, options.Seed, 100 + index);
    std::error_code ec;
    fs::create_directories(options.WorkFolder, ec);
    const std::string dbPath = (fs::path(options.WorkFolder) / fs::path(categorySetup.DevicePath).filename()).string();
    std::unique_ptr<CCategoryDb> db = categorySetup.Make();
    // The bytes of each deleted item's rows right before its delete (item index -> per row).
    std::map<size_t, std::vector<std::optional<SStoredRow>>> gone;
    try {
        db->Create(dbPath, rng);
        const std::vector<DbBuilder*> dbs = db->Databases();
        // The setup, on the schema and fixed rows made: page size and auto_vacuum take effect
        // through a VACUUM (before any journal mode but the default).
        for (DbBuilder* d : dbs) {
            d->Exec("PRAGMA page_size=" + std::to_string(setup.PageSize));
            d->Exec(setup.Incremental ? "PRAGMA auto_vacuum=INCREMENTAL" : "PRAGMA auto_vacuum=NONE");
            d->Exec("VACUUM");
            // SQLite reports INCREMENTAL as 2 and NONE as 0. Without this test a setting that was
            // not applied would be measured under the wrong name.
            if (d->QueryInt("PRAGMA page_size") != setup.PageSize ||
                d->QueryInt("PRAGMA auto_vacuum") != (setup.Incremental ? 2 : 0))
                throw std::runtime_error("the setup " + std::string(setup.Name) + " did not take effect");
            if (setup.Wal) d->Exec("PRAGMA journal_mode=WAL");
            // SQLite then overwrites deleted content with zeros, so fewer deleted rows are
            // expected to remain.
            if (setup.SecureDelete) d->Exec("PRAGMA secure_delete=ON");
        }
        auto transaction = [&](const char* sql) {
            for (DbBuilder* d : dbs) d->Exec(sql);
        };
        // The main file holds what was committed (the log written back into it).
        auto checkpoint = [&] {
            if (setup.Wal)
                for (DbBuilder* d : dbs) d->Exec("PRAGMA wal_checkpoint(TRUNCATE)");
        };
        // 3000 groups give 40 transactions of about 75 groups. 300 groups give the least number,
        // 20, with about 15 each.
        const int transactions = std::max(20, options.Groups / 75);
        const int perTransaction = std::max(1, options.Groups / transactions);
        std::vector<int> live;  // groups inserted and not deleted, in insert order
        int next = 0;
        // Deletes the doomed groups (in the open transaction), the bytes of their rows as last
        // committed kept first.
        auto remove = [&](const std::vector<int>& doomed) {
            StoredTables stored;
            if (!doomed.empty()) {
                // In WAL mode the last commits may lie in the log, while ReadStoredRows reads the
                // main file. This must run before the first write of the transaction: SQLite does
                // not checkpoint on a connection that is writing, but a plain BEGIN has not
                // started to.
                checkpoint();
                for (const STruthItem& item : db->Items())
                    for (const SRowRef& row : item.Rows) stored[{row.Db, row.Table}];
                for (auto& [table, rows] : stored) {
                    DbBuilder& d = *dbs.at(static_cast<size_t>(table.first));
                    rows = ReadStoredRows(d.Path(), d.RootPage(table.second));
                }
            }
            const std::set<int> doomedSet(doomed.begin(), doomed.end());
            for (size_t k = 0; k < db->Items().size(); ++k) {
                STruthItem& item = db->Items()[k];
                if (!doomedSet.count(item.Group)) continue;
                item.Deleted = true;
                // A group leaves the live list when it is deleted, so an item comes here once and
                // its rows are not added twice.
                auto& rows = gone[k];
                for (const SRowRef& row : item.Rows) {
                    const SStoredRow* was = FindStored(stored, row);
                    // The bytes are copied, because the map they come from ends with this call. A
                    // row that was not found still gets an empty entry, which keeps the positions
                    // in step with item.Rows.
                    rows.push_back(was ? std::optional<SStoredRow>(*was) : std::nullopt);
                }
            }
            for (int g : doomed) db->DeleteGroup(g);
            live.erase(std::remove_if(live.begin(), live.end(), [&](int g) { return doomedSet.count(g) > 0; }),
                       live.end());
        };
        for (int t = 0; t < transactions; ++t) {
            std::vector<int> doomed;
            // The first transaction finds no live group and only inserts.
            if (!live.empty()) {
                // About 3 to 12 % of the live groups: scattered ones, or a run of neighbours.
                const auto want = static_cast<size_t>(static_cast<double>(live.size()) *
                                                      static_cast<double>(rng.Range(3, 12)) / 100.0);
                // With 200 live groups and a draw of 7 percent, 14 are wanted. Scattered picks may
                // hit a group twice, and the repeats are dropped below, so it can be a few less.
                if (rng.Chance(0.5)) {
                    for (size_t k = 0; k < want; ++k)
                        doomed.push_back(
                            live[static_cast<size_t>(rng.Range(0, static_cast<int64_t>(live.size()) - 1))]);
                } else {
                    const auto start = static_cast<size_t>(
                        rng.Range(0, static_cast<int64_t>(live.size() - std::min(want, live.size()))));
                    // Neighbours are those next to each other in insert order; their numbers may
                    // have gaps where groups were deleted before.
                    for (size_t k = start; k < start + want && k < live.size(); ++k) doomed.push_back(live[k]);
                }
                std::sort(doomed.begin(), doomed.end());
                doomed.erase(std::unique(doomed.begin(), doomed.end()), doomed.end());
            }
            transaction("BEGIN");
            // Deleting comes first in the transaction, for the checkpoint inside, and so that the
            // updates choose from the groups that are left.
            remove(doomed);
            // UPDATEs of 2 to 8 % of the live groups: texts grow or shrink.
            const auto updates =
                static_cast<size_t>(static_cast<double>(live.size()) * static_cast<double>(rng.Range(2, 8)) / 100.0);
            for (size_t k = 0; k < updates && !live.empty(); ++k)
                db->UpdateGroup(live[static_cast<size_t>(rng.Range(0, static_cast<int64_t>(live.size()) - 1))], rng);
            // New rows, into the space just freed where they fit.
            const int inserts = static_cast<int>(rng.Range(perTransaction / 2, perTransaction * 3 / 2 + 1));
            for (int k = 0; k < inserts; ++k) {
                db->InsertGroup(next, rng);
                live.push_back(next++);
            }
            transaction("COMMIT");
            // After the 4th, 8th, 12th transaction and so on, and outside of any transaction.
            // Pages given back leave the file along with the deleted rows on them.
            if (setup.Incremental && t % 4 == 3) {
                // Some free pages given back, or all.
                const std::string pages = rng.Chance(0.5) ? "" : "(" + std::to_string(rng.Range(1, 40)) + ")";
                for (DbBuilder* d : dbs) d->Exec("PRAGMA incremental_vacuum" + pages);
            }
        }
        if (setup.Shrink) {
            // Nearly every live group deleted, one by one in a random order: the tables shrink back.
            std::vector<int> doomed;
            // ShrinkGroups answers positions from 0 up, which are places in the live list here and
            // not group numbers. The random order is kept for the deletes.
            for (int g : ShrinkGroups(static_cast<int>(live.size()), rng)) doomed.push_back(live[g]);
            transaction("BEGIN");
            remove(doomed);
            transaction("COMMIT");
        }
        // Brings the last commits into the main file, where MarkPresent looks for the rows.
        checkpoint();
        for (DbBuilder* d : dbs) d->Close();
        MarkPresent(*db, [&](size_t item, size_t i) -> const SStoredRow* {
            auto it = gone.find(item);
            // Null
            return it == gone.end() || i >= it->second.size() || !it->second[i] ? nullptr : &*it->second[i];
        });
    } catch (const std::exception& e) {
        result.Error = e.what();
        return result;
    }
    ScanAndMatch(categorySetup, *db, options, std::string(categorySetup.Name) + "-churn-" + setup.Name, result);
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
    // Lines hold columns parted by blanks, and n counts them all, comments and blank ones too, for
    // the error messages. On an error the entries read so far stay in the baseline.
    while (std::getline(in, line)) {
        ++n;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream fields(line);
        std::string category, pattern, rest;
        SBaselineEntry e;
        if (!(fields >> category)) continue;  // blank
        // A line such as "sms single 120 0.950 0 0 1 2 3 0.990" ends after min_precision. Reading
        // max_cut then fails at the end of the line, which is allowed; failing on something that
        // is no number is an error. The state is cleared afterwards so that one more read can find
        // surplus columns.
        if (!(fields >> pattern >> e.MinPresent >> e.MinRecall >> e.MaxFalse >> e.MaxWrong >> e.MaxDuplicates >>
              e.MaxAbsent >> e.MaxPartial >> e.MinPrecision) ||
            (!(fields >> e.MaxCut) && !fields.eof()) || (fields.clear(), fields >> rest)) {
            error = path + ":" + std::to_string(n) +
                    ": expected \"category pattern min_present min_recall max_false max_wrong max_dup max_absent "
                    "max_partial min_precision [max_cut]\"";
            return false;
        }
        // A second line for the same category and pattern is refused, as it would be unclear which
        // figures hold.
        if (!baseline.emplace(std::make_pair(category, pattern), e).second) {
            error = path + ":" + std::to_string(n) + ": " + category + " " + pattern + " listed twice";
            return false;
        }
    }
    return true;
}

namespace {

// A share rounded down to three places, so that the figure just reached passes.
std::string ShareFloor(double share)
{
    char text[32];
    // 0.98765 becomes 987.65, then 987 and "0.987"; rounding to the nearest would give 0.988,
    // which the same run would miss. The tiny addition helps a product that lies just under a
    // whole number through floating-point error.
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(static_cast<int64_t>(share * 1000 + 1e-9)) / 1000);
    return text;
}

}  // namespace

// Writes the columns in the order ReadBaseline expects, so both have to change together. The
// answer is the state of the stream, false for a file that cannot be opened.
bool WriteBaseline(const std::string& path, const std::vector<SRunResult>& results)
{
    std::ofstream out(path);
    out << "# Reached by recovery_bench --smoke per category and deletion pattern: the least number of\n"
           "# deleted rows still in the file, recall and precision; the most false, wrong, cut, duplicate,\n"
           "# absent and partial records (see recovery_bench.cpp). The smoke run fails below a least or above a\n"
           "# most figure, and on any live copy, live row missing or wrong, or deleted row delivered as\n"
           "# live; rewrite the figures as carving improves.\n"
           "# category pattern min_present min_recall max_false max_wrong max_dup max_absent max_partial "
           "min_precision [max_cut: records whose text is cut short; 0 when left out]\n";
    for (const SRunResult& r : results) {
        // A failed run has no figures; written as zeros, they would set floors that any run
        // passes.
        if (!r.Error.empty()) continue;
        out << r.Category << ' ' << PatternName(r.Pattern) << ' ' << r.Present << ' ' << ShareFloor(r.Recall()) << ' '
            << r.False << ' ' << r.Wrong << ' ' << r.Duplicates << ' ' << r.RecoveredAbsent << ' ' << r.Partial << ' '
            << ShareFloor(r.Precision());
        if (r.Cut > 0) out << ' ' << r.Cut;
        out << '\n';
    }
    return static_cast<bool>(out);
}

// Returns one message per failed check; an empty list means that the run passed. The checks on
// live rows need no baseline and are made in any case.
std::vector<std::string> JudgeRun(const SRunResult& r, const SBaselineEntry* entry, bool figuresRequired)
{
    std::vector<std::string> failures;
    // The figures of a run that broke off mean nothing, so its error is the only message.
    if (!r.Error.empty()) return {r.Error};
    auto mustBeZero = [&](int count, const char* what) {
        if (count > 0) failures.push_back(std::to_string(count) + " " + what + " (must be 0)");
    };
    mustBeZero(r.LiveAsDeleted, "live rows delivered as deleted");
    mustBeZero(r.DeletedAsLive, "deleted rows delivered as live");
    mustBeZero(r.LiveMissing, "live rows missing");
    mustBeZero(r.LiveWrong, "live rows delivered with a wrong value or again");
    if (!r.HasRecall()) failures.push_back("no deleted row is present in the file: recall n/a");
    if (!entry) {
        // Without an entry there is nothing to compare, which is a failure only when the caller
        // asks for figures.
        if (figuresRequired) failures.push_back("no baseline figures");
        return failures;
    }
    char text[160];
    auto least = [&](double value, double floor, const char* what, bool share) {
        // The small margin keeps a value equal to its floor from failing through rounding. The
        // last argument of least chooses between three decimals for a share and none for a count.
        if (value + 1e-9 >= floor) return;
        if (share) std::snprintf(text, sizeof text, "%s %.3f below the baseline %.3f", what, value, floor);
        else std::snprintf(text, sizeof text, "%s %.0f below the baseline %.0f", what, value, floor);
        failures.push_back(text);
    };
    auto most = [&](int value, int ceiling, const char* what) {
        if (value <= ceiling) return;
        std::snprintf(text, sizeof text, "%d %s, the baseline allows %d", value, what, ceiling);
        failures.push_back(text);
    };
    least(r.Present, entry->MinPresent, "present rows", false);
    // A run without present rows has been reported above, so its recall is not judged a second
    // time.
    if (r.HasRecall()) least(r.Recall(), entry->MinRecall, "recall", true);
    // No deleted records at all count as precision 0, which fails any floor above that.
    least(r.HasPrecision() ? r.Precision() : 0.0, entry->MinPrecision, "precision", true);
    most(r.False, entry->MaxFalse, "false records");
    most(r.Wrong, entry->MaxWrong, "wrong records");
    most(r.Cut, entry->MaxCut, "records whose text is cut short");
    most(r.Duplicates, entry->MaxDuplicates, "duplicate records");
    most(r.RecoveredAbsent, entry->MaxAbsent, "records of rows not present");
    most(r.Partial, entry->MaxPartial, "rows shown only in part");
    return failures;
}

// Finds baseline lines that no run would be compared with, such as those of a renamed category,
// which would otherwise go unnoticed. An empty set in only stands for all categories.
std::vector<std::string> BaselineCategoriesNotRun(const Baseline& baseline,
                                                  const std::vector<SCategoryBenchSetup>& categories,
                                                  const std::function<bool(EScanType)>& registered,
                                                  const std::set<std::string>& only)
{
    std::vector<std::string> failures;
    for (const auto& [where, entry] : baseline) {
        const auto& [name, pattern] = where;
        if (!only.empty() && !only.count(name)) continue;
        const SCategoryBenchSetup* categorySetup = nullptr;
        for (const SCategoryBenchSetup& c : categories)
            if (name == c.Name) categorySetup = &c;
        const std::string line = name + " " + pattern + ": in the baseline but ";
        if (!categorySetup) {
            // Each line gets at most one message, for the first test it fails: the category, then
            // the pattern, then the parser.
            failures.push_back(line + "no such category");
            continue;
        }
        bool known = false;
        // PatternsOf gives what RunCategory is meant to run for this category, so a valid pattern
        // name still fails here when the category does not support it.
        for (EPattern p : PatternsOf(*categorySetup)) known = known || pattern == PatternName(p);
        if (!known) failures.push_back(line + "no such pattern for the category");
        else if (!registered(categorySetup->Type)) failures.push_back(line + "no parser is registered for it");
    }
    return failures;
}

}  // namespace recbench
