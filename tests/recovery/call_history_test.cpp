// The call-history parser end to end through the scan engine, on both database generations: live
// calls by SQL, deleted calls carved, whole-second and fractional times, names from the contacts,
// the order of the list, and the choice of the database when the backup holds only one of them.

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "CCallHistory.h"
#include "BackupBuilder.h"
#include "CMbdbFileParser.h"
#include "PhoneAppFixtures.h"
#include "WorkFolder.h"
#include "WorkTime.h"

using namespace phonetest;

namespace {

struct Call {
    bool Deleted, Outgoing;
    std::string Phone, Name;
    int64_t Date, Duration;
    bool operator==(const Call&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Call& c)
{
    return os << "{" << (c.Deleted ? "deleted " : "live ") << (c.Outgoing ? "out " : "in ") << c.Phone << " '" << c.Name
              << "' " << c.Date << " " << c.Duration << "}";
}

std::vector<Call> CallsOf(const CScanManager& engine)
{
    std::vector<Call> out;
    for (const SCallLog* c = engine.First<SCallLog>(); c; c = c->Next)
        out.push_back({c->Deleted, c->Outgoing, c->Phone, c->Name, c->Date, c->Duration});
    return out;
}

constexpr int64_t kEpoch = 978307200;  // 2001-01-01 in Unix seconds

class CallHistoryScan : public testing::Test {
protected:
    // Contacts the calls are named from.
    void AddContacts()
    {
        AddressBookDb book(backup.Add(2, kAddressBookPath), "AddressBook-ios9.sql");
        book.AddContact("\xE4\xB8\x89", "\xE5\xBC\xA0", {"+86 100-0012-3456"});  // 张三
        book.AddContact("Lei", "Li", {"186 0000 2222"});
        book.AddContact("Mei", "Han", {}, {"Mei.Han@example.com"});  // an address, no number
        book.Db.Close();
    }
    DbBuilder NewStore() { return DbBuilder::FromSql(backup.Add(3, kCallHistoryPath), kCallHistoryStoreSql); }
    DbBuilder OldStore(const char* schema = "call_history-ios9.sql")
    {
        return DbBuilder::FromSchema(backup.Add(3, kOldCallHistoryPath), schema);
    }
    void Run(int version)
    {
        engine = std::make_unique<CScanManager>(SCANTYPE_CALL, backup.Folder().c_str(), version, &receiver, &backup);
        engine->SetWorkFolder(backup.WorkFolder());
        engine->Run();
    }
    CCallHistory* Parser() const { return dynamic_cast<CCallHistory*>(engine->GetParser(SCANTYPE_CALL)); }

