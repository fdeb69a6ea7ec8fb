#pragma once
// Recovery measured against ground truth: for one category of the scan, a database with the
// device's schema is filled with generated rows, a share of them is deleted in one pattern, the
// file is wrapped in a backup and scanned as the application scans it, and every delivered record
// is matched to the row it came from.
//
// A category is one entry of RecoveryCategories() (RecoveryCategories.cpp): its name, scan type,
// iOS version, device path, and a CCategoryDb subclass that creates the database, inserts one
// group of rows (one message, one contact with its numbers ...) and says how a delivered record
// names the item it came from. The patterns, the ground truth and the matching are shared.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "BackupBuilder.h"
#include "DbBuilder.h"
#include "EScanType.h"
#include "RecordDump.h"

namespace recbench {

// A small deterministic generator (splitmix64): the same seed gives the same database.
class CRng {
public:
    explicit CRng(uint64_t seed) : State(seed) {}
    uint64_t Next();
    // Uniform in [lo, hi].
    int64_t Range(int64_t lo, int64_t hi);
    bool Chance(double p);
    template <typename T, size_t N>
    const T& Pick(const T (&items)[N]) { return items[Range(0, N - 1)]; }

private:
    uint64_t State;
};

// One value a matched record must show.
struct SExpected {
    std::string Field;
    bool IsText = true;
    std::string Text;
    int64_t Int = 0;
    bool EmptyOk = false;  // the record may also leave this text empty (a name known only live)
    std::string OrText;    // another text that is also right (a note's summary for its body); "" none
};

// A row of one of the run's databases (0 the main one, 1 the second).
struct SRowRef {
    std::string Table;
    int64_t RowId = 0;
    int Db = 0;
    bool operator<(const SRowRef& o) const { return std::tie(Db, Table, RowId) < std::tie(o.Db, o.Table, o.RowId); }
};

// One record the scan should deliver: live, or deleted and recovered.
struct STruthItem {
    std::string Key;    // what names it (CCategoryDb::KeyOf of its record); unique
    int Group = 0;      // the insert that made it: a delete removes a whole group
    // The rows that hold it, any one of which suffices to recover it; the first is its main row
    // (the page pattern empties the leaf pages of the main rows).
    std::vector<SRowRef> Rows;
    std::vector<SExpected> Expected;
    bool Deleted = false;
    // Filled by the measurement.
    bool Present = false;   // a row of it still physically in the file
    std::vector<bool> RowsPresent;  // per entry of Rows
    bool Overflow = false;  // a row of it spilled to overflow pages
    bool Decodable = false; // a present row of it kept its serial types too
    bool Recovered = false;
    bool SeenLive = false;
};

struct SCategorySpec;

// The databases of one category run. Subclasses create them, insert groups and name records.
class CCategoryDb {
public:
    virtual ~CCategoryDb() = default;

    // Creates the main database at path, and a second one beside it when the category has one
    // (schema and fixed rows such as folders or partners).
    virtual void Create(const std::string& path, CRng& rng) = 0;
    // Inserts group n (numbers grow; a group may hold several items) and records its items
    // through AddItem.
    virtual void InsertGroup(int n, CRng& rng) = 0;
    // Deletes every row of the group. By default each (table, rowid) of its items.
    virtual void DeleteGroup(int group);
    // The "dropped" pattern, for categories whose app drops whole tables (a conversation deleted
    // with its table): drops some and returns the groups that went with them.
    virtual std::vector<int> DropTables(CRng& rng) { return {}; }
    // The key of the item a delivered record comes from; "" when it names none.
    virtual std::string KeyOf(const SDumpRecord& record) const = 0;
    // Puts the closed databases into the backup. By default the main one at its device path.
    virtual bool AddToBackup(BackupBuilder& backup, const SCategorySpec& spec);

