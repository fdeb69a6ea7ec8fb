// The calendar and reminders parsers end to end on "Calendar.sqlitedb" test backups: live and
// deleted events and reminders, dates in the future and on whole seconds, items without a place,
// lists and places joined, order and de-duplication of both lists.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <tuple>

#include "AppScan.h"
#include "CCalendar.h"
#include "CarveTestUtil.h"
#include "DbBuilder.h"
#include "PhoneSchemas.h"

using namespace appscan;
using carvetest::TempDir;
using carvetest::Uuid;

namespace {

const char* const kCalendarPath = "/var/mobile/Library/Calendar/Calendar.sqlitedb";
constexpr int64_t kEpoch = 978307200;
// Seconds since 2001 of dates years ahead: 2029 and 2064 (inside the window), 2096 (beyond it).
constexpr double kIn2029 = 900000000.5;
constexpr double kIn2064 = 2000000000.0;
constexpr double kIn2096 = 3000000000.0;

// A time within a second lies in that second: rounded down, before 2001 too.
int64_t Unix(double appleSeconds) { return static_cast<int64_t>(std::floor(appleSeconds)) + kEpoch; }

// Rows of the calendar database as the apps write them.
class CalendarDb {
public:
    CalendarDb(const std::string& path, const char* schema) : Db(DbBuilder::FromSchema(path, schema)) {}

    int64_t AddCalendar(const std::string& title, int flags)
    {
        return Db.Insert("Calendar", {{"store_id", 1}, {"title", title}, {"flags", flags}, {"UUID", Uuid(++Serial)}});
    }
    int64_t AddPlace(const DbValue& title) { return Db.Insert("Location", {{"title", title}, {"latitude", 52}}); }
    int64_t AddEvent(const DbValue& summary, const DbValue& description, double start, double end,
                     const DbValue& locationId, int64_t calendar, const DbRow& other = {})
    {
        return Insert(other, {{"summary", summary},
                              {"location_id", locationId},
                              {"description", description},
                              {"start_date", start},
                              {"start_tz", "Europe/Berlin"},
                              {"end_date", end},
                              {"all_day", 0},
                              {"calendar_id", calendar},
                              {"entity_type", 2},
                              {"priority", 0},
                              {"UUID", Uuid(++Serial)}});
    }
    int64_t AddReminder(const DbValue& summary, const DbValue& description, const DbValue& start,
                        const DbValue& completion, int priority, int64_t list, const DbRow& other = {})
    {
        return Insert(other, {{"summary", summary},
                              {"description", description},
                              {"start_date", start},
                              {"all_day", 0},
                              {"calendar_id", list},
                              {"entity_type", 3},
                              {"priority", priority},
                              {"completion_date", completion},
                              {"UUID", Uuid(++Serial)}});
    }
    void AddAlarm(int64_t owner, int64_t place)
    {
        Db.Insert("Alarm", {{"owner_id", owner}, {"location_id", place}, {"proximity", 1}, {"UUID", Uuid(++Serial)}});
    }
    // A live row written between deleted ones, so that pages stay full and keep what was deleted.
    int64_t AddFiller(int entityType, int64_t calendar, double start)
    {
        return Db.Insert("CalendarItem", {{"summary", "Filler " + std::to_string(++Serial)},
                                          {"start_date", start},
                                          {"end_date", start + 60},
                                          {"calendar_id", calendar},
                                          {"entity_type", entityType},
                                          {"UUID", Uuid(Serial)}});
    }
    void Delete(int64_t rowId) { Db.Delete("CalendarItem", "ROWID = ?", {rowId}); }
    // An item of these columns, each of `other` in place of the one of its name.
    int64_t Insert(const DbRow& other, DbRow row)
    {
        return Db.Insert("CalendarItem", WithValues(std::move(row), other));
    }

