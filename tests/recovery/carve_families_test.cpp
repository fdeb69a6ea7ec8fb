// What every carving family shares, checked over the table of families (recovery/CarveFamilies.h
// and the messenger's): each family's table built with SQLite from the schema its app writes, rows
// deleted, and the family's own passes run on the file (SCarveFamily::ParserPasses, or the parser's
// whole parse where the family has none). A row as the app writes it comes back; the same row with
// a text or blob in a column the app fills with numbers comes back from none of them. (Two header
// bytes of a free block read as one long serial type put the columns behind it on other bytes:
// such a reading holds texts where numbers belong.)

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>

#include "CAddressBook.h"
#include "recovery/CarveFamilies.h"
#include "CarveTestUtil.h"
#include "NoteBodies.h"
#include "NoteStoreRows.h"
#include "PhoneAppFixtures.h"
#include "PhoneSchemas.h"
#include "SmsFixtures.h"
#include "wechat/WxCarveFamilies.h"
#include "WxFixtures.h"

using carvetest::TempDir;
using carvetest::Uuid;

namespace {

// A family's table in one schema: how the file is made and how a row of the table is written.
struct SFamilyCase {
    const char* Name;  // the family's name and table, as the table of families lists them
    const char* Table;
    const char* Label;  // names the case (its schema)
    // The database with what the rows refer to (live rows of other tables).
    std::function<DbBuilder(const std::string& path)> Create;
    // Row n of the table as the app writes it, with other's values over its own; its row id.
    std::function<int64_t(DbBuilder& db, int n, const DbRow& other)> Insert;
    // Columns the app fills with numbers, each to hold a text or blob in a row of its own (none:
    // the table has none but its row id).
    std::vector<const char*> NumberColumns;
    // Whether the family's passes give back a freed row of the table at all (the pass every scan
    // runs over the message joins takes a join only from a cell: a freed one is read only where a
    // deleted message asks for its chat).
    bool FreedRowsComeBack = true;
};

void PrintTo(const SFamilyCase& c, std::ostream* os) { *os << c.Name << " of " << c.Table << " (" << c.Label << ")"; }

// Values read askew where a number belongs: short texts and blobs whose bytes look like serial
// types and varints.
const DbValue kAskew[] = {"d la", Blob{0x84, 0x00, 0x06, 0x04}, "happ", Blob{0x01, 0x09}};

constexpr int64_t kEpoch = 978307200;  // 2001-01-01 in Unix seconds

std::function<DbBuilder(const std::string&)> FromSchema(const char* schema)
{
    return [schema](const std::string& path) { return DbBuilder::FromSchema(path, schema); };
}

// A calendar database with a calendar (flags 0) and a reminders list (flags 2304).
DbBuilder CalendarDb(const std::string& path)
{
    DbBuilder db = DbBuilder::FromSchema(path, "Calendar-ios9.sql");
    db.Insert("Calendar", {{"store_id", 1}, {"title", "Home"}, {"flags", 0}, {"UUID", Uuid(90001)}});
    db.Insert("Calendar", {{"store_id", 1}, {"title", "Work"}, {"flags", 2304}, {"UUID", Uuid(90002)}});
    return db;
}

// Item n of the calendar's items: an event (entity type 2) of calendar 1, a reminder (3) of list 2.
int64_t InsertItem(DbBuilder& db, int entityType, int n, const DbRow& other)
{
    const bool event = entityType == 2;
    DbRow row = {{"summary", (event ? "Event " : "Reminder ") + std::to_string(n)},
                 {"description", "notes " + std::to_string(n)},
                 {"start_date", event ? DbValue(700000000.0 + 100 * n) : DbValue()},
                 {"start_tz", "Europe/Berlin"},
                 {"end_date", event ? DbValue(700003600.0 + 100 * n) : DbValue()},
                 {"all_day", 0},
                 {"calendar_id", event ? 1 : 2},
                 {"entity_type", entityType},
                 {"priority", 0},
                 {"UUID", Uuid(n)}};
    return db.Insert("CalendarItem", WithValues(row, other));
}

// An address book with one live person (row id 1) whose numbers the value rows are.
DbBuilder AddressBook(const std::string& path)
{
    phonetest::AddressBookDb book(path, "AddressBook-ios9.sql");
    book.AddContact("Live", "Person", {"138 0000 1111"});
    return std::move(book.Db);
}

// A message database of the handle layout with one live handle (row id 1).
DbBuilder Messages(const std::string& path)
{
    DbBuilder db = DbBuilder::FromSchema(path, "sms-ios13.sql");
    smstest::InsertHandle(db, "+15550600001");
    return db;
}

// A note store with its folder (primary key 1).
std::function<DbBuilder(const std::string&)> NoteStore(const char* schema)
{
    return [schema](const std::string& path) {
        DbBuilder db = DbBuilder::FromSchema(path, schema);
        notestore::AddFolder(db, "Notes");
        return db;
    };
}

int64_t InsertStoreNote(DbBuilder& db, int n, const DbRow& other)
{
    const std::string title = "Note " + std::to_string(n);
    return notestore::AddNote(
        db, {.Title = title, .Snippet = "kept", .Text = title + "\nkept", .Modified = 400000000.0 + n, .Other = other});
}

// Row n of a Core Data table of that entity: its key, then columns, with other's values over them.
int64_t InsertCoreData(DbBuilder& db, const char* table, int n, int entity, const DbRow& columns, const DbRow& other)
{
    DbRow row = {{"Z_PK", 1000 + n}, {"Z_ENT", entity}, {"Z_OPT", 1}};
    row.insert(row.end(), columns.begin(), columns.end());
    return db.Insert(table, WithValues(row, other));
}

const std::vector<SFamilyCase>& FamilyCases()
{
    static const std::vector<SFamilyCase> cases = {
        {"bookmarks",
         "bookmarks",
         "ios9",
         FromSchema("Bookmarks-ios9.sql"),
         [](DbBuilder& db, int n, const DbRow& other) {
             return db.Insert("bookmarks", WithValues({{"parent", 1},
                                                       {"type", 0},
                                                       {"title", "Bookmark " + std::to_string(n)},
                                                       {"url", "https://" + std::to_string(n) + ".example/"},
                                                       {"num_children", 0},
                                                       {"order_index", n},
                                                       {"external_uuid", Uuid(n)}},
                                                      other));
         },
         {"deletable", "hidden_ancestor_count", "order_index", "last_modified", "dav_generation", "syncable"}},
        {"calendar",
         "CalendarItem",
         "ios9",
         CalendarDb,
         [](DbBuilder& db, int n, const DbRow& other) { return InsertItem(db, 2, n, other); },
         {"all_day", "orig_item_id", "status", "last_modified", "due_date", "display_order", "phantom_master"}},
        {"calendar",
         "Event",
         "oldest",
         [](const std::string& path) { return DbBuilder::FromSql(path, kOldestEventSql); },
         [](DbBuilder& db, int n, const DbRow& other) {
             return db.Insert("Event", WithValues({{"summary", "Event " + std::to_string(n)},
                                                   {"location", "Room " + std::to_string(n)},
                                                   {"description", "notes"},
                                                   {"start_date", 300000000.0 + 100 * n},
                                                   {"end_date", 300001800.0 + 100 * n},
                                                   {"all_day", 0},
                                                   {"calendar_id", 1},
                                                   {"unique_identifier", Uuid(n)}},
                                                  other));
         },
         {"start_date", "end_date", "all_day", "calendar_id", "status"}},
        {"calls",
         "call",
         "ios9",
         FromSchema("call_history-ios9.sql"),
         [](DbBuilder& db, int n, const DbRow& other) {
             return phonetest::InsertOldCall(db, "1390000" + std::to_string(1000 + n), 1500000000 + 100 * n, 30, 4,
                                             other);
         },
         {"read", "assisted", "answered"}},
        {"calls",
         "ZCALLRECORD",
         "store",
         [](const std::string& path) { return DbBuilder::FromSql(path, kCallHistoryStoreSql); },
         [](DbBuilder& db, int n, const DbRow& other) {
             return phonetest::InsertStoreCall(db, "1390000" + std::to_string(1000 + n),
                                               static_cast<double>(1500000000 + 100 * n - kEpoch), 30.0, 0, n, other);
         },
         {"ZDISCONNECTED_CAUSE", "ZNUMBER_AVAILABILITY", "ZCALLTYPE", "ZREAD"}},
        {"chats",
         "chat",
         "ios13",
         Messages,
         [](DbBuilder& db, int n, const DbRow& other) {
             const std::string id = "+1555070" + std::to_string(1000 + n);
             return db.Insert("chat", WithValues({{"guid", "SMS;-;" + id},
                                                  {"style", 45},
                                                  {"state", 3},
                                                  {"account_id", Uuid(n)},
                                                  {"chat_identifier", id},
                                                  {"service_name", "SMS"},
                                                  {"account_login", "E:owner@example.com"},
                                                  {"is_archived", 0},
                                                  {"display_name", ""}},
                                                 other));
         },
         {"style"}},
        {"chats",
         "chat_handle_join",
         "ios13",
         Messages,
         [](DbBuilder& db, int n, const DbRow& other) {
             return db.Insert("chat_handle_join", WithValues({{"chat_id", 100 + n}, {"handle_id", 200 + n}}, other));
         },
         // (Not the chat id: the first column's serial type lies under the free block's header, and
         // its value reads as whatever number its bytes make.)
         {"handle_id"}},
        {"chats",
         "chat_message_join",
         "ios13",
         Messages,
         [](DbBuilder& db, int n, const DbRow& other) {
             return db.Insert("chat_message_join", WithValues({{"chat_id", 100 + n},
                                                               {"message_id", 300 + n},
                                                               {"message_date", (600000000LL + n) * 1000000000LL}},
                                                              other));
         },
         {"chat_id", "message_id"},
         false},
        {"contacts",
         "ABMultiValue",
         "ios9",
         AddressBook,
         [](DbBuilder& db, int n, const DbRow& other) {
             return db.Insert("ABMultiValue", WithValues({{"record_id", 1},
                                                          {"property", 3},
                                                          {"identifier", n},
                                                          {"label", 1},
                                                          {"value", "138 0000 " + std::to_string(2000 + n)},
                                                          {"guid", Uuid(n)}},
                                                         other));
         },
         {"property", "identifier", "label"}},
        {"contacts",
         "ABPerson",
         "ios9",
         AddressBook,
         [](DbBuilder& db, int n, const DbRow& other) {
             return db.Insert("ABPerson", WithValues({{"First", "First" + std::to_string(n)},
                                                      {"Last", "Last"},
                                                      {"Kind", 0},
                                                      {"CreationDate", 500000000 + n},
                                                      {"ModificationDate", 500000100 + n},
                                                      {"guid", Uuid(n)}},
                                                     other));
         },
         {"Kind", "CreationDate", "ModificationDate"}},
        // (The index's columns are all texts.)
        {"contacts",
         "ABPersonFullTextSearch_content",
         "ios9",
         AddressBook,
         [](DbBuilder& db, int n, const DbRow& other) {
             return db.Insert("ABPersonFullTextSearch", WithValues({{"docid", 100 + n},
                                                                    {"First", "First" + std::to_string(n)},
                                                                    {"Last", "Last"},
                                                                    {"Phone", "138 0000 " + std::to_string(2000 + n)}},
                                                                   other));
         },
         {}},
        // (A handle's columns are all texts.)
        {"handles",
         "handle",
         "ios13",
         Messages,
         [](DbBuilder& db, int n, const DbRow& other) {
             return db.Insert(
                 "handle",
                 WithValues({{"id", "+1555080" + std::to_string(1000 + n)}, {"country", "us"}, {"service", "SMS"}},
                            other));
         },
         {}},
        {"messages",
         "message",
         "ios13",
         Messages,
         [](DbBuilder& db, int n, const DbRow& other) {
             return db.Insert("message", WithValues(smstest::MessageRow(1, "Message " + std::to_string(n),
                                                                        (600000000LL + n) * 1000000000LL, false, "SMS"),
                                                    other));
         },
         {"replace", "version", "error", "other_handle", "time_expressive_send_played"}},
        {"notes",
         "ZICCLOUDSYNCINGOBJECT",
         "ios13",
         NoteStore("NoteStore-ios13.sql"),
         InsertStoreNote,
         {"ZISPINNED", "ZFOLDER", "ZCREATIONDATE1"}},
        {"notes",
         "ZICCLOUDSYNCINGOBJECT",
         "ios17",
         NoteStore("NoteStore-ios17.sql"),
         InsertStoreNote,
         {"ZNEEDSINITIALFETCHFROMCLOUD", "ZACCOUNT7", "ZLASTOPENEDDATE"}},
        {"notes",
         "ZICNOTEDATA",
         "ios13",
         NoteStore("NoteStore-ios13.sql"),
         [](DbBuilder& db, int n, const DbRow& other) {
             const std::string text = "Body " + std::to_string(n) + "\nkept";
             return InsertCoreData(db, "ZICNOTEDATA", n, 18,
                                   {{"ZNOTE", 2000 + n}, {"ZDATA", notebody::NoteStoreBody(text)}}, other);
         },
         {"Z_ENT", "Z_OPT", "ZNOTE"}},
        {"notes",
         "ZNOTE",
         "ios9",
         FromSchema("notes-ios9.sql"),
         [](DbBuilder& db, int n, const DbRow& other) {
             const std::string title = "Note " + std::to_string(n);
             return notestore::AddOldNote(db, {.Title = title,
                                               .Snippet = "kept",
                                               .Text = title + "\nkept",
                                               .Modified = 400000000.0 + n,
                                               .Other = other});
         },
         {"ZCONTAINSCJK", "ZSTORE", "ZINTEGERID"}},
        {"notes",
         "ZNOTEBODY",
         "ios9",
         FromSchema("notes-ios9.sql"),
         [](DbBuilder& db, int n, const DbRow& other) {
             const std::string text = "Body " + std::to_string(n) + "\nkept";
             return InsertCoreData(db, "ZNOTEBODY", n, 3,
                                   {{"ZOWNER", 2000 + n}, {"ZCONTENT", notestore::OldHtml(text)}}, other);
         },
         {"Z_ENT", "Z_OPT", "ZOWNER"}},
        {"reminders",
         "CalendarItem",
         "ios9",
         CalendarDb,
         [](DbBuilder& db, int n, const DbRow& other) { return InsertItem(db, 3, n, other); },
         {"all_day", "orig_item_id", "status", "last_modified", "due_date", "display_order", "phantom_master"}},
        // (The layout with a row id column ahead of the user name: in the app's own the user name is the
        // row's first column, whose serial type the free block's header takes.)
        {"wx-contacts",
         "Friend",
         "keyAfterFirst",
         [](const std::string& path) {
             return DbBuilder::FromSql(path, wx::ContactDbSchema(wx::WxLayout::KeyAfterFirst));
         },
         [](DbBuilder& db, int n, const DbRow& other) {
             return db.Insert("Friend",
                              WithValues({{"userName", "wxid_" + std::to_string(100000 + n)},
                                          {"type", 1},
                                          {"certificationFlag", 0},
                                          {"imgStatus", 1},
                                          {"dbContactLocal", Blob{0x08, 0x01}},
                                          {"dbContactOther", Blob{0x08, 0x02}},
                                          {"dbContactRemark", wx::RemarkBlob("Name " + std::to_string(n), "", "")},
                                          {"dbContactHeadImage", wx::HeadImageBlob("")},
                                          {"dbContactProfile", wx::ProfileBlob("", "", "", "")}},
                                         other));
         },
         {"type", "certificationFlag", "imgStatus"}},
    };
    return cases;
}

// Every family of the phone's apps and of the messenger.
std::vector<const SCarveFamily*> AllFamilies()
{
    std::vector<const SCarveFamily*> out;
    for (const SCarveFamily& f : CarveFamilies()) out.push_back(&f);
    for (const SCarveFamily& f : WxCarveFamilies()) out.push_back(&f);
    return out;
}

const SCarveFamily* FamilyOf(const SFamilyCase& c)
{
    for (const SCarveFamily* f : AllFamilies())
        if (std::string(f->Name) == c.Name && std::string(f->Table) == c.Table) return f;
    return nullptr;
}

// The family's passes over its table as its parser runs them, told to listener: the family's own
// (ParserPasses), else the parser's whole parse of the file.
bool RunFamily(const SCarveFamily& family, const std::string& path, ICarveReporter& listener)
{
    if (family.ParserPasses) return family.ParserPasses(path, family.Table, true, &listener);
    // (The contacts' numbers: the address book's parse.)
    EXPECT_EQ(std::string(family.Name), "contacts");
    SParserContext context;
    context.OnlyDatabase = path;
    context.Version = 9;
    CScanResults results;
    CAddressBook parser(context, results);
    COneTableListener only(listener, family.Table);
    parser.CarveReporter = &only;
    parser.SetCarveThreads(1);
    parser.Parse();
    return only.PassBegan();
}

// Where a row's cell lay on its leaf before it was deleted.
struct SCellPlace {
    uint32_t Page = 0, Begin = 0, End = 0;
};

SCellPlace PlaceOf(DbBuilder& db, const std::string& table, int64_t rowid)
{
    for (uint32_t page : db.LeafPagesOf(table)) {
        const uint32_t at = carvetest::CellOfRow(db.Path(), page, rowid);
        if (at == 0) continue;
        const Blob bytes = dbfile::ReadPage(db.Path(), page);
        uint64_t payload = 0, id = 0;
        const int n = CCommonInterFace::GetVarint(bytes.data() + at, 9, payload);
        const int m = CCommonInterFace::GetVarint(bytes.data() + at + n, 9, id);
        return {page, at, at + static_cast<uint32_t>(n + m + payload)};
    }
    ADD_FAILURE() << "no cell of row " << rowid << " of " << table;
    return {};
}

// What the family's passes told: their decisions, each with whether the parser then dropped the row.
class CTold : public ICarveReporter {
public:
    void Report(const SCarveDecision& d) override { Heard.push_back({d, false}); }
    void Refused(const SCarveRefusal& r) override
    {
        if (!IsParserDrop(r.Why)) return;
        for (auto it = Heard.rbegin(); it != Heard.rend(); ++it)
            if (it->first.Page == r.Page && it->first.Offset == r.Candidate) {
                it->second = true;
                break;
            }
    }
    // Whether a row the passes kept, and the parser did not drop, was read from the cell's bytes.
    bool CameBack(const SCellPlace& cell) const
    {
        for (const auto& [d, dropped] : Heard)
            if (d.Page == cell.Page && d.Decision != ECarveDecision::Refused && !dropped && d.Values >= cell.Begin &&
                d.Values < cell.End)
                return true;
        return false;
    }

private:
    std::vector<std::pair<SCarveDecision, bool>> Heard;
};

class CarveFamily : public testing::TestWithParam<SFamilyCase> {};

}  // namespace

