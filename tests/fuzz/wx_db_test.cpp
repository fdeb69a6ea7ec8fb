// The WeChat-database fuzzer's entry point over small accounts, intact and damaged: every database
// of the account (MM.sqlite, WCDB_Contact.sqlite, fts_message.db, message_1.sqlite,
// message_2.sqlite) damaged in turn. Each scan must
// end in time without a crash or a read outside its buffers (this suite runs under
// AddressSanitizer and UBSan in the sanitizer build); the damage is drawn from fixed seeds.
//
// With IOSR_FUZZ_SEEDS=DIR set, the intact accounts are also written into DIR/wxdb as
// wx_db_fuzzer inputs.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>

#include "Damage.h"
#include "WxDbFixtures.h"

namespace {

class WxDb : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Dir = new fuzzfiles::ScratchFolder("wxdb-fixtures");
        Inputs = new std::vector<std::pair<std::string, std::string>>(wxdbfixtures::MakeAll(Dir->Path));
    }
    static void TearDownTestSuite()
    {
        delete Inputs;
        delete Dir;
    }
    static fuzzfiles::ScratchFolder* Dir;
    static std::vector<std::pair<std::string, std::string>>* Inputs;
};
fuzzfiles::ScratchFolder* WxDb::Dir = nullptr;
std::vector<std::pair<std::string, std::string>>* WxDb::Inputs = nullptr;

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

}  // namespace

// The accounts reach both parsers: contacts, conversations, live and deleted messages.
TEST_F(WxDb, IntactAccountsDeliver)
{
    const char* seeds = std::getenv("IOSR_FUZZ_SEEDS");
    for (const auto& [name, input] : *Inputs) {
        SCOPED_TRACE(name);
        const fuzzwx::TouchingReceiver r = fuzzwx::ScanAccount(Bytes(input), input.size());
        EXPECT_GE(r.Contacts, 3u);
        // Bob's, Carol's (in message_1), the room's, Dave's (dropped) and Erin's (dropped from
        // message_2).
        EXPECT_GE(r.Conversations, 5u);
        EXPECT_GT(r.LiveMessages, 0u);
        EXPECT_GT(r.Messages, r.LiveMessages);  // deleted messages came back too
        if (seeds) {
            std::filesystem::create_directories(std::string(seeds) + "/wxdb");
            fuzzfiles::WriteWhole(std::string(seeds) + "/wxdb/" + name, Bytes(input), input.size());
        }
    }
}

// The conversation on a leaf filled up to its cell pointers gives back its last message, whose
// lead the pointers of later messages took.
TEST_F(WxDb, IntactLeafUnderCellPointersGivesItsLastMessage)
{
    fuzzfiles::ScratchFolder scratch("wxdb-pointers");
    const std::string input = wxdbfixtures::MakePointersAccount(scratch.Path);
    const fuzzwx::TouchingReceiver r = fuzzwx::ScanAccount(Bytes(input), input.size(), true);
    bool found = false;
    for (const auto& [deleted, key] : r.Kept)
        found = found || (deleted && key.rfind("message behind the pointers", 0) == 0);
    EXPECT_TRUE(found);
    if (const char* seeds = std::getenv("IOSR_FUZZ_SEEDS")) {
        std::filesystem::create_directories(std::string(seeds) + "/wxdb");
        fuzzfiles::WriteWhole(std::string(seeds) + "/wxdb/cell-pointers", Bytes(input), input.size());
    }
}

// Each database of the account damaged in turn, by every kind of damage.
TEST_F(WxDb, DamagedDatabasesEndWithoutFaults)
{
    constexpr int kRounds = 16;  // damaged copies per database
    fuzzdamage::Watchdog watchdog(std::chrono::seconds(120));
    uint32_t seed = 20250301;
    for (const auto& [name, input] : *Inputs) {
        const uint8_t* bytes[fuzzwx::kDatabaseCount];
        size_t sizes[fuzzwx::kDatabaseCount];
        fuzzwx::Split(Bytes(input), input.size(), bytes, sizes);
        for (size_t target = 0; target < fuzzwx::kDatabaseCount; ++target) {
            std::mt19937 rng(seed += 7919);
            for (int round = 0; round < kRounds; ++round) {
                std::string databases[fuzzwx::kDatabaseCount];
                for (size_t i = 0; i < fuzzwx::kDatabaseCount; ++i)
                    databases[i].assign(reinterpret_cast<const char*>(bytes[i]), sizes[i]);
                const std::vector<uint8_t> damaged =
                    fuzzdamage::Damage(std::vector<uint8_t>(bytes[target], bytes[target] + sizes[target]),
                                       round % fuzzdamage::kDamageKinds, rng);
                databases[target].assign(damaged.begin(), damaged.end());
                const std::string what =
                    name + " " + fuzzwx::kDatabases[target].Name + " round " + std::to_string(round);
                watchdog.Describe(what);
                const std::string damagedInput = fuzzwx::Join(databases);
                const auto start = std::chrono::steady_clock::now();
                fuzzwx::ScanAccount(Bytes(damagedInput), damagedInput.size());
                EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << what;
            }
        }
    }
}