    DbBuilder Db;
    int Serial = 0;
};

class CalendarTest : public ::testing::TestWithParam<const char*> {
protected:
    // Builds the database every test of this suite reads: events and reminders, live and deleted.
    void SetUp() override
    {
        CalendarDb c(Dir.File("Calendar.sqlitedb"), GetParam());
        const int64_t home = c.AddCalendar("Home", 0);
        const int64_t groceries = c.AddCalendar("Groceries", 2304);
        const int64_t work = c.AddCalendar("Work", 2304);
        const int64_t clinic = c.AddPlace("Clinic");
        const int64_t store = c.AddPlace("Store");
        c.AddPlace(DbValue());  // a place without a title is never shown

        // Events. Live: with a place, without one (NULL), in the future, on whole seconds, NULL title.
        c.AddEvent("Dentist", "bring card", 700000000.5, 700003600.5, clinic, home);
        WantEvents.push_back({false, "Dentist", "bring card", "Clinic", Unix(700000000.5), Unix(700003600.5)});
        c.AddEvent("Standup", DbValue(), 700100000, 700101800, DbValue(), home);
        WantEvents.push_back({false, "Standup", "", "", Unix(700100000), Unix(700101800)});
        c.AddEvent("Conference", "talks", kIn2029, kIn2029 + 86400, 0, home);
        WantEvents.push_back({false, "Conference", "talks", "", Unix(kIn2029), Unix(kIn2029 + 86400)});
        c.AddEvent(DbValue(), DbValue(), 700200000.25, 700200900.25, DbValue(), home);
        WantEvents.push_back({false, "", "", "", Unix(700200000.25), Unix(700200900.25)});

        // Reminders. Live: with a place through an alarm, completed without a date, due in the
        // future without notes, in a list that is no reminder list.
        const int64_t milk = c.AddReminder("Buy milk", "2 liters", 700000000, DbValue(), 1, groceries);
        c.AddAlarm(milk, store);
        WantReminders.push_back({false, "Buy milk", "2 liters", "Groceries", "Store", 1, false, Unix(700000000)});
        c.AddReminder("Call mom", "", DbValue(), 700050000.5, 0, work);
        WantReminders.push_back({false, "Call mom", "", "Work", "", 0, true, 0});
        c.AddReminder("Renew passport", DbValue(), kIn2029, DbValue(), 9, work);
        WantReminders.push_back({false, "Renew passport", "", "Work", "", 9, false, Unix(kIn2029)});
        c.AddReminder("Misfiled", DbValue(), DbValue(), DbValue(), 0, home);
        WantReminders.push_back({false, "Misfiled", "", "", "", 0, false, 0});

        // Deleted items, each between live filler rows.
        std::vector<int64_t> gone;
        auto deleted = [&](int64_t rowId) {
            gone.push_back(rowId);
            c.AddFiller(2, home, 600000000 + c.Serial);
            c.AddFiller(3, work, 600000000 + c.Serial);
        };
        deleted(c.AddEvent("Party", "cake", kIn2064, kIn2064 + 7200, clinic, home));
        WantEvents.push_back({true, "Party", "cake", "Clinic", Unix(kIn2064), Unix(kIn2064 + 7200)});
        deleted(c.AddEvent("Lunch", DbValue(), 700300000, 700303600, DbValue(), home));
        WantEvents.push_back({true, "Lunch", "", "", Unix(700300000), Unix(700303600)});
        deleted(c.AddEvent("Review", "slides", 650000000.25, 650003600.25, 0, home));
        WantEvents.push_back({true, "Review", "slides", "", Unix(650000000.25), Unix(650003600.25)});
        deleted(c.AddEvent("Too far", "", kIn2096, kIn2096 + 60, DbValue(), home));  // beyond the window
        deleted(c.AddReminder("Pay rent", "", kIn2064, DbValue(), 5, work));
        WantReminders.push_back({true, "Pay rent", "", "Work", "", 5, false, Unix(kIn2064)});
        deleted(c.AddReminder("Water plants", "daily", DbValue(), DbValue(), 0, groceries));
        WantReminders.push_back({true, "Water plants", "daily", "Groceries", "", 0, false, 0});
        const int64_t mailRow = c.AddReminder("Post letter", DbValue(), 700400000, 700400100.0, 1, work);
        c.AddAlarm(mailRow, store);  // a carved reminder gets no place
        deleted(mailRow);
        WantReminders.push_back({true, "Post letter", "", "Work", "", 1, true, Unix(700400000)});
        for (int64_t rowId : gone) c.Delete(rowId);
        c.Db.Close();
        ASSERT_TRUE(dbfile::Contains(c.Db.Path(), "Too far"));
        Path = c.Db.Path();
    }

