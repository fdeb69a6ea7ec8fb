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
    const T& Pick(const T (&items)[N])
    {
        return items[Range(0, N - 1)];
    }

private:
    uint64_t State;
};

// One value a matched record must show.
struct SExpected {
    std::string Field;
    bool IsText = true;
    std::string Text;
    int64_t Int = 0;
    bool EmptyOk = false;  // the record may also leave this text empty and still be whole
    // A record that shows this text, or leaves it empty with EmptyPartial, shows the item only in
    // part (a note's summary for its body, a contact without the name): it is not wrong, nor
    // counted as recovered.
    std::string PartialText;  // "" none
    bool EmptyPartial = false;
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
    std::string Key;  // what names it (CCategoryDb::KeyOf of its record); unique
    int Group = 0;    // the insert that made it: a delete removes a whole group
    // The rows that hold it; the first is its main row (the page pattern empties the leaf pages
    // of the main rows).
    std::vector<SRowRef> Rows;
    // The sets of rows (indexes into Rows) that together hold all its values, any one of which
    // suffices to recover it; empty: each row alone holds them. A note needs its object row and
    // its body row; a contact its number and its name.
    std::vector<std::vector<size_t>> RowSets;
    std::vector<SExpected> Expected;
    bool Deleted = false;
    // Filled by the measurement.
    bool Present = false;           // the rows of one of its sets still physically in the file
    std::vector<bool> RowsPresent;  // per entry of Rows
    bool Overflow = false;          // a row of it spilled to overflow pages
    bool Decodable = false;         // the rows of a present set kept their serial types too
    // The values of its earlier versions (before each UPDATE of the churn workload), oldest first.
    std::vector<std::vector<SExpected>> Earlier;
    bool Recovered = false;    // a deleted record shows it whole
    bool PartialOnly = false;  // deleted records show it, none whole
    bool SeenLive = false;
};

struct SCategoryBenchSetup;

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
    // The churn workload's UPDATE: gives the main text of group n's item a new text of another
    // length (an edited message, a renamed bookmark) that keeps what names it, and moves its
    // former values to Earlier. False when the category has none.
    virtual bool UpdateGroup(int group, CRng& rng) { return false; }
    // The key of the item a delivered record comes from; "" when it names none.
    virtual std::string KeyOf(const SDumpRecord& record) const = 0;
    // Puts the closed databases into the backup. By default the main one at its device path.
    virtual bool AddToBackup(BackupBuilder& backup, const SCategoryBenchSetup& categorySetup);

    // The main database, then the second one when there is one.
    std::vector<DbBuilder*> Databases() const;
    std::vector<STruthItem>& Items() { return TruthItems; }

protected:
    // Take a new database; its writes skip the disk syncs (the file comes out the same).
    void Open(DbBuilder db);
    void OpenSecond(DbBuilder db);
    STruthItem& AddItem(std::string key, int group);
    // The first item of a group; null when it has none.
    STruthItem* ItemOf(int group);
    // An UPDATE of the text column of the main row (table) of group's first item to text, shown
    // as the record's field: false when the group has no item.
    bool UpdateText(int group, const char* table, const char* column, const char* field, const std::string& text);
    // An UPDATE's truth: item's values before it go to Earlier, its text `field` becomes text.
    static void Revise(STruthItem& item, const char* field, const std::string& text);
    std::unique_ptr<DbBuilder> Builder;
    std::unique_ptr<DbBuilder> Second;

private:
    std::vector<STruthItem> TruthItems;
    std::map<int, size_t> FirstItemOfGroup;
};

struct SCategoryBenchSetup {
    const char* Name;  // "sms-ios13"
    EScanType Type;
    int IosMajor;            // of the backup
    const char* DevicePath;  // where the database lies on the device
    std::function<std::unique_ptr<CCategoryDb>()> Make;
    bool DropsTables = false;  // also runs the "dropped" pattern (CCategoryDb::DropTables)
    // Also runs the "shrink" pattern and the churn workload's shrink setups: whole conversations
    // deleted with what only they name (their handles) until the tables shrink back.
    bool ShrinksConversations = false;
};