// Every table of the account's databases (one database at a time, then all three) damaged so
// that SQL would read its rows millions of times, or for ever: each scan ends within seconds and
// in little memory, every message and contact that is live in the intact account comes back live
// (read from the tables' cells), and none comes back as deleted.
TEST_F(WxDb, RepeatedChildrenEndQuicklyInLittleMemory)
{
    constexpr size_t kMemoryCap = size_t(200) << 20;
    fuzzdamage::Watchdog watchdog(std::chrono::seconds(300));
    fuzzdamage::MemoryWatch memory(size_t(2) << 30);
    fuzzfiles::ScratchFolder scratch("wxdb-repeat");
    auto counts = [](const fuzzwx::TouchingReceiver& r) {
        std::map<std::string, int> live, deleted;
        for (const auto& [isDeleted, key] : r.Kept) ++(isDeleted ? deleted : live)[key];
        return std::make_pair(live, deleted);
    };
    for (const auto& [name, input] : *Inputs) {
        const auto [intactLive, intactDeleted] = counts(fuzzwx::ScanAccount(Bytes(input), input.size(), true));
        const uint8_t* bytes[fuzzwx::kDatabaseCount];
        size_t sizes[fuzzwx::kDatabaseCount];
        fuzzwx::Split(Bytes(input), input.size(), bytes, sizes);
        for (size_t target = 0; target <= fuzzwx::kDatabaseCount; ++target) {  // kDatabaseCount: all three
            for (int levels : {3, 4}) {
                std::string databases[fuzzwx::kDatabaseCount];
                for (size_t i = 0; i < fuzzwx::kDatabaseCount; ++i) {
                    Blob db(bytes[i], bytes[i] + sizes[i]);
                    if (target == i || target == fuzzwx::kDatabaseCount) {
                        const std::string path = scratch.File("db");
                        fuzzfiles::WriteWhole(path, db.data(), db.size());
                        for (uint32_t root : dbfile::TableRoots(path)) dbfile::RepeatChildren(db, root, levels);
                    }
                    databases[i].assign(db.begin(), db.end());
                }
                const std::string what = name + " " +
                                         (target < fuzzwx::kDatabaseCount ? fuzzwx::kDatabases[target].Name : "all") +
                                         " " + std::to_string(levels) + " levels";
                SCOPED_TRACE(what);
                const std::string damaged = fuzzwx::Join(databases);
                watchdog.Describe(what);
                memory.Start(what);
                const auto start = std::chrono::steady_clock::now();
                const auto [live, deleted] = counts(fuzzwx::ScanAccount(Bytes(damaged), damaged.size(), true));
                EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
                EXPECT_LT(memory.Peak(), kMemoryCap);
                for (const auto& [key, n] : deleted) {
                    const auto it = intactDeleted.find(key);
                    EXPECT_LE(n, it == intactDeleted.end() ? 0 : it->second) << "deleted: " << key;
                }
                size_t back = 0, all = 0;
                for (const auto& [key, n] : intactLive) {
                    all += static_cast<size_t>(n);
                    const auto it = live.find(key);
                    if (it != live.end()) back += static_cast<size_t>(std::min(n, it->second));
                }
                EXPECT_EQ(back, all) << "live records back as live";
            }
        }
    }
}