    TempDir Dir;
    std::string Path;
    std::vector<Event> WantEvents;
    std::vector<Reminder> WantReminders;
};

// The live rows named "Filler ..." are the padding of the fixture; the tests look at the rest.
template <typename T>
std::vector<T> WithoutFillers(const std::vector<T>& v)
{
    std::vector<T> out;
    for (const T& x : v)
        if (x.Title.rfind("Filler ", 0) != 0) out.push_back(x);
    return out;
}

TEST_P(CalendarTest, EventsLiveAndDeleted)
{
    BackupBuilder backup(9);
    backup.AddDeviceFileFrom(kCalendarPath, Path);
    Scan scan;
    scan.Run(backup, SCANTYPE_CALENDAR, 9);

    // Deleted first, then live, each by start, latest first.
    std::vector<Event> want = WantEvents;
    std::stable_sort(want.begin(), want.end(), [](const Event& a, const Event& b) {
        if (a.Deleted != b.Deleted) return a.Deleted;
        return a.Start > b.Start;
    });
    EXPECT_EQ(WithoutFillers(scan.Events), want);
    // Fillers too are delivered, once each, among the live events in order.
    const size_t fillers = scan.Events.size() - WithoutFillers(scan.Events).size();
    EXPECT_EQ(fillers, 7u);
    EXPECT_TRUE(std::is_sorted(scan.Events.begin(), scan.Events.end(), [](const Event& a, const Event& b) {
        if (a.Deleted != b.Deleted) return a.Deleted;
        return a.Start > b.Start;
    }));
}

TEST_P(CalendarTest, RemindersLiveAndDeleted)
{
    BackupBuilder backup(9);
    backup.AddDeviceFileFrom(kCalendarPath, Path);
    Scan scan;
    scan.Run(backup, SCANTYPE_REMINDER, 9);

    const std::vector<Reminder> got = WithoutFillers(scan.Reminders);
    // Live reminders in query order at the end; deleted ones before them.
    const auto firstLive = std::find_if(got.begin(), got.end(), [](const Reminder& r) { return !r.Deleted; });
    EXPECT_TRUE(std::none_of(firstLive, got.end(), [](const Reminder& r) { return r.Deleted; }));
    std::vector<Reminder> live(firstLive, got.end()), deleted(got.begin(), firstLive);
    std::vector<Reminder> wantLive, wantDeleted;
    for (const Reminder& r : WantReminders) (r.Deleted ? wantDeleted : wantLive).push_back(r);
    EXPECT_EQ(live, wantLive);
    auto byTitle = [](const Reminder& a, const Reminder& b) { return a.Title < b.Title; };
    std::sort(deleted.begin(), deleted.end(), byTitle);
    std::sort(wantDeleted.begin(), wantDeleted.end(), byTitle);
    EXPECT_EQ(deleted, wantDeleted);
    EXPECT_EQ(scan.Reminders.size() - got.size(), 7u);  // the live fillers, once each
}

TEST_P(CalendarTest, BothCategoriesInOneScan)
{
    BackupBuilder backup(9);
    backup.AddDeviceFileFrom(kCalendarPath, Path);
    Scan scan;
    scan.Run(backup, SCANTYPE_CALENDAR | SCANTYPE_REMINDER, 9);
    EXPECT_EQ(scan.Delivered, (std::vector<EScanType>{SCANTYPE_CALENDAR, SCANTYPE_REMINDER, SCANTYPE_NONE}));
    EXPECT_EQ(WithoutFillers(scan.Events).size(), WantEvents.size());
    EXPECT_EQ(WithoutFillers(scan.Reminders).size(), WantReminders.size());
}

// The places and the lists in tables whose trees repeat one child three levels deep: SQL is kept
// off those tables, and events and reminders still get their places and list names, read from the
// tables' live cells.
TEST_P(CalendarTest, PlacesAndListsOfTablesSqlCannotRead)
{
    std::vector<uint32_t> roots;
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(Path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "select rootpage from sqlite_master where name in ('Location', 'Calendar')", -1, &st,
                           nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) roots.push_back(static_cast<uint32_t>(sqlite3_column_int64(st, 0)));
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    ASSERT_EQ(roots.size(), 2u);
    Blob file = dbfile::ReadFile(Path);
    for (uint32_t root : roots) dbfile::RepeatChildren(file, root, 3);
    std::ofstream(Path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));

    BackupBuilder backup(9);
    backup.AddDeviceFileFrom(kCalendarPath, Path);
    Scan scan;
    scan.Run(backup, SCANTYPE_CALENDAR | SCANTYPE_REMINDER, 9);
    auto sorted = [](std::vector<auto> v) {
        std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) {
            return std::tie(a.Deleted, a.Title) < std::tie(b.Deleted, b.Title);
        });
        return v;
    };
    EXPECT_EQ(sorted(WithoutFillers(scan.Events)), sorted(WantEvents));
    EXPECT_EQ(sorted(WithoutFillers(scan.Reminders)), sorted(WantReminders));
}

INSTANTIATE_TEST_SUITE_P(Schemas, CalendarTest, ::testing::Values("Calendar-ios7.sql", "Calendar-ios9.sql"));

