#pragma once
// CReminder: the reminders of the phone's Reminders app, live and recovered, into
// the store's Records<SReminder>.
//
// Reminders are the rows of "CalendarItem" in "/var/mobile/Library/Calendar/Calendar.sqlitedb"
// whose entity_type is 3 (the calendar's events share the table). Each takes the title of its list
// (table "Calendar", rows with flags 2304) and, for live reminders, the title of the place an alarm
// ties it to (tables "Alarm" and "Location"). Deleted reminders stand first in the list, the live
// ones after them in query order. A reminder's date may be floating, as an event's (CCalendar.h).

#include <cstdint>
#include <string>

#include "CCategoryParser.h"

struct SReminder {
    bool Deleted = false;
    std::string Title;     // summary
    std::string Notes;     // description
    std::string ListName;  // title of its list
    std::string Location;  // title of its place
    int32_t Priority = 0;  // as stored
    bool Completed = false;
    int64_t Date = 0;       // start date, 0 when absent
    bool Floating = false;  // Date is a floating time (CCalendar.h: IsFloatingDate), not an instant
    SReminder* Prev = nullptr;
    SReminder* Next = nullptr;
};

// A reminder as read from a row.
struct SReminderItem {
    bool Deleted = false;
    std::string Title;     // summary
    std::string Notes;     // description
    std::string ListName;  // set by the join
    std::string Location;  // set by the join
    int32_t Priority = 0;
    bool Completed = false;
    int64_t Date = 0;       // start date, Unix seconds; 0 when absent
    bool Floating = false;  // the date is floating (CCalendar.h: IsFloatingDate)
    int32_t RowId = 0;      // 0 for a carved row
    int32_t CalendarId = 0;
    SReminderItem* Prev = nullptr;
    SReminderItem* Next = nullptr;
};

// A reminder list: a row of "Calendar".
struct SReminderList {
    int32_t RowId = 0;
    std::string Title;
    SReminderList* Prev = nullptr;
    SReminderList* Next = nullptr;
};

// A place: a row of "Location" with a title, and the reminder whose alarm names it.
struct SReminderLocation {
    int32_t RowId = 0;
    std::string Title;  // never empty
    int32_t OwnerId = 0;
    SReminderLocation* Prev = nullptr;
    SReminderLocation* Next = nullptr;
};

// An alarm that ties a reminder to a place.
struct SReminderAlarm {
    int32_t LocationId = 0;
    int32_t OwnerId = 0;
    SReminderAlarm* Prev = nullptr;
    SReminderAlarm* Next = nullptr;
};

class CReminder : public CCategoryParser {
public:
    CReminder(const SParserContext& context, CScanResults& results);
    SParseReport Parse() override;

    CRecordList<SReminderItem> Items;
    CRecordList<SReminderLocation> Locations;
    CRecordList<SReminderAlarm> Alarms;
    CRecordList<SReminderList> Lists;

    // The carving rules of the reminders' rows of "CalendarItem", and the options of their pass.
    static std::vector<SColumnRule> ColumnRules();
    static SCarveOptions CarveOptions();

protected:
    bool AddDeletedRecords() override;
    // A carved row that makes no reminder is dropped with its reason (LacksShown).
    bool KeepCarvedRow(const SCarvedRow& row, const SCarvedCell& cell) override;

private:
    // The columns of a carved reminder (-1: none), looked up at the pass's first row; entity_type,
    // where the table has none, stands in by the summary.
    struct SReminderColumns {
        std::string Table;
        SCalendarItemColumns Item;
        int Completion = -1, Priority = -1, Calendar = -1;
        bool Known() const
        {
            return Item.Summary >= 0 && Item.Description >= 0 && Item.Start >= 0 && Completion >= 0 && Priority >= 0 &&
                   Calendar >= 0;
        }
        // A row whose later bytes another cell took tells neither its kind of item nor its values
        // stored there: it is left out rather than shown with them empty.
        ERefusal Lacks(const SCarvedRow& row) const
        {
            return LacksShown(row, Item.Summary,
                              {Item.Summary, Item.Description, Item.Start, Completion, Priority, Calendar, Item.Type});
        }
    };
    SReminderColumns ReminderColumns;
    const SReminderColumns& ColumnsOfPass();
    bool ReadReminders();
    bool ReadLists();
    bool ReadLocations();
    bool ReadAlarms();
    void Join();
    void DeliverReminders();
};
