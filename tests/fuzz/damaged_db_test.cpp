// Every parser over damaged copies of its fixture databases: bits flipped, runs zeroed or set to
// 0xFF, the file cut short, page headers, cell pointers and the file header overwritten, pages
// copied over others. Each scan must end (a watchdog ends the run when one takes too long) without
// a crash or a read outside its buffers (this suite runs under AddressSanitizer and UBSan in the
// sanitizer build). The damage is drawn from fixed seeds, so every run tries the same files.
//
// With IOSR_FUZZ_SEEDS=DIR set, the fixtures are also written into DIR as app_db_fuzzer inputs.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <random>

#include <sqlite3.h>

#include "AppFixtures.h"
#include "Damage.h"

using appfixtures::SFixture;
using fuzzdamage::Damage;
using fuzzdamage::Watchdog;

namespace {

class AppDb : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Dir = new fuzzfiles::ScratchFolder("fixtures");
        Fixtures = new std::vector<SFixture>(appfixtures::BuildAll(Dir->Path));
    }
    static void TearDownTestSuite()
    {
        delete Fixtures;
        delete Dir;
    }
    static fuzzfiles::ScratchFolder* Dir;
    static std::vector<SFixture>* Fixtures;
};
fuzzfiles::ScratchFolder* AppDb::Dir = nullptr;
std::vector<SFixture>* AppDb::Fixtures = nullptr;

}  // namespace

// The fixtures reach their parsers: intact, each delivers records (the photo database alone holds
// no phone numbers, so it makes no contact).
TEST_F(AppDb, IntactFixturesDeliver)
{
    const char* seeds = std::getenv("IOSR_FUZZ_SEEDS");
    for (const SFixture& f : *Fixtures) {
        SCOPED_TRACE(f.Name);
        const std::vector<uint8_t> db = fuzzfiles::ReadWhole(f.Path);
        ASSERT_FALSE(db.empty());
        const fuzzapp::TouchingReceiver r = fuzzapp::ScanDatabase(f.Target, f.Version, db.data(), db.size());
        if (f.Name != "contact-photos") {
            EXPECT_GT(r.Records, 0u);
        }
        if (seeds) {
            const std::vector<uint8_t> input = appfixtures::FuzzInput(f, db);
            fuzzfiles::WriteWhole(std::string(seeds) + "/" + f.Name, input.data(), input.size());
        }
    }
}

TEST_F(AppDb, DamagedFixturesEndWithoutFaults)
{
    constexpr int kRounds = 16;  // damaged copies per fixture
    Watchdog watchdog(std::chrono::seconds(120));
    uint32_t seed = 20250101;
    for (const SFixture& f : *Fixtures) {
        const std::vector<uint8_t> original = fuzzfiles::ReadWhole(f.Path);
        std::mt19937 rng(seed += 7919);
        for (int round = 0; round < kRounds; ++round) {
            const int kind = round % fuzzdamage::kDamageKinds;
            const std::vector<uint8_t> db = Damage(original, kind, rng);
            watchdog.Describe(f.Name + " round " + std::to_string(round));
            const auto start = std::chrono::steady_clock::now();
            fuzzapp::ScanDatabase(f.Target, f.Version, db.data(), db.size());
            const auto took = std::chrono::steady_clock::now() - start;
            EXPECT_LT(took, std::chrono::seconds(20)) << f.Name << " round " << round;
        }
    }
}

namespace {

// The kinds of repeated-child damage: interior pages repeating one child 2 to 4 levels deep (read
// by SQL, the fixtures' tables take up to 5 s and 800 MB at 3 levels, and do not end within 30 s at
// 4), and a root that is its own every child.
struct SRepeat {
    const char* Name;
    int Levels;
    bool Cycle;
};
constexpr SRepeat kRepeats[] = {
    {"two levels", 2, false}, {"three levels", 3, false}, {"four levels", 4, false}, {"cycle", 1, true}};

// A record's texts by how often they came, live and deleted.
struct SDelivered {
    std::map<std::string, int> Live, Deleted;
    explicit SDelivered(const fuzzapp::TouchingReceiver& r)
    {
        for (const auto& [deleted, key] : r.Kept) ++(deleted ? Deleted : Live)[key];
    }
};

// No record more often deleted than in the intact database, and none live more often.
void ExpectNoRecordMadeUp(const SDelivered& got, const SDelivered& intact);

// Scans a damaged copy of the fixture: within seconds, in little memory, no record made up.
SDelivered ScanDamaged(const SFixture& f, const Blob& db, const std::string& what, Watchdog& watchdog,
                       fuzzdamage::MemoryWatch& memory, const SDelivered& intact)
{
    constexpr size_t kMemoryCap = size_t(200) << 20;
    watchdog.Describe(what);
    memory.Start(what);
    const auto start = std::chrono::steady_clock::now();
    SDelivered got(fuzzapp::ScanDatabase(f.Target, f.Version, db.data(), db.size(), true));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_LT(memory.Peak(), kMemoryCap);
    ExpectNoRecordMadeUp(got, intact);
    return got;
}

void ExpectNoRecordMadeUp(const SDelivered& got, const SDelivered& intact)
{
    for (const auto& [key, n] : got.Deleted) {
        const auto it = intact.Deleted.find(key);
        EXPECT_LE(n, it == intact.Deleted.end() ? 0 : it->second) << "deleted: " << key;
    }
    for (const auto& [key, n] : got.Live) {
        const auto it = intact.Live.find(key);
        EXPECT_LE(n, it == intact.Live.end() ? 0 : it->second) << "live: " << key;
    }
}

}  // namespace