// Each database of the account (then all of them) with its header text alone damaged (one byte
// changed, zeroed, random bytes, "SQLite format 4"), which SQLite refuses whole: each is read as
// the database it is, every message and contact that is live in the intact account comes back live
// and every deleted one deleted.
TEST_F(WxDb, DamagedHeaderTextGivesLiveRecordsAsLive)
{
    for (const auto& [name, input] : *Inputs) {
        const fuzzwx::TouchingReceiver intact = fuzzwx::ScanAccount(Bytes(input), input.size(), true);
        std::map<std::pair<bool, std::string>, int> want;
        for (const auto& kept : intact.Kept) ++want[kept];
        const uint8_t* bytes[fuzzwx::kDatabaseCount];
        size_t sizes[fuzzwx::kDatabaseCount];
        fuzzwx::Split(Bytes(input), input.size(), bytes, sizes);
        for (const fuzzdamage::SHeaderTextDamage& damage : fuzzdamage::kHeaderTextDamages) {
            for (size_t target = 0; target <= fuzzwx::kDatabaseCount; ++target) {  // kDatabaseCount: all of them
                std::string databases[fuzzwx::kDatabaseCount];
                for (size_t i = 0; i < fuzzwx::kDatabaseCount; ++i) {
                    databases[i].assign(reinterpret_cast<const char*>(bytes[i]), sizes[i]);
                    if ((target == i || target == fuzzwx::kDatabaseCount) && databases[i].size() >= 100)
                        damage.Apply(reinterpret_cast<uint8_t*>(databases[i].data()));
                }
                SCOPED_TRACE(name + " " + (target < fuzzwx::kDatabaseCount ? fuzzwx::kDatabases[target].Name : "all") +
                             ", header text " + damage.Name);
                const std::string damaged = fuzzwx::Join(databases);
                const fuzzwx::TouchingReceiver got = fuzzwx::ScanAccount(Bytes(damaged), damaged.size(), true);
                std::map<std::pair<bool, std::string>, int> have;
                for (const auto& kept : got.Kept) ++have[kept];
                for (const auto& [record, n] : want)
                    EXPECT_EQ(have[record], n) << (record.first ? "deleted " : "live ") << record.second;
                for (const auto& [record, n] : have)
                    if (!want.count(record))
                        ADD_FAILURE() << "made up: " << (record.first ? "deleted " : "live ") << record.second;
            }
        }
    }
}

// Each database of the account with its header damaged past its text (the text zeroed and a
// payload fraction changed), which neither SQL nor a read of the schema from the pages takes: every
// live message still comes back live, from the table leaves off the free list, none comes back
// deleted and none is made up. (A contact may change: the live rows of the contact tables of a
// file without a schema are not known.)
TEST_F(WxDb, DamagedHeaderWithoutSchemaGivesNoLiveMessageAsDeleted)
{
    using SRecord = std::pair<bool, std::string>;  // deleted, key
    for (const auto& [name, input] : *Inputs) {
        const fuzzwx::TouchingReceiver intact = fuzzwx::ScanAccount(Bytes(input), input.size(), true);
        std::map<SRecord, int> want;
        for (const SRecord& kept : intact.Kept) ++want[kept];
        const uint8_t* bytes[fuzzwx::kDatabaseCount];
        size_t sizes[fuzzwx::kDatabaseCount];
        fuzzwx::Split(Bytes(input), input.size(), bytes, sizes);
        for (size_t target = 0; target < fuzzwx::kDatabaseCount; ++target) {
            std::string databases[fuzzwx::kDatabaseCount];
            for (size_t i = 0; i < fuzzwx::kDatabaseCount; ++i)
                databases[i].assign(reinterpret_cast<const char*>(bytes[i]), sizes[i]);
            if (databases[target].size() < 100) continue;
            std::fill(databases[target].begin(), databases[target].begin() + 16, '\0');
            databases[target][21] = 0;
            SCOPED_TRACE(name + " " + fuzzwx::kDatabases[target].Name);
            const std::string damaged = fuzzwx::Join(databases);
            const fuzzwx::TouchingReceiver got = fuzzwx::ScanAccount(Bytes(damaged), damaged.size(), true);
            std::map<SRecord, int> have;
            for (const SRecord& kept : got.Kept)
                if (kept.second.rfind("message", 0) == 0) ++have[kept];
            for (const auto& [record, n] : want) {
                if (record.second.rfind("message", 0) != 0) continue;
                if (record.first) EXPECT_LE(have[record], n) << "deleted " << record.second;
                else EXPECT_EQ(have[record], n) << "live " << record.second;
            }
            for (const auto& [record, n] : have)
                if (!want.count(record))
                    ADD_FAILURE() << "made up: " << (record.first ? "deleted " : "live ") << record.second;
        }
    }
}