std::string MakeEventDb(const std::string& path, bool withItems)
{
    DbBuilder db = DbBuilder::FromSql(path, kOldestEventSql);
    if (withItems) db.Exec("CREATE TABLE CalendarItem (ROWID INTEGER PRIMARY KEY, summary TEXT, entity_type INTEGER);");
    auto add = [&](const DbValue& summary, const DbValue& location, const DbValue& description, double start) {
        return db.Insert("Event", {{"summary", summary},
                                   {"location", location},
                                   {"description", description},
                                   {"start_date", start},
                                   {"end_date", start + 1800},
                                   {"calendar_id", 1},
                                   {"unique_identifier", Uuid(static_cast<int>(start) % 100000)}});
    };
    add("Gym", "Sports hall", "legs", 300000000.5);
    add("Walk", DbValue(), DbValue(), 300100000);
    const int64_t gone = add("Cinema", "Odeon", DbValue(), 300200000);
    add("Dinner", "Home", "pasta", 300300000);
    db.Delete("Event", "ROWID = ?", {gone});
    db.Close();
    return db.Path();
}

TEST(Calendar, OldEventTableWithPlacesAsText)
{
    TempDir dir;
    const std::string path = MakeEventDb(dir.File("Calendar.sqlitedb"), false);
    const std::vector<Event> want = {
        {true, "Cinema", "", "Odeon", Unix(300200000), Unix(300201800)},
        {false, "Dinner", "pasta", "Home", Unix(300300000), Unix(300301800)},
        // NULL place and notes read as empty texts.
        {false, "Walk", "", "", Unix(300100000), Unix(300101800)},
        {false, "Gym", "legs", "Sports hall", Unix(300000000.5), Unix(300001800.5)},
    };
    // iOS 4 reads "Event"; iOS 7 finds no "CalendarItem" and reads "Event" all the same.
    for (int version : {4, 7}) {
        SCOPED_TRACE(version);
        BackupBuilder backup(version);
        backup.AddDeviceFileFrom(kCalendarPath, path);
        Scan scan;
        scan.Run(backup, SCANTYPE_CALENDAR, version);
        EXPECT_EQ(scan.Events, want);
        EXPECT_FALSE(dynamic_cast<CCalendar*>(scan.Engine->GetParser(SCANTYPE_CALENDAR))->IsItemSchema());
    }
}

TEST(Calendar, VersionsChoiceWinsWhenBothTablesExist)
{
    TempDir dir;
    const std::string path = MakeEventDb(dir.File("Calendar.sqlitedb"), true);
    BackupBuilder backup(7);
    backup.AddDeviceFileFrom(kCalendarPath, path);
    Scan scan;
    scan.Run(backup, SCANTYPE_CALENDAR, 7);
    EXPECT_TRUE(scan.Events.empty());
    EXPECT_TRUE(dynamic_cast<CCalendar*>(scan.Engine->GetParser(SCANTYPE_CALENDAR))->IsItemSchema());
}

// Birthdays and anniversaries are entered with their real year: events before 2001, and before
// 1970 (negative Unix seconds), come back live and deleted with their dates, back to 1900.
TEST(Calendar, EventsBefore2001KeepTheirDates)
{
    TempDir dir;
    CalendarDb c(dir.File("Calendar.sqlitedb"), "Calendar-ios9.sql");
    const int64_t home = c.AddCalendar("Home", 0);
    const double in1995 = -175098600.25, in1955 = -1441324800, in1969 = -978310800.5, in1905 = -3024388800,
                 in1899 = -3189974400;
    std::vector<Event> want;
    c.AddEvent("Wedding", "", in1995, in1995 + 86400, DbValue(), home);
    want.push_back({false, "Wedding", "", "", Unix(in1995), Unix(in1995 + 86400)});
    c.AddEvent("Dad's birthday", "", in1955, in1955 + 86400, DbValue(), home);
    want.push_back({false, "Dad's birthday", "", "", Unix(in1955), Unix(in1955 + 86400)});
    std::vector<int64_t> gone;
    auto deleted = [&](int64_t rowId) {
        gone.push_back(rowId);
        c.AddFiller(2, home, 600000000 + c.Serial);
    };
    deleted(c.AddEvent("Moon landing party", "", in1969, in1969 + 7200, DbValue(), home));
    want.push_back({true, "Moon landing party", "", "", Unix(in1969), Unix(in1969 + 7200)});
    deleted(c.AddEvent("Grandma's birthday", "", in1905, in1905 + 86400, DbValue(), home));
    want.push_back({true, "Grandma's birthday", "", "", Unix(in1905), Unix(in1905 + 86400)});
    deleted(c.AddEvent("Before the window", "", in1899, in1899 + 60, DbValue(), home));
    for (int64_t rowId : gone) c.Delete(rowId);
    c.Db.Close();
    ASSERT_TRUE(dbfile::Contains(c.Db.Path(), "Before the window"));

    BackupBuilder backup(9);
    backup.AddDeviceFileFrom(kCalendarPath, c.Db.Path());
    Scan scan;
    scan.Run(backup, SCANTYPE_CALENDAR, 9);
    std::stable_sort(want.begin(), want.end(), [](const Event& a, const Event& b) {
        if (a.Deleted != b.Deleted) return a.Deleted;
        return a.Start > b.Start;
    });
    EXPECT_EQ(WithoutFillers(scan.Events), want);
    // Half a second before 23:00 lies in the second 22:59:59 (-3601), not 23:00:00.
    EXPECT_EQ(Unix(in1969), -3601);
}

