#pragma once
// The databases of the phone's own apps written into a test backup from short descriptions, live
// and deleted rows alike (deleted rows are written, then deleted, so that their bytes stay for the
// carvers). Each function makes one database from the real schemas and adds it to the backup under
// its device path.
//
//   phoneapps::AddMessages(backup, {{"+86 138-0000-1111", "hello", t}, {"10086", "gone", t + 60, .Deleted = true}});
//   phoneapps::AddBookmarks(backup, {{"Kept", "https://kept.example/"}});

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "BackupBuilder.h"
#include "CarveTestUtil.h"
#include "NoteStoreRows.h"
#include "PhoneAppFixtures.h"
#include "SmsFixtures.h"

namespace phoneapps {

inline std::string Temp(const BackupBuilder& backup, const char* name) { return backup.Parent() + "/" + name; }

struct Contact {
    std::string First, Last;
    std::vector<std::string> Phones, Emails;
    bool Deleted = false;
    Blob Photo = {};  // a full-size picture, when not empty
    int CropWidth = 100;
};

// AddressBook.sqlitedb (iOS 9 schema), and AddressBookImages.sqlitedb with the photos.
inline void AddContacts(BackupBuilder& backup, const std::vector<Contact>& contacts)
{
    phonetest::AddressBookDb book(Temp(backup, "AddressBook.sqlitedb"), "AddressBook-ios9.sql");
    std::vector<std::pair<int64_t, const Contact*>> photos;
    std::vector<int64_t> gone;
    for (const Contact& c : contacts) {
        const int64_t id = book.AddContact(c.First, c.Last, c.Phones, c.Emails);
        if (!c.Photo.empty()) photos.emplace_back(id, &c);
        if (c.Deleted) gone.push_back(id);
    }
    for (int64_t id : gone) book.DeletePerson(id);
    book.Db.Close();
    backup.AddDeviceFileFrom(phonetest::kAddressBookPath, Temp(backup, "AddressBook.sqlitedb"));
    if (photos.empty()) return;
    DbBuilder images = DbBuilder::FromSchema(Temp(backup, "AddressBookImages.sqlitedb"), "AddressBookImages-ios9.sql");
    for (const auto& [id, c] : photos) {
        images.Insert(
            "ABFullSizeImage",
            {{"record_id", id}, {"crop_x", 0}, {"crop_y", 0}, {"crop_width", c->CropWidth}, {"data", c->Photo}});
    }
    images.Close();
    backup.AddDeviceFileFrom(phonetest::kAddressBookImagesPath, Temp(backup, "AddressBookImages.sqlitedb"));
}

struct Call {
    std::string Address;
    double Date;  // seconds since 2001
    double Duration;
    bool Placed = false;
    bool Deleted = false;
};

// CallHistory.storedata.
inline void AddCalls(BackupBuilder& backup, const std::vector<Call>& calls)
{
    DbBuilder db = DbBuilder::FromSql(Temp(backup, "CallHistory.storedata"), kCallHistoryStoreSql);
    std::vector<int64_t> gone;
    int n = 0;
    for (const Call& c : calls) {
        const int64_t pk = phonetest::InsertStoreCall(db, c.Address, c.Date, c.Duration, c.Placed ? 1 : 0, ++n);
        if (c.Deleted) gone.push_back(pk);
    }
    for (int64_t pk : gone) db.Delete("ZCALLRECORD", "Z_PK = ?", {pk});
    db.Close();
    backup.AddDeviceFileFrom(phonetest::kCallHistoryPath, Temp(backup, "CallHistory.storedata"));
}

struct Message {
    std::string Handle = "";  // the partner's number or address
    std::string Text = "";    // NULL when empty
    long long Date = 0;       // seconds since 2001
    bool FromMe = false;
    bool Deleted = false;
    std::string Service = "SMS";
    Blob Body = {};  // the archived attributed string ("attributedBody"), when not empty
};

// sms.db (iOS 9 schema): one handle per partner, with the service of its first message, in the
// order they first appear.
inline void AddMessages(BackupBuilder& backup, const std::vector<Message>& messages)
{
    DbBuilder db = DbBuilder::FromSchema(Temp(backup, "sms.db"), "sms-ios9.sql");
    std::map<std::string, int64_t> handles;
    std::vector<int64_t> gone;
    for (const Message& m : messages) {
        auto [it, added] = handles.try_emplace(m.Handle, 0);
        if (added) it->second = smstest::InsertHandle(db, m.Handle, m.Service);
        const DbValue text = m.Text.empty() ? DbValue() : DbValue(m.Text);
        const int64_t row = m.Body.empty()
                                ? smstest::InsertMessage(db, it->second, text, m.Date, m.FromMe, m.Service)
                                : smstest::InsertBodyMessage(db, it->second, text, m.Body, m.Date, m.FromMe, m.Service);
        if (m.Deleted) gone.push_back(row);
    }
    for (int64_t row : gone) db.Delete("message", "ROWID = ?", {row});
    db.Close();
    backup.AddDeviceFileFrom("/var/mobile/Library/SMS/sms.db", Temp(backup, "sms.db"));
}

struct Bookmark {
    std::string Title, Url;
    bool Deleted = false;
};

// Bookmarks.db.
inline void AddBookmarks(BackupBuilder& backup, const std::vector<Bookmark>& bookmarks)
{
    DbBuilder db = DbBuilder::FromSchema(Temp(backup, "Bookmarks.db"), "Bookmarks-ios9.sql");
    std::vector<int64_t> gone;
    int n = 0;
    for (const Bookmark& b : bookmarks) {
        const int64_t id = carvetest::InsertBookmark(db, b.Title, b.Url, ++n);
        if (b.Deleted) gone.push_back(id);
    }
    for (int64_t id : gone) db.Delete("bookmarks", "id = ?", {id});
    db.Close();
    backup.AddDeviceFileFrom("/var/mobile/Library/Safari/Bookmarks.db", Temp(backup, "Bookmarks.db"));
}

// NoteStore.sqlite (iOS 13 schema), the notes in one folder "Notes".
inline void AddNotes(BackupBuilder& backup, const std::vector<notestore::Note>& notes)
{
    DbBuilder db = DbBuilder::FromSchema(Temp(backup, "NoteStore.sqlite"), "NoteStore-ios13.sql");
    notestore::AddFolder(db, "Notes");
    for (const notestore::Note& note : notes) notestore::AddNote(db, note);
    db.Close();
    backup.AddDeviceFileFrom("/var/mobile/Applications/group.com.apple.notes/NoteStore.sqlite",
                             Temp(backup, "NoteStore.sqlite"));
}

// An event (in the calendar "Home") or a reminder (in the list "Groceries").
struct CalendarItem {
    std::string Summary;
    bool Reminder = false;
    std::string Place = "";  // the title of its location; none when empty
    std::string Description = "";
    std::optional<double> Start = std::nullopt;  // seconds since 2001
    std::optional<double> End = std::nullopt;
    std::optional<double> Completed = std::nullopt;
    int Priority = 0;
    bool Deleted = false;
    bool AllDay = false;  // all-day: floating dates (zone "_float"); else an event's zone is Asia/Shanghai
};

// Calendar.sqlitedb (iOS 9 schema unless another is given): the calendar "Home", the reminder list
// "Groceries", the places and the items.
inline void AddCalendar(BackupBuilder& backup, const std::vector<CalendarItem>& items,
                        const char* schema = "Calendar-ios9.sql")
{
    DbBuilder db = DbBuilder::FromSchema(Temp(backup, "Calendar.sqlitedb"), schema);
    const int64_t home =
        db.Insert("Calendar", {{"store_id", 1}, {"title", "Home"}, {"flags", 0}, {"UUID", carvetest::Uuid(1)}});
    const int64_t list =
        db.Insert("Calendar", {{"store_id", 1}, {"title", "Groceries"}, {"flags", 2304}, {"UUID", carvetest::Uuid(2)}});
    std::map<std::string, int64_t> places;
    std::vector<int64_t> gone;
    int uuid = 2;
    for (const CalendarItem& item : items) {
        DbRow row = {{"summary", item.Summary},
                     {"all_day", item.AllDay ? 1 : 0},
                     {"calendar_id", item.Reminder ? list : home},
                     {"entity_type", item.Reminder ? 3 : 2},
                     {"priority", item.Priority},
                     {"UUID", carvetest::Uuid(++uuid)}};
        if (!item.Place.empty()) {
            auto [it, added] = places.try_emplace(item.Place, 0);
            if (added) it->second = db.Insert("Location", {{"title", item.Place}, {"latitude", 52}});
            row.push_back({"location_id", it->second});
        }
        if (!item.Description.empty()) row.push_back({"description", item.Description});
        if (item.Start) row.push_back({"start_date", *item.Start});
        if (item.Start && (item.AllDay || !item.Reminder))
            row.push_back({"start_tz", item.AllDay ? "_float" : "Asia/Shanghai"});
        if (item.End) row.push_back({"end_date", *item.End});
        if (item.Completed) row.push_back({"completion_date", *item.Completed});
        const int64_t id = db.Insert("CalendarItem", row);
        if (item.Deleted) gone.push_back(id);
    }
    for (int64_t id : gone) db.Delete("CalendarItem", "ROWID = ?", {id});
    db.Close();
    backup.AddDeviceFileFrom("/var/mobile/Library/Calendar/Calendar.sqlitedb", Temp(backup, "Calendar.sqlitedb"));
}

}  // namespace phoneapps