// Every table of every parser's database damaged so that SQL would read its rows millions of
// times, or for ever: the tree check keeps SQL off those tables. Each scan ends within seconds and
// in little memory; what was live comes back live from the table's cells (never as a deleted
// record), and no deleted record is made up.
TEST_F(AppDb, RepeatedChildrenEndQuicklyInLittleMemory)
{
    fuzzdamage::Watchdog watchdog(std::chrono::seconds(300));
    fuzzdamage::MemoryWatch memory(size_t(2) << 30);
    for (const SFixture& f : *Fixtures) {
        const std::vector<uint8_t> original = fuzzfiles::ReadWhole(f.Path);
        const SDelivered intact(fuzzapp::ScanDatabase(f.Target, f.Version, original.data(), original.size(), true));
        const std::vector<uint32_t> roots = dbfile::TableRoots(f.Path);
        ASSERT_FALSE(roots.empty()) << f.Name;
        for (const SRepeat& damage : kRepeats) {
            const std::string what = f.Name + ", " + damage.Name;
            SCOPED_TRACE(what);
            Blob db = original;
            for (uint32_t root : roots) dbfile::RepeatChildren(db, root, damage.Levels, damage.Cycle);
            const SDelivered got = ScanDamaged(f, db, what, watchdog, memory, intact);
            size_t live = 0, back = 0;
            for (const auto& [key, n] : intact.Live) {
                live += static_cast<size_t>(n);
                const auto it = got.Live.find(key);
                if (it != got.Live.end()) back += static_cast<size_t>(std::min(n, it->second));
            }
            EXPECT_EQ(back, live) << "live records back as live";
        }
    }
}

namespace {

void PutBe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// The ways a schema tree is damaged below.
enum class ESchemaDamage { TwoLevels, ThreeLevels, EveryTreeThreeLevels, LeafPastTheFile, TextCutOff, HeaderText };

// Damages db (a copy of the fixture at fixturePath; cutTable names its main table).
void DamageSchema(Blob& db, ESchemaDamage damage, const std::string& fixturePath, const char* cutTable,
                  const std::string& scratch)
{
    switch (damage) {
    case ESchemaDamage::TwoLevels: dbfile::RepeatChildren(db, 1, 2); break;
    case ESchemaDamage::ThreeLevels: dbfile::RepeatChildren(db, 1, 3); break;
    case ESchemaDamage::EveryTreeThreeLevels:
        for (uint32_t root : dbfile::TableRoots(fixturePath)) dbfile::RepeatChildren(db, root, 3);
        dbfile::RepeatChildren(db, 1, 3);
        break;
    case ESchemaDamage::LeafPastTheFile:
        // Page 1's right-most child (a schema leaf) lies past the end of the file.
        if (db[100] != 5) dbfile::RepeatChildren(db, 1, 1);
        PutBe32(db.data() + 108, 0x7FFFFFF0);
        break;
    case ESchemaDamage::HeaderText:
        // "SQLite format 3" becomes "SQLIte format 3": SQLite takes the file for no database.
        db[3] ^= 0x20;
        break;
    case ESchemaDamage::TextCutOff: {
        // The main table's CREATE TABLE text loses its second half: SQLite refuses the schema.
        fuzzfiles::WriteWhole(scratch, db.data(), db.size());
        sqlite3* handle = nullptr;
        ASSERT_EQ(sqlite3_open(scratch.c_str(), &handle), SQLITE_OK);
        const std::string sql = std::string("PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = "
                                            "substr(sql, 1, length(sql) / 2) WHERE name = '") +
                                cutTable + "'";
        EXPECT_EQ(sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_changes(handle), 1);
        sqlite3_close(handle);
        db = fuzzfiles::ReadWhole(scratch);
        break;
    }
    }
}

}  // namespace