// A reminder freed at the foot of the page's content, then the bottom reminder freed too (the page's
// content area grows over both). A new reminder is written at the top of the freed space, over the
// first one's last bytes, and deleted in turn: its block header now lies on the first one's
// priority, and its record on the numbers behind. The first reminder's texts and date are intact,
// its priority and completion are not its own: it is left out, never shown with them; the two
// others come back whole.
TEST(Calendar, ReminderUnderALaterFreedReminderIsLeftOut)
{
    TempDir dir;
    CalendarDb c(dir.File("Calendar.sqlitedb"), "Calendar-ios9.sql");
    const int64_t work = c.AddCalendar("Work", 2304);
    c.AddReminder("Kept", "", DbValue(), DbValue(), 0, work);
    // The later reminder's cell: 2 bytes of payload length and rowid, then 96 of payload (a header
    // of 53 bytes, its title, type and UUID; its list, 1, is held by its serial type). The first
    // reminder's columns from its priority on take 98 bytes too, numbers alone: the later block's
    // header lands on the priority byte.
    const int64_t big = int64_t(1) << 50;  // 8 bytes each
    const std::string rentUuid = Uuid(++c.Serial);
    const int64_t rent = c.Db.Insert("CalendarItem", {{"summary", "Pay rent"},
                                                      {"description", "by transfer"},
                                                      {"start_date", 700000000.5},
                                                      {"calendar_id", work},
                                                      {"UUID", rentUuid},
                                                      {"entity_type", 3},
                                                      {"priority", 9},
                                                      {"due_date", 700000000.5},
                                                      {"due_all_day", 2},
                                                      {"completion_date", 700000100.5},
                                                      {"creation_date", 699990000.5},
                                                      {"display_order", big},
                                                      {"created_by_id", big + 1},
                                                      {"modified_by_id", big + 2},
                                                      {"shared_item_created_date", 699990000.5},
                                                      {"shared_item_modified_date", 699990001.5},
                                                      {"invitation_changed_properties", big + 3},
                                                      {"default_alarm_removed", big + 4},
                                                      {"phantom_master", big + 5},
                                                      {"participation_status_modified_date", 699990002.5}});
    const int64_t bottom = c.AddReminder("Water plants", "daily", DbValue(), DbValue(), 1, work);
    c.Delete(rent);
    c.Delete(bottom);
    ASSERT_EQ(work, 1);
    const int64_t stamps = c.Db.Insert(
        "CalendarItem", {{"summary", "Stamps"}, {"calendar_id", work}, {"entity_type", 3}, {"UUID", Uuid(++c.Serial)}});
    c.Delete(stamps);
    c.Db.Close();
    // The later block's header (no next block, 98 bytes) right behind the first reminder's type.
    const Blob file = dbfile::ReadFile(c.Db.Path());
    const int64_t uuid = dbfile::FindOffset(c.Db.Path(), rentUuid);
    ASSERT_GT(uuid, 0);
    ASSERT_GE(file.size(), static_cast<size_t>(uuid) + 41);
    EXPECT_EQ(Blob(file.begin() + uuid + 36, file.begin() + uuid + 41), (Blob{3, 0, 0, 0, 98}));

    BackupBuilder backup(9);
    backup.AddDeviceFileFrom(kCalendarPath, c.Db.Path());
    Scan scan;
    scan.Run(backup, SCANTYPE_REMINDER, 9);
    std::vector<Reminder> got = scan.Reminders;
    std::sort(got.begin(), got.end(), [](const Reminder& a, const Reminder& b) {
        return std::tie(a.Deleted, a.Title) < std::tie(b.Deleted, b.Title);
    });
    EXPECT_EQ(got, (std::vector<Reminder>{{false, "Kept", "", "Work", "", 0, false, 0},
                                          {true, "Stamps", "", "Work", "", 0, false, 0},
                                          {true, "Water plants", "daily", "Work", "", 1, false, 0}}));
}