TEST_P(CarveFamily, ARowAsWrittenComesBackAndOneWithATextOrBlobInANumberColumnDoesNot)
{
    const SFamilyCase& c = GetParam();
    const SCarveFamily* family = FamilyOf(c);
    ASSERT_TRUE(family) << "no family " << c.Name << " of " << c.Table;
    TempDir dir;
    DbBuilder db = c.Create(dir.File("family.db"));
    db.Exec("PRAGMA secure_delete=OFF; PRAGMA synchronous=OFF");
    // Each deleted row between live ones: its cell becomes a free block of its own.
    c.Insert(db, 1, {});
    std::vector<std::pair<std::string, int64_t>> gone = {{"as written", c.Insert(db, 2, {})}};
    c.Insert(db, 50, {});
    for (size_t i = 0; i < c.NumberColumns.size(); ++i) {
        gone.emplace_back(c.NumberColumns[i],
                          c.Insert(db, 3 + static_cast<int>(i), {{c.NumberColumns[i], kAskew[i % std::size(kAskew)]}}));
        c.Insert(db, 51 + static_cast<int>(i), {});
    }
    std::vector<SCellPlace> places;
    for (const auto& [what, rowid] : gone) places.push_back(PlaceOf(db, c.Table, rowid));
    for (const auto& [what, rowid] : gone) db.Delete(c.Table, "rowid = ?", {rowid});
    db.Close();

    CTold told;
    ASSERT_TRUE(RunFamily(*family, db.Path(), told));
    EXPECT_EQ(told.CameBack(places[0]), c.FreedRowsComeBack) << "the row as written";
    for (size_t i = 1; i < gone.size(); ++i)
        EXPECT_FALSE(told.CameBack(places[i])) << "a text or blob in " << gone[i].first;
}

INSTANTIATE_TEST_SUITE_P(Families, CarveFamily, testing::ValuesIn(FamilyCases()),
                         [](const testing::TestParamInfo<SFamilyCase>& info) {
                             std::string name =
                                 std::string(info.param.Name) + "_" + info.param.Table + "_" + info.param.Label;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// A family added to the table without a case here fails: each has one.
TEST(CarveFamilyCases, EveryFamilyHasACase)
{
    for (const SCarveFamily* f : AllFamilies()) {
        bool found = false;
        for (const SFamilyCase& c : FamilyCases())
            found = found || (std::string(c.Name) == f->Name && std::string(c.Table) == f->Table);
        EXPECT_TRUE(found) << "no case for the family " << f->Name << " of " << f->Table;
    }
}
