// All-day events and reminders of a calendar database (floating dates: the day as the phone wrote
// it, zone "_float"), live and deleted, scanned on the application's road: the calendar and
// reminders pages show and save them on their own day in every time zone, west and east of UTC,
// while a timed event or reminder is an instant and moves with the zone.

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

#include "NSSalvaneCalendarView.h"
#include "NSSalvaneMemoView.h"
#include "ReadCsv.h"
#include "RecordPagesFixture.h"
#include "ResultsTestSupport.h"
#include "WidgetTestApp.h"

namespace {

// Seconds since 2001, as the calendar database holds them.
constexpr double kThanksgiving = 438739200;  // 2014-11-27 00:00:00 as written
constexpr double kChristmas = 441158400;     // 2014-12-25 00:00:00 as written
constexpr double kCallAt = 438793200;        // 2014-11-27 15:00:00 UTC

void FillCalendar(BackupBuilder& backup, const char* schema)
{
    phoneapps::AddCalendar(
        backup,
        {{.Summary = "Thanksgiving", .Start = kThanksgiving, .End = kThanksgiving + 86399, .AllDay = true},
         {.Summary = "Christmas", .Start = kChristmas, .End = kChristmas + 86399, .Deleted = true, .AllDay = true},
         {.Summary = "Call", .Start = kCallAt, .End = kCallAt + 1800},
         {.Summary = "Buy the turkey", .Reminder = true, .Start = kThanksgiving, .AllDay = true},
         {.Summary = "Call grandma", .Reminder = true, .Start = kCallAt}},
        schema);
}

// The timed items' start and end in each zone, to the minute.
struct Zone {
    const char* Tz;
    const char* CallStart;
    const char* CallEnd;
};
const Zone kZones[] = {
    {"America/New_York", "2014-11-27 10:00", "2014-11-27 10:30"},
    {"Pacific/Honolulu", "2014-11-27 05:00", "2014-11-27 05:30"},
    {"UTC", "2014-11-27 15:00", "2014-11-27 15:30"},
    {"Asia/Shanghai", "2014-11-27 23:00", "2014-11-27 23:30"},
    {"Asia/Tokyo", "2014-11-28 00:00", "2014-11-28 00:30"},
    {"Pacific/Kiritimati", "2014-11-28 05:00", "2014-11-28 05:30"},
};

// The page's whole load saved and read back: the rows of its file by their first field (the title).
std::map<QString, QStringList> SavedRows(NSSalvaneCategoryPage& page, const QString& file)
{
    page.AllSelect();
    QTemporaryDir dir;
    EXPECT_TRUE(page.SalvaneAllSelect(dir.path()).ok());
    std::string error;
    std::map<QString, QStringList> rows;
    for (const QStringList& row : ReadCsv(ReadAll(dir.filePath(file)), error)) rows[row.value(0)] = row;
    EXPECT_EQ(error, "");
    return rows;
}

class AllDayItems : public ::testing::TestWithParam<const char*> {};

TEST_P(AllDayItems, ShowAndSaveOnTheirOwnDayInEveryZone)
{
    recordpages::ScannedBackup scan;
    ASSERT_TRUE(scan.Run([schema = GetParam()](BackupBuilder& backup) { FillCalendar(backup, schema); })) << scan.Error;
    const auto* events = std::get_if<QList<NSCalendarData>>(&scan.Deliveries[salvane::kCalendar]);
    const auto* reminders = std::get_if<QList<NSMemoData>>(&scan.Deliveries[salvane::kReminders]);
    ASSERT_TRUE(events && reminders);
    ASSERT_EQ(events->size(), 3);  // the deleted all-day event too
    ASSERT_EQ(reminders->size(), 2);

    for (const Zone& z : kZones) {
        SCOPED_TRACE(z.Tz);
        FixedTimeZone zone(z.Tz);
        // Start and end of each event as saved; the page shows them to the minute.
        const std::map<QString, std::pair<QString, QString>> eventTimes = {
            {"Thanksgiving", {"2014-11-27 00:00:00", "2014-11-27 23:59:59"}},
            {"Christmas", {"2014-12-25 00:00:00", "2014-12-25 23:59:59"}},
            {"Call", {QString(z.CallStart) + ":00", QString(z.CallEnd) + ":00"}}};
        NSSalvaneCalendarView calendar;
        calendar.StartUpdateUI();
        calendar.AddSalvaneFile(*events);
        const std::map<QString, QStringList> savedEvents = SavedRows(calendar, "Calendar.csv");
        for (const NSCalendarData& e : *events) {
            SCOPED_TRACE(e.Title.toStdString());
            ASSERT_EQ(eventTimes.count(e.Title), 1u);
            const auto& [start, end] = eventTimes.at(e.Title);
            const QStringList shown = NSSalvaneCalendarView::RowTexts(e);
            EXPECT_EQ(shown.value(2), start.left(16));
            EXPECT_EQ(shown.value(3), end.left(16));
            const QStringList saved = savedEvents.count(e.Title) ? savedEvents.at(e.Title) : QStringList();
            EXPECT_EQ(saved.value(2), start);
            EXPECT_EQ(saved.value(3), end);
        }

        const std::map<QString, QString> reminderTimes = {{"Buy the turkey", "2014-11-27 00:00:00"},
                                                          {"Call grandma", QString(z.CallStart) + ":00"}};
        NSSalvaneMemoView list;
        list.StartUpdateUI();
        list.AddSalvaneFile(*reminders);
        const std::map<QString, QStringList> savedReminders = SavedRows(list, "Reminders.csv");
        for (const NSMemoData& r : *reminders) {
            SCOPED_TRACE(r.Title.toStdString());
            ASSERT_EQ(reminderTimes.count(r.Title), 1u);
            EXPECT_EQ(NSSalvaneMemoView::RowTexts(r).value(4), reminderTimes.at(r.Title));
            const QStringList saved = savedReminders.count(r.Title) ? savedReminders.at(r.Title) : QStringList();
            EXPECT_EQ(saved.value(4), reminderTimes.at(r.Title));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Schemas, AllDayItems, ::testing::Values("Calendar-ios7.sql", "Calendar-ios9.sql"));

}  // namespace