    FakeBackup backup;
    StepReceiver receiver;
    std::unique_ptr<CScanManager> engine;
};

}  // namespace

TEST_F(CallHistoryScan, StoreCallsLiveAndRecoveredWithWholeAndFractionalTimes)
{
    AddContacts();
    DbBuilder db = NewStore();
    const int64_t future = std::time(nullptr) - kEpoch + 86400 * 30;
    // Live: whole-second time (kept as an integer), fractional time, number as a blob.
    InsertStoreCall(db, "+86 100-0012-3456", 600000000.0, 65.0, 1, 1);
    InsertStoreCall(db, "10086", 600000100.75, 12.5, 0, 2);
    InsertStoreCall(db, Blob{'1', '3', '8', '0', '0', '1', '3', '8', '0', '0', '0'}, 600000200.0, 0.0, 0, 3);
    InsertStoreCall(db, "10010", DbValue(), 5.0, 0, 4);  // no time: not a call
    InsertStoreCall(db, "n/a", 600000250.0, 5.0, 0, 5);  // no digit: a call without caller ID
    // FaceTime calls by address keep the address and are named by it.
    InsertStoreCall(db, "mei.han@example.com", 600000260.0, 30.0, 0, 10);
    const int64_t mailGone = InsertStoreCall(db, "otto100@example.com", 600000270.0, 3.0, 1, 11);
    // Deleted: whole second, fractional and outgoing, a copy of a live call with another length,
    // and one dated in the future.
    const int64_t gone1 = InsertStoreCall(db, "139 0000 1111", 600000300.0, 40.0, 0, 6);
    const int64_t gone2 = InsertStoreCall(db, "+86 186 0000 2222", 600000400.5, 7.25, 2, 7);
    const int64_t copy = InsertStoreCall(db, "10000123456", 600000000.0, 99.0, 1, 8);
    const int64_t later = InsertStoreCall(db, "13333333333", static_cast<double>(future), 1.0, 0, 9);
    EXPECT_EQ(db.QueryText("select typeof(ZDATE) from ZCALLRECORD where Z_PK = 1"), "integer");
    EXPECT_EQ(db.QueryText("select typeof(ZDATE) from ZCALLRECORD where Z_PK = 2"), "real");
    db.Delete("ZCALLRECORD", "Z_PK IN (?, ?, ?, ?, ?)", {gone1, gone2, copy, later, mailGone});
    db.Close();

    const TreeSnapshot before = SnapshotTree(backup.Folder());
    Run(12);
    EXPECT_EQ(DescribeTreeDifference(before, SnapshotTree(backup.Folder())), "");

    EXPECT_EQ(CallsOf(*engine), (std::vector<Call>{
                                    {true, true, "18600002222", "Lei Li", kEpoch + 600000400, 7},
                                    {true, false, "13900001111", "", kEpoch + 600000300, 40},
                                    {true, true, "otto100@example.com", "", kEpoch + 600000270, 3},
                                    {false, false, "mei.han@example.com", "Mei Han", kEpoch + 600000260, 30},
                                    {false, false, "", "", kEpoch + 600000250, 5},
                                    {false, false, "13800138000", "", kEpoch + 600000200, 0},
                                    {false, false, "10086", "", kEpoch + 600000100, 12},
                                    {false, true, "10000123456", "\xE5\xBC\xA0\xE4\xB8\x89", kEpoch + 600000000, 65},
                                }));
    ASSERT_NE(Parser(), nullptr);
    EXPECT_TRUE(Parser()->NewLayout);
    EXPECT_TRUE(receiver.Saw(SCANTYPE_CALL, {2, 0, 11 - 5}));
    EXPECT_TRUE(receiver.Saw(SCANTYPE_CALL, {5, 8, 8}));
}

// A deleted call whose number a later cell's bytes cut with a NUL gives no call: its first digits
// are no one's number. One whose number is whole comes back, whatever its last texts hold.
TEST_F(CallHistoryScan, ADeletedCallWhoseNumberANulCutGivesNoCall)
{
    DbBuilder db = NewStore();
    InsertStoreCall(db, "10086", 600000100.0, 12.0, 0, 1);
    const int64_t cut = InsertStoreCall(db, "13912345678", 600000300.0, 40.0, 0, 2);
    const int64_t whole = InsertStoreCall(db, "13787654321", 600000400.0, 7.0, 1, 3);
    db.Delete("ZCALLRECORD", "Z_PK IN (?, ?)", {cut, whole});
    db.Close();
    const int64_t at = dbfile::FindOffset(db.Path(), "13912345678");
    ASSERT_GE(at, 0);
    ASSERT_EQ(dbfile::CountOccurrences(db.Path(), "13912345678"), 1u);
    dbfile::WriteBytes(db.Path(), static_cast<uint64_t>(at) + 3, Blob{0, 0});

    Run(12);
    EXPECT_EQ(CallsOf(*engine), (std::vector<Call>{
                                    {true, true, "13787654321", "", kEpoch + 600000400, 7},
                                    {false, false, "10086", "", kEpoch + 600000100, 12},
                                }));
}

TEST_F(CallHistoryScan, OldTableCallsLiveAndRecovered)
{
    for (const char* schema : {"call_history-ios5.sql", "call_history-ios9.sql"}) {
        SCOPED_TRACE(schema);
        AddContacts();
        DbBuilder db = OldStore(schema);
        InsertOldCall(db, "+86 100-0012-3456", 1500000000, 30, 5);
        InsertOldCall(db, "10086", 1500000100, 0, 4);
        InsertOldCall(db, "10086", 1500000100, 0, 4);  // twice the same call: delivered once
        const int64_t gone = InsertOldCall(db, "186 0000 2222", 1500000200, 61, 5);
        const int64_t early = InsertOldCall(db, "13900001111", 978000000, 10, 4);  // before 2001
        db.Delete("call", "ROWID IN (?, ?)", {gone, early});
        db.Close();

        Run(8);
        EXPECT_EQ(CallsOf(*engine), (std::vector<Call>{
                                        {true, true, "18600002222", "Lei Li", 1500000200, 61},
                                        {false, false, "10086", "", 1500000100, 0},
                                        {false, true, "10000123456", "\xE5\xBC\xA0\xE4\xB8\x89", 1500000000, 30},
                                    }));
        EXPECT_FALSE(Parser()->NewLayout);
    }
}

// A deleted call read out of a free block whose values another write took in part: a later row's
// cell, or zeros. A call whose time, length or direction lie under such bytes gives no call (it
// would show values that are not its own); one whose bytes are taken only from its country code
// on, which a call does not show, comes back whole. The later row is read as the call it is.
TEST_F(CallHistoryScan, ADeletedCallWhoseValuesALaterWriteTookGivesNoCall)
{
    // The call's values: its number (11 bytes), time (4), length (2, none for a length of 0),
    // flags, id, country code.
    constexpr int64_t kTime = 11, kLength = 15, kCountry = 19;
    const Blob later = dbfile::TableLeafCell(9, {DbValue(), "13800000009", 1500000900, 45, 4, -1, DbValue(), "460",
                                                 DbValue(), DbValue(), DbValue(), DbValue(), DbValue(), DbValue()});
    const Call laterCall{true, false, "13800000009", "", 1500000900, 45};
    const Call live1{false, false, "10086", "", 1500000000, 30}, live4{false, true, "10010", "", 1500000500, 20};
    const Call gone{true, true, "13912345678", "", 1500000300, 300};
    const Call before{true, false, "13700000002", "", 1500000200, 200};  // whole unless the later row took it
    struct Case {
        const char* Name;
        int64_t Length;  // of the call
        int64_t At;      // from the first byte of the call's number
        Blob Bytes;
        std::vector<Call> Calls;
    };
    const std::vector<Case> cases{
        {"a later row from the length's second byte", 300, kLength + 1, later, {laterCall, live4, live1}},
        {"a later row from the country code", 300, kCountry, later, {laterCall, gone, live4, live1}},
        // A length of 300 is stored in two bytes, never one of 0.
        {"zeros from the time's second byte", 300, kTime + 1, Blob(7, 0), {before, live4, live1}},
        // A record that stores its length of 0 as a constant stores a direction of 0 so too.
        {"zeros from the time's second byte, no length", 0, kTime + 1, Blob(5, 0), {before, live4, live1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        DbBuilder db = OldStore();
        InsertOldCall(db, "10086", 1500000000, 30, 4);
        // Deleted together, the second call's cell and the first's make one free block.
        const int64_t neighbour = InsertOldCall(db, "13700000002", 1500000200, 200, 4);
        const int64_t deleted = InsertOldCall(db, "13912345678", 1500000300, c.Length, 5);
        InsertOldCall(db, "10010", 1500000500, 20, 5);
        db.Delete("call", "ROWID IN (?, ?)", {neighbour, deleted});
        db.Close();
        ASSERT_EQ(dbfile::CountOccurrences(db.Path(), "13912345678"), 1u);
        const int64_t number = dbfile::FindOffset(db.Path(), "13912345678");
        ASSERT_GT(number, 0);
        const Blob file = dbfile::ReadFile(db.Path());
        // The time and the length as SQLite stored them, then flags 5 and id -1.
        const Blob stored =
            c.Length ? Blob{0x59, 0x68, 0x30, 0x2C, 0x01, 0x2C, 0x05, 0xFF} : Blob{0x59, 0x68, 0x30, 0x2C, 0x05, 0xFF};
        ASSERT_EQ(Blob(file.begin() + number + kTime, file.begin() + number + kTime + ptrdiff_t(stored.size())),
                  stored);
        dbfile::WriteBytes(db.Path(), static_cast<uint64_t>(number + c.At), c.Bytes);

        Run(8);
        EXPECT_EQ(CallsOf(*engine), c.Calls);
    }
}

// A call without caller ID stores no number (NULL or an empty text) and is a call all the same,
// live or deleted. The name the database stores with a call names it where the address book has
// no name for its number.
TEST_F(CallHistoryScan, CallsWithoutCallerIdAndStoredNamesOfBothGenerations)
{
    for (const bool store : {true, false}) {
        SCOPED_TRACE(store ? "store" : "old table");
        AddContacts();
        DbBuilder db = store ? NewStore() : OldStore();
        auto add = [&](const DbValue& number, int64_t date, int64_t length, bool out, const DbValue& name, int n) {
            if (!store) return InsertOldCall(db, number, date, length, out ? 5 : 4, {{"name", name}});
            return InsertStoreCall(db, number, static_cast<double>(date - kEpoch), static_cast<double>(length), out, n,
                                   {{"ZNAME", name}});
        };
        add("10086", 1500000000, 30, false, DbValue(), 1);
        add(DbValue(), 1500000100, 12, false, DbValue(), 2);
        add("", 1500000200, 0, false, DbValue(), 3);
        add("139 0000 7777", 1500000300, 45, true, "Otto Stored", 4);
        add("+86 100-0012-3456", 1500000400, 5, false, "Old Name", 5);  // the address book's name wins
        const int64_t g1 = add(DbValue(), 1500000500, 61, false, DbValue(), 6);
        const int64_t g2 = add("", 1500000600, 3, true, "\xE9\x9A\x90\xE8\x97\x8F", 7);  // 隐藏
        const int64_t g3 = add("139 0000 8888", 1500000700, 9, false, "Ann Stored", 8);
        db.Delete(store ? "ZCALLRECORD" : "call", store ? "Z_PK IN (?, ?, ?)" : "ROWID IN (?, ?, ?)", {g1, g2, g3});
        db.Close();

        Run(store ? 12 : 8);
        EXPECT_EQ(CallsOf(*engine), (std::vector<Call>{
                                        {true, false, "13900008888", "Ann Stored", 1500000700, 9},
                                        {true, true, "", "\xE9\x9A\x90\xE8\x97\x8F", 1500000600, 3},
                                        {true, false, "", "", 1500000500, 61},
                                        {false, false, "10000123456", "\xE5\xBC\xA0\xE4\xB8\x89", 1500000400, 5},
                                        {false, true, "13900007777", "Otto Stored", 1500000300, 45},
                                        {false, false, "", "", 1500000200, 0},
                                        {false, false, "", "", 1500000100, 12},
                                        {false, false, "10086", "", 1500000000, 30},
                                    }));
    }
}

// A deleted call without a number has only its other columns to tell it is a call: it comes back
// only when none of its bytes went to a later write. A call with a number keeps the columns
// before such a write; a stored name the write took part of is not shown.
TEST_F(CallHistoryScan, ADeletedCallWithoutNumberComesBackOnlyWhole)
{
    const Blob later = dbfile::TableLeafCell(9, {DbValue(), "13800000009", 1500000900, 45, 4, -1, DbValue(), "460",
                                                 DbValue(), DbValue(), DbValue(), DbValue(), DbValue(), DbValue()});
    const std::string name = "Zed Quist";
    constexpr int64_t kCountry = 9;  // from the name's first byte
    struct Case {
        const char* Number;  // nullptr: NULL
        int64_t At;          // where the later row's cell is written, from the name's first byte; -1: nowhere
        std::vector<Call> Calls;
    };
    const std::vector<Case> cases{
        {"13912345678", -1, {{true, true, "13912345678", "Zed Quist", 1500000300, 300}}},
        {nullptr, -1, {{true, true, "", "Zed Quist", 1500000300, 300}}},
        {"13912345678", kCountry, {{true, true, "13912345678", "Zed Quist", 1500000300, 300}}},
        {nullptr, kCountry, {}},
        {"13912345678", 2, {{true, true, "13912345678", "", 1500000300, 300}}},
        {nullptr, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.Number ? c.Number : "NULL") << " at " << c.At);
        DbBuilder db = OldStore();
        InsertOldCall(db, "10086", 1500000000, 30, 4);
        // Deleted together, the second call's cell and the first's make one free block.
        const int64_t neighbour = InsertOldCall(db, "13700000002", 1500000200, 200, 4);
        const int64_t deleted =
            InsertOldCall(db, c.Number ? DbValue(c.Number) : DbValue(), 1500000300, 300, 5, {{"name", name}});
        InsertOldCall(db, "10010", 1500000500, 20, 5);
        db.Delete("call", "ROWID IN (?, ?)", {neighbour, deleted});
        db.Close();
        ASSERT_EQ(dbfile::CountOccurrences(db.Path(), name), 1u);
        const int64_t at = dbfile::FindOffset(db.Path(), name);
        ASSERT_GT(at, 0);
        if (c.At >= 0) dbfile::WriteBytes(db.Path(), static_cast<uint64_t>(at + c.At), later);

        Run(8);
        std::vector<Call> got;
        for (const Call& call : CallsOf(*engine))
            if (call.Date == 1500000300) got.push_back(call);
        EXPECT_EQ(got, c.Calls);
    }
}

TEST_F(CallHistoryScan, GenerationByVersionElseTheOneInTheBackup)
{
    struct Case {
        bool HasNew, HasOld;
        int Version;
        bool ReadsNew;
    } cases[] = {
        {true, true, 9, true},    {true, true, 8, false},  // both there: the version decides
        {false, true, 12, false}, {true, false, 8, true},  // only one there: that one
        {false, false, 12, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.HasNew << c.HasOld << " v" << c.Version);
        backup.Names.clear();
        if (c.HasNew) {
            DbBuilder db = NewStore();
            InsertStoreCall(db, "111 1111 1111", 600000000.0, 1.0, 0, 1);
            db.Close();
        }
        if (c.HasOld) {
            DbBuilder db = OldStore();
            InsertOldCall(db, "222 2222 2222", 1500000000, 1, 4);
            db.Close();
        }
        Run(c.Version);
        EXPECT_EQ(Parser()->NewLayout, c.ReadsNew);
        const std::vector<Call> calls = CallsOf(*engine);
        if (!c.HasNew && !c.HasOld) {
            EXPECT_TRUE(calls.empty());
            EXPECT_TRUE(receiver.Saw(SCANTYPE_CALL, {2, 1000, 1000}));
            EXPECT_FALSE(Parser()->Parse());
        } else {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].Phone, c.ReadsNew ? "11111111111" : "22222222222");
        }
    }
}