// Databases whose schema tree SQL may not read (it repeats pages, reaches past the file), whose
// schema SQLite refuses (a CREATE TABLE text cut off) or that SQLite refuses whole (a byte of the
// header text changed): the schema is read from the raw pages, so
// carving still runs. Each scan ends within seconds and in little memory; the live records come
// back live (all of them while the schema rows are all reachable), no live record comes back as a
// deleted one and no deleted record is made up.
TEST_F(AppDb, DamagedSchemaTreesStillGiveTheirRecords)
{
    fuzzdamage::Watchdog watchdog(std::chrono::seconds(300));
    fuzzdamage::MemoryWatch memory(size_t(2) << 30);
    // The main table of the fixtures whose CREATE TABLE text is cut; every fixture takes the others.
    const std::map<std::string, const char*> mainTables = {
        {"sms", "message"}, {"contacts", "ABPerson"}, {"notes", "ZICCLOUDSYNCINGOBJECT"}};
    struct SDamage {
        const char* Name;
        ESchemaDamage Damage;
        bool AllLive;  // every schema row is still reachable
    };
    const SDamage damages[] = {
        {"schema tree two levels", ESchemaDamage::TwoLevels, true},
        {"schema tree three levels", ESchemaDamage::ThreeLevels, true},
        {"every tree three levels", ESchemaDamage::EveryTreeThreeLevels, true},
        {"schema leaf past the file", ESchemaDamage::LeafPastTheFile, false},
        {"CREATE TABLE text cut off", ESchemaDamage::TextCutOff, false},
        {"header text changed", ESchemaDamage::HeaderText, true},
    };
    size_t cut = 0;
    for (const SFixture& f : *Fixtures) {
        const std::vector<uint8_t> original = fuzzfiles::ReadWhole(f.Path);
        const SDelivered intact(fuzzapp::ScanDatabase(f.Target, f.Version, original.data(), original.size(), true));
        const auto mainTable = mainTables.find(f.Name);
        for (const SDamage& damage : damages) {
            if (damage.Damage == ESchemaDamage::TextCutOff && mainTable == mainTables.end()) continue;
            const std::string what = f.Name + ", " + damage.Name;
            SCOPED_TRACE(what);
            Blob db = original;
            if (damage.Damage == ESchemaDamage::TextCutOff) ++cut;
            DamageSchema(db, damage.Damage, f.Path, mainTable == mainTables.end() ? "" : mainTable->second,
                         Dir->File("cut.db"));
            const SDelivered got = ScanDamaged(f, db, what, watchdog, memory, intact);
            if (damage.AllLive) {
                EXPECT_EQ(got.Live, intact.Live) << "live records back as live";
                EXPECT_EQ(got.Deleted, intact.Deleted) << "deleted records back";
            }
        }
    }
    EXPECT_EQ(cut, mainTables.size());
}

// Every parser's databases with their header text alone damaged (zeroed, random bytes, "SQLite
// format 4", another first byte), which SQLite refuses: each is read as the database it is, every
// record that is live in the intact file comes back live and every deleted one deleted.
TEST_F(AppDb, DamagedHeaderTextAloneGivesTheIntactRecords)
{
    fuzzdamage::Watchdog watchdog(std::chrono::seconds(120));
    fuzzdamage::MemoryWatch memory(size_t(2) << 30);
    for (const SFixture& f : *Fixtures) {
        const std::vector<uint8_t> original = fuzzfiles::ReadWhole(f.Path);
        const SDelivered intact(fuzzapp::ScanDatabase(f.Target, f.Version, original.data(), original.size(), true));
        for (const fuzzdamage::SHeaderTextDamage& damage : fuzzdamage::kHeaderTextDamages) {
            const std::string what = f.Name + ", header text " + damage.Name;
            SCOPED_TRACE(what);
            Blob db = original;
            damage.Apply(db.data());
            const SDelivered got = ScanDamaged(f, db, what, watchdog, memory, intact);
            EXPECT_EQ(got.Live, intact.Live) << "live records back as live";
            EXPECT_EQ(got.Deleted, intact.Deleted) << "deleted records back";
        }
    }
}

