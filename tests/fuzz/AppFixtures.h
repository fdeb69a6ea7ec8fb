/*
 * Builds a set of small SQLite databases and wraps them as fuzzer inputs. The builder functions
 * each open a DbBuilder on the given path and insert rows derived from loop counters, so every run
 * writes the same values; most then delete about a third of the rows. BuildAll runs them from one
 * table and returns where each file lies, with its target index and version. FuzzInput then puts
 * those two numbers in front of a file's bytes.
 */
#pragma once
// Small app databases of every parser, made from the device's schemas with live and deleted rows,
// for the damaged-database tests and as the app-database fuzzer's starting inputs.
// Small pages keep them small: the carving pass and a fuzzer's mutations both walk every page.

#include <functional>
#include <string>
#include <vector>

#include "AppDbTarget.h"
#include "CarveTestUtil.h"
#include "DbBuilder.h"
#include "NoteStoreRows.h"
#include "PhoneAppFixtures.h"
#include "SmsFixtures.h"

namespace appfixtures {

struct SFixture {
    std::string Name;
    size_t Target;  // index into fuzzapp::kTargets
    int Version;    // the device's iOS version
    std::string Path;
};

// 512 bytes is the smallest page size SQLite accepts.
inline constexpr int kPageSize = 512;

inline void Bookmarks(const std::string& path)
{
    DbBuilder db = DbBuilder::FromSchema(path, "Bookmarks-ios9.sql", {.pageSize = kPageSize});
    for (int i = 0; i < 24; ++i)
        carvetest::InsertBookmark(db, "Site " + std::to_string(i), "https://s.example/" + std::to_string(i), i);
    // Picking by a remainder scatters the deleted rows among the live ones instead of emptying one
    // end of the table.
    db.Delete("bookmarks", "id % 3 = 0");
}

inline void Messages(const std::string& path)
{
    DbBuilder db = DbBuilder::FromSchema(path, "sms-ios13.sql", {.pageSize = kPageSize});
    std::vector<int64_t> handles;
    for (int i = 0; i < 6; ++i) handles.push_back(smstest::InsertHandle(db, "+1555000" + std::to_string(100 + i)));
    // Message i goes to handle i % 6, so each of the six handles gets five messages, one day apart
    // from message to message. Every fourth one, starting at 0, is an iMessage, the others are
    // SMS.
    for (int i = 0; i < 30; ++i)
        smstest::InsertMessage(db, handles[i % 6], "Message number " + std::to_string(i),
                               smstest::kApple2019 + i * smstest::kDay, i % 2 == 0, i % 4 ? "SMS" : "iMessage");
    db.Delete("message", "ROWID % 3 = 0");
    // Handle 5 owns messages 5, 11, 17, 23 and 29. Where ROWIDs count up from 1 these are rows 6,
    // 12, 18, 24 and 30, which the delete above already took, so no live message is left pointing
    // at the missing handle.
    db.Delete("handle", "ROWID = ?", {handles[5]});
}

inline void OldMessages(const std::string& path)
{
    DbBuilder db = DbBuilder::FromSchema(path, "sms-ios5.sql", {.pageSize = kPageSize});
    // The address is passed with each message, as this builder inserts no handles; i % 5 makes the
    // 24 messages share five numbers, ending in 1000 to 1004. The day step is added after the Unix
    // conversion, so it counts in the converted unit.
    for (int i = 0; i < 24; ++i)
        smstest::InsertOldMessage(db, "+86 138 0000 " + std::to_string(1000 + i % 5),
                                  "Old message " + std::to_string(i),
                                  smstest::Unix(smstest::kApple2015) + i * smstest::kDay, i % 2 == 0);
    db.Delete("message", "ROWID % 3 = 0");
}

inline void Contacts(const std::string& path)
{
    DbBuilder db = DbBuilder::FromSchema(path, "AddressBook-ios9.sql", {.pageSize = kPageSize});
    int serial = 0;
    // One counter serves both tables that take a guid, so no number is used twice: contact 0 takes
    // 1 to 3, contact 1 takes 4 to 6.
    auto guid = [&] { return carvetest::Uuid(++serial); };
    std::vector<int64_t> people;
    for (int i = 0; i < 12; ++i) {
        const std::string first = "First" + std::to_string(i), last = "Last" + std::to_string(i);
        const int64_t id = db.Insert("ABPerson", {{"First", first}, {"Last", last}, {"guid", guid()}});
        const std::string phone = "+86 139 1234 " + std::to_string(5000 + i);
        const std::string mail = "p" + std::to_string(i) + "@mail.example";
        // Property 3 marks the phone row and property 4 the mail row; both point to their person
        // through record_id.
        db.Insert(
            "ABMultiValue",
            {{"record_id", id}, {"property", 3}, {"identifier", 0}, {"label", 1}, {"value", phone}, {"guid", guid()}});
        db.Insert(
            "ABMultiValue",
            {{"record_id", id}, {"property", 4}, {"identifier", 0}, {"label", 1}, {"value", mail}, {"guid", guid()}});
        // docid repeats the person's row id, which is what lets the delete below find this row by
        // the same key.
        db.Insert("ABPersonFullTextSearch",
                  {{"docid", id}, {"First", first}, {"Last", last}, {"Phone", phone}, {"Email", mail}});
        people.push_back(id);
    }
    // Contacts 0, 3, 6 and 9 go from all three tables, so their deleted rows can be matched with
    // each other and no live value row is left without its person. Going by list position keeps
    // this independent of the ids the database gave out.
    for (size_t i = 0; i < people.size(); i += 3) {
        db.Delete("ABMultiValue", "record_id = ?", {people[i]});
        db.Delete("ABPerson", "ROWID = ?", {people[i]});
        db.Delete("ABPersonFullTextSearch", "docid = ?", {people[i]});
    }
}

inline void ContactPhotos(const std::string& path)
{
    DbBuilder db = DbBuilder::FromSchema(path, "AddressBookImages-ios9.sql", {.pageSize = kPageSize});
    // Size and fill arguments both change with i, so the four images differ. Nothing is deleted
    // here; this database has live rows only.
    for (int i = 1; i <= 4; ++i)
        db.Insert("ABFullSizeImage", {{"record_id", i}, {"data", Blob(40 + i, uint8_t(0xD8 + i))}});
}

inline void Calls(const std::string& path)
{
    DbBuilder db = DbBuilder::FromSql(path, kCallHistoryStoreSql, {.pageSize = kPageSize});
    // Dates alternate between storage classes: call 0 gets the real 600000000.5, call 1 the
    // integer 600003600. The half matters, since a column with numeric affinity would store a
    // whole-valued real as an integer.
    for (int i = 0; i < 24; ++i)
        phonetest::InsertStoreCall(db, "+1 555 010 " + std::to_string(1000 + i),
                                   i % 2 ? DbValue(600000000 + i * 3600) : DbValue(600000000.5 + i * 3600),
                                   DbValue(30.0 + i), i % 2, i);
    db.Delete("ZCALLRECORD", "Z_PK % 3 = 0");
}

inline void OldCalls(const std::string& path)
{
    DbBuilder db = DbBuilder::FromSchema(path, "call_history-ios5.sql", {.pageSize = kPageSize});
    for (int i = 0; i < 24; ++i)
        phonetest::InsertOldCall(db, "13800138" + std::to_string(100 + i), 1400000000 + i * 3600, 20 + i,
                                 i % 2 ? 5 : 4);
    db.Delete("call", "ROWID % 3 = 0");
}

inline void Notes(const std::string& path)
{
    DbBuilder db = DbBuilder::FromSchema(path, "NoteStore-ios13.sql", {.pageSize = kPageSize});
    notestore::AddFolder(db, "Notes");
    std::vector<int64_t> notes;
    for (int i = 0; i < 9; ++i) {
        const std::string title = "Note " + std::to_string(i);
        // The text starts with the title as its own line, so title and body agree.
        notes.push_back(notestore::AddNote(db, {.Title = title,
                                                .Snippet = DbValue("snippet " + std::to_string(i)),
                                                .Text = title + "\nline two of " + std::to_string(i)}));
    }
    for (size_t i = 0; i < notes.size(); i += 3) notestore::DeleteNote(db, notes[i]);
}

inline void OldNotes(const std::string& path)
{
    DbBuilder db = DbBuilder::FromSchema(path, "notes-ios9.sql", {.pageSize = kPageSize});
    std::vector<int64_t> notes;
    for (int i = 0; i < 9; ++i) {
        const std::string title = "Old note " + std::to_string(i);
        // The doubled line break puts an empty line inside the body.
        notes.push_back(notestore::AddOldNote(db, {.Title = title, .Text = title + "\nsecond line\n\nlast"}));
    }
    for (size_t i = 0; i < notes.size(); i += 3) notestore::DeleteOldNote(db, notes[i]);
}

// Events, reminders, lists, places and alarms in one calendar database.
inline void Calendar(const std::string& path, const char* schema)
{
    DbBuilder db = DbBuilder::FromSchema(path, schema, {.pageSize = kPageSize});
    int serial = 0;
    auto uuid = [&] { return carvetest::Uuid(++serial); };
    const int64_t home = db.Insert("Calendar", {{"store_id", 1}, {"title", "Home"}, {"flags", 0}, {"UUID", uuid()}});
    const int64_t list =
        db.Insert("Calendar", {{"store_id", 1}, {"title", "Groceries"}, {"flags", 2304}, {"UUID", uuid()}});
    const int64_t place = db.Insert("Location", {{"title", "Clinic"}, {"latitude", 52}});
    std::vector<int64_t> items;
    for (int i = 0; i < 10; ++i) {
        // Odd events point to the clinic and even ones have no location. Each ends 1800 after its
        // start, and entity_type 2 sets events apart from the reminders' 3.
        items.push_back(db.Insert("CalendarItem", {{"summary", "Event " + std::to_string(i)},
                                                   {"location_id", i % 2 ? DbValue(place) : DbValue()},
                                                   {"description", "about " + std::to_string(i)},
                                                   {"start_date", 700000000.5 + i * 3600},
                                                   {"end_date", 700001800.5 + i * 3600},
                                                   {"calendar_id", home},
                                                   {"entity_type", 2},
                                                   {"UUID", uuid()}}));
        // Reminders take whole-number start dates where events take fractional ones; only the odd
        // reminders have a completion date, and the priority cycles through 0, 1 and 2.
        const int64_t reminder =
            db.Insert("CalendarItem", {{"summary", "Reminder " + std::to_string(i)},
                                       {"description", DbValue()},
                                       {"start_date", 700000000 + i * 60},
                                       {"completion_date", i % 2 ? DbValue(700000100.5) : DbValue()},
                                       {"calendar_id", list},
                                       {"entity_type", 3},
                                       {"priority", i % 3},
                                       {"UUID", uuid()}});
        items.push_back(reminder);
        // Reminders 0, 4 and 8 get an alarm tied to the place.
        if (i % 4 == 0)
            db.Insert("Alarm", {{"owner_id", reminder}, {"location_id", place}, {"proximity", 1}, {"UUID", uuid()}});
    }
    // Items alternate, event i at 2i and reminder i at 2i + 1, so a step of three hits both kinds:
    // events 0, 3, 6 and 9, reminders 1, 4 and 7. An even step would only ever delete events.
    // Reminder 4 has an alarm, and nothing here deletes that row along with its owner.
    for (size_t i = 0; i < items.size(); i += 3) db.Delete("CalendarItem", "ROWID = ?", {items[i]});
}

// Every fixture, built into folder.
inline std::vector<SFixture> BuildAll(const std::string& folder)
{
    using fuzzapp::TargetIndex;
    struct SMaker {
        const char* Name;
        const char* Target;
        int Version;
        std::function<void(const std::string&)> Make;
    };
    // Name becomes the file name, so it must be unique, while Target must be a name TargetIndex
    // knows and may repeat. The lambdas supply the schema that Calendar needs besides the path;
    // the same ios9 content is built twice, once for each of two targets.
    const SMaker makers[] = {
        {"bookmarks", "bookmarks", 14, Bookmarks},
        {"sms", "sms", 14, Messages},
        {"old-sms", "sms", 4, OldMessages},
        {"contacts", "contacts", 14, Contacts},
        {"contact-photos", "contact photos", 14, ContactPhotos},
        {"calls", "calls", 14, Calls},
        {"old-calls", "old calls", 8, OldCalls},
        {"notes", "notes", 14, Notes},
        {"old-notes", "old notes", 8, OldNotes},
        {"calendar", "calendar", 14, [](const std::string& p) { Calendar(p, "Calendar-ios9.sql"); }},
        {"reminders", "reminders", 14, [](const std::string& p) { Calendar(p, "Calendar-ios9.sql"); }},
        {"calendar-ios7", "calendar", 8, [](const std::string& p) { Calendar(p, "Calendar-ios7.sql"); }},
    };
    std::vector<SFixture> out;
    for (const SMaker& m : makers) {
        SFixture f{m.Name, TargetIndex(m.Target), m.Version, folder + "/" + m.Name + ".db"};
        m.Make(f.Path);
        out.push_back(f);
    }
    return out;
}

// The fuzzer's input for a database of a fixture: target, version, bytes.
inline std::vector<uint8_t> FuzzInput(const SFixture& f, const std::vector<uint8_t>& db)
{
    // The input carries the version's position in kVersions, not the version itself. A version
    // that is not listed stays at 0 and so reads as the first entry.
    uint8_t version = 0;
    for (size_t i = 0; i < std::size(fuzzapp::kVersions); ++i)
        if (fuzzapp::kVersions[i] == f.Version) version = static_cast<uint8_t>(i);
    // The two leading bytes shift the database by two: its byte 0 is input byte 2. Target has to
    // stay below 256 to survive the cast.
    std::vector<uint8_t> input = {static_cast<uint8_t>(f.Target), version};
    input.insert(input.end(), db.begin(), db.end());
    return input;
}

}  // namespace appfixtures
