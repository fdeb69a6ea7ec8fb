#pragma once
// Sample records of the phone's own apps that several fixture backups share, written with the
// writers of PhoneAppBackup.h.
//
//   phoneapps::AddSampleRecords(backup, {.AlicePhoto = photo, .DentistPlace = "Clinic, 2nd floor"});
//   phoneapps::AddContactsBookmarkAndPhotos(backup, {"Kept", "https://kept.example/"});

#include <string>

#include "../recovery/PhoneAppBackup.h"

namespace phoneapps {

// The texts in which the backups that share the sample records differ.
struct SampleTexts {
    Blob AlicePhoto = {};  // Alice's full-size picture
    std::string BobLast = "Builder";
    std::string CommaBookmark = "Search, with a comma";  // the title of the bookmark whose address has a comma
    std::string ShoppingNote = "Shopping\nmilk and bread";
    std::string DentistPlace = "Clinic";
};

// Contacts Alice (with her photo), Bob and a deleted one; calls placed to Alice, a deleted one from
// 10086 and a long one from Bob; three bookmarks (one deleted, one address with a comma); the notes
// "Shopping" and "Trip"; the calendar events "Dentist" and "Team lunch" (deleted) and the reminders
// "Buy milk" (done) and "Call the plumber".
inline void AddSampleRecords(BackupBuilder& backup, const SampleTexts& texts)
{
    AddContacts(backup, {{"Alice", "Liddell", {"138 0000 1111"}, {"alice@example.com"}, false, texts.AlicePhoto, 120},
                         {"Bob", texts.BobLast, {"137 0000 3333"}, {"bob@example.com"}},
                         {"Gone", "Person", {"139 0000 2222"}, {}, true}});
    AddCalls(backup, {{"+86 138-0000-1111", 600000000.0, 62.0, true},
                      {"10086", 600000300.0, 5.0, false, true},
                      {"137 0000 3333", 600090000.0, 3725.0}});
    AddBookmarks(backup, {{"Kept", "https://kept.example/"},
                          {"Gone", "https://gone.example/", true},
                          {texts.CommaBookmark, "https://search.example/?q=a,b"}});
    AddNotes(backup, {{.Title = "Shopping", .Text = texts.ShoppingNote, .Modified = 600000000.0},
                      {.Title = "Trip", .Text = "Trip\nPassport, tickets, charger", .Modified = 600100000.0}});
    AddCalendar(backup, {{.Summary = "Dentist",
                          .Place = texts.DentistPlace,
                          .Description = "bring card",
                          .Start = 700000000.0,
                          .End = 700003600.0},
                         {.Summary = "Team lunch",
                          .Description = "at the canteen",
                          .Start = 700100000.0,
                          .End = 700103600.0,
                          .Deleted = true},
                         {.Summary = "Buy milk",
                          .Reminder = true,
                          .Description = "2 liters",
                          .Start = 700000000.0,
                          .Completed = 700000100.0,
                          .Priority = 1},
                         {.Summary = "Call the plumber", .Reminder = true}});
}

// Three contacts (the second, "Gone", deleted before the third is added), one bookmark and two
// photos: a backup for following a scan from its start to the saved files.
inline void AddContactsBookmarkAndPhotos(BackupBuilder& backup, const Bookmark& bookmark)
{
    {
        phonetest::AddressBookDb book(Temp(backup, "AddressBook.sqlitedb"), "AddressBook-ios9.sql");
        book.AddContact("Alice", "Liddell", {"138 0000 1111"}, {"alice@example.com"});
        const int64_t gone = book.AddContact("Gone", "Person", {"139 0000 2222"});
        book.AddContact("Bob", "Builder", {"137 0000 3333"});
        book.DeletePerson(gone);
        book.Db.Close();
        backup.AddDeviceFileFrom(phonetest::kAddressBookPath, Temp(backup, "AddressBook.sqlitedb"));
    }
    {
        DbBuilder db = DbBuilder::FromSchema(Temp(backup, "Bookmarks.db"), "Bookmarks-ios9.sql");
        carvetest::InsertBookmark(db, bookmark.Title, bookmark.Url, 1);
        db.Close();
        backup.AddDeviceFileFrom("/var/mobile/Library/Safari/Bookmarks.db", Temp(backup, "Bookmarks.db"));
    }
    backup.AddDeviceFile("/var/mobile/Media/DCIM/100APPLE/IMG_0001.JPG", "first");
    backup.AddDeviceFile("/var/mobile/Media/DCIM/100APPLE/IMG_0002.PNG", "second");
}

}  // namespace phoneapps