// Databases whose schema turns the tables a parser reads into work without end: views standing in
// for the app's tables (an endless recursive query, a cross join of billions of rows). A scan reads
// no view: it ends at once, with whatever the carving pass finds.
TEST(HostileSchemas, ViewsInPlaceOfTablesEndAtOnce)
{
    fuzzfiles::ScratchFolder dir("schemas");
    const std::string endless = "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) ";
    struct SCase {
        const char* Target;
        int Version;
        std::string Sql;
    };
    const SCase cases[] = {
        {"bookmarks", 14,
         "CREATE VIEW bookmarks AS " + endless +
             "SELECT x AS id, 'u' || x AS url, 't' AS title, 0 AS num_children FROM n;"},
        {"bookmarks", 14,
         "CREATE TABLE t(x); WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n LIMIT 2000) "
         "INSERT INTO t SELECT x FROM n;"
         "CREATE VIEW bookmarks AS SELECT a.x AS id, 'u' AS url, 't' AS title, 0 AS num_children "
         "FROM t a, t b, t c, t d;"},
        {"sms", 14,
         "CREATE TABLE handle(ROWID INTEGER PRIMARY KEY, id TEXT, service TEXT);"
         "CREATE VIEW message AS " +
             endless + "SELECT x AS handle_id, x AS date, 0 AS is_from_me, 'hi' AS text FROM n;"},
        {"calls", 14,
         "CREATE VIEW ZCALLRECORD AS " + endless +
             "SELECT 1 AS ZORIGINATED, x AS ZDATE, 1 AS ZDURATION, '5551234' AS ZADDRESS FROM n;"},
        {"calendar", 14,
         "CREATE VIEW CalendarItem AS " + endless +
             "SELECT x AS location_id, x AS start_date, x AS end_date, 's' AS summary, 'd' AS description, "
             "2 AS entity_type FROM n;"},
        {"reminders", 14,
         "CREATE TABLE CalendarItem(ROWID INTEGER PRIMARY KEY, entity_type, calendar_id, summary);"
         "CREATE VIEW Calendar AS " +
             endless + "SELECT x AS ROWID, 't' AS title, 2304 AS flags FROM n;"},
        {"contacts", 14,
         "CREATE VIEW ABMultiValue AS " + endless +
             "SELECT 3 AS property, x AS record_id, '5551234' AS value, x AS UID FROM n;"},
        {"notes", 14,
         "CREATE TABLE ZICCLOUDSYNCINGOBJECT(Z_PK INTEGER PRIMARY KEY, ZNOTEDATA, ZMODIFICATIONDATE1, "
         "ZMARKEDFORDELETION, ZTITLE1, ZSNIPPET);"
         "CREATE VIEW ZICNOTEDATA AS " +
             endless + "SELECT x AS Z_PK, x AS ZNOTE, x'00' AS ZDATA FROM n;"},
    };
    Watchdog watchdog(std::chrono::seconds(60));
    int n = 0;
    for (const SCase& c : cases) {
        const std::string path = dir.File("schema" + std::to_string(n++) + ".db");
        DbBuilder::FromSql(path, c.Sql, {.pageSize = 512}).Close();
        const std::vector<uint8_t> db = fuzzfiles::ReadWhole(path);
        watchdog.Describe(std::string(c.Target) + " case " + std::to_string(n));
        const auto start = std::chrono::steady_clock::now();
        fuzzapp::ScanDatabase(fuzzapp::TargetIndex(c.Target), c.Version, db.data(), db.size());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.Target << " case " << n;
    }
}

// A generated column computes its value when it is read: a few bytes of schema could give every
// row a value of hundreds of megabytes. Such a column is not read; the rows' stored columns still
// reach the parser through the carving pass.
TEST(HostileSchemas, GeneratedColumnsAreNotRead)
{
    fuzzfiles::ScratchFolder dir("generated");
    const std::string path = dir.File("bookmarks.db");
    {
        DbBuilder db = DbBuilder::FromSql(
            path, "CREATE TABLE bookmarks (id INTEGER PRIMARY KEY, title TEXT, num_children INTEGER);",
            {.pageSize = 512});
        for (int i = 0; i < 20; ++i)
            db.Insert("bookmarks", {{"title", "Site " + std::to_string(i)}, {"num_children", 0}});
        // The column is added to the schema text afterwards (a virtual column takes no room in the
        // rows), so that building the file computes none of its values.
        db.Exec("PRAGMA writable_schema = ON;"
                "UPDATE sqlite_master SET sql = 'CREATE TABLE bookmarks (id INTEGER PRIMARY KEY, title TEXT, "
                "num_children INTEGER, url TEXT AS (printf(''%.*c'', 10000000, ''x'')))' WHERE name = 'bookmarks';");
    }
    const std::vector<uint8_t> db = fuzzfiles::ReadWhole(path);
    const fuzzapp::TouchingReceiver r =
        fuzzapp::ScanDatabase(fuzzapp::TargetIndex("bookmarks"), 14, db.data(), db.size());
    EXPECT_LT(r.Bytes, 100000u);
}