// A deleted item freed at the foot of the page's content, and an item written since at the top of
// the freed space, over the deleted one's last bytes. Where the later cell took only columns no
// record shows (the end of its conference text), the deleted event or reminder comes back with
// everything it shows; where it reaches back into its UUID and the type, list and dates behind
// (stored after the texts), the item gives nothing.
TEST(Calendar, DeletedItemWhoseTailALaterCellTookKeepsWhatItShows)
{
    struct Case {
        const char* name;
        bool reminder;
        size_t laterConference;  // the later item's conference text: its size decides how far it reaches
        bool delivered;
    };
    for (const Case& k :
         {Case{"event, tail taken", false, 40, true}, Case{"event, type taken", false, 100, false},
          Case{"reminder, tail taken", true, 40, true}, Case{"reminder, dates taken", true, 100, false}}) {
        SCOPED_TRACE(k.name);
        TempDir dir;
        CalendarDb c(dir.File("Calendar.sqlitedb"), "Calendar-ios9.sql");
        const int64_t work = c.AddCalendar("Work", 2304);
        auto add = [&](const std::string& summary, size_t conference) {
            const std::string uuid = Uuid(++c.Serial);
            DbRow row = {{"summary", summary},
                         {"description", "notes of " + summary},
                         {"start_date", 700000000.5},
                         {"end_date", 700003600.5},
                         {"calendar_id", work},
                         {"UUID", uuid},
                         {"entity_type", k.reminder ? 3 : 2},
                         {"priority", k.reminder ? 5 : 0},
                         {"completion_date", k.reminder ? DbValue(700000100.5) : DbValue()},
                         {"creation_date", 699990000.5},
                         {"conference", std::string(conference, summary[0])}};
            c.Db.Insert("CalendarItem", row);
            return uuid;
        };
        add("Top", 0);
        const std::string uuid = add("Kept", 200);
        c.Db.Exec("DELETE FROM CalendarItem WHERE summary = 'Kept'");
        add("Later", k.laterConference);
        c.Db.Close();
        // The later cell took the end of the deleted item's conference text, and its UUID only
        // where nothing comes back.
        ASSERT_FALSE(dbfile::Contains(c.Db.Path(), std::string(200, 'K')));
        ASSERT_TRUE(dbfile::Contains(c.Db.Path(), "Keptnotes of Kept"));
        ASSERT_EQ(dbfile::Contains(c.Db.Path(), uuid), k.delivered);

        BackupBuilder backup(9);
        backup.AddDeviceFileFrom(kCalendarPath, c.Db.Path());
        Scan scan;
        scan.Run(backup, k.reminder ? SCANTYPE_REMINDER : SCANTYPE_CALENDAR, 9);
        std::vector<std::string> deleted;
        for (const Event& e : scan.Events) {
            if (!e.Deleted) continue;
            EXPECT_EQ(e, (Event{true, "Kept", "notes of Kept", "", Unix(700000000.5), Unix(700003600.5)}));
            deleted.push_back(e.Title);
        }
        for (const Reminder& r : scan.Reminders) {
            if (!r.Deleted) continue;
            EXPECT_EQ(r, (Reminder{true, "Kept", "notes of Kept", "Work", "", 5, true, Unix(700000000.5)}));
            deleted.push_back(r.Title);
        }
        EXPECT_EQ(deleted, k.delivered ? std::vector<std::string>{"Kept"} : std::vector<std::string>{});
    }
}

// A reminder's priority runs from 0 to 9: a carved row with another number there was read from
// bytes a later write took (a stale copy gave "82", a later cell's byte) and gives no reminder. A
// live row is shown as it is stored.
TEST(Calendar, CarvedRemindersWithAPriorityNoReminderHasAreLeftOut)
{
    TempDir dir;
    CalendarDb c(dir.File("Calendar.sqlitedb"), "Calendar-ios9.sql");
    const int64_t work = c.AddCalendar("Work", 2304);
    c.AddReminder("Live odd", "", DbValue(), DbValue(), 82, work);
    std::vector<int64_t> gone;
    const int priorities[] = {0, 1, 5, 9, 10, 82, -1, 300};
    for (int priority : priorities) {
        gone.push_back(c.AddReminder("Priority " + std::to_string(priority), "", DbValue(), DbValue(), priority, work));
        c.AddFiller(3, work, 600000000 + c.Serial);
    }
    for (int64_t rowId : gone) c.Delete(rowId);
    c.Db.Close();

    BackupBuilder backup(9);
    backup.AddDeviceFileFrom(kCalendarPath, c.Db.Path());
    Scan scan;
    scan.Run(backup, SCANTYPE_REMINDER, 9);
    std::vector<Reminder> got = WithoutFillers(scan.Reminders);
    std::sort(got.begin(), got.end(), [](const Reminder& a, const Reminder& b) {
        return std::tie(a.Deleted, a.Title) < std::tie(b.Deleted, b.Title);
    });
    EXPECT_EQ(got, (std::vector<Reminder>{{false, "Live odd", "", "Work", "", 82, false, 0},
                                          {true, "Priority 0", "", "Work", "", 0, false, 0},
                                          {true, "Priority 1", "", "Work", "", 1, false, 0},
                                          {true, "Priority 5", "", "Work", "", 5, false, 0},
                                          {true, "Priority 9", "", "Work", "", 9, false, 0}}));
}

