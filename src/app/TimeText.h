#pragma once
// The one way record times are turned into text for tables, conversations and saved files.
//
// Times are Unix seconds shown in the user's time zone with the 24-hour hour, so 01:05 and 13:05
// never read the same. A time of 0 or below (no date recorded) shows as "", not as 1970; so does a
// time past the year 9999.
//
// A floating time (`floating`: an all-day event's day, a reminder's date in no time zone) is the
// wall-clock time the phone wrote, counted as if it were UTC: it shows as written, on its own day
// in every time zone.

#include <QDate>
#include <QString>

enum class TimePattern {
    SlashSeconds,  // "yyyy/MM/dd HH:mm:ss": message times of conversations
    DashSeconds,   // "yyyy-MM-dd HH:mm:ss": saved files, backup dates
    DashMinutes,   // "yyyy-MM-dd HH:mm": table columns
    Day,           // "yyyy-MM-dd": day groups
};

QString LocalTimeText(qint64 unixSeconds, TimePattern pattern, bool floating = false);

// Many times turned into text in one pass (a search through all messages, the saving of them):
// the texts of LocalTimeText at a fraction of its cost. LocalTimeText asks the system about the
// time zone for every time; this asks once, when it is made, so make one per pass.
class LocalTimeTexts {
public:
    explicit LocalTimeTexts(TimePattern pattern);
    QString operator()(qint64 unixSeconds) const;

private:
    TimePattern pattern_;
};

// The times of calendar events, which reach back to 1900 (birthdays and anniversaries are
// entered with their real year): a time before 1970 (below 0) shows its date too. 0 (no date), a
// time before 1900-01-01 00:00 at UTC+14 or past the year 9999 shows as "".
QString EventTimeText(qint64 unixSeconds, TimePattern pattern, bool floating = false);

// A date as "yyyy/MM/dd" (the daily statistics mark).
QString SlashDateText(const QDate& date);