TEST_F(CallHistoryScan, DeliveryOrderDeletedFirstNewestFirst)
{
    CScanManager owner(SCANTYPE_CALL, backup.Folder().c_str(), 9, &receiver, &backup);
    auto* contact = new SContact;
    contact->Phone = "300";
    contact->Name = "Three";
    owner.Records<SContact>().AddTail(contact);
    CCallHistory parser(owner.ParserContext(SCANTYPE_CALL), owner);
    auto call = [](bool deleted, int64_t date, const char* phone = "300", int64_t duration = 1) {
        SCallItem c;
        c.Deleted = deleted;
        c.Date = date;
        c.Phone = phone;
        c.Duration = duration;
        return c;
    };
    for (const SCallItem& c : {call(false, 300), call(false, 100), call(false, 200), call(true, 250), call(true, 50),
                               call(false, 200), call(true, 300), call(true, 250, "301")})
        parser.Deliver(c);
    std::vector<std::pair<bool, int64_t>> got;
    for (const SCallLog* c = owner.First<SCallLog>(); c; c = c->Next) got.emplace_back(c->Deleted, c->Date);
    // The second live call at 200 and the deleted call equal to the live one at 300 (the deleted
    // flag is not compared) are not delivered again; a new call goes in front of its equals in time.
    EXPECT_EQ(got, (std::vector<std::pair<bool, int64_t>>{
                       {true, 250}, {true, 250}, {true, 50}, {false, 300}, {false, 200}, {false, 100}}));
    EXPECT_EQ(owner.First<SCallLog>()->Phone, "301");
    EXPECT_EQ(owner.First<SCallLog>()->Name, "");
    EXPECT_EQ(owner.Records<SCallLog>().GetAt(3)->Name, "Three");
}