// An event of `home` and a reminder of `work` named "Event " and "Reminder " + name, with these
// notes and other values, each followed by a live filler row; their row ids go into gone.
void AddItemPair(CalendarDb& c, std::vector<int64_t>& gone, int64_t home, int64_t work, const std::string& name,
                 const std::string& notes, const DbRow& other = {})
{
    gone.push_back(c.AddEvent("Event " + name, notes, 700000000, 700003600, DbValue(), home, other));
    c.AddFiller(2, home, 600000000 + c.Serial);
    gone.push_back(c.AddReminder("Reminder " + name, notes, DbValue(), DbValue(), 0, work, other));
    c.AddFiller(3, work, 600000000 + c.Serial);
}

// Deletes the rows of gone, closes the database and scans both categories into scan.
void ScanAfterDeleting(CalendarDb& c, const std::vector<int64_t>& gone, Scan& scan)
{
    for (int64_t rowId : gone) c.Delete(rowId);
    c.Db.Close();
    BackupBuilder backup(9);
    backup.AddDeviceFileFrom(kCalendarPath, c.Db.Path());
    scan.Run(backup, SCANTYPE_CALENDAR | SCANTYPE_REMINDER, 9);
}

// Deletes the rows of gone and scans (ScanAfterDeleting): the deleted events and reminders
// delivered, each as its title, ": " and its notes.
std::set<std::string> DeletedItemsAfter(CalendarDb& c, const std::vector<int64_t>& gone)
{
    Scan scan;
    ScanAfterDeleting(c, gone, scan);
    std::set<std::string> deleted;
    for (const Event& e : scan.Events)
        if (e.Deleted) deleted.insert(e.Title + ": " + e.Content);
    for (const Reminder& r : scan.Reminders)
        if (r.Deleted) deleted.insert(r.Title + ": " + r.Notes);
    return deleted;
}

// The notes of an item are well-formed UTF-8 as the apps write them: carved notes that end in a cut
// character were read askew, or from bytes a later write took. Such a row is no event and no
// reminder; notes of any script that end whole are kept.
TEST(Calendar, CarvedItemsWhoseNotesEndInACutCharacterAreLeftOut)
{
    TempDir dir;
    CalendarDb c(dir.File("Calendar.sqlitedb"), "Calendar-ios9.sql");
    const int64_t home = c.AddCalendar("Home", 0);
    const int64_t work = c.AddCalendar("Work", 2304);
    const std::string whole = "caf\xC3\xA9 \xE5\x8F\xB3 \xF0\x9F\x98\x80";
    std::vector<int64_t> gone;
    AddItemPair(c, gone, home, work, "whole", whole);
    AddItemPair(c, gone, home, work, "empty", "");
    AddItemPair(c, gone, home, work, "cut in two", "caf\xC3");
    AddItemPair(c, gone, home, work, "cut in three", "ok \xE5\x8F");
    AddItemPair(c, gone, home, work, "cut in four", "ok \xF0\x9F\x98");
    EXPECT_EQ(DeletedItemsAfter(c, gone), (std::set<std::string>{"Event whole: " + whole, "Event empty: ",
                                                                 "Reminder whole: " + whole, "Reminder empty: "}));
}

// The zone and all-day values of an item: its dates are floating (the day as written, in no time
// zone) when its zone is "_float", or when it names no zone and is all-day; a zone makes them
// instants, all-day or not.
struct FloatingCase {
    const char* Name;
    DbValue Zone;
    int AllDay;
    bool Floating;
};
const FloatingCase kFloatingCases[] = {
    {"all-day", "_float", 1, true},
    {"floating hour", "_float", 0, true},
    {"all-day without zone", DbValue(), 1, true},
    {"all-day in a zone", "America/New_York", 1, false},
    {"timed", "Europe/Berlin", 0, false},
};