// The categories of the benchmark, in the engine's order.
const std::vector<SCategoryBenchSetup>& RecoveryCategories();

// Shrink: on pages of 1 to 8 KiB, nearly every group deleted one by one, so that tables spread
// over many pages shrink back (their leaves go to the free list).
enum class EPattern { Single, Runs, Pages, Reuse, Dropped, Shrink };
// The patterns of a category: the four of every category, and "dropped" and "shrink" where they
// apply.
std::vector<EPattern> PatternsOf(const SCategoryBenchSetup& categorySetup);
const char* PatternName(EPattern pattern);

struct SRunOptions {
    int Groups = 3000;  // groups inserted before the deletes
    uint64_t Seed = 1;
    std::string WorkFolder;  // a fresh folder for the run's files
    std::string KeepFolder;  // when set: database, records and truth are kept there, per seed
    // When set, the header text of every database the backup stores (but its manifest) is damaged
    // before the scan, the rest of each file left whole (DamageHeaderTexts).
    std::string HeaderTextDamage;
};

// The ways of damaging a database's header text alone: "zeroed", "random" (bytes of a fixed
// seed), "format4" ("SQLite format 4") and "first" (another first byte).
bool IsHeaderTextDamage(const std::string& kind);
// Damages the header text of every file below folder that begins with it, but "Manifest.db";
// false when a file cannot be rewritten.
bool DamageHeaderTexts(const std::string& folder, const std::string& kind);

// ---- the churn workload ----
// A database that lives through many transactions, each mixing deletes (scattered rows and
// runs), UPDATEs that give rows texts of other lengths, and inserts into the space just freed,
// under one setup of the file. The deleted rows' bytes are read as they stood right before each
// delete; what is left of them is looked up once the last transaction is written.
struct SChurnSetup {
    const char* Name;  // "4k-incr": its page size and what else it sets
    int PageSize;
    bool Incremental = false;   // auto_vacuum INCREMENTAL, with incremental_vacuum runs between transactions
    bool Wal = false;           // journal_mode WAL, checkpointed before the file is read
    bool SecureDelete = false;  // secure_delete ON: deleted cells are zeroed; no record may be false
    // A last transaction deletes nearly every live group (for categories that ShrinksConversations
    // only).
    bool Shrink = false;
};
// The setups of the churn workload: page sizes 1,024 to 65,536, each once, with auto_vacuum
// NONE or INCREMENTAL and WAL among them, and one with secure_delete.
const std::vector<SChurnSetup>& ChurnSetups();

// Seeds no carving rule may be tuned on: the churn workload reports them apart from the others,
// and a rule is judged on them only after it is made (see recovery_bench.cpp).
constexpr uint64_t kHeldOutSeedFirst = 9001, kHeldOutSeedLast = 9010;

struct SRunResult {
    std::string Category;
    EPattern Pattern = EPattern::Single;
    std::string Setup;  // the churn workload's setup (its name); "" for a pattern
    int Items = 0;      // records the database holds or held (live and deleted)
    int Deleted = 0;
    int Present = 0;          // deleted and physically present
    int PresentOverflow = 0;  // ... of them with overflow pages
    int PresentNoHeader = 0;  // ... of them whose serial types (from column 1 on) are gone
    int Recovered = 0;        // present and recovered
    int RecoveredAbsent = 0;  // recovered though no set of its rows was found whole in the file
    int False = 0;            // deleted records that name no item
    int Wrong = 0;            // deleted records that name a deleted item but show a wrong value
    // Deleted records whose text is only the beginning of a deleted item's text (cut short), its
    // other values right, shown as if whole; also when the cut leaves out what names the item.
    // Not counted as wrong or false.
    int Cut = 0;
    // Deleted records that show an earlier version of a deleted item (its values before an
    // UPDATE): right for their time, counted as right in the precision, not as recovered.
    int Earlier = 0;
    int Duplicates = 0;     // further deleted records of an item (whole or in part)
    int Partial = 0;        // deleted items shown only in part
    int LiveAsDeleted = 0;  // deleted records that name a live item, whatever their values
    int DeletedAsLive = 0;  // live records of a deleted item
    int LiveMissing = 0;    // live items without their live record
    int LiveWrong = 0;      // live records of a live item with a wrong value, or again
    // Deleted records of a deleted item that should show a partner's address ("Phone"): without it,
    // and with another one.
    int NoAddress = 0;
    int WrongAddress = 0;
    double ScanMs = 0;
    std::string Error;  // set when the run could not be made