TEST_F(CallHistoryScan, DamagedDatabasesGiveFewerResultsNeverACrash)
{
    // Real databases with every byte after the file header scrambled, cut short, or not databases
    // at all: the scan ends and whatever it reports is well formed.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<uint8_t>(seed >> 16);
    };
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        AddContacts();
        {
            DbBuilder db = NewStore();
            for (int i = 0; i < 40; ++i)
                InsertStoreCall(db, "139 0000 " + std::to_string(1000 + i), 600000000.5 + i, 3.0, i & 1, i);
            db.Delete("ZCALLRECORD", "Z_PK % 3 = 0");
            db.Close();
        }
        for (const char* device : {kAddressBookPath, kCallHistoryPath}) {
            const std::string path = backup.Add(device == kAddressBookPath ? 2 : 3, device);
            Blob bytes = dbfile::ReadFile(path);
            if (round == 4) {
                bytes.resize(bytes.size() / 2 + 37);
            } else if (round == 5) {
                bytes.assign(3000, 0xFF);
            } else {
                for (size_t i = 100; i < bytes.size(); ++i)
                    if (next() % (round + 2) == 0) bytes[i] = next();
            }
            std::filesystem::resize_file(path, 0);
            dbfile::WriteBytes(path, 0, bytes);
        }
        Run(12);
        for (const SContact* c = engine->First<SContact>(); c; c = c->Next)
            EXPECT_EQ(c->Phone.find_first_not_of("0123456789"), std::string::npos);
        for (const SCallLog* c = engine->First<SCallLog>(); c; c = c->Next)
            EXPECT_EQ(c->Phone.find_first_not_of("0123456789"), std::string::npos);
    }
}