// Whether each delivered event and reminder is floating, by title.
std::map<std::string, bool> FloatingByTitle(const Scan& scan)
{
    std::map<std::string, bool> out;
    for (const Event& e : scan.Events) out[e.Title] = e.Floating;
    for (const Reminder& r : scan.Reminders) out[r.Title] = r.Floating;
    return out;
}

// Events and reminders of every case, live and deleted, in both schemas.
TEST(Calendar, AllDayItemsHoldFloatingDates)
{
    for (const char* schema : {"Calendar-ios7.sql", "Calendar-ios9.sql"}) {
        SCOPED_TRACE(schema);
        TempDir dir;
        CalendarDb c(dir.File("Calendar.sqlitedb"), schema);
        const int64_t home = c.AddCalendar("Home", 0);
        const int64_t work = c.AddCalendar("Work", 2304);
        std::vector<int64_t> gone;
        for (const FloatingCase& k : kFloatingCases) {
            const DbRow zone = {{"start_tz", k.Zone}, {"all_day", k.AllDay}};
            c.AddEvent(std::string("Event ") + k.Name, "", 700000000, 700086399, DbValue(), home, zone);
            c.AddReminder(std::string("Reminder ") + k.Name, "", 700000000, DbValue(), 0, work, zone);
            AddItemPair(c, gone, home, work, std::string(k.Name) + " gone", "", zone);
        }
        Scan scan;
        ScanAfterDeleting(c, gone, scan);
        std::map<std::string, bool> floating = FloatingByTitle(scan);
        for (const FloatingCase& k : kFloatingCases)
            for (const char* kind : {"Event ", "Reminder "})
                for (const char* state : {"", " gone"}) {
                    const std::string title = kind + std::string(k.Name) + state;
                    ASSERT_EQ(floating.count(title), 1u) << title;
                    EXPECT_EQ(floating[title], k.Floating) << title;
                }
    }
}

// The oldest devices' table: its events of every case, live and deleted; a table without the zone
// and all-day columns holds instants.
TEST(Calendar, OldEventTableHoldsFloatingDatesWhereItHasTheirColumns)
{
    const std::string withoutZones =
        "CREATE TABLE Calendar (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT, flags INTEGER);"
        "CREATE TABLE Event (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, summary TEXT, location TEXT, "
        "description TEXT, start_date REAL, end_date REAL, calendar_id INTEGER, unique_identifier TEXT);";
    for (const bool zones : {true, false}) {
        SCOPED_TRACE(zones ? "with zones" : "without zones");
        TempDir dir;
        DbBuilder db = DbBuilder::FromSql(dir.File("Calendar.sqlitedb"), zones ? kOldestEventSql : withoutZones);
        int serial = 0;
        auto add = [&](const std::string& summary, const FloatingCase& k) {
            DbRow row = {{"summary", summary},
                         {"start_date", 300000000 + 1000 * ++serial},
                         {"end_date", 300086399 + 1000 * serial},
                         {"calendar_id", 1},
                         {"unique_identifier", Uuid(serial)}};
            if (zones) row = WithValues(std::move(row), {{"start_tz", k.Zone}, {"all_day", k.AllDay}});
            return db.Insert("Event", row);
        };
        std::vector<int64_t> gone;
        for (const FloatingCase& k : kFloatingCases) {
            add(k.Name, k);
            gone.push_back(add(std::string(k.Name) + " gone", k));
            add(std::string(k.Name) + " after", k);
        }
        for (int64_t rowId : gone) db.Delete("Event", "ROWID = ?", {rowId});
        db.Close();
        BackupBuilder backup(4);
        backup.AddDeviceFileFrom(kCalendarPath, db.Path());
        Scan scan;
        scan.Run(backup, SCANTYPE_CALENDAR, 4);
        std::map<std::string, bool> floating = FloatingByTitle(scan);
        for (const FloatingCase& k : kFloatingCases)
            for (const char* state : {"", " gone"}) {
                const std::string title = k.Name + std::string(state);
                ASSERT_EQ(floating.count(title), 1u) << title;
                EXPECT_EQ(floating[title], zones && k.Floating) << title;
            }
    }
}

TEST(Calendar, BackupWithoutCalendarDeliversNothing)
{
    BackupBuilder backup(9);
    Scan scan;
    scan.Run(backup, SCANTYPE_CALENDAR | SCANTYPE_REMINDER, 9);
    EXPECT_TRUE(scan.Events.empty());
    EXPECT_TRUE(scan.Reminders.empty());
    EXPECT_FALSE(scan.Engine->GetParser(SCANTYPE_CALENDAR)->Parse());
    EXPECT_FALSE(scan.Engine->GetParser(SCANTYPE_REMINDER)->Parse());
}

}  // namespace