    // Recall has a figure only when some deleted row is present ("n/a" otherwise), precision
    // only when some deleted record was delivered.
    bool HasRecall() const { return Present > 0; }
    bool HasPrecision() const { return DeletedRecords() > 0; }
    double Recall() const { return Present ? static_cast<double>(Recovered) / Present : 0.0; }
    // Of the deleted records delivered, the share that is a deleted item with its right values.
    double Precision() const;
    int DeletedRecords() const;
};

// Builds, deletes, scans and matches one category in one pattern.
SRunResult RunCategory(const SCategoryBenchSetup& categorySetup, EPattern pattern, const SRunOptions& options);
// The same for the churn workload under one setup: options.Groups rows inserted over the
// transactions (about one in 75 rows a transaction, at least 20 transactions).
SRunResult RunChurn(const SCategoryBenchSetup& categorySetup, const SChurnSetup& setup, const SRunOptions& options);
// The figures of several runs of one category and pattern or setup summed (seeds of a range).
void AddFigures(SRunResult& sum, const SRunResult& run);

// The measurement of a run, for the run and for tests: matches the delivered records to the
// items of db by KeyOf (their Present flags set already), then counts every item into result.
// A deleted record is recovered when it names a deleted item and shows its values, partial when
// it shows them in part; one that names a live item is a live copy (LiveAsDeleted) whatever its
// values. A live record must name a live item and show its values whole, once.
void MatchRecords(CCategoryDb& db, const std::vector<SDumpRecord>& records, SRunResult& result);
void CountItems(CCategoryDb& db, SRunResult& result);

// ---- baseline ----

// The figures a category reached in one pattern: the least of those that may only grow, the
// most of those that may only fall.
struct SBaselineEntry {
    int MinPresent = 0;
    double MinRecall = 0;
    int MaxFalse = 0;
    int MaxWrong = 0;
    int MaxDuplicates = 0;
    int MaxAbsent = 0;
    int MaxPartial = 0;
    double MinPrecision = 0;
    int MaxCut = 0;
};
using Baseline = std::map<std::pair<std::string, std::string>, SBaselineEntry>;  // (category, pattern)

// Reads "category pattern min_present min_recall max_false max_wrong max_dup max_absent
// max_partial min_precision [max_cut]" lines ("#" starts a comment; max_cut is 0 when left out, and
// written only when it is not). False when the file cannot be read or a line is malformed (error
// says which).
bool ReadBaseline(const std::string& path, Baseline& baseline, std::string& error);
bool WriteBaseline(const std::string& path, const std::vector<SRunResult>& results);

// What fails a run, one text each: an error; a live copy, a deleted row delivered as live, a live
// row missing or shown wrong (each must stay 0); no deleted row present ("n/a": the generated
// data should leave some); and, against its baseline figures (entry; null when the baseline has
// none, which fails too), fewer present rows, a lower recall or precision, more false, wrong,
// cut, duplicate, absent or partial records. Without figuresRequired a missing entry only skips those.
std::vector<std::string> JudgeRun(const SRunResult& result, const SBaselineEntry* entry, bool figuresRequired = true);
// The baseline's categories that cannot run: no category of that name, or no parser registered
// for its scan type (registered answers). Only categories in `only` are looked at unless it is
// empty.
std::vector<std::string> BaselineCategoriesNotRun(const Baseline& baseline,
                                                  const std::vector<SCategoryBenchSetup>& categories,
                                                  const std::function<bool(EScanType)>& registered,
                                                  const std::set<std::string>& only);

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