    // The main database, then the second one when there is one.
    std::vector<DbBuilder*> Databases() const;
    std::vector<STruthItem>& Items() { return TruthItems; }

protected:
    // Take a new database; its writes skip the disk syncs (the file comes out the same).
    void Open(DbBuilder db);
    void OpenSecond(DbBuilder db);
    STruthItem& AddItem(std::string key, int group);
    std::unique_ptr<DbBuilder> Builder;
    std::unique_ptr<DbBuilder> Second;

private:
    std::vector<STruthItem> TruthItems;
};

struct SCategorySpec {
    const char* Name;        // "sms-ios13"
    EScanType Type;
    int IosMajor;            // of the backup
    const char* DevicePath;  // where the database lies on the device
    std::function<std::unique_ptr<CCategoryDb>()> Make;
    bool DropsTables = false;  // also runs the "dropped" pattern (CCategoryDb::DropTables)
};

// The categories of the benchmark, in the engine's order.
const std::vector<SCategorySpec>& RecoveryCategories();

enum class EPattern { Single, Runs, Pages, Reuse, Dropped };
// The patterns of a category: the four of every category, and "dropped" where it applies.
std::vector<EPattern> PatternsOf(const SCategorySpec& spec);
const char* PatternName(EPattern pattern);

struct SRunOptions {
    int Groups = 3000;          // groups inserted before the deletes
    uint64_t Seed = 1;
    std::string WorkFolder;     // a fresh folder for the run's files
    std::string KeepFolder;     // when set: database, records and truth are kept there
};

struct SRunResult {
    std::string Category;
    EPattern Pattern = EPattern::Single;
    int Items = 0;             // records the database holds or held (live and deleted)
    int Deleted = 0;
    int Present = 0;           // deleted and physically present
    int PresentOverflow = 0;   // ... of them with overflow pages
    int PresentNoHeader = 0;   // ... of them whose serial types (from column 1 on) are gone
    int Recovered = 0;         // present and recovered
    int RecoveredAbsent = 0;   // recovered though no row of it was found in the file
    int False = 0;             // deleted records that name no item
    int Wrong = 0;             // deleted records that name an item but show a wrong value
    int Duplicates = 0;        // further records of an item already recovered
    int LiveAsDeleted = 0;     // deleted records of a live item with its values: must stay 0
    int DeletedAsLive = 0;     // live records of a deleted item
    int LiveMissing = 0;       // live items without their live record
    double ScanMs = 0;
    std::string Error;         // set when the run could not be made

    double Recall() const { return Present ? static_cast<double>(Recovered) / Present : 1.0; }
    // Of the deleted records delivered, the share that is a deleted item with its right values.
    double Precision() const;
};

// Builds, deletes, scans and matches one category in one pattern.
SRunResult RunCategory(const SCategorySpec& spec, EPattern pattern, const SRunOptions& options);

// ---- baseline ----

struct SBaselineEntry {
    double MinRecall = 0;
    int MaxFalse = 0;  // false and wrong records together
};
using Baseline = std::map<std::pair<std::string, std::string>, SBaselineEntry>;  // (category, pattern)

// Reads "category pattern min_recall max_false" lines ("#" starts a comment). False when the file
// cannot be read or a line is malformed (error says which).
bool ReadBaseline(const std::string& path, Baseline& baseline, std::string& error);
bool WriteBaseline(const std::string& path, const std::vector<SRunResult>& results);

// ---- texts ----

// The token that makes a text findable: "⟨n⟩".
std::string Token(int n);
// The number of the first token in text, -1 when none.
int TokenIn(std::string_view text);
// A text of about `bytes` bytes (at least 1) of words in English, Chinese and other scripts,
// with emoji now and then.
std::string Words(CRng& rng, size_t bytes);
// A text length: mostly short, some long, about one in fifty past a 4 KiB page.
size_t TextLength(CRng& rng, size_t shortMax = 160);
// "XXXXXXXX-XXXX-4XXX-8XXX-XXXXXXXXXXXX" from the generator.
std::string Uuid(CRng& rng);

}  // namespace recbench
