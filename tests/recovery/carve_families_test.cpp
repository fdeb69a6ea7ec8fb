// What every carving family shares, checked over the table of families (recovery/CarveFamilies.h
// and the messenger's): each family's table built with SQLite from the schema its app writes, rows
// deleted, and the family's own passes run on the file (SCarveFamily::ParserPasses, or the parser's
// whole parse where the family has none). A row as the app writes it comes back; the same row with
// a text or blob in a column the app fills with numbers comes back from none of them, whether each
// deleted row's cell is a free block of its own or two freed cells next to each other are merged
// into one. (Two header
// bytes of a free block read as one long serial type put the columns behind it on other bytes:
// such a reading holds texts where numbers belong.)

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>
#include <tuple>
#include <algorithm>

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

// How the deleted rows lie on their leaf. Apart: each between live rows, so that each freed cell
// becomes a free block of its own. Merged: the row as written and a spoiled one (or, where the table
// has no number column, a second row as written) inserted one after the other, so that their cells
// lie next to each other and freeing both merges them into one block (freeSpace): the block's
// header is written at the lower cell's start. Which of the two is freed first decides what the
// upper cell's lead holds then: freed first, its own block header (left stale inside the merged
// block); freed second, its lead as it was (freeSpace writes only the lower block's header).
struct SLayout {
    const char* Name;
    bool Merged = false;
    bool SpoiledBelow = false;  // the spoiled row's cell lies below the row as written (inserted after it)
    bool LowerFreedFirst = false;
};

const SLayout kLayouts[] = {
    {"apart"},
    {"spoiledBelow_upperFreedFirst", true, true, false},
    {"spoiledBelow_lowerFreedFirst", true, true, true},
    {"spoiledAbove_upperFreedFirst", true, false, false},
    {"spoiledAbove_lowerFreedFirst", true, false, true},
};

void PrintTo(const SLayout& l, std::ostream* os) { *os << l.Name; }

using FamilyAndLayout = std::tuple<SFamilyCase, SLayout>;

class CarveFamily : public testing::TestWithParam<FamilyAndLayout> {};

// A deleted row: what it holds, its row id, whether it is the row as written, and whether its cell
// kept its lead (the upper of two merged cells freed second: no header was written over it, and
// every family's passes read it as the cell it is).
struct SGone {
    std::string What;
    int64_t RowId = 0;
    bool AsWritten = false;
    bool KeepsLead = false;
};

// Each deleted row between live ones: its cell becomes a free block of its own.
std::vector<SGone> InsertApart(const SFamilyCase& c, DbBuilder& db)
{
    c.Insert(db, 1, {});
    std::vector<SGone> gone = {{"as written", c.Insert(db, 2, {}), true}};
    c.Insert(db, 50, {});
    for (size_t i = 0; i < c.NumberColumns.size(); ++i) {
        gone.push_back({c.NumberColumns[i],
                        c.Insert(db, 3 + static_cast<int>(i), {{c.NumberColumns[i], kAskew[i % std::size(kAskew)]}})});
        c.Insert(db, 51 + static_cast<int>(i), {});
    }
    return gone;
}

// Pairs of rows next to each other, each pair between live rows: the row as written and one
// spoiled in a number column, in the layout's order (rising row ids lie falling on the page), once
// per number column; where the table has none, two rows as written. Listed in the order they are
// deleted.
std::vector<SGone> InsertMerged(const SFamilyCase& c, const SLayout& layout, DbBuilder& db)
{
    std::vector<SGone> gone;
    c.Insert(db, 1, {});
    const size_t pairs = std::max<size_t>(c.NumberColumns.size(), 1);
    for (size_t i = 0; i < pairs; ++i) {
        const int n = 2 + 2 * static_cast<int>(i);
        SGone written{"as written", 0, true}, partner{"as written", 0, true};
        auto insertPartner = [&] {
            if (c.NumberColumns.empty()) {
                partner.RowId = c.Insert(db, n + 1, {});
                return;
            }
            partner = {c.NumberColumns[i], c.Insert(db, n + 1, {{c.NumberColumns[i], kAskew[i % std::size(kAskew)]}}),
                       false};
        };
        if (layout.SpoiledBelow) {
            written.RowId = c.Insert(db, n, {});
            insertPartner();
        } else {
            insertPartner();
            written.RowId = c.Insert(db, n, {});
        }
        c.Insert(db, 50 + static_cast<int>(i), {});
        // The one inserted later lies lower on the page.
        SGone upper = layout.SpoiledBelow ? written : partner, lower = layout.SpoiledBelow ? partner : written;
        upper.KeepsLead = layout.LowerFreedFirst;
        gone.push_back(layout.LowerFreedFirst ? lower : upper);
        gone.push_back(layout.LowerFreedFirst ? upper : lower);
    }
    return gone;
}

}  // namespace

TEST_P(CarveFamily, ARowAsWrittenComesBackAndOneWithATextOrBlobInANumberColumnDoesNot)
{
    const auto& [c, layout] = GetParam();
    const SCarveFamily* family = FamilyOf(c);
    ASSERT_TRUE(family) << "no family " << c.Name << " of " << c.Table;
    // (A table without number columns pairs two rows as written: which lies below tells nothing.)
    if (layout.Merged && c.NumberColumns.empty() && !layout.SpoiledBelow) GTEST_SKIP() << "the same pair as below";
    TempDir dir;
    DbBuilder db = c.Create(dir.File("family.db"));
    db.Exec("PRAGMA secure_delete=OFF; PRAGMA synchronous=OFF");
    const std::vector<SGone> gone = layout.Merged ? InsertMerged(c, layout, db) : InsertApart(c, db);
    std::vector<SCellPlace> places;
    for (const SGone& g : gone) places.push_back(PlaceOf(db, c.Table, g.RowId));
    if (layout.Merged)
        for (size_t i = 0; i + 1 < places.size(); i += 2) {
            const SCellPlace &first = places[i], &second = places[i + 1];
            ASSERT_EQ(first.Page, second.Page) << "the pair of rows " << gone[i].RowId << " lies on two leaves";
            ASSERT_TRUE(first.Begin == second.End || second.Begin == first.End)
                << "the cells of rows " << gone[i].RowId << " and " << gone[i + 1].RowId
                << " are not next to each other";
        }
    for (const SGone& g : gone) db.Delete(c.Table, "rowid = ?", {g.RowId});
    db.Close();

    CTold told;
    ASSERT_TRUE(RunFamily(*family, db.Path(), told));
    for (size_t i = 0; i < gone.size(); ++i) {
        if (gone[i].AsWritten)
            EXPECT_EQ(told.CameBack(places[i]), c.FreedRowsComeBack || gone[i].KeepsLead)
                << "the row as written, row id " << gone[i].RowId;
        else EXPECT_FALSE(told.CameBack(places[i])) << "a text or blob in " << gone[i].What;
    }
}

INSTANTIATE_TEST_SUITE_P(Families, CarveFamily,
                         testing::Combine(testing::ValuesIn(FamilyCases()), testing::ValuesIn(kLayouts)),
                         [](const testing::TestParamInfo<FamilyAndLayout>& info) {
                             const SFamilyCase& c = std::get<0>(info.param);
                             std::string name = std::string(c.Name) + "_" + c.Table + "_" + c.Label + "_" +
                                                std::get<1>(info.param).Name;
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