TEST_F(CallHistoryScan, ExtremeTimesNeitherWrapNorBreakTheScan)
{
    DbBuilder db = NewStore();
    InsertStoreCall(db, "100", static_cast<long long>(INT64_MAX), 1.0, 0, 1);
    InsertStoreCall(db, "200", 1e300, -1e300, 0, 2);
    const int64_t gone = InsertStoreCall(db, "300", static_cast<long long>(INT64_MAX - 5), 1.0, 0, 3);
    db.Delete("ZCALLRECORD", "Z_PK = ?", {gone});
    db.Close();
    Run(12);
    // Live rows keep what they hold (a time past the end of the range stays the largest one); the
    // deleted row fails the date window.
    EXPECT_EQ(CallsOf(*engine), (std::vector<Call>{
                                    {false, false, "100", "", INT64_MAX, 1},
                                    {false, false, "200", "", INT64_MIN, INT64_MIN},
                                }));
}

TEST(PhoneAppsThroughTheManifest, ContactsPhotosAndCallsOfBothManifestGenerations)
{
    for (int ios : {8, 14}) {
        SCOPED_TRACE(ios);
        carvetest::TempDir dir;
        AddressBookDb book(dir.File("AddressBook.sqlitedb"), "AddressBook-ios9.sql");
        const int64_t zhang = book.AddContact("\xE4\xB8\x89", "\xE5\xBC\xA0", {"+86 100-0012-3456"});  // 张三
        book.DeletePerson(book.AddContact("Wu", "Wang", {"138 0013 8000"}));
        book.Db.Close();
        DbBuilder images = DbBuilder::FromSchema(dir.File("AddressBookImages.sqlitedb"), "AddressBookImages-ios9.sql");
        images.Insert("ABFullSizeImage", {{"record_id", zhang}, {"data", Blob{0xFF, 0xD8, 0xFF, 0xD9}}});
        images.Close();
        const bool newStore = ios >= 9;
        DbBuilder calls = newStore ? DbBuilder::FromSql(dir.File("calls"), kCallHistoryStoreSql)
                                   : DbBuilder::FromSchema(dir.File("calls"), "call_history-ios5.sql");
        if (newStore) {
            InsertStoreCall(calls, "10000123456", 600000000.0, 10.0, 1, 1);
            calls.Delete("ZCALLRECORD", "Z_PK = ?", {InsertStoreCall(calls, "13800138000", 600000100.0, 20.0, 0, 2)});
        } else {
            InsertOldCall(calls, "10000123456", 1578307200, 10, 5);
            calls.Delete("call", "ROWID = ?", {InsertOldCall(calls, "13800138000", 1578307300, 20, 4)});
        }
        calls.Close();

        BackupBuilder backup(ios);
        ASSERT_NE(backup.AddDeviceFileFrom(kAddressBookPath, dir.File("AddressBook.sqlitedb")), "");
        ASSERT_NE(backup.AddDeviceFileFrom(kAddressBookImagesPath, dir.File("AddressBookImages.sqlitedb")), "");
        ASSERT_NE(backup.AddDeviceFileFrom(newStore ? kCallHistoryPath : kOldCallHistoryPath, dir.File("calls")), "");
        ASSERT_TRUE(backup.Write()) << backup.LastError();
        CMbdbFileParser manifest;
        ASSERT_TRUE(manifest.LoadManifest(backup.ManifestPath().c_str(), backup.Folder().c_str(), ios));

        const TreeSnapshot before = SnapshotTree(backup.Folder());
        StepReceiver receiver;
        CScanManager engine(SCANTYPE_CALL | SCANTYPE_CONTACT, backup.Folder().c_str(), ios, &receiver, &manifest);
        engine.SetWorkFolder(dir.File("work"));
        engine.Run();
        EXPECT_EQ(DescribeTreeDifference(before, SnapshotTree(backup.Folder())), "");

        std::vector<std::tuple<bool, std::string, std::string>> contacts;
        for (const SContact* c = engine.First<SContact>(); c; c = c->Next)
            contacts.emplace_back(c->Deleted, c->Phone, c->Name);
        EXPECT_EQ(contacts, (std::vector<std::tuple<bool, std::string, std::string>>{
                                {true, "13800138000", "Wu Wang"}, {false, "10000123456", "\xE5\xBC\xA0\xE4\xB8\x89"}}));
        const std::string photo = engine.Records<SContact>().Tail->ImagePath;
        EXPECT_EQ(photo,
                  BackupWorkFolder(dir.File("work"), backup.Folder()) + "contact/" + std::to_string(zhang) + ".jpg");
        EXPECT_TRUE(std::filesystem::is_regular_file(photo));

        std::vector<Call> got = CallsOf(engine);
        EXPECT_EQ(got, (std::vector<Call>{{true, false, "13800138000", "Wu Wang", 1578307300, 20},
                                          {false, true, "10000123456", "\xE5\xBC\xA0\xE4\xB8\x89", 1578307200, 10}}));
    }
}

TEST_F(CallHistoryScan, ManyCallsDeliverInTime)
{
    // Delivery puts each call at its place without walking the whole list for it: a store of many
    // calls (a damaged or forged one may carve as many) is delivered in O(n log n), in order.
    constexpr int kCalls = 60000;
    DbBuilder db = NewStore();
    db.Exec("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n LIMIT " + std::to_string(kCalls) +
            ") INSERT INTO ZCALLRECORD (Z_ENT, Z_OPT, ZORIGINATED, ZDATE, ZDURATION, ZADDRESS) "
            "SELECT 2, 1, x % 2, 600000000 + (x * 7919) % 100000, x % 60, '1380013' || (x % 10000) FROM n");
    db.Close();
    const work_time::Meter work;
    Run(9);
    EXPECT_LT(work.Seconds(), work_time::Meter::Bound(10));
    const std::vector<Call> calls = CallsOf(*engine);
    ASSERT_EQ(calls.size(), static_cast<size_t>(kCalls));
    for (size_t i = 1; i < calls.size(); ++i) ASSERT_GE(calls[i - 1].Date, calls[i].Date) << i;
}
